/*
 * Collects a size, unit, resolution and background for a new canvas and passes them to a callback.
 * The two text fields are the only record of the size: pixelWidth and pixelHeight convert them
 * afresh with the current unit and resolution. A change to either text runs validate, which
 * updates the note, the create button and the pills, and checkPreset, which moves the tick in the
 * preset menu. Code that changes the unit or resolution must call both itself, as no text need
 * change then. Presets and clipboard sizes enter through setPixels and so take the same path as
 * typing.
 */
#include "project/widgets/NewCanvasSheet.h"

#include "app/RunLogged.h"
#include "commands/ShortcutChord.h"
#include "commands/ShortcutSettings.h"
#include "widgets/NativeShortcut.h"
#include "document/CanvasDocument.h"
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "project/CanvasPreset.h"
#include "project/widgets/CyclePill.h"
#include "project/widgets/MoreButton.h"

#include <QActionGroup>
#include <QBuffer>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace {

QFont pixelFont(const QFont &base, int pixelSize, int weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    // The weight is passed as a plain number such as 400 or 600 and cast, so it must lie in the
    // range QFont::Weight allows.
    font.setWeight(QFont::Weight(weight));
    return font;
}

QLabel *textLabel(const QString &text, int pixelSize, int weight, QPalette::ColorRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Starts from the label's own font, so only size and weight differ from the surrounding style.
    label->setFont(pixelFont(label->font(), pixelSize, weight));
    label->setForegroundRole(role);
    return label;
}

QString wholeNumber(double value)
{
    return QString::number(std::llround(value));
}

} // namespace

