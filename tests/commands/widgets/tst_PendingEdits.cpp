#include "app/widgets/ProjectWorkspace.h"
#include "canvas/widgets/CanvasView.h"
#include "commands/MenuCommand.h"
#include "commands/widgets/CommandPaletteController.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "commands/widgets/TavriskMenus.h"

#include "io/ImageExporter.h"
#include "io/ImageImporter.h"
#include "project/ProjectStore.h"
#include "project/widgets/ProjectController.h"
#include "project/widgets/ProjectTab.h"
#include "session/EditorSession.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>

// Every menu command that changes layers, against every kind of edit that can be in progress:
// the command either settles the edit first (it lands in the document and the history, before
// the command's own step) or is off while the edit is open. None drops it. Save, Export and Close
// land every edit they can first, so that what is written or asked about is what the canvas
// shows, and are off while a sheet previews the document.

namespace {

enum class Pending {
    gradient,
    transform,
    distort,
    floatingSelection,
    warpStroke,
    pixelMove,
    typing,
    filterSheet,
    cameraRawPanel,
    levelsSheet,
    hueSaturationSheet,
    adjustmentSheet,
    colorRange,
};

struct Kind
{
    Pending pending;
    const char *name;
    // The history step the settled edit leaves; empty for an edit no command may settle.
    const char *settledTitle;
};

constexpr std::array kinds{
    Kind{Pending::gradient, "gradient", "Gradient"},
    Kind{Pending::transform, "transform", "Transform Layer"},
    Kind{Pending::distort, "distort", "Distort"},
    Kind{Pending::floatingSelection, "floating selection", "Transform Selection"},
    Kind{Pending::warpStroke, "smudge stroke", ""},
    Kind{Pending::pixelMove, "pixel move", ""},
    Kind{Pending::typing, "typing", ""},
    Kind{Pending::filterSheet, "Curves sheet", ""},
    Kind{Pending::cameraRawPanel, "Camera Raw panel", ""},
    Kind{Pending::levelsSheet, "Levels sheet", ""},
    Kind{Pending::hueSaturationSheet, "Hue/Saturation sheet", ""},
    Kind{Pending::adjustmentSheet, "adjustment sheet", ""},
    Kind{Pending::colorRange, "Color Range", ""},
};

// The menus over one session, as the main window has them.
struct Window
{
    Window()
    {
        TavriskMenus::Tabs tabs;
        tabs.current = [this] { return TavriskMenus::FrontTab{id, &session, &controller}; };
        menus = new TavriskMenus(std::move(tabs), *window.menuBar(), window);
    }

    QAction *action(const QString &id) const { return menus->action(id); }

    EditorSession session;
    ProjectController controller{session};
    const QUuid id = QUuid::createUuid();
    QMainWindow window;
    TavriskMenus *menus = nullptr;
};

// Two pixel layers, the upper one active, and no history.
void openTwoLayers(EditorSession &s)
{
    s.createDocument(64, 48, true, 72, QColor(200, 120, 60));
    s.layerViaCopy();
    QCOMPARE(s.document->layers.size(), size_t(2));
    s.history.reset();
}

bool isPending(const EditorSession &s, Pending pending)
{
    switch (pending) {
    case Pending::gradient:
        return s.gradientEdit.has_value();
    case Pending::transform:
    case Pending::distort:
    case Pending::floatingSelection:
        return s.transformEdit.has_value();
    case Pending::warpStroke:
        return s.warpStroke != nullptr;
    case Pending::pixelMove:
        return s.pixelMove != nullptr;
    case Pending::typing:
        return s.textDraft.has_value();
    case Pending::filterSheet:
    case Pending::cameraRawPanel:
        return s.filterEdit.has_value();
    case Pending::levelsSheet:
        return s.levels.has_value();
    case Pending::hueSaturationSheet:
        return s.hueSaturationEdit.has_value();
    case Pending::adjustmentSheet:
        return s.adjustmentEditingID.has_value();
    case Pending::colorRange:
        return s.colorRange.has_value();
    }
    return false;
}

LayerTransform movedBox(const EditorSession &s)
{
    LayerTransform box = s.transformEdit->box;
    box.x += 6;
    box.y += 4;
    return box;
}

// Opens the edit on the active layer and leaves it in progress.
void begin(EditorSession &s, Pending pending)
{
    switch (pending) {
    case Pending::gradient:
        s.selectTool(NavigationTool::gradient);
        s.beginGradient(QPointF(4, 4));
        s.moveGradient(std::nullopt, QPointF(50, 40));
        s.endGradientDrag();
        break;
    case Pending::transform:
        s.beginTransform(true, false);
        s.previewTransform(movedBox(s));
        break;
    case Pending::distort: {
        s.beginTransform(true, false);
        s.beginDistort();
        const LayerTransform box = s.transformEdit->box;
        s.previewCorners({QPointF(box.x + 5, box.y), QPointF(box.x + box.width, box.y + 3),
                          QPointF(box.x + box.width - 4, box.y + box.height), QPointF(box.x, box.y + box.height)});
        break;
    }
    case Pending::floatingSelection:
        s.selectAll();
        s.transformCommand();
        QTRY_VERIFY(s.transformEdit && s.transformEdit->floating);
        s.previewTransform(movedBox(s));
        break;
    case Pending::warpStroke:
        s.selectTool(NavigationTool::smear);
        s.beginWarp(QPointF(20, 20));
        break;
    case Pending::pixelMove:
        s.selectAll();
        QVERIFY(s.beginPixelMove(false));
        s.movePixels(QSizeF(5, 0));
        break;
    case Pending::typing:
        s.selectTool(NavigationTool::type);
        s.beginText(QPointF(10, 10), true);
        break;
    case Pending::filterSheet:
        s.beginFilter(FilterKind::curves, false);
        break;
    case Pending::cameraRawPanel:
        s.beginFilter(FilterKind::cameraRaw, false);
        break;
    case Pending::levelsSheet:
        s.beginLevels();
        break;
    case Pending::hueSaturationSheet:
        s.beginHueSaturation();
        break;
    case Pending::adjustmentSheet:
        s.addAdjustment(AdjustmentKind::curves);
        s.history.reset();
        s.setAdjustmentEditingID(s.activeLayerID);
        break;
    case Pending::colorRange:
        s.beginColorRange();
        break;
    }
}

// Opens the edit as begin does; text is typed into a text box, so that it changes the document.
void beginChange(EditorSession &s, Pending pending)
{
    begin(s, pending);
    if (pending == Pending::typing && s.textDraft) {
        TextDraft typed = *s.textDraft;
        typed.style.content = QStringLiteral("Hello");
        s.setTextDraft(typed);
    }
}

// Imports held in their decode until the fixture ends, so that a test acts while one is under
// way. Declared after the sessions it serves: it waits for the held jobs when it ends.
struct HeldImports
{
    HeldImports()
    {
        EditorSession::importDecoderOverride = [this](const QString &file, std::optional<QSizeF>, qint64 budget, bool) {
            ++decoding;
            release.acquire();
            ImportedImage image = ImageImporter::decode(file, budget, false);
            --decoding;
            return image;
        };
    }
    // Also after a failed check: the decoder must not be replaced while a job runs in it.
    ~HeldImports()
    {
        release.release(8);
        QDeadlineTimer deadline(20'000);
        while (decoding > 0 && !deadline.hasExpired())
            QTest::qWait(5);
        EditorSession::importDecoderOverride = {};
    }
    HeldImports(const HeldImports &) = delete;
    HeldImports &operator=(const HeldImports &) = delete;

    // A small opaque picture in the folder, to import.
    static QString picture(const QTemporaryDir &folder)
    {
        const QString path = folder.filePath(QStringLiteral("import.png"));
        QImage imported(24, 24, QImage::Format_ARGB32);
        imported.fill(QColor(20, 200, 90));
        return imported.save(path) ? path : QString();
    }

    QSemaphore release;
    std::atomic<int> decoding = 0;
};

} // namespace

class tst_PendingEdits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_PendingEdits"));
    }

    void commandsSettleOrWait_data();
    void commandsSettleOrWait();
    void writeAndCloseSettleFirst_data();
    void writeAndCloseSettleFirst();
    void writesWaitForAPreviewingSheet();
    void closeAndSaveOverEveryState_data();
    void closeAndSaveOverEveryState();
    void anEmptyTextBoxChangesNothing();
    void refusalsNameTheEdit();
    void keysOfCommandsKeptOffSayWhy_data();
    void keysOfCommandsKeptOffSayWhy();
    void invertCommitsTheGradientFirst();
    void undoWaitsForAnOpenSheet();
    void actionsLandTheEditFirst_data();
    void actionsLandTheEditFirst();
    void settlingWhileImportingEndsTransientEdits();
};

