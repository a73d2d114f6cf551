/*
 * Builds a form around a CanvasSizeDraft and keeps the two in step. Input handlers change the
 * draft, the anchor or the custom colour and then call synchronize(), which writes the state back
 * to the fields, drag ranges, note, anchor dots and OK button. Typed text reaches the draft
 * through commitField(), steps and drags through the callbacks made in dimension() and scrub(). OK
 * commits text still pending, checks the draft and passes the options to the completion; Cancel
 * passes nullopt. The widgets that synchronize() touches must all exist before its first call, at
 * the end of the constructor.
 */
#include "project/widgets/CanvasSizeSheet.h"
#include "widgets/SheetLabel.h"

#include "app/ByteCounts.h"
#include "app/RunLogged.h"
#include "document/CanvasDocument.h"
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "tools/widgets/DialogColorSwatch.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <stdexcept>

namespace {

// Indexed by anchor number, row × 3 + column: 5 is row 1, column 2, "Middle right". The button ids
// and the grid positions in the constructor use the same order.
const std::array<QString, 9> anchorNames{
    QStringLiteral("Top left"),    QStringLiteral("Top center"),    QStringLiteral("Top right"),
    QStringLiteral("Middle left"), QStringLiteral("Center"),        QStringLiteral("Middle right"),
    QStringLiteral("Bottom left"), QStringLiteral("Bottom center"), QStringLiteral("Bottom right"),
};

// One of the nine anchor buttons: a dot, filled when chosen.
class AnchorButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // Set by synchronize() from the sheet's anchor. The buttons are not checkable, so Qt's own
    // checked state plays no part.
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, so that the button's background does not cover the dot.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Centres an 11-pixel dot: in a 25-pixel button it runs from 12.5 - 5.5 = 7 to 18. The
        // half pixels are why the rectangle is a QRectF.
        const QRectF dot(width() / 2.0 - 5.5, height() / 2.0 - 5.5, 11, 11);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Current, QPalette::Highlight));
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Current, QPalette::PlaceholderText), 1.2, Qt::SolidLine,
                                Qt::SquareCap, Qt::BevelJoin));
        }
        painter.drawEllipse(dot);
    }
};

} // namespace