// The session is held by reference and used by later callbacks, so it must outlive the sheet. The
// parameters onCreate and onOpenProject hide the members of the same name in this body, hence
// this->onOpenProject below.
NewCanvasSheet::NewCanvasSheet(EditorSession &session, CreateCallback onCreate,
                               std::function<void()> onOpenProject, QWidget *parent)
    : QWidget(parent)
    , editorSession(session)
    , onCreate(std::move(onCreate))
    , onOpenProject(std::move(onOpenProject))
{
    widthEdit = new QLineEdit(QStringLiteral("1920"), this);
    widthEdit->setObjectName(QStringLiteral("widthInput"));
    heightEdit = new QLineEdit(QStringLiteral("1080"), this);
    heightEdit->setObjectName(QStringLiteral("heightInput"));
    noteLabel = textLabel(QString(), 12, 400, QPalette::BrightText, this);
    noteLabel->setObjectName(QStringLiteral("canvasNote"));
    createButton = new QPushButton(QStringLiteral("Create canvas"), this);
    createButton->setObjectName(QStringLiteral("createCanvas"));
    presetButton = new MoreButton(this);
    presetButton->setObjectName(QStringLiteral("presetSizes"));
    backgroundPill = new CyclePill(this);
    backgroundPill->setObjectName(QStringLiteral("canvasBackground"));
    unitPill = new CyclePill(this);
    unitPill->setObjectName(QStringLiteral("canvasUnit"));
    resolutionPill = new CyclePill(this);
    resolutionPill->setObjectName(QStringLiteral("canvasResolution"));
    for (CyclePill *pill : {backgroundPill, unitPill, resolutionPill}) {
        // CyclePill draws its highlight from underMouse, and WA_Hover makes Qt repaint it when the
        // pointer enters or leaves.
        pill->setAttribute(Qt::WA_Hover);
        pill->setMouseTracking(true);
        // Clicking a pill leaves the keyboard focus where it was, so typing in a size field can go
        // on.
        pill->setFocusPolicy(Qt::NoFocus);
        pill->setFont(pixelFont(pill->font(), 12, 400));
    }
    setFixedWidth(500);

    createButton->setDefault(true);
    // There is no cancel button on this sheet, hence the null.
    NativeShortcut::bind(*this, createButton, nullptr);

    auto *openButton = new QPushButton(QStringLiteral("Open project"), this);
    openButton->setObjectName(QStringLiteral("openProject"));
    auto *importButton = new QPushButton(QStringLiteral("Import image"), this);
    importButton->setObjectName(QStringLiteral("importImage"));

    auto *sizeGrid = new QGridLayout;
    sizeGrid->setHorizontalSpacing(16);
    sizeGrid->setVerticalSpacing(8);
    sizeGrid->addWidget(textLabel(QStringLiteral("Width"), 12, 500, QPalette::WindowText, this), 0, 0);
    sizeGrid->addWidget(textLabel(QStringLiteral("Height"), 12, 500, QPalette::WindowText, this), 0, 3);
    sizeGrid->addWidget(widthEdit, 1, 0);
    sizeGrid->addWidget(heightEdit, 1, 3);
    // Columns 0 and 3 hold the fields, 1 and 4 their unit suffixes and 2 the × sign. The suffixes
    // stay empty until validate writes the unit into them.
    for (int column : {1, 4}) {
        QLabel *suffix = textLabel(QString(), 12, 400, QPalette::PlaceholderText, this);
        unitLabels.push_back(suffix);
        sizeGrid->addWidget(suffix, 1, column);
    }
    sizeGrid->addWidget(textLabel(QStringLiteral("×"), 14, 400, QPalette::PlaceholderText, this), 1, 2);

    auto *pillRow = new QHBoxLayout;
    pillRow->setSpacing(4);
    pillRow->addWidget(backgroundPill);
    pillRow->addWidget(textLabel(QStringLiteral("·"), 12, 400, QPalette::PlaceholderText, this));
    pillRow->addWidget(unitPill);
    pillRow->addWidget(textLabel(QStringLiteral("·"), 12, 400, QPalette::PlaceholderText, this));
    pillRow->addWidget(resolutionPill);
    pillRow->addStretch();
    backgroundPill->setToolTip(
        QStringLiteral("Start see-through, or with a white or black Background layer. Click to switch."));
    unitPill->setToolTip(QStringLiteral("Units: pixels, inches, centimeters or millimeters. Click to switch."));

    connect(backgroundPill, &QAbstractButton::clicked, this, [this] {
        runLogged("switching the background", [this] {
            background = next(background);
            validate();
        });
    });
    connect(unitPill, &QAbstractButton::clicked, this,
            [this] { runLogged("switching the unit", [this] { switchUnit(next(unit)); }); });
    connect(resolutionPill, &QAbstractButton::clicked, this, [this] {
        runLogged("switching the resolution", [this] {
            // The size texts are not rewritten, so in a print unit the same text can stand for
            // another pixel size: 4 inches are 288 pixels at 72 and 1200 at 300. That is why both
            // checks run again.
            resolution = resolution == 300 ? 72 : 300;
            validate();
            checkPreset();
        });
    });

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->addWidget(openButton);
    buttonRow->addWidget(importButton);
    buttonRow->addStretch();
    buttonRow->addWidget(createButton);

    auto *header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("New canvas"), 17, 600, QPalette::WindowText, this));
    header->addStretch();
    header->addWidget(presetButton);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(28, 28, 28, 28);
    main->setSpacing(24);
    main->addLayout(header);
    main->addLayout(sizeGrid);
    main->addLayout(pillRow);
    main->addWidget(noteLabel);
    main->addLayout(buttonRow);

    presetButton->setFixedSize(28, 28);
    presetButton->setPopupMode(QToolButton::InstantPopup);
    presetButton->setToolTip(QStringLiteral("Preset sizes for screens and common formats"));
    presetButton->setAccessibleName(QStringLiteral("Preset sizes"));
    // QToolButton::setMenu does not take ownership, so the menu gets the button as its parent and
    // is deleted with it.
    auto *menu = new QMenu(presetButton);
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    QAction *custom = menu->addAction(QStringLiteral("Custom"));
    custom->setCheckable(true);
    // The value checkPreset looks for when no preset has the current size.
    custom->setData(-1);
    group->addAction(custom);
    // Choosing Custom changes no text, so no check would follow by itself. If the size still
    // equals a preset, this moves the tick back to that preset.
    connect(custom, &QAction::triggered, this, [this] { runLogged("checking the preset", [this] { checkPreset(); }); });
    // Counts on across the groups without restarting. checkPreset compares these numbers with
    // positions in CanvasPreset::all, so that list must hold the presets in the same order as the
    // groups.
    int index = 0;
    for (const std::vector<CanvasPreset> &presets : CanvasPreset::groups) {
        menu->addSeparator();
        for (const CanvasPreset &preset : presets) {
            QAction *action = menu->addAction(preset.name);
            action->setCheckable(true);
            action->setData(index++);
            group->addAction(action);
            const int width = preset.width;
            const int height = preset.height;
            connect(action, &QAction::triggered, this, [this, width, height] {
                runLogged("picking a preset", [&] { setPixels(width, height); });
            });
        }
    }
    // Must come before the first checkPreset call, which uses the button's menu without testing
    // for null.
    presetButton->setMenu(menu);

    for (QLineEdit *field : {widthEdit, heightEdit})
        connect(field, &QLineEdit::textChanged, this, [this] { runLogged("checking the size", [this] { validate(); }); });
    for (QLineEdit *field : {widthEdit, heightEdit})
        connect(field, &QLineEdit::textChanged, this,
                [this] { runLogged("checking the preset", [this] { checkPreset(); }); });

    // Return and the keypad's Enter are separate keys in Qt, so each needs a shortcut. The context
    // makes them work while the focus is on the sheet or a widget inside it, such as a size field.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { runLogged("creating a canvas", [this] { create(); }); });
        returnShortcuts.push_back(shortcut);
    }
    synchronizeReturnShortcuts();
    // The shared settings can change while the sheet exists, so the Return shortcuts are switched
    // again each time they report a change.
    connect(&ShortcutSettings::shared(), &ShortcutSettings::changed, this,
            [this] { runLogged("following the shortcuts", [this] { synchronizeReturnShortcuts(); }); });

    connect(createButton, &QPushButton::clicked, this,
            [this] { runLogged("creating a canvas", [this] { create(); }); });
    connect(openButton, &QPushButton::clicked, this, [this] {
        runLogged("opening a project", [this] {
            if (this->onOpenProject)
                this->onOpenProject();
        });
    });
    connect(importButton, &QPushButton::clicked, this,
            [this] { runLogged("showing the importer", [this] { editorSession.setShowsImporter(true); }); });

    connect(&editorSession, &EditorSession::changed, this,
            [this] { runLogged("synchronising the new canvas sheet", [this] { synchronize(); }); });

    // The default texts were set before textChanged was connected, so the first state of the note,
    // pills and preset tick has to be worked out here.
    synchronize();
    validate();
    checkPreset();
}