void tst_PendingEdits::commandsSettleOrWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("kind");
    int commands = 0;
    for (const MenuCommand &row : MenuCommand::all()) {
        if (!row.changesLayers || row.id.isEmpty() || !row.built || row.kind == MenuCommand::Kind::submenu)
            continue;
        ++commands;
        for (size_t kind = 0; kind < kinds.size(); ++kind) {
            QTest::addRow("%s during %s", qPrintable(row.id), kinds[kind].name) << row.id << int(kind);
        }
    }
    // The table marks the commands that change layers: the Image, Filter and Layer menus and the
    // pixel edits of Edit.
    QVERIFY(commands > 40);
    for (const char *id : {"invert", "curves", "mergeLayers", "deleteLayer", "newBlankLayer", "flipCanvasVertical",
                           "gaussianBlur", "canvasSize", "fillForeground", "paste", "newCurvesAdjustment"})
        QVERIFY2(MenuCommand::find(QLatin1String(id))->changesLayers, id);
    for (const char *id : {"undo", "copy", "selectAll", "deselect", "save", "zoomIn"})
        QVERIFY2(!MenuCommand::find(QLatin1String(id))->changesLayers, id);
}

void tst_PendingEdits::commandsSettleOrWait()
{
    QFETCH(QString, command);
    QFETCH(int, kind);
    const Kind &pending = kinds[size_t(kind)];

    Window w;
    EditorSession &s = w.session;
    openTwoLayers(s);
    begin(s, pending.pending);
    QVERIFY2(isPending(s, pending.pending), pending.name);
    const size_t before = s.history.undoEntries().size();

    QAction *item = w.action(command);
    QVERIFY(item);
    const bool settles = QString::fromUtf8(pending.settledTitle).size() > 0;
    if (!item->isEnabled()) {
        // Off meanwhile: the edit stays as it is.
        QVERIFY(isPending(s, pending.pending));
        QCOMPARE(s.history.undoEntries().size(), before);
        return;
    }
    QVERIFY2(settles, "a command is on while an edit it cannot settle is open");
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!s.isProjectBusy && !s.gradientEdit && !s.committingRaster, 10'000);
    if (pending.pending != Pending::gradient) {
        // A command may open a transform of its own; the one that was pending has landed.
        QVERIFY(!s.transformEdit || s.history.depth() == 0);
    }
    const auto &entries = s.history.undoEntries();
    QVERIFY2(entries.size() > before, "the pending edit did not reach the history");
    QCOMPARE(entries[before].title, QString::fromUtf8(pending.settledTitle));
}