// The foreground and background colours are copied here, so a later change in the session does not
// alter what the extension choices mean while the sheet is open. The session itself is held by
// reference and must outlive the sheet, because the destructor still uses it.
CanvasSizeSheet::CanvasSizeSheet(const CanvasDocument &document, EditorSession &session,
                                 std::function<void(std::optional<CanvasSizeOptions>)> completion, QWidget *parent)
    : QWidget(parent),
      session(session),
      foreground(session.foregroundColor()),
      background(session.backgroundColor),
      completion(std::move(completion)),
      draft(document.width, document.height, document.resolution)
{
    widthField = dimension(true);
    heightField = dimension(false);
    note = sheetLabel(QString(), 12, QFont::Normal, this, QPalette::PlaceholderText);
    anchorGroup = new QButtonGroup(this);
    anchorLabel = sheetLabel(QString(), 12, QFont::Bold, this, QPalette::WindowText);
    extensionBox = new QComboBox(this);
    extensionRow = new QWidget(this);
    // The swatch reads the colour through the first callback whenever it needs it, so customColor
    // stays the single copy and synchronize() has only to ask for a repaint.
    extensionSwatch = new DialogColorSwatch(
        QStringLiteral("Extension Color"), [this] { return customColor; },
        [this](const PaletteColor &picked) {
            customColor = picked;
            synchronize();
        },
        session, extensionRow);
    okButton = new QPushButton(QStringLiteral("OK"), this);

    setFixedWidth(450);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(sheetLabel(QStringLiteral("Canvas Size"), 17, QFont::Bold, this, QPalette::WindowText));
    column->addWidget(
        sheetLabel(QStringLiteral("Current: %1 × %2 pixels").arg(sheetCount(document.width), sheetCount(document.height)),
                   13, QFont::Normal, this, QPalette::WindowText));
    // The cast makes the whole product 64-bit. A canvas of 30000 × 30000 at 4 bytes a pixel takes
    // 3,600,000,000 bytes, more than a 32-bit int can hold.
    column->addWidget(sheetLabel(ByteCounts::memory(qint64(document.width) * document.height * 4)
                                     + QStringLiteral(" uncompressed RGBA canvas"),
                                 12, QFont::Normal, this, QPalette::PlaceholderText));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(16);
    grid->setColumnMinimumWidth(0, 60);
    auto *unitsBox = new QComboBox(this);
    unitsBox->setObjectName(QStringLiteral("canvasUnits"));
    // The unit's number is stored as item data, and the handler below converts it back to a
    // CanvasUnit, so the choice does not depend on the item's text.
    for (int unit = 0; unit <= 3; ++unit)
        unitsBox->addItem(rawValue(CanvasUnit(unit)), unit);
    auto *unitsLabel = new QLabel(QStringLiteral("Units"), this);
    unitsLabel->setBuddy(unitsBox);
    auto *widthLabel = new QLabel(QStringLiteral("Width"), this);
    auto *heightLabel = new QLabel(QStringLiteral("Height"), this);
    grid->addWidget(unitsLabel, 0, 0);
    grid->addWidget(unitsBox, 0, 1);
    grid->addWidget(widthLabel, 1, 0);
    grid->addWidget(widthField, 1, 1);
    grid->addWidget(heightLabel, 2, 0);
    grid->addWidget(heightField, 2, 1);
    column->addLayout(grid);
    // Both drag handlers must exist before synchronize() runs, since it calls reshape() on them.
    widthScrub = scrub(widthLabel, true);
    heightScrub = scrub(heightLabel, false);

    auto *relative = new QCheckBox(QStringLiteral("Relative to current dimensions"), this);
    relative->setObjectName(QStringLiteral("canvasRelative"));
    auto *locked = new QCheckBox(QStringLiteral("Lock original aspect ratio"), this);
    locked->setObjectName(QStringLiteral("canvasLocked"));
    column->addWidget(relative);
    column->addWidget(locked);
    note->setObjectName(QStringLiteral("canvasNote"));
    column->addWidget(note);

    auto *anchorRow = new QHBoxLayout;
    anchorRow->setSpacing(24);
    auto *anchorColumn = new QVBoxLayout;
    anchorColumn->setSpacing(8);
    anchorColumn->addWidget(new QLabel(QStringLiteral("Anchor"), this));
    auto *anchorGrid = new QGridLayout;
    anchorGrid->setSpacing(3);
    for (int i = 0; i < 9; ++i) {
        auto *button = new AnchorButton(this);
        button->setObjectName(QStringLiteral("anchor%1").arg(i));
        button->setFixedSize(25, 25);
        button->setToolTip(anchorNames[std::size_t(i)]);
        button->setAccessibleName(anchorNames[std::size_t(i)]);
        anchorGroup->addButton(button, i);
        // Fills the grid row by row: button 5 goes to row 5 / 3 = 1 and column 5 % 3 = 2.
        anchorGrid->addWidget(button, i / 3, i % 3);
    }
    anchorColumn->addLayout(anchorGrid);
    anchorRow->addLayout(anchorColumn, 0);
    auto *anchorText = new QVBoxLayout;
    anchorText->setContentsMargins(0, 28, 0, 0);
    anchorText->setSpacing(8);
    anchorLabel->setObjectName(QStringLiteral("anchorName"));
    anchorText->addWidget(anchorLabel);
    QLabel *explanation = sheetLabel(
        QStringLiteral("Keeps this point fixed. Artwork is not scaled; cropped content remains outside the canvas."),
        12, QFont::Normal, this, QPalette::PlaceholderText);
    explanation->setWordWrap(true);
    anchorText->addWidget(explanation);
    anchorText->addStretch();
    anchorRow->addLayout(anchorText, 1);
    column->addLayout(anchorRow);

    auto *extensionLine = new QHBoxLayout;
    auto *extensionLabel = new QLabel(QStringLiteral("Canvas extension"), this);
    extensionLabel->setBuddy(extensionBox);
    extensionBox->setObjectName(QStringLiteral("canvasExtension"));
    // fill() and synchronize() go by the position in this list, so a new or moved choice has to be
    // changed there too.
    for (const char *choice : {"Transparent", "Foreground", "Background", "Black", "White", "Custom"})
        extensionBox->addItem(QString::fromLatin1(choice));
    extensionLine->addWidget(extensionLabel);
    extensionLine->addWidget(extensionBox, 1);
    column->addLayout(extensionLine);

    extensionRow->setObjectName(QStringLiteral("extensionColorRow"));
    auto *swatchRow = new QHBoxLayout(extensionRow);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(8);
    swatchRow->addWidget(new QLabel(QStringLiteral("Extension color"), extensionRow));
    extensionSwatch->setObjectName(QStringLiteral("extensionColor"));
    extensionSwatch->setToolTip(QStringLiteral("Color for the added canvas"));
    swatchRow->addWidget(extensionSwatch);
    swatchRow->addStretch();
    column->addWidget(extensionRow);

    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("canvasCancel"));
    // Keeps Cancel from taking over as the default button when it has the focus, so Return still
    // means OK.
    cancelButton->setAutoDefault(false);
    okButton->setObjectName(QStringLiteral("canvasOK"));
    okButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    column->addLayout(buttons);

    NativeShortcut::bind(*this, okButton, cancelButton);

    // activated() comes from the user's choice, not from setCurrentIndex(). The focus moves before
    // the unit changes, so that if leaving a field commits its text, the number is still read in
    // the old unit.
    connect(unitsBox, &QComboBox::activated, this, [this, unitsBox](int index) {
        runLogged("choosing the canvas unit", [&] {
            unitsBox->setFocus();
            draft.unit = CanvasUnit(unitsBox->itemData(index).toInt());
            synchronize();
        });
    });
    connect(relative, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("switching relative sizes", [&] {
            draft.relative = checked;
            synchronize();
        });
    });
    // The flag is set before set() is called, so the draft takes the displayed width again with
    // the lock already on; width is the side that leads. Unlocking leaves the numbers as they are.
    connect(locked, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("locking the aspect ratio", [&] {
            draft.lockAspect = checked;
            if (checked)
                draft.set(draft.displayed(true), true);
            synchronize();
        });
    });
    connect(anchorGroup, &QButtonGroup::idClicked, this, [this](int id) {
        runLogged("choosing the anchor", [&] {
            anchor = id;
            synchronize();
        });
    });
    // Nothing is stored: fill() reads the combo box when OK is pressed. The refresh is needed to
    // show or hide the colour row.
    connect(extensionBox, &QComboBox::activated, this, [this] { runLogged("choosing the extension", [&] { synchronize(); }); });
    // The order matters: pending text goes into the draft first, width before height, and the
    // check follows, because the button's enabled state dates from before that text was read. Text
    // that is not a number is dropped by commitField(), so OK then goes on with the draft's
    // previous value.
    connect(okButton, &QPushButton::clicked, this, [this] {
        runLogged("confirming the canvas size", [&] {
            DialogColorSwatch::closePicker(this->session);
            // A side typed and confirmed with Return counts before the request is made.
            for (const bool isWidth : {true, false}) {
                if ((isWidth ? widthField : heightField)->isModified())
                    commitField(isWidth);
            }
            if (!draft.valid())
                return;
            CanvasSizeOptions options;
            // Rounded as in the note, so the request carries the size the user was shown.
            options.width = CanvasSizeDraft::rounded(draft.newWidth);
            options.height = CanvasSizeDraft::rounded(draft.newHeight);
            options.anchor = anchor;
            options.extensionColor = fill();
            if (this->completion)
                this->completion(options);
        });
    });
    // Pending text is not committed here, as the draft is of no further use.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        runLogged("cancelling the canvas size", [&] {
            DialogColorSwatch::closePicker(this->session);
            if (this->completion)
                this->completion(std::nullopt);
        });
    });

    // Gives the fields their first text, the drag handlers their ranges and the anchor dots their
    // state.
    synchronize();
}