std::optional<int> NewCanvasSheet::pixelWidth() const
{
    // Empty when the text gives no usable size, which callers must test before reading the number.
    return pixels(unit, widthEdit->text(), resolution);
}

std::optional<int> NewCanvasSheet::pixelHeight() const
{
    return pixels(unit, heightEdit->text(), resolution);
}

// Takes pixels and writes them in the current unit. Each setText that changes a text runs the
// checks at once, so between the two lines they see the new width with the old height; the second
// call settles the result.
void NewCanvasSheet::setPixels(int width, int height)
{
    widthEdit->setText(text(unit, width, resolution));
    heightEdit->setText(text(unit, height, resolution));
}

void NewCanvasSheet::switchUnit(NewCanvasUnit newUnit)
{
    // The pixel counts must be read while unit still matches the texts. 1920 pixels at 300 DPI are
    // 6.4 inches, and reading "1920" as inches would give a far larger canvas. If either side is
    // unusable, both texts stay and are simply read in the new unit.
    const std::optional<int> width = pixelWidth();
    const std::optional<int> height = pixelHeight();
    if (width && height) {
        // Both texts change before the unit does; the checks they trigger read the old unit
        // and are run again below.
        widthEdit->setText(text(newUnit, *width, resolution));
        heightEdit->setText(text(newUnit, *height, resolution));
    }
    unit = newUnit;
    validate();
    checkPreset();
}

// Also the place where the pill texts and unit suffixes are refreshed, so it has to run after a
// change of background, unit or resolution even when the size is the same.
void NewCanvasSheet::validate()
{
    const std::optional<int> width = pixelWidth();
    const std::optional<int> height = pixelHeight();
    // Both sides must convert; one bad field is enough to show the note and disable the button.
    const bool acceptable = width && height;

    noteLabel->setText((unit == NewCanvasUnit::pixels ? QStringLiteral("Enter whole numbers from 1 to %1 pixels.")
                                                      : QStringLiteral("Enter a size up to %1 pixels at this DPI."))
                           .arg(DocumentLimits::maxSideText()));
    noteLabel->setVisible(!acceptable);
    createButton->setEnabled(acceptable);

    for (QLabel *suffix : unitLabels)
        suffix->setText(rawValue(unit));
    backgroundPill->setText(title(background));
    unitPill->setText(name(unit));
    resolutionPill->setText(QStringLiteral("%1 DPI").arg(wholeNumber(resolution)));

    QString tip = QStringLiteral("Resolution: 72 for screens, 300 for print. Click to switch.");
    // The pixel size is added only for print units, where the fields do not show it. Testing
    // acceptable also guarantees that width and height hold values here.
    if (unit != NewCanvasUnit::pixels && acceptable)
        tip += QStringLiteral(" · %1 DPI: %2 × %3 pixels").arg(wholeNumber(resolution)).arg(*width).arg(*height);
    resolutionPill->setToolTip(tip);

    // A pill's sizeHint depends on its text, so the row has to be laid out again for names of
    // another length.
    for (CyclePill *pill : {backgroundPill, unitPill, resolutionPill})
        pill->updateGeometry();
}