namespace {

// The composite of a document as an export draws it.
QImage composite(const ProjectSnapshot &snapshot)
{
    return ImageExporter::render(snapshot).image.convertToFormat(QImage::Format_ARGB32);
}

// The window-modal dialog of the given type, once it is up.
template<class Dialog>
Dialog *modal()
{
    Dialog *found = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((found = qobject_cast<Dialog *>(QApplication::activeModalWidget())), 10'000); }();
    return found;
}

} // namespace

void tst_PendingEdits::writeAndCloseSettleFirst_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("settledTitle");
    const std::pair<Pending, const char *> edits[] = {
        {Pending::gradient, "Gradient"},
        {Pending::transform, "Transform Layer"},
        {Pending::distort, "Distort"},
        {Pending::floatingSelection, "Transform Selection"},
        {Pending::pixelMove, "Move Pixels"},
        {Pending::typing, "New Text Layer"},
    };
    for (const char *command : {"save", "exportPNG", "closeProject"}) {
        for (const auto &[pending, title] : edits) {
            // A pixel move is a drag under way: a write refuses it (closeAndSaveOverEveryState).
            if (pending == Pending::pixelMove && QLatin1String(command) != QLatin1String("closeProject"))
                continue;
            const char *name = std::find_if(kinds.begin(), kinds.end(), [&](const Kind &k) {
                                   return k.pending == pending;
                               })->name;
            QTest::addRow("%s during %s", command, name) << QString::fromUtf8(command) << int(pending)
                                                        << QString::fromUtf8(title);
        }
    }
}

// The edit in progress lands in the document and the history first: Save writes it (and the
// document is then unmodified), Export writes the composite the canvas shows, and Close asks
// about it, also on a document that was unmodified before the edit began.
void tst_PendingEdits::writeAndCloseSettleFirst()
{
    QFETCH(QString, command);
    QFETCH(int, pending);
    QFETCH(QString, settledTitle);
    const auto edit = Pending(pending);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    Window w;
    EditorSession &s = w.session;
    w.controller.window = &w.window;
    openTwoLayers(s);
    const QString project = folder.filePath(QStringLiteral("Settled.tavr"));
    s.setProjectPath(project);
    s.history.setSavedRevision(s.history.revision());
    QVERIFY(!s.hasUnsavedChanges());
    beginChange(s, edit);
    QVERIFY(isPending(s, edit));
    QVERIFY2(s.hasUnsavedChanges(), "an edit in progress does not count as a change");

    QAction *item = w.action(command);
    QVERIFY(item->isEnabled());
    item->trigger();
    if (command == QLatin1String("save")) {
        QTRY_VERIFY_WITH_TIMEOUT(!s.hasUnsavedChanges() && !w.controller.writing && !s.isProjectBusy, 20'000);
        QCOMPARE(composite(ProjectStore::load(project)), composite(*s.projectSnapshot()));
    } else if (command == QLatin1String("exportPNG")) {
        const QString file = folder.filePath(QStringLiteral("settled.png"));
        auto *dialog = modal<QFileDialog>();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file) && !s.isProjectBusy, 20'000);
        // The file is the one the document as it now stands exports to.
        const QString expected = folder.filePath(QStringLiteral("expected.png"));
        ImageExporter::exportPNG(*s.projectSnapshot(), expected);
        QCOMPARE(QImage(file), QImage(expected));
    } else {
        auto *question = modal<QMessageBox>();
        QVERIFY(question);
        for (QAbstractButton *button : question->buttons()) {
            if (button->text() == QLatin1String("Cancel"))
                button->click();
        }
        QTRY_VERIFY(!s.isProjectBusy && !QApplication::activeModalWidget());
        QVERIFY(s.document);
        QVERIFY(s.hasUnsavedChanges());
    }
    QVERIFY2(!isPending(s, edit), "the edit is still in progress");
    const auto &entries = s.history.undoEntries();
    QVERIFY(!entries.empty());
    QCOMPARE(entries.back().title, settledTitle);
}

// While a sheet or panel previews the document, Save and the exports are off and refuse when
// asked directly: the file would not be what the canvas shows. Close Project stays on: the
// preview is dropped once the close is agreed.
void tst_PendingEdits::writesWaitForAPreviewingSheet()
{
    Window w;
    EditorSession &s = w.session;
    w.controller.window = &w.window;
    openTwoLayers(s);
    for (const Pending sheet : {Pending::cameraRawPanel, Pending::filterSheet, Pending::levelsSheet,
                                Pending::hueSaturationSheet, Pending::adjustmentSheet, Pending::colorRange}) {
        begin(s, sheet);
        QVERIFY(isPending(s, sheet));
        for (const char *id : {"save", "saveAs", "exportPNG", "exportJPEG", "exportAs"})
            QVERIFY2(!w.action(QLatin1String(id))->isEnabled(), id);
        QVERIFY(!s.settleRefusal(EditorSession::Settling::writing).isEmpty());
        std::optional<bool> saved;
        w.controller.save(true, [&](bool ok) { saved = ok; });
        QTRY_VERIFY(saved.has_value());
        QVERIFY(!*saved);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(isPending(s, sheet));
        QVERIFY(w.action(QStringLiteral("closeProject"))->isEnabled());
        s.cancelPreviews();
        QTRY_VERIFY(!s.isProjectBusy);
        QVERIFY(!isPending(s, sheet));
    }
}

namespace {

constexpr std::array previewingSheets{Pending::cameraRawPanel, Pending::filterSheet,     Pending::levelsSheet,
                                      Pending::adjustmentSheet, Pending::hueSaturationSheet, Pending::colorRange};

// The history step an edit in progress leaves once a write or close has landed it.
QString landedTitle(Pending pending)
{
    switch (pending) {
    case Pending::pixelMove:
        return QStringLiteral("Move Pixels");
    case Pending::typing:
        return QStringLiteral("New Text Layer");
    default:
        return QString::fromUtf8(
            std::find_if(kinds.begin(), kinds.end(), [&](const Kind &k) { return k.pending == pending; })->settledTitle);
    }
}

// The edit a sheet previews with: a new one when the sheet was closed and opened again.
QUuid sheetEdit(const EditorSession &s, Pending sheet)
{
    switch (sheet) {
    case Pending::filterSheet:
    case Pending::cameraRawPanel:
        return s.filterEdit ? s.filterEdit->id : QUuid();
    case Pending::levelsSheet:
        return s.levels ? s.levels->id : QUuid();
    case Pending::hueSaturationSheet:
        return s.hueSaturationEdit ? s.hueSaturationEdit->id : QUuid();
    case Pending::adjustmentSheet:
        return s.adjustmentEditingID.value_or(QUuid());
    case Pending::colorRange:
        return s.colorRange ? QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}")) : QUuid();
    default:
        return QUuid();
    }
}