CanvasSizeSheet::~CanvasSizeSheet()
{
    // A field being edited commits its text before the sheet goes.
    releaseFocus(*this);
    DialogColorSwatch::closePicker(session);
    completion = nullptr;
}

// Creates one side's field, owned by the sheet. The callbacks look up widthField or heightField
// when they run, so they must not be called before the constructor has assigned both.
PickerField *CanvasSizeSheet::dimension(bool isWidth)
{
    auto *field = new PickerField(
        [this, isWidth] { commitField(isWidth); },
        [this, isWidth](int delta) {
            // A step counts in the displayed unit and starts from the draft, not from the text: at
            // 50 percent a delta of 1 gives 51. The modified flag is cleared next, or
            // synchronize() would leave the old text standing.
            draft.set(draft.displayed(isWidth) + delta, isWidth);
            (isWidth ? widthField : heightField)->setModified(false);
            synchronize();
        },
        this);
    const QString name = isWidth ? QStringLiteral("Width") : QStringLiteral("Height");
    field->setObjectName(isWidth ? QStringLiteral("canvasWidth") : QStringLiteral("canvasHeight"));
    field->setPlaceholderText(name);
    field->setAccessibleName(name);
    return field;
}

// Moves typed text into the draft, in the unit and mode now chosen. A field the user has not
// edited is not read back, so rounding in the displayed text cannot creep into the draft.
void CanvasSizeSheet::commitField(bool isWidth)
{
    PickerField *field = isWidth ? widthField : heightField;
    bool ok = false;
    // Uses the field's locale, the same one synchronize() formats with: where the comma is the
    // decimal sign, "12,5" gives 12.5. The finite test below keeps infinity and NaN out of the
    // draft.
    const double value = field->locale().toDouble(field->text(), &ok);
    if (field->isModified() && ok && std::isfinite(value))
        draft.set(value, isWidth);
    // Cleared for rejected text as well, so that synchronize() replaces it with the draft's
    // number.
    field->setModified(false);
    synchronize();
}