void NewCanvasSheet::checkPreset()
{
    const std::optional<int> width = pixelWidth();
    const std::optional<int> height = pixelHeight();
    // Stays -1, the number of the Custom entry, when the size is unusable or matches no preset.
    int match = -1;
    if (width && height) {
        for (std::size_t at = 0; at < CanvasPreset::all.size(); ++at) {
            // Orientation counts, so 1080 × 1920 does not match a 1920 × 1080 preset. If two
            // presets share a size, the first one gets the tick.
            if (CanvasPreset::all[at].width == *width && CanvasPreset::all[at].height == *height) {
                match = int(at);
                break;
            }
        }
    }
    for (QAction *action : presetButton->menu()->actions()) {
        // Separators carry no number, which toInt reads as 0 like the first preset, so only
        // checkable entries are compared. The exclusive group clears the previous tick, and
        // setChecked does not emit triggered, so no preset is applied again.
        if (action->isCheckable() && action->data().toInt() == match)
            action->setChecked(true);
    }
}

void NewCanvasSheet::create()
{
    const std::optional<int> width = pixelWidth();
    const std::optional<int> height = pixelHeight();
    // The Return shortcuts come here without going through the create button, so its disabled
    // state does not protect this call and the size is tested again.
    if (!width || !height || !onCreate)
        return;
    onCreate(*width, *height, resolution, color(background));
}

void NewCanvasSheet::synchronize()
{
    // Disabling the sheet disables its fields and buttons with it, for as long as the session is
    // importing or showing its busy indicator.
    setEnabled(!editorSession.isImporting && !editorSession.showsBusyIndicator);
}

void NewCanvasSheet::synchronizeReturnShortcuts()
{
    const ShortcutChord plainReturn(ShortcutChord::returnKey, 0);
    // The shortcuts are on only while the settings give the plain Return chord back unchanged. The
    // keypad's Enter follows the same answer.
    const bool plain = ShortcutSettings::shared().native(plainReturn) == plainReturn;
    for (QShortcut *shortcut : returnShortcuts)
        shortcut->setEnabled(plain);
}

void NewCanvasSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    runLogged("showing the new canvas sheet", [this] {
        // Shown because every step of the document was undone, the form leaves the keyboard
        // where it was: Redo must bring the document back, not edit the width.
        const DocumentHistory &history = editorSession.history;
        // Runs each time the sheet is shown, unlike the clipboard step below, which is for the
        // first showing only.
        if (history.undoEntries().empty() && history.redoEntries().empty())
            widthEdit->setFocus();
        if (shownOnce)
            return;
        // Set before the clipboard is considered, so a showing that skips it uses up the one
        // chance too. A size the user typed is then not overwritten when the sheet reappears.
        shownOnce = true;
        // The first tab of a new window keeps the default size whatever the clipboard holds.
        if (editorSession.ignoresClipboardSize) {
            // Cleared on the session once used, so it holds back only one sheet's first showing.
            editorSession.ignoresClipboardSize = false;
            return;
        }
        if (const std::optional<QSize> size = clipboardDimensions(QGuiApplication::clipboard()->mimeData()))
            setPixels(size->width(), size->height());
    });
}

// Returns the size of a PNG or, failing that, a TIFF image in the given data. Each format is tried
// in full, so a PNG whose size is not accepted still leaves the TIFF a chance.
std::optional<QSize> NewCanvasSheet::clipboardDimensions(const QMimeData *data)
{
    for (const QString &format : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        // Null data is treated as empty bytes. The buffer refers to this array and the reader to
        // the buffer, so they are declared in that order and destroyed in reverse.
        QByteArray bytes = data ? data->data(format) : QByteArray();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Asks the reader for the size without calling read for the whole image. When no size can
        // be had it is -1 by -1, and that goes through validDimension like any other.
        QSize size = reader.size();
        // The stored size ignores the orientation tag. The flag is also part of the 270-degree and
        // mirrored quarter turns, so testing the bit covers them too: 4000 × 3000 becomes 3000 ×
        // 4000.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        const std::optional<int> width = CanvasDocument::validDimension(QString::number(size.width()));
        const std::optional<int> height = CanvasDocument::validDimension(QString::number(size.height()));
        if (width && height)
            return QSize(*width, *height);
    }
    return std::nullopt;
}