// The visible question of a controller, if any.
QMessageBox *shownQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

void tst_PendingEdits::closeAndSaveOverEveryState_data()
{
    QTest::addColumn<int>("pending"); // a Pending, or -1 for an edit already made
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("importing");
    QTest::addColumn<int>("sheet"); // the previewing sheet open, or -1
    QTest::addColumn<QString>("answer"); // to the close question; empty when none is asked
    const std::array edits{-1,
                           int(Pending::gradient),
                           int(Pending::transform),
                           int(Pending::distort),
                           int(Pending::floatingSelection),
                           int(Pending::pixelMove),
                           int(Pending::typing)};
    const QStringList answers{QStringLiteral("Save"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")};
    int turn = 0; // the sheets take turns, so that each meets every command and answer
    for (const int edit : edits) {
        const char *editName = edit < 0 ? "an edit made" : kinds[size_t(edit)].name;
        // A sheet opens once the edit in progress landed; none opens over a drag or typing (their
        // menu commands are off meanwhile), and no drop lands while the mouse button is held.
        const bool sheetCanOpen = edit != int(Pending::pixelMove) && edit != int(Pending::typing);
        const bool dropCanLand = edit != int(Pending::pixelMove);
        for (const bool importing : {false, true}) {
            if (importing && !dropCanLand)
                continue;
            for (const bool previewing : {false, true}) {
                if (previewing && !sheetCanOpen)
                    continue;
                for (const char *command : {"save", "closeTab", "closeWindow"}) {
                    // Only the window's close is asked while an import runs.
                    const bool asks = QLatin1String(command) != QLatin1String("save")
                                      && !(importing && QLatin1String(command) == QLatin1String("closeTab"));
                    for (const QString &answer : asks ? answers : QStringList{QString()}) {
                        const int sheet = previewing ? int(previewingSheets[size_t(turn++) % previewingSheets.size()]) : -1;
                        QTest::addRow("%s, %s%s%s%s%s", command, editName, importing ? ", importing" : "",
                                      previewing ? ", " : "", previewing ? kinds[size_t(sheet)].name : "",
                                      answer.isEmpty() ? "" : qPrintable(QStringLiteral(", ") + answer))
                            << edit << QString::fromUtf8(command) << importing << sheet << answer;
                    }
                }
            }
        }
    }
}

// Save, closing the tab and closing the window, over every edit in progress, with an import
// under way or not and a sheet previewing the document or not. Every edit lands before the
// question is asked or the file written (and so in the file the question's Save writes, without
// what the sheet previews); a write refuses while a sheet previews, a drag is under way or an
// import runs; Cancel leaves the tab, its sheet with its preview and its import as they were;
// the sheets' previews are dropped only once the close is agreed.
void tst_PendingEdits::closeAndSaveOverEveryState()
{
    QFETCH(int, pending);
    QFETCH(QString, command);
    QFETCH(bool, importing);
    QFETCH(int, sheet);
    QFETCH(QString, answer);
    const std::optional<Pending> edit = pending < 0 ? std::nullopt : std::optional(Pending(pending));
    const std::optional<Pending> previewing = sheet < 0 ? std::nullopt : std::optional(Pending(sheet));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString picture = HeldImports::picture(folder);
    QVERIFY(!picture.isEmpty());

    ProjectWorkspace workspace;
    HeldImports held; // the import is held in its decode until the row ends
    QWidget window;
    window.resize(300, 200);
    window.show();
    workspace.window = &window;
    const std::shared_ptr<ProjectTab> tab = workspace.tabs.front(); // kept past its close
    EditorSession &s = tab->session;
    openTwoLayers(s);
    const QString project = folder.filePath(QStringLiteral("Kept.tavr"));
    s.setProjectPath(project);
    std::optional<bool> written;
    tab->controller.save(false, [&](bool ok) { written = ok; });
    QTRY_VERIFY(written.value_or(false) && !tab->controller.writing);
    const QImage onDisk = composite(ProjectStore::load(project));

    if (edit) {
        beginChange(s, *edit);
        QVERIFY(isPending(s, *edit));
    } else {
        s.flipLayers(true);
    }
    QVERIFY(s.hasUnsavedChanges());
    // A sheet opens as its menu command opens it: once the edit in progress has landed.
    if (previewing) {
        bool opened = false;
        s.settlePendingEdits([&] {
            if (*previewing == Pending::adjustmentSheet) {
                s.addAdjustment(AdjustmentKind::curves);
                s.setAdjustmentEditingID(s.activeLayerID);
            } else {
                begin(s, *previewing);
            }
            opened = true;
        });
        QTRY_VERIFY(opened && !s.isProjectBusy);
        QVERIFY(isPending(s, *previewing));
    }
    // Dropped, as a file the user drags in.
    if (importing) {
        s.importImages({QUrl::fromLocalFile(picture)}, std::nullopt, {});
        QTRY_VERIFY(held.decoding == 1 && s.isImporting);
    }
    const QUuid sheetBefore = previewing ? sheetEdit(s, *previewing) : QUuid();
    QVERIFY(!previewing || !sheetBefore.isNull());
    // A pixel move is a drag: only a close lands it.
    const bool dragging = edit == Pending::pixelMove && command == QLatin1String("save");
    const auto landed = [&] {
        if (!edit)
            return true;
        const auto &entries = s.history.undoEntries();
        const QString title = landedTitle(*edit);
        return !isPending(s, *edit)
               && std::any_of(entries.begin(), entries.end(), [&](const auto &e) { return e.title == title; });
    };
    QSignalSpy refusals(&s, &EditorSession::settleRefused);

    if (command == QLatin1String("save")) {
        written.reset();
        tab->controller.save(false, [&](bool ok) { written = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value() && !tab->controller.writing, 20'000);
        const bool refused = importing || previewing || dragging;
        QCOMPARE(*written, !refused);
        if (previewing && !importing)
            QVERIFY(!refusals.isEmpty() && refusals.last().first().toString().contains(QLatin1String("click OK or Cancel")));
        if (dragging) {
            QVERIFY(!refusals.isEmpty());
            QCOMPARE(refusals.last().first().toString(),
                     QStringLiteral("A drag is under way: release the mouse button first."));
            QVERIFY(isPending(s, Pending::pixelMove));
        } else {
            QVERIFY2(landed(), "the edit in progress did not land");
        }
        QCOMPARE(composite(ProjectStore::load(project)), refused ? onDisk : composite(*s.projectSnapshot()));
    } else {
        bool ended = false;
        if (command == QLatin1String("closeTab"))
            workspace.close(tab->id, [&] { ended = true; });
        else
            workspace.closeWindow(&window);
        const auto tabOpen = [&] { return std::find(workspace.tabs.begin(), workspace.tabs.end(), tab) != workspace.tabs.end(); };
        if (answer.isEmpty()) {
            // Refused at once: nothing asked, nothing changed.
            QTRY_VERIFY(ended);
            QVERIFY(!shownQuestion());
            QVERIFY(tabOpen());
            QVERIFY(s.isImporting);
        } else {
            QMessageBox *question = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((question = shownQuestion()) != nullptr, 20'000);
            // Asked about what the canvas shows: the edit has landed, the sheet still previews.
            QVERIFY2(landed(), "the edit in progress did not land before the question");
            if (previewing)
                QCOMPARE(sheetEdit(s, *previewing), sheetBefore);
            const QImage asked = composite(EditorSession::snapshotOf(s.documentWithoutPreviews(), s.activeLayerID));
            for (QAbstractButton *button : question->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
            const bool agreed = answer != QLatin1String("Cancel");
            if (command == QLatin1String("closeTab"))
                QTRY_VERIFY_WITH_TIMEOUT(ended, 20'000);
            else if (agreed)
                QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20'000);
            QTRY_VERIFY(!workspace.managing && !shownQuestion() && !tab->controller.writing);
            if (agreed) {
                QVERIFY(!tabOpen());
                QVERIFY(!window.isVisible() || command == QLatin1String("closeTab"));
                // The previews went with the close.
                if (previewing)
                    QVERIFY(sheetEdit(s, *previewing).isNull());
                QCOMPARE(composite(ProjectStore::load(project)), answer == QLatin1String("Save") ? asked : onDisk);
            } else {
                // Cancel changes nothing.
                QVERIFY(tabOpen());
                QVERIFY(window.isVisible());
                QVERIFY(s.hasUnsavedChanges());
                if (previewing)
                    QCOMPARE(sheetEdit(s, *previewing), sheetBefore);
                QCOMPARE(s.isImporting, importing);
                QVERIFY(!s.importsAbandoned);
                QCOMPARE(composite(ProjectStore::load(project)), onDisk);
            }
        }
    }
}

// A text box opened and left empty, or opened on a text layer and left as it was, changes
// nothing: the saved tab stays unmodified. Typed into, it counts.
void tst_PendingEdits::anEmptyTextBoxChangesNothing()
{
    EditorSession s;
    openTwoLayers(s);
    s.history.setSavedRevision(s.history.revision());
    s.selectTool(NavigationTool::type);
    s.beginText(QPointF(10, 10), true);
    QVERIFY(s.textDraft);
    QVERIFY(!s.hasUnsavedChanges());
    TextDraft typed = *s.textDraft;
    typed.style.content = QStringLiteral("  ");
    s.setTextDraft(typed);
    QVERIFY(!s.hasUnsavedChanges());
    typed.style.content = QStringLiteral("Hi");
    s.setTextDraft(typed);
    QVERIFY(s.hasUnsavedChanges());
    QVERIFY(s.finishText());
    s.history.setSavedRevision(s.history.revision());
    // Opened again on the layer just made, unchanged.
    s.beginText(QPointF(12, 12), false);
    QVERIFY(s.textDraft && s.textDraft->layerID);
    QVERIFY(!s.hasUnsavedChanges());
    typed = *s.textDraft;
    typed.style.content = QStringLiteral("Ho");
    s.setTextDraft(typed);
    QVERIFY(s.hasUnsavedChanges());
}

// Every edit in progress that can keep a command off is named, with how to finish it, in the
// refusal the status line shows; with none open there is nothing to say.
void tst_PendingEdits::refusalsNameTheEdit()
{
    for (const Kind &kind : kinds) {
        Window w;
        EditorSession &s = w.session;
        openTwoLayers(s);
        QVERIFY(s.settleRefusal(EditorSession::Settling::command).isEmpty());
        begin(s, kind.pending);
        QVERIFY2(!s.settleRefusal(EditorSession::Settling::command).isEmpty(), kind.name);
    }
}

void tst_PendingEdits::keysOfCommandsKeptOffSayWhy_data()
{
    QTest::addColumn<int>("edit"); // a Pending, or -1 for none
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("palette"); // chosen in the command palette rather than by its key
    // What the status line says after the key; empty when it stays as it was.
    QTest::addColumn<QString>("said");
    const QString gradient = QStringLiteral("A gradient is being placed: Return applies it, Escape cancels it.");
    const QString transform = QStringLiteral("A transform is open: Return applies it, Escape cancels it.");
    const QString typing = QStringLiteral("Text is being typed: Ctrl+Return finishes it, Escape cancels it.");
    const QKeySequence duplicate(Qt::CTRL | Qt::Key_J);
    const QKeySequence group(Qt::CTRL | Qt::Key_G);
    const QKeySequence newLayer(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    struct Row
    {
        const char *name;
        int edit;
        QKeySequence key;
        QString said;
    };
    const Row rows[] = {
        {"Duplicate Layer over a gradient", int(Pending::gradient), duplicate, gradient},
        {"Group Layers over a gradient", int(Pending::gradient), group, gradient},
        {"New Blank Layer over a gradient", int(Pending::gradient), newLayer, gradient},
        {"Duplicate Layer over a transform", int(Pending::transform), duplicate, transform},
        {"New Blank Layer over a transform", int(Pending::transform), newLayer, transform},
        {"Group Layers while typing", int(Pending::typing), group, typing},
        {"Save while Levels previews", int(Pending::levelsSheet), QKeySequence(Qt::CTRL | Qt::Key_S),
         QStringLiteral("Levels is open and previews its changes: click OK or Cancel first.")},
        {"Save during a pixel move", int(Pending::pixelMove), QKeySequence(Qt::CTRL | Qt::Key_S),
         QStringLiteral("A drag is under way: release the mouse button first.")},
        // Off for a reason of their own: nothing to redo, no group to take apart.
        {"Redo over a gradient", int(Pending::gradient), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QString()},
        {"Ungroup Layers without an edit", -1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), QString()},
    };
    // Each asked for by its key and by its row in the command palette.
    for (const Row &row : rows) {
        for (const bool palette : {false, true}) {
            QTest::addRow("%s, %s", row.name, palette ? "palette" : "key")
                << row.edit << row.key << palette << row.said;
        }
    }
}

// Qt hands the key of a disabled command to its action, which drops it: the key of a command
// kept off by an edit in progress says on the status line which edit and how to finish it, as
// its palette row does; a command off for another reason says nothing new either way.
void tst_PendingEdits::keysOfCommandsKeptOffSayWhy()
{
    QFETCH(int, edit);
    QFETCH(QKeySequence, key);
    QFETCH(bool, palette);
    QFETCH(QString, said);

    Window w;
    EditorSession &s = w.session;
    openTwoLayers(s);
    w.window.setCentralWidget(new CanvasView(s));
    QStatusBar *line = w.window.statusBar();
    w.window.resize(400, 300);
    w.window.show();
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    const std::optional<Pending> pending = edit < 0 ? std::nullopt : std::optional(Pending(edit));
    if (pending)
        begin(s, *pending);
    const QString before = line->currentMessage();
    const size_t steps = s.history.undoEntries().size();

    if (palette) {
        const QList<QAction *> actions = w.window.menuBar()->findChildren<QAction *>();
        const auto item = std::find_if(actions.begin(), actions.end(), [&](QAction *a) { return a->shortcut() == key; });
        QVERIFY(item != actions.end());
        const QString title = QStringLiteral(" › ") + CommandPaletteMenu::plain((*item)->text());
        // The rows as the palette takes them when it opens, before its field has the keyboard.
        const std::vector<CommandPaletteEntry> entries =
            CommandPaletteMenu::entries(*w.window.menuBar(), CommandPaletteController::skipped);
        CommandPaletteController chooser(&w.window);
        chooser.toggle(s, *w.window.menuBar(), nullptr);
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const CommandPaletteEntry &e) { return e.title.endsWith(title); });
        QVERIFY(entry != entries.end());
        QVERIFY(!entry->enabled);
        chooser.run(*entry);
        chooser.close();
    } else {
        QTest::keySequence(&w.window, key);
    }
    QCOMPARE(line->currentMessage(), said.isEmpty() ? before : said);
    // The key changed nothing.
    QCOMPARE(s.history.undoEntries().size(), steps);
    QCOMPARE(s.document->layers.size(), size_t(2));
    if (pending)
        QVERIFY(isPending(s, *pending));
}

// Ctrl+I over a pending gradient: the gradient is committed, the invert follows, and one undo
// takes back the invert alone.
void tst_PendingEdits::invertCommitsTheGradientFirst()
{
    Window w;
    EditorSession &s = w.session;
    openTwoLayers(s);
    const QRgb plain = s.document->layers[1].image->image().pixel(40, 30);
    begin(s, Pending::gradient);
    QVERIFY(w.action(QStringLiteral("invert"))->isEnabled());
    w.action(QStringLiteral("invert"))->trigger();
    QTRY_VERIFY(!s.isProjectBusy && !s.gradientEdit && s.history.undoEntries().size() == 2);
    QCOMPARE(s.history.undoEntries()[0].title, QStringLiteral("Gradient"));
    QCOMPARE(s.history.undoEntries()[1].title, QStringLiteral("Invert"));
    const QImage inverted = s.document->layers[1].image->image();
    s.undo();
    const QImage gradient = s.document->layers[1].image->image();
    QVERIFY(gradient.pixel(40, 30) != plain);
    // Inverting the gradient gives the result: every colour turned into its opposite.
    for (const QPoint at : {QPoint(2, 2), QPoint(30, 20), QPoint(60, 46)}) {
        const QRgb a = inverted.pixel(at);
        const QRgb b = gradient.pixel(at);
        QCOMPARE(qRed(a), 255 - qRed(b));
        QCOMPARE(qGreen(a), 255 - qGreen(b));
        QCOMPARE(qBlue(a), 255 - qBlue(b));
    }
    s.undo();
    QCOMPARE(s.document->layers[1].image->image().pixel(40, 30), plain);
}

// While a sheet previews the document, Undo and Redo act neither on the document nor on one of
// the sheet's fields.
void tst_PendingEdits::undoWaitsForAnOpenSheet()
{
    Window w;
    EditorSession &s = w.session;
    openTwoLayers(s);
    s.addBlankLayer();
    s.addBlankLayer();
    s.undo();
    s.selectLayer(s.document->layers[1].id); // a pixel layer
    QVERIFY(w.action(QStringLiteral("undo"))->isEnabled());
    QVERIFY(w.action(QStringLiteral("redo"))->isEnabled());
    for (const Pending sheet : {Pending::cameraRawPanel, Pending::filterSheet, Pending::levelsSheet,
                                Pending::hueSaturationSheet, Pending::colorRange}) {
        begin(s, sheet);
        QVERIFY(isPending(s, sheet));
        QVERIFY(!w.action(QStringLiteral("undo"))->isEnabled());
        QVERIFY(!w.action(QStringLiteral("redo"))->isEnabled());
        w.action(QStringLiteral("redo"))->trigger();
        w.action(QStringLiteral("undo"))->trigger();
        QCOMPARE(s.document->layers.size(), size_t(3));
        s.cancelFilter();
        s.cancelLevels();
        s.cancelHueSaturation();
        s.cancelColorRange();
        QTRY_VERIFY(!s.isProjectBusy);
        QVERIFY(!isPending(s, sheet));
        QVERIFY(w.action(QStringLiteral("redo"))->isEnabled());
    }
}

namespace {

// The actions that apply what is in progress before they act, as the layer panel, the canvas,
// the tool bar and the tab strip reach them (not through a menu).
enum class Action {
    rotateCanvas,
    flipCanvas,
    flipLayer,
    merge,
    invert,
    maskLink,
    copyMask,
    levels,
    selectLayer,
    selectMask,
    selectTool,
    switchTab,
    newCanvas,
};

struct ActionRow
{
    Action action;
    const char *name;
    // The history step of the action's own change; empty when it makes none.
    const char *title;
};

constexpr std::array actionRows{
    ActionRow{Action::rotateCanvas, "rotate canvas", "Rotate Canvas 90° Clockwise"},
    ActionRow{Action::flipCanvas, "flip canvas", "Flip Canvas Horizontal"},
    ActionRow{Action::flipLayer, "flip layer", "Flip Horizontal"},
    ActionRow{Action::merge, "merge down", "Merge Down"},
    ActionRow{Action::invert, "invert", "Invert"},
    ActionRow{Action::maskLink, "unlink mask", "Unlink Layer Mask"},
    ActionRow{Action::copyMask, "copy mask", "Copy Layer Mask"},
    ActionRow{Action::levels, "Levels", ""},
    ActionRow{Action::selectLayer, "layer switch", ""},
    ActionRow{Action::selectMask, "mask switch", ""},
    ActionRow{Action::selectTool, "tool switch", ""},
    ActionRow{Action::switchTab, "tab switch", ""},
    ActionRow{Action::newCanvas, "new canvas", ""},
};

// The two layers of openTwoLayers, the upper one with a mask, and a second tab.
struct ActionScene
{
    ProjectWorkspace &workspace;
    std::shared_ptr<ProjectTab> tab;
    QUuid lower;
    QUuid upper;
    QUuid otherTab;
};

void act(Action action, const ActionScene &scene)
{
    EditorSession &s = scene.tab->session;
    switch (action) {
    case Action::rotateCanvas:
        s.rotateCanvas(true);
        break;
    case Action::flipCanvas:
        s.flipCanvas(true);
        break;
    case Action::flipLayer:
        s.flipLayers(true);
        break;
    case Action::merge:
        s.mergeLayers();
        break;
    case Action::invert:
        s.invertPixels({});
        break;
    case Action::maskLink:
        s.toggleMaskLink(scene.upper);
        break;
    case Action::copyMask:
        s.copyMask(scene.upper, scene.lower);
        break;
    case Action::levels:
        s.beginLevels();
        break;
    case Action::selectLayer:
        s.selectLayer(scene.lower);
        break;
    case Action::selectMask:
        s.selectLayerTarget(scene.upper, true);
        break;
    case Action::selectTool:
        s.selectTool(NavigationTool::brush);
        break;
    case Action::switchTab:
        scene.workspace.select(scene.otherTab);
        break;
    case Action::newCanvas:
        scene.workspace.newCanvas();
        break;
    }
}

// Whether the action has had its own effect.
bool acted(const ActionRow &row, const ActionScene &scene)
{
    const EditorSession &s = scene.tab->session;
    const QUuid front = scene.workspace.current().id;
    switch (row.action) {
    case Action::levels:
        return s.levels.has_value();
    case Action::selectLayer:
        return s.activeLayerID == scene.lower;
    case Action::selectMask:
        return s.activeLayerID == scene.upper && s.isMaskSelected;
    case Action::selectTool:
        return s.tool == NavigationTool::brush;
    case Action::switchTab:
        return front == scene.otherTab;
    case Action::newCanvas:
        return scene.workspace.tabs.size() == 3 && front != scene.tab->id && front != scene.otherTab;
    default:
        return !s.history.undoEntries().empty()
               && s.history.undoEntries().back().title == QString::fromUtf8(row.title);
    }
}

// The upper layer alone, as an export draws it.
QImage upperAlone(CanvasDocument document, const QUuid &upper)
{
    document.layers.removeIf([&](const ImageLayer &layer) { return layer.id != upper; });
    return composite(EditorSession::snapshotOf(document, upper));
}

// `top` drawn over the opaque colour `below`, as source-over blends straight colours.
QRgb over(const QColor &top, QRgb below)
{
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return qRgb(mix(top.red(), qRed(below)), mix(top.green(), qGreen(below)), mix(top.blue(), qBlue(below)));
}

bool near(QRgb a, QRgb b)
{
    return qAlpha(a) == 255 && std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
        && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The document as the settled edit left it, before the action changed it: the layer moved by
// (6, 4) leaves its top-left corner empty, the gradient of begin() lies over the layer's colour,
// the typed text is a text layer.
void verifyLanded(Pending edit, const CanvasDocument &document, const QUuid &upper,
                  const std::array<QColor, 2> &gradient)
{
    const QRgb layerColour = qRgb(200, 120, 60);
    switch (edit) {
    case Pending::transform:
    case Pending::floatingSelection: {
        const QImage shown = upperAlone(document, upper);
        QCOMPARE(qAlpha(shown.pixel(2, 2)), 0);
        QCOMPARE(shown.pixel(40, 30), layerColour);
        break;
    }
    case Pending::gradient: {
        // Before the line's start the first colour, past its end the second (from (4, 4) to
        // (50, 40), the corner (62, 46) projects beyond the end).
        const QImage shown = upperAlone(document, upper);
        QVERIFY2(near(shown.pixel(2, 2), over(gradient[0], layerColour)), "the gradient's start is not on the layer");
        QVERIFY2(near(shown.pixel(62, 46), over(gradient[1], layerColour)), "the gradient's end is not on the layer");
        break;
    }
    case Pending::typing:
        QVERIFY(std::any_of(document.layers.begin(), document.layers.end(), [](const ImageLayer &layer) {
            const std::optional<LayerTextStyle> text = layer.liveText();
            return text && text->content == QLatin1String("Hello");
        }));
        break;
    default:
        QFAIL("no landing of this edit to check");
    }
}

} // namespace

void tst_PendingEdits::actionsLandTheEditFirst_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("importing");
    for (size_t action = 0; action < actionRows.size(); ++action) {
        for (const Pending edit : {Pending::transform, Pending::floatingSelection, Pending::gradient, Pending::typing,
                                   Pending::pixelMove}) {
            QTest::addRow("%s during %s", actionRows[action].name, kinds[size_t(edit)].name)
                << int(action) << int(edit) << false;
        }
        // An import lands the edit in progress before it begins, whichever it is.
        QTest::addRow("%s while importing", actionRows[action].name) << int(action) << int(Pending::transform) << true;
    }
}

// The actions that change the document, the active layer, its target, the tool or the front
// tab, reached without a menu: each lands the edit in progress first, in a step of its own and
// on the layer it was made on, and then acts (once a commit that is a job has ended); beside a
// drag it refuses, says why and changes nothing. Levels, the tab strip and New Canvas are off
// while text is typed (greyed out), as Levels is beside a drag: the edit stays as it is. While
// an import runs (which landed the edit before it began) none changes the document.
void tst_PendingEdits::actionsLandTheEditFirst()
{
    QFETCH(int, action);
    QFETCH(int, pending);
    QFETCH(bool, importing);
    const ActionRow &row = actionRows[size_t(action)];
    const auto edit = Pending(pending);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    ProjectWorkspace workspace;
    HeldImports held;
    const std::shared_ptr<ProjectTab> tab = workspace.tabs.front();
    const QUuid otherTab = workspace.addTab(false).id;
    workspace.select(tab->id);
    QCOMPARE(workspace.current().id, tab->id);
    EditorSession &s = tab->session;
    openTwoLayers(s);
    const ActionScene scene{workspace, tab, s.document->layers[0].id, s.document->layers[1].id, otherTab};
    s.addLayerMask(true);
    s.setIsMaskSelected(false);
    s.history.reset();
    QVERIFY(s.document->layers[1].mask);
    beginChange(s, edit);
    QVERIFY(isPending(s, edit));
    const std::array<QColor, 2> gradient = s.gradientColors(false);
    if (importing) {
        s.importImages({QUrl::fromLocalFile(HeldImports::picture(folder))}, std::nullopt, {});
        QTRY_VERIFY(held.decoding == 1 && s.isImporting);
    }
    const CanvasDocument before = *s.document;
    const size_t steps = s.history.undoEntries().size();
    QSignalSpy refusals(&s, &EditorSession::settleRefused);

    act(row.action, scene);

    const auto unchanged = [&] {
        QCOMPARE(s.history.undoEntries().size(), steps);
        QVERIFY(*s.document == before);
        QCOMPARE(workspace.tabs.size(), size_t(2));
        QCOMPARE(workspace.current().id, tab->id);
    };
    if (importing) {
        unchanged();
        QVERIFY(s.isImporting);
        return;
    }
    const bool leavesTab = row.action == Action::switchTab || row.action == Action::newCanvas;
    const bool off = (row.action == Action::levels && (edit == Pending::typing || edit == Pending::pixelMove))
                     || (leavesTab && edit == Pending::typing);
    if (off || edit == Pending::pixelMove) {
        if (off) {
            QVERIFY(refusals.isEmpty());
        } else {
            QCOMPARE(refusals.size(), 1);
            QCOMPARE(refusals.first().first().toString(),
                     QStringLiteral("A drag is under way: release the mouse button first."));
        }
        unchanged();
        QVERIFY(isPending(s, edit));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(acted(row, scene) && !s.isProjectBusy && !s.committingRaster, 10'000);
    QVERIFY(refusals.isEmpty());
    QVERIFY2(!isPending(s, edit), "the edit is still in progress");
    const auto &entries = s.history.undoEntries();
    QVERIFY2(entries.size() > steps, "the edit in progress did not land");
    QCOMPARE(entries[steps].title, landedTitle(edit));
    verifyLanded(edit, *entries[steps].after.document, scene.upper, gradient);
    if (QTest::currentTestFailed())
        return;
    const QString title = QString::fromUtf8(row.title);
    QCOMPARE(entries.size(), steps + (title.isEmpty() ? 1 : 2));
    if (!title.isEmpty())
        QCOMPARE(entries[steps + 1].title, title);
}

// While an import runs, a settle (here a layer switch) still ends the snap lines and a blend
// mode previewed from its menu, as every settle does, without a step beside the import's.
void tst_PendingEdits::settlingWhileImportingEndsTransientEdits()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    EditorSession s;
    HeldImports held;
    openTwoLayers(s);
    const QUuid lower = s.document->layers[0].id;
    const QUuid upper = s.document->layers[1].id;
    s.importImages({QUrl::fromLocalFile(HeldImports::picture(folder))}, std::nullopt, {});
    QTRY_VERIFY(held.decoding == 1 && s.isImporting);
    s.snapGuides.x = {10};
    s.blendModePreview = std::pair{upper, LayerBlendMode::multiply};
    s.selectLayer(lower);
    QCOMPARE(s.activeLayerID, lower);
    QVERIFY(s.snapGuides.isEmpty());
    QVERIFY(!s.blendModePreview);
    held.release.release();
    QTRY_VERIFY(!s.isImporting);
    QCOMPARE(s.history.undoEntries().size(), size_t(1));
    QCOMPARE(s.history.undoEntries().front().title, QStringLiteral("Import Images"));
}

QTEST_MAIN(tst_PendingEdits)
#include "tst_PendingEdits.moc"