// Makes a label draggable to change one side. Like a step in the field, a drag overrides text
// still being typed, which is why the modified flag is cleared before synchronize().
NumericScrub *CanvasSizeSheet::scrub(QLabel *label, bool isWidth)
{
    NumericScrub::Options options;
    options.sensitivity = 1;
    // The range starts as 0 to 0; synchronize() sets the bounds through reshape() before the
    // constructor returns, and again after every change, as they depend on unit, lock and mode.
    options.minimum = 0;
    options.maximum = 0;
    options.increment = 1;
    options.current = [this, isWidth] { return draft.displayed(isWidth); };
    options.onChange = [this, isWidth](double value) {
        runLogged("dragging a canvas side", [&] {
            draft.set(value, isWidth);
            (isWidth ? widthField : heightField)->setModified(false);
            synchronize();
        });
    };
    return new NumericScrub(label, std::move(options));
}

// Maps the combo box position to a colour, in the order the constructor adds the choices.
// Transparent gives nullopt, which is different from black. Channels run from 0 to 1, so white is
// 1, 1, 1. The default case serves Custom, position 5.
std::optional<CanvasExtensionColor> CanvasSizeSheet::fill() const
{
    const auto of = [](const PaletteColor &c) { return CanvasExtensionColor{c.red, c.green, c.blue}; };
    switch (extensionBox->currentIndex()) {
    case 0:
        return std::nullopt;
    case 1:
        return of(foreground);
    case 2:
        return of(background);
    case 3:
        return CanvasExtensionColor{0, 0, 0};
    case 4:
        return CanvasExtensionColor{1, 1, 1};
    default:
        return of(customColor);
    }
}

// Writes state to the widgets and never changes the draft, so it can be called after any change,
// even one that altered nothing.
void CanvasSizeSheet::synchronize()
{
    for (const bool isWidth : {true, false}) {
        // t is the original length of this side and o that of the other, both in pixels. Both are
        // divisors below and must not be zero.
        const double t = double(isWidth ? draft.originalWidth : draft.originalHeight);
        const double o = double(isWidth ? draft.originalHeight : draft.originalWidth);
        double lower = 1;
        double upper = 30000;
        // With the ratio locked, a side may go only as far as the other also stays within 1 to
        // 30000. For an original of 4000 × 2000, the width runs from 2 to 30000 and the height
        // from 1 to 15000.
        if (draft.lockAspect) {
            lower = std::max(t / o, 1.0);
            upper = std::min(30000 * t / o, 30000.0);
        }
        // Turns the limits into differences from the original: for 4000 pixels, 1 to 30000 becomes
        // -3999 to 26000. This comes before the unit conversion because t is in pixels.
        if (draft.relative) {
            lower -= t;
            upper -= t;
        }
        // The sensitivity is the size of one pixel in the chosen unit, so a drag changes the
        // canvas at the same pace in every unit.
        double sensitivity = 1;
        switch (draft.unit) {
        case CanvasUnit::pixels:
            break;
        // For an original side of 4000 pixels, 1 to 30000 becomes 0.025 to 750 percent, and one
        // pixel is 0.025 percent.
        case CanvasUnit::percent:
            lower = lower / t * 100;
            upper = upper / t * 100;
            sensitivity = 100 / t;
            break;
        // The resolution counts pixels per inch: at 300, the upper limit is 100 inches and one
        // pixel is 1/300 inch.
        case CanvasUnit::inches:
            lower /= draft.resolution;
            upper /= draft.resolution;
            sensitivity = 1 / draft.resolution;
            break;
        // Goes by way of inches, at 2.54 cm each: 30000 pixels at 300 per inch are 254 cm.
        case CanvasUnit::centimeters:
            lower = lower / draft.resolution * 2.54;
            upper = upper / draft.resolution * 2.54;
            sensitivity = 2.54 / draft.resolution;
            break;
        default:
            throw std::logic_error("no such unit");
        }
        (isWidth ? widthScrub : heightScrub)->reshape(sensitivity, lower, upper);
        PickerField *field = isWidth ? widthField : heightField;
        const QString value = sheetNumber(draft.displayed(isWidth), field->locale());
        // Text still being typed is left alone when something else changes. Equal text is not
        // written again, because setText() would move the cursor.
        if (!field->isModified() && field->text() != value)
            field->setText(value);
    }
    const bool valid = draft.valid();
    if (valid) {
        // Rounding waits until the draft is known to be valid. The 64-bit values also keep the
        // product of both sides and 4 from overflowing.
        const qint64 w = CanvasSizeDraft::rounded(draft.newWidth);
        const qint64 h = CanvasSizeDraft::rounded(draft.newHeight);
        note->setText(QStringLiteral("New: %1 × %2 pixels · %3 uncompressed")
                          .arg(sheetCount(w), sheetCount(h), ByteCounts::memory(w * h * 4)));
        // A palette role rather than a fixed colour, so the note follows the theme. Both branches
        // set it, or the warning colour would remain after the size is corrected.
        note->setForegroundRole(QPalette::PlaceholderText);
    } else {
        note->setText(QStringLiteral("Final dimensions must be 1–%1 pixels per side.").arg(DocumentLimits::maxSideText()));
        note->setForegroundRole(QPalette::BrightText);
    }
    // The cast holds because the constructor puts nothing but AnchorButtons into this group. Since
    // selected is a plain member, update() is needed to have the dot repainted.
    for (QAbstractButton *button : anchorGroup->buttons()) {
        auto *dot = static_cast<AnchorButton *>(button);
        dot->selected = anchorGroup->id(button) == anchor;
        dot->setAccessibleDescription(dot->selected ? QStringLiteral("Selected") : QString());
        dot->update();
    }
    // The clamp keeps the index within the nine names.
    anchorLabel->setText(anchorNames[std::size_t(std::clamp(anchor, 0, 8))]);
    // Position 5 is "Custom", the one choice that uses the swatch.
    extensionRow->setVisible(extensionBox->currentIndex() == 5);
    extensionSwatch->update();
    okButton->setEnabled(valid);
}
