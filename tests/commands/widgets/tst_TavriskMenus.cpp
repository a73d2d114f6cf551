/*
 * Builds the real menu bar over two editor sessions and checks what its items show, when they are
 * enabled and what they do to the session in front. Window wires sessions, controllers and menus
 * together through callbacks, so a test changes session state, lets the change signal refresh the
 * actions, then reads or triggers them by id. Session flags written directly need a call to
 * changed(), and a new value of front needs watchFront(), before the menus show them. Expected
 * menu contents are written as text rows and compared with rows generated from the live menus.
 * Shortcut overrides and recent projects are process-wide state, so both are emptied before each
 * test function.
 */
#include "commands/MenuCommand.h"
#include "commands/ShortcutSettings.h"
#include "commands/widgets/TavriskMenus.h"

#include "session/EditorSession.h"
#include "project/RecentProjects.h"
#include "project/widgets/ProjectController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QThreadPool>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A main window with two tabs of its own; `front` picks the one the menus act on.
struct Window
{
    // The text field and the button exist to hold keyboard focus: the field makes the edit items
    // act on text, the button leaves them to the document.
    Window()
    {
        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        field = new QLineEdit(central);
        other = new QPushButton(QStringLiteral("Elsewhere"), central);
        layout->addWidget(field);
        layout->addWidget(other);
        window.setCentralWidget(central);
        TavriskMenus::Tabs tabs;
        // Front is read at the time of the call, not captured by value, so assigning it changes
        // the answer at once. The menus go on listening to the earlier session until watchFront()
        // is called.
        tabs.current = [this] {
            return front == 0 ? TavriskMenus::FrontTab{idA, &sessionA, &controllerA}
                              : TavriskMenus::FrontTab{idB, &sessionB, &controllerB};
        };
        // Stands in for pasting a layer copied in a tab: returning true tells Paste that the work
        // is done, so it looks no further.
        tabs.pasteCopiedLayer = [this] { return pastesLayers; };
        // The flag is flipped first and the menu bar then follows its new value, so entering
        // canvas-only mode hides the bar and leaving it shows the bar again.
        tabs.toggleCanvasOnly = [this] {
            EditorSession &s = session();
            s.setCanvasOnly(!s.canvasOnly);
            window.menuBar()->setVisible(!s.canvasOnly);
        };
        // The callbacks moved in here hold this Window's address, so the object has to stay where
        // it was built for as long as the menus live.
        menus = new TavriskMenus(std::move(tabs), *window.menuBar(), window);
    }

    EditorSession &session() { return front == 0 ? sessionA : sessionB; }

    // Tests that depend on QApplication::focusWidget() need this first, since Qt reports a focus
    // widget only while one of the application's windows is active. Tests that only read or
    // trigger actions skip it.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // The id must name an existing item when the result is used directly: trigger() and most
    // checks dereference it without testing for null.
    QAction *action(const char *id) const { return menus->action(QLatin1String(id)); }

    // Triggers an item as a click in its menu does (a disabled one does nothing).
    void trigger(const char *id) const { action(id)->trigger(); }

    // Order matters here: the controllers are built on references to the sessions, so the sessions
    // come first. Destruction runs in reverse, so the window and its child widgets go while both
    // sessions still exist.
    EditorSession sessionA;
    EditorSession sessionB;
    ProjectController controllerA{sessionA};
    ProjectController controllerB{sessionB};
    const QUuid idA = QUuid::createUuid();
    const QUuid idB = QUuid::createUuid();
    // Zero selects tab A and other values select tab B, both in session() and in the callback
    // given to the menus.
    int front = 0;
    bool pastesLayers = false;
    QMainWindow window;
    QLineEdit *field = nullptr;
    QPushButton *other = nullptr;
    TavriskMenus *menus = nullptr;
};

// One line per item as the menu shows it: "id | text | default key", "---" for a separator,
// "[title] id" for a submenu followed by its items indented.
QStringList describe(const QMenu &menu, const QString &indent = QString())
{
    // Submenus are walked by recursion, two more spaces of indent at each level, so an item of
    // Snap To comes out as "  snapToGrid | Grid | ".
    QStringList lines;
    const QList<QAction *> actions = menu.actions();
    for (const QAction *each : actions) {
        if (each->isSeparator()) {
            lines << indent + QStringLiteral("---");
        } else if (each->menu()) {
            // Open Recent gives its heading alone, because its entries depend on the list of
            // recent projects and not on the fixed menu layout.
            lines << indent + QStringLiteral("[%1] %2").arg(each->text(), each->objectName());
            if (each->objectName() != QLatin1String("openRecent"))
                lines << describe(*each->menu(), indent + QStringLiteral("  "));
        } else {
            // The default key is read from the property and not from shortcut(), so a user's
            // override does not change the row. An item without a key gives an empty sequence, and
            // its row ends right after the last bar.
            const QKeySequence key = each->property("originalShortcut").value<QKeySequence>();
            lines << indent + QStringLiteral("%1 | %2 | %3").arg(each->objectName(), each->text(),
                                                                 key.toString(QKeySequence::PortableText));
        }
    }
    return lines;
}

// The same line from the table: keys are written in any modifier order.
QStringList expect(std::initializer_list<const char *> rows)
{
    // Passing the expected key through QKeySequence and back gives it the spelling describe()
    // produces: "Ctrl+Meta+F" and "Meta+Ctrl+F" end as the same text. Rows are decoded as UTF-8
    // because titles contain characters such as the ellipsis.
    QStringList lines;
    for (const char *row : rows) {
        QString line = QString::fromUtf8(row);
        // The key is what follows the last bar. In "importImages | Import Images… | " nothing
        // follows it, so the key is empty and the row comes back unchanged.
        const qsizetype bar = line.lastIndexOf(QLatin1String(" | "));
        // Separators have no bar and pass through as they are. A submenu heading carries no key,
        // so it is left alone even if its title were to hold a bar; trimming first lets this also
        // recognise an indented heading.
        if (bar >= 0 && !line.trimmed().startsWith(QLatin1Char('['))) {
            const QString key = line.mid(bar + 3);
            line = line.left(bar + 3)
                + QKeySequence::fromString(key, QKeySequence::PortableText).toString(QKeySequence::PortableText);
        }
        lines << line;
    }
    return lines;
}

// The result keeps the order of ids, so comparing it with the same list proves that they are all
// disabled, and comparing it with an empty list proves that they are all enabled. An unknown id
// would be a null dereference here.
QStringList disabledAmong(const Window &w, const QStringList &ids)
{
    QStringList disabled;
    for (const QString &id : ids) {
        if (!w.menus->action(id)->isEnabled())
            disabled << id;
    }
    return disabled;
}

} // namespace

// Each test function builds its own Window, so sessions and menus start fresh; what outlives a
// Window is reset in init().
class tst_TavriskMenus : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves the whole run, so tests that create projects in it use different
    // file names. It is removed when the test object is destroyed.
    QTemporaryDir m_root;

private Q_SLOTS:
    void initTestCase()
    {
        // A QSettings created without names of its own uses these two, which keeps the test's
        // values apart from those of a real application. Qt Test runs this slot before the first
        // init(), and so before the first save there.
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_TavriskMenus"));
        QVERIFY(m_root.isValid());
    }

    void init()
    {
        // Saving an empty set drops the overrides a previous test left behind, as
        // remapFollowsOverrides does. If this check fails, Qt Test does not run the test function
        // that follows.
        QVERIFY(ShortcutSettings::shared().save({}));
        RecentProjects::shared()->clear();
    }

    void theSevenMenus();
    void idsAndKeys();
    void unbuiltItemsStayDisabled();
    void filterItemsOpenTheirEdits();
    void adjustmentLayerItems();
    void importImagesShowsTheImporter();
    void withoutDocument();
    void undoAndRedoTitles();
    void textFieldFocus();
    void editItemsActOnTheFocusedField();
    void nothingToCutCopyOrPaste();
    void recentProjects();
    void switchingTabsMovesTheCheckMarks();
    void layerItemTexts();
    void renameLayerItem();
    void layerItemsActOnTheFrontTab();
    void busyTabsIgnoreTheirItems();
    void remapFollowsOverrides();
    void canvasOnlyKeyFollowsItsCanvasRow();
    void shortcutsWorkWithTheMenuBarHidden();
    void mergeTurnAndFlipItems();
    void everyItemIsATableRow();
};

// Compares the complete bar, menu by menu, with no document open. A row that is added, removed,
// moved, renamed or given another default key has to be changed here too.
void tst_TavriskMenus::theSevenMenus()
{
    Window w;
    const QList<QAction *> top = w.window.menuBar()->actions();
    QStringList titles;
    for (const QAction *each : top)
        titles << each->text();
    // Comparing the titles first also proves that there are seven menus, because QCOMPARE leaves
    // the function on a mismatch. The indexing from top[0] to top[6] below relies on that.
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Select", "&Image", "Fil&ter", "&Layer"}));

    QCOMPARE(describe(*top[0]->menu()), expect({
        "newCanvas | New Canvas… | Ctrl+N",
        "openProject | Open Project… | Ctrl+O",
        "[Open Recent] openRecent",
        "importImages | Import Images… | ",
        "---",
        "save | Save | Ctrl+S",
        "saveAs | Save As… | Ctrl+Shift+S",
        "---",
        "exportPNG | Export PNG… | Ctrl+Shift+E",
        "exportJPEG | Export JPEG… | Ctrl+Alt+Shift+S",
        "exportAs | Export As… | Ctrl+Alt+Shift+W",
        "---",
        "closeProject | Close Project | Ctrl+W",
    }));
    QCOMPARE(describe(*top[1]->menu()), expect({
        "undo | Undo | Ctrl+Z",
        "redo | Redo | Ctrl+Shift+Z",
        "---",
        "cut | Cut | Ctrl+X",
        "copy | Copy | Ctrl+C",
        "copyMerged | Copy Merged | Ctrl+Shift+C",
        "paste | Paste | Ctrl+V",
        "---",
        "keyboardShortcuts | Keyboard Shortcuts… | ",
        "fillForeground | Fill with Foreground Color | Alt+Backspace",
        "fillBackground | Fill with Background Color | Ctrl+Backspace",
        "clearSelectionPixels | Clear Selection Pixels | ",
        "contentAwareFill | Content-Aware Fill… | Shift+Backspace",
    }));
    // The rows "[Show] " and "[Snap To] " end in a space because these two submenus have no object
    // name, and describe() still writes the space before it.
    QCOMPARE(describe(*top[2]->menu()), expect({
        "searchCommands | Search Commands… | Ctrl+F",
        "toggleFullscreen | Toggle Fullscreen | F",
        "---",
        "fit | Fit Canvas | Ctrl+0",
        "actualPixels | Actual Pixels | Ctrl+1",
        "zoomIn | Zoom In | Ctrl+=",
        "zoomOut | Zoom Out | Ctrl+-",
        "navigator | Navigator (300% and above) | ",
        "pixelGrid | Pixel Grid (800% and above) | ",
        "transformControls | Show Transform Controls | Ctrl+H",
        "---",
        "[Show] ",
        "  showGrid | Grid | Ctrl+'",
        "  showGuides | Guides | Ctrl+;",
        "gridSettings | Grid Settings… | ",
        "showRulers | Rulers | Ctrl+R",
        "---",
        "snapEnabled | Snap | Ctrl+Shift+;",
        "[Snap To] ",
        "  snapToGuides | Guides | ",
        "  snapToGrid | Grid | ",
        "  snapToLayers | Layers | ",
        "  snapToDocumentBounds | Document Bounds | ",
        "---",
        "lockGuides | Lock Guides | Ctrl+Alt+;",
        "clearGuides | Clear Guides | ",
    }));
    QCOMPARE(describe(*top[3]->menu()), expect({
        "selectAll | All | Ctrl+A",
        "deselect | Deselect | Ctrl+D",
        "inverse | Inverse | Ctrl+Shift+I",
        "layerPixels | Layer's Pixels | ",
        "subject | Subject | Ctrl+Alt+A",
        "colorRange | Color Range… | ",
        "maskBlackAreas | Mask's Black Areas | ",
        "---",
        "expandSelection | Expand… | ",
        "contractSelection | Contract… | ",
        "featherSelection | Feather… | ",
    }));
    // A single ampersand in a menu text marks the mnemonic letter, so a literal one is doubled:
    // "Black && White…" is drawn with one.
    QCOMPARE(describe(*top[4]->menu()), expect({
        "curves | Curves… | Ctrl+M",
        "levels | Levels… | Ctrl+L",
        "hueSaturation | Hue/Saturation… | Ctrl+U",
        "blackWhite | Black && White… | ",
        "colorBalance | Color Balance… | ",
        "exposure | Exposure… | ",
        "gradientMap | Gradient Map… | ",
        "grain | Grain… | ",
        "invert | Invert | Ctrl+I",
        "---",
        "canvasSize | Canvas Size… | Ctrl+Alt+C",
        "imageSize | Image Size… | Ctrl+Alt+I",
        "trim | Trim… | ",
        "---",
        "rotateCanvasClockwise | Rotate Canvas 90° Clockwise | ",
        "rotateCanvasCounterclockwise | Rotate Canvas 90° Counterclockwise | ",
        "flipCanvasHorizontal | Flip Canvas Horizontal | ",
        "flipCanvasVertical | Flip Canvas Vertical | ",
    }));
    QCOMPARE(describe(*top[5]->menu()), expect({
        "lastFilter | Last Filter | Ctrl+Meta+F",
        "---",
        "gaussianBlur | Gaussian Blur… | ",
        "motionBlur | Motion Blur… | ",
        "addNoise | Add Noise… | ",
        "vignette | Vignette… | ",
        "bloom/Glow | Bloom / Glow… | ",
        "dither | Dither… | ",
        "scanlines | Scanlines… | ",
        "tonalContrast | Tonal Contrast… | ",
        "lensCorrection | Lens Correction… | ",
        "cameraRawFilter | Camera Raw Filter… | ",
        "removeBackground | Remove Background… | ",
    }));
    // Without a document the items whose text varies show their base wording: Create Clipping
    // Mask, Hide Layer, Merge Down, Delete Layer. The tests layerItemTexts and
    // mergeTurnAndFlipItems follow the other wordings.
    QCOMPARE(describe(*top[6]->menu()), expect({
        "[New Adjustment Layer] newAdjustmentLayer",
        "  newHueSaturationAdjustment | Hue/Saturation… | ",
        "  newLevelsAdjustment | Levels… | ",
        "  newCurvesAdjustment | Curves… | ",
        "  newExposureAdjustment | Exposure… | ",
        "  newGradientMapAdjustment | Gradient Map… | ",
        "  newGrainAdjustment | Grain… | ",
        "  newAddNoiseAdjustment | Add Noise… | ",
        "  newGaussianBlurAdjustment | Gaussian Blur… | ",
        "  newMotionBlurAdjustment | Motion Blur… | ",
        "  newInvertAdjustment | Invert | ",
        "  newBlackWhiteAdjustment | Black && White… | ",
        "  newColorBalanceAdjustment | Color Balance… | ",
        "editAdjustment | Edit Adjustment… | ",
        "---",
        "transformLayer | Transform Layer | Ctrl+T",
        "layerViaCopy | Duplicate Layer | Ctrl+J",
        "---",
        "clippingMask | Create Clipping Mask | Ctrl+Alt+G",
        "---",
        "groupLayers | Group Selected Layers | Ctrl+G",
        "ungroupLayers | Ungroup Layers | Ctrl+Shift+G",
        "moveOutOfFolder | Move Out of Folder | ",
        "newBlankLayer | New Blank Layer | Ctrl+Shift+N",
        "renameLayer | Rename Layer… | ",
        "layerVisibility | Hide Layer | ",
        "---",
        "moveLayerUp | Move Layer Up | Ctrl+]",
        "moveLayerDown | Move Layer Down | Ctrl+[",
        "mergeLayers | Merge Down | Ctrl+E",
        "---",
        "flipHorizontal | Flip Layer Horizontal | ",
        "flipVertical | Flip Layer Vertical | ",
        "---",
        "deleteLayer | Delete Layer | ",
    }));
    // Shown with one ampersand.
    QCOMPARE(w.action("blackWhite")->iconText(), QStringLiteral("Black & White…"));
}

// Goes through the named actions under the menu bar and checks that ids are unique, that lookup by
// id returns that same action, and that items with a default key property carry the key in force.
void tst_TavriskMenus::idsAndKeys()
{
    Window w;
    QSet<QString> ids;
    int made = 0;
    const QList<QAction *> all = w.window.menuBar()->findChildren<QAction *>();
    const QList<QAction *> hosted = w.window.actions();
    for (const QAction *each : all) {
        // Separators, the unnamed submenus and the entries for recent projects have no id, so
        // there is nothing to look up.
        if (each->objectName().isEmpty())
            continue;
        QVERIFY2(!ids.contains(each->objectName()), qPrintable(each->objectName()));
        ids.insert(each->objectName());
        QCOMPARE(w.menus->action(each->objectName()), each);
        const QVariant original = each->property("originalShortcut");
        // Named submenus and Clear Menu carry no default key property, so they are left out of the
        // count. An item without a key still has the property, holding an empty sequence.
        if (!original.isValid())
            continue;
        ++made;
        // The actions must belong to the window as well as to their menus: a shortcut whose action
        // sits only in a hidden menu bar would stop working, as canvas-only mode hides the bar.
        QVERIFY(hosted.contains(each));
        // No overrides: every item carries its table key.
        QCOMPARE(each->shortcut(), original.value<QKeySequence>());
        // Toggle Fullscreen is the exception because its key is looked up under a canvas row of
        // the shortcut settings, not among the menu keys.
        if (each->objectName() != QLatin1String("toggleFullscreen"))
            QCOMPARE(each->shortcut(), ShortcutSettings::shared().menu(original.value<QKeySequence>()));
    }
    // The count is the sum of the plain items per menu: File 9, Edit 11, View 20, Select 10, Image
    // 16, Filter 12 and Layer 28 make 106. Adding an item to theSevenMenus means raising this
    // number as well.
    QCOMPARE(made, 106);
    QVERIFY(w.action("openRecent"));
    QVERIFY(w.action("openRecent")->menu());
    QVERIFY(w.action("newAdjustmentLayer"));
    QVERIFY(w.action("clearRecent"));
    // An unknown id yields null rather than a placeholder action, so callers can test for it.
    QCOMPARE(w.menus->action(QStringLiteral("nothing")), nullptr);
    QCOMPARE(TavriskMenus::filterName(FilterKind::gaussianBlur), QStringLiteral("gaussianBlur"));
    QCOMPARE(TavriskMenus::filterName(FilterKind::bloomGlow), QStringLiteral("bloom/Glow"));
    QCOMPARE(TavriskMenus::filterName(FilterKind::blackWhite), QStringLiteral("blackWhite"));
    // The generated name keeps the hyphen, while the Edit menu's item is called contentAwareFill.
    // The lookup on the next line therefore finds nothing, and code that turns a filter kind into
    // an action has to allow for null.
    QCOMPARE(TavriskMenus::filterName(FilterKind::contentAwareFill), QStringLiteral("content-AwareFill"));
    QVERIFY(!w.menus->action(TavriskMenus::filterName(FilterKind::contentAwareFill)));
    for (const QString &id : TavriskMenus::unbuiltIds())
        QVERIFY2(w.menus->action(id), qPrintable(id));
}

// Whatever the state of the front tab, an item whose operation is not built stays disabled, and
// triggering it does nothing.
void tst_TavriskMenus::unbuiltItemsStayDisabled()
{
    Window w;
    QVERIFY(w.show());
    const QStringList unbuilt = TavriskMenus::unbuiltIds();
    // The same comparison is made in three states: no document, a document with the text field
    // focused, and a document with the button focused. The expected value is the full list each
    // time.
    QCOMPARE(disabledAmong(w, unbuilt), unbuilt);

    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.sessionA.addBlankLayer();
    w.field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.field);
    QCOMPARE(disabledAmong(w, unbuilt), unbuilt);
    w.other->setFocus();
    QCOMPARE(disabledAmong(w, unbuilt), unbuilt);
    // The built items beside them follow their rules.
    QVERIFY(w.action("newBlankLayer")->isEnabled());
    QVERIFY(w.action("save")->isEnabled());
    QVERIFY(w.action("undo")->isEnabled());

    // The layer count serves as the witness: it is taken before the items are triggered and must
    // be the same afterwards.
    const auto layers = w.sessionA.document->layers.size();
    for (const QString &id : unbuilt)
        w.menus->action(id)->trigger();
    QCOMPARE(w.sessionA.document->layers.size(), layers);
}

// A built filter item opens its filter on the active layer while a colour filter may open, and
// is disabled while the edit stays open.
void tst_TavriskMenus::filterItemsOpenTheirEdits()
{
    Window w;
    EditorSession &s = w.sessionA;
    // Without a document there is no layer to filter, so the item starts disabled.
    QVERIFY(!w.action("gaussianBlur")->isEnabled());
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    QVERIFY(s.canAdjustColors());
    for (const char *id : {"gaussianBlur", "motionBlur"})
        QVERIFY2(w.action(id)->isEnabled(), id);
    w.trigger("motionBlur");
    QVERIFY(s.filterEdit);
    QCOMPARE(s.filterEdit->kind, FilterKind::motionBlur);
    QVERIFY(!s.filterEdit->repeating);
    QVERIFY(!w.action("gaussianBlur")->isEnabled());
    // The item is disabled at this point, so triggering it must not replace the open edit: the
    // kind is still motionBlur afterwards.
    w.trigger("gaussianBlur");
    QCOMPARE(s.filterEdit->kind, FilterKind::motionBlur);
    s.cancelFilter();
    QVERIFY(!s.filterEdit);
    QVERIFY(w.action("gaussianBlur")->isEnabled());
    // Opening a filter may leave work on the global thread pool. Waiting for it and then handling
    // posted events lets late results arrive while the session they belong to still exists.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Each New Adjustment Layer item adds its kind; Edit Adjustment… reopens an editable one.
void tst_TavriskMenus::adjustmentLayerItems()
{
    Window w;
    EditorSession &s = w.sessionA;
    QVERIFY(!w.action("newAdjustmentLayer")->isEnabled());
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    QVERIFY(w.action("newAdjustmentLayer")->isEnabled());
    QVERIFY(!w.action("editAdjustment")->isEnabled()); // a pixel layer
    // Invert has no settings, so adding it leaves no editor open. Black & White below does have
    // some, and its layer is opened for editing as soon as it is added.
    w.trigger("newInvertAdjustment");
    QCOMPARE(s.activeLayer()->adjustment->kind, AdjustmentKind::invert);
    QVERIFY(!s.adjustmentEditingID);
    QVERIFY(!w.action("editAdjustment")->isEnabled()); // Invert has nothing to edit
    w.trigger("newBlackWhiteAdjustment");
    // The layer's name has one ampersand although the menu title has two: the doubling belongs to
    // menu text and must not leak into the document.
    QCOMPARE(s.activeLayer()->name, QStringLiteral("Black & White"));
    QCOMPARE(s.adjustmentEditingID, std::optional(s.activeLayer()->id));
    // While one adjustment is being edited, neither a new one nor a second editor may be started.
    // Clearing the editing id brings Edit Adjustment back, as the next lines show.
    QVERIFY(!w.action("newAdjustmentLayer")->isEnabled());
    QVERIFY(!w.action("editAdjustment")->isEnabled());
    s.setAdjustmentEditingID(std::nullopt);
    QVERIFY(w.action("editAdjustment")->isEnabled());
    w.trigger("editAdjustment");
    QCOMPARE(s.adjustmentEditingID, std::optional(s.activeLayer()->id));
    s.setAdjustmentEditingID(std::nullopt);
}

// Import Images opens the importer of the front tab, and waits (as the exports do) while an
// import runs.
void tst_TavriskMenus::importImagesShowsTheImporter()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    QVERIFY(w.action("importImages")->isEnabled());
    w.trigger("importImages");
    QVERIFY(s.showsImporter);
    s.setShowsImporter(false);
    // This flag is assigned directly, which notifies nobody, so changed() has to follow before the
    // actions reflect it.
    s.isImporting = true;
    s.changed();
    QVERIFY(!w.action("importImages")->isEnabled());
    // Nor does an export start while a file is read in.
    QVERIFY(!w.action("exportPNG")->isEnabled());
    s.isImporting = false;
    // The import flag is cleared first, so the New Document sheet alone is what disables the item
    // here.
    s.setShowsNewDocument(true);
    QVERIFY(!w.action("importImages")->isEnabled());
}

void tst_TavriskMenus::withoutDocument()
{
    // Sorts the items into those that need a document and those that need only a project that is
    // not busy. The second group has to work in an empty tab, or a user could not create or open
    // anything.
    Window w;
    const QStringList needDocument{"save", "saveAs", "fit", "actualPixels", "zoomIn", "zoomOut", "transformControls",
                                   "exportPNG", "exportJPEG", "exportAs", "canvasSize", "imageSize", "trim",
                                   "gridSettings", "showGrid", "showGuides", "showRulers", "snapEnabled",
                                   "snapToGuides", "snapToGrid", "snapToLayers", "snapToDocumentBounds",
                                   "lockGuides", "toggleFullscreen", "newBlankLayer", "deleteLayer", "undo", "redo"};
    QCOMPARE(disabledAmong(w, needDocument), needDocument);
    const QStringList gated{"newCanvas", "openProject", "openRecent", "closeProject"};
    QCOMPARE(disabledAmong(w, gated), QStringList());
    // The toggles still show the tab's flags.
    QVERIFY(w.action("showGuides")->isChecked());
    QVERIFY(!w.action("showGrid")->isChecked());
    QCOMPARE(w.action("pixelGrid")->isChecked(), w.sessionA.showsPixelGrid);

    // Being busy disables the whole second group, and clearing the flag brings it back without a
    // document being opened.
    w.sessionA.setIsProjectBusy(true);
    QCOMPARE(disabledAmong(w, gated), gated);
    w.sessionA.setIsProjectBusy(false);
    QCOMPARE(disabledAmong(w, gated), QStringList());
    // Without a focused text field Cut and Copy have nothing to act on; Paste needs a document.
    QCOMPARE(disabledAmong(w, {"cut", "copy", "paste"}), QStringList({"cut", "copy", "paste"}));

    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    QCOMPARE(disabledAmong(w, {"save", "saveAs", "fit", "actualPixels", "zoomIn", "zoomOut", "transformControls",
                               "toggleFullscreen"}),
             QStringList());
}

void tst_TavriskMenus::undoAndRedoTitles()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    // Emptying the history gives a known start whatever createDocument recorded. The reset does
    // not itself refresh the menus in this test, so changed() is called after it.
    s.history.reset();
    s.changed();
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo"));
    QVERIFY(!w.action("undo")->isEnabled());
    QCOMPARE(w.action("redo")->text(), QStringLiteral("Redo"));
    QVERIFY(!w.action("redo")->isEnabled());

    // The title is chosen for its two awkward parts. The ampersand must come out doubled, or the
    // menu would read it as a mnemonic, and "%1" must survive as plain text: the result is "Undo
    // Cut && Paste %1".
    s.beginEdit(QStringLiteral("Cut & Paste %1"));
    s.addBlankLayer();
    // An open bracket holds both back.
    QVERIFY(!w.action("undo")->isEnabled());
    s.endEdit();
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo Cut && Paste %1"));
    QVERIFY(w.action("undo")->isEnabled());
    QVERIFY(!w.action("redo")->isEnabled());

    w.trigger("undo");
    // The bracket was the single entry since the reset, so after one undo the count falls from 2
    // to 1, Undo is plain and disabled again, and the title moves over to Redo.
    QCOMPARE(s.document->layers.size(), size_t(1));
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo"));
    QVERIFY(!w.action("undo")->isEnabled());
    QCOMPARE(w.action("redo")->text(), QStringLiteral("Redo Cut && Paste %1"));
    QVERIFY(w.action("redo")->isEnabled());
    w.trigger("redo");
    QCOMPARE(s.document->layers.size(), size_t(2));

    // A pending gradient makes Undo available, even without history, and Undo drops it.
    s.history.reset();
    // Begin, move and end the drag leaves a gradient that has been drawn but not yet committed,
    // which is the state under test.
    s.selectTool(NavigationTool::gradient);
    s.beginGradient(QPointF(5, 5));
    s.moveGradient(std::nullopt, QPointF(30, 20));
    s.endGradientDrag();
    QVERIFY(s.gradientEdit);
    QVERIFY(w.action("undo")->isEnabled());
    // There is no history entry to name, so the text stops after the space. With neither history
    // nor a pending gradient it is "Undo" without one.
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo "));
    w.trigger("undo");
    QVERIFY(!s.gradientEdit);
    QVERIFY(!w.action("undo")->isEnabled());
    // Undo dropped only the pending gradient: the layer added earlier is still there.
    QCOMPARE(s.document->layers.size(), size_t(2));
}

void tst_TavriskMenus::textFieldFocus()
{
    Window w;
    QVERIFY(w.show());
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    s.history.reset();
    // A button takes focus without being a text target, so the edit items belong to the document.
    // The QTRY macro polls because a focus change may need the event loop to run.
    w.other->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.other);
    QVERIFY(!w.action("undo")->isEnabled());
    // Without a field All selects the whole canvas, so it stays enabled.
    QVERIFY(w.action("selectAll")->isEnabled());

    w.field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.field);
    // With a field focused, Undo and Redo carry plain titles and stay enabled although the
    // document's history is empty, since they would act on the field.
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo"));
    QVERIFY(w.action("undo")->isEnabled());
    QCOMPARE(w.action("redo")->text(), QStringLiteral("Redo"));
    QVERIFY(w.action("redo")->isEnabled());
    QVERIFY(w.action("selectAll")->isEnabled());
    QVERIFY(w.action("fillForeground")->isEnabled());

    // The menu bar taking focus keeps the field as the target.
    w.menus->focusMoved(w.field, w.window.menuBar());
    QVERIFY(w.action("undo")->isEnabled());
    QVERIFY(w.action("selectAll")->isEnabled());

    w.other->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.other);
    QVERIFY(!w.action("undo")->isEnabled());
    QVERIFY(w.action("selectAll")->isEnabled());
    // Without the field the fill keys fill the selected pixels.
    QCOMPARE(w.action("fillForeground")->isEnabled(), s.canEditPixels());

    // A field that goes away is never a target again.
    auto *transient = new QLineEdit(w.window.centralWidget());
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden field does not count as a target.
    transient->show();
    w.menus->focusMoved(w.other, transient);
    QVERIFY(w.action("undo")->isEnabled());
    // Nor is one hidden with the keyboard still in it (a closed popup's search line): Undo is the
    // document's again.
    transient->hide();
    // Hiding the field alone does not refresh the items here; the next change notice does, and
    // that pass has to notice that the remembered field is no longer visible.
    s.changed();
    QCOMPARE(w.action("undo")->text(), QStringLiteral("Undo"));
    QVERIFY(!w.action("undo")->isEnabled());
    transient->show();
    s.changed();
    QVERIFY(w.action("undo")->isEnabled());
    // The field is destroyed while it is still the remembered target. The pass started by the next
    // line must see that it is gone instead of following an old pointer.
    delete transient;
    s.changed();
    QVERIFY(!w.action("undo")->isEnabled());

    // Without a field the Select items act on the document.
    QVERIFY(!w.action("deselect")->isEnabled());
    w.trigger("selectAll");
    // The selection covers the canvas exactly, 40 by 30 from the origin.
    QCOMPARE(s.selection()->path.boundingRect(), QRectF(0, 0, 40, 30));
    QVERIFY(w.action("deselect")->isEnabled());
    // Inverting a selection of the whole canvas leaves nothing, and that is stored as no selection
    // at all, not as an empty path.
    w.trigger("inverse");
    QVERIFY(!s.selection());
    w.trigger("selectAll");
    w.trigger("deselect");
    QVERIFY(!s.selection());
    // The menu's Deselect is an undoable step, recorded under its own title.
    QCOMPARE(s.history.undoEntries().back().title, QStringLiteral("Deselect"));
}

// Runs the edit items with a text field focused and checks the text after each step. The document
// must stay untouched throughout, which the last check confirms.
void tst_TavriskMenus::editItemsActOnTheFocusedField()
{
    Window w;
    QVERIFY(w.show());
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.field->setText(QStringLiteral("alpha beta"));
    w.field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.field);

    // With the clipboard emptied first, the text "alpha" can only have come from the Copy item.
    QGuiApplication::clipboard()->clear();
    w.field->setSelection(0, 5);
    w.trigger("copy");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha"));
    // Moving the cursor to the end also drops the selection, so Paste appends instead of replacing
    // "alpha".
    w.field->setCursorPosition(w.field->text().size());
    w.trigger("paste");
    QCOMPARE(w.field->text(), QStringLiteral("alpha betaalpha"));
    w.trigger("selectAll");
    QCOMPARE(w.field->selectedText(), w.field->text());
    w.trigger("cut");
    QCOMPARE(w.field->text(), QString());
    // Undo goes to the field's own history and brings back the text that Cut removed.
    w.trigger("undo");
    QCOMPARE(w.field->text(), QStringLiteral("alpha betaalpha"));
    QCOMPARE(disabledAmong(w, {"cut", "copy", "paste"}), QStringList());

    // Alt+Backspace takes the word before the cursor, Ctrl+Backspace the line up to it.
    w.field->setText(QStringLiteral("one two three"));
    w.field->setCursorPosition(w.field->text().size());
    w.trigger("fillForeground");
    QCOMPARE(w.field->text(), QStringLiteral("one two "));
    w.field->setText(QStringLiteral("one two three"));
    // Position 7 is just behind "two". Removing everything from the line start up to there leaves
    // " three" with its leading space.
    w.field->setCursorPosition(7);
    w.trigger("fillBackground");
    QCOMPARE(w.field->text(), QStringLiteral(" three"));

    // Ctrl+= belongs to the field.
    const double zoom = s.viewport.zoom;
    // The item does nothing to the view while a field has focus, so the zoom must equal the value
    // read just before.
    w.trigger("zoomIn");
    QCOMPARE(s.viewport.zoom, zoom);
    QCOMPARE(s.document->layers.size(), size_t(1));
}

void tst_TavriskMenus::nothingToCutCopyOrPaste()
{
    Window w;
    // The window is not shown, so the field cannot have focus and the edit items fall to the
    // document.
    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    // Without a focused field or a selection Cut is disabled while Copy copies the layer; Paste
    // says when nothing was pasted.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(disabledAmong(w, {"cut", "copy", "paste"}), QStringList({"cut"}));
    // The expectation has to be set before the trigger. It also fails the test if the warning does
    // not appear, so this checks that the message is really logged.
    QTest::ignoreMessage(QtWarningMsg, "nothing to paste");
    w.trigger("paste");
    // Layers copied in a tab are pasted first, and nothing is logged.
    w.pastesLayers = true;
    // From here on the same message fails the test. It is set after the first paste, where the
    // warning was wanted.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("nothing to paste")));
    w.trigger("paste");
}

void tst_TavriskMenus::recentProjects()
{
    Window w;
    QMenu *recent = w.action("openRecent")->menu();
    // An empty list still shows two entries, the separator and a disabled Clear Menu.
    QCOMPARE(recent->actions().size(), 2);
    QVERIFY(recent->actions().at(0)->isSeparator());
    QCOMPARE(recent->actions().at(1)->text(), QStringLiteral("Clear Menu"));
    QVERIFY(!recent->actions().at(1)->isEnabled());

    for (const char *name : {"Trip.tavr", "Salt & Pepper.tavr"}) {
        const QString path = m_root.filePath(QString::fromUtf8(name));
        // A project is a folder on disk, so it is created with mkpath and not as a file.
        QVERIFY(QDir().mkpath(path));
        RecentProjects::shared()->note(path);
    }
    // Two projects, the separator and Clear Menu make four. The project noted last comes first,
    // its suffix is dropped and its ampersand is doubled for the menu.
    QCOMPARE(recent->actions().size(), 4);
    QCOMPARE(recent->actions().at(0)->text(), QStringLiteral("Salt && Pepper"));
    QCOMPARE(recent->actions().at(1)->text(), QStringLiteral("Trip"));
    QVERIFY(recent->actions().at(0)->shortcut().isEmpty());
    // Recent entries lack the default key property, which marks them as outside the shortcut
    // settings; remapFollowsOverrides checks that saving overrides gives them no key.
    QVERIFY(!recent->actions().at(0)->property("originalShortcut").isValid());
    QVERIFY(recent->actions().at(3)->isEnabled());

    w.menus->action(QStringLiteral("clearRecent"))->trigger();
    // The menu pointer fetched at the start is still in use, so the submenu has to be refilled in
    // place and not replaced.
    QCOMPARE(recent->actions().size(), 2);
    QVERIFY(!recent->actions().at(1)->isEnabled());
    QVERIFY(RecentProjects::shared()->paths().isEmpty());
}

void tst_TavriskMenus::switchingTabsMovesTheCheckMarks()
{
    Window w;
    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.sessionB.createDocument(40, 30, true, 72, QColor(Qt::white));
    // The two tabs get opposite flags, so a check mark taken from the wrong session shows up at
    // once.
    w.sessionA.setShowsPixelGrid(true);
    w.sessionA.setShowsTransformControls(true);
    // The grid flag is set directly, unlike the two above it that go through setters, so the menus
    // are told by hand on the next line.
    w.sessionA.showsGrid = true;
    w.sessionA.changed();
    w.sessionB.setShowsPixelGrid(false);
    w.sessionB.setShowsTransformControls(false);
    w.sessionB.showsGrid = false;
    w.sessionB.setCanvasOnly(true);
    const QStringList checks{"pixelGrid", "transformControls", "showGrid", "toggleFullscreen"};
    const auto checked = [&w, &checks] {
        QStringList on;
        for (const QString &id : checks) {
            if (w.menus->action(id)->isChecked())
                on << id;
        }
        return on;
    };
    QCOMPARE(checked(), QStringList({"pixelGrid", "transformControls", "showGrid"}));

    w.front = 1;
    // Changing front is not enough: this call makes the menus listen to tab B and refresh the
    // check marks from it.
    w.menus->watchFront();
    QCOMPARE(checked(), QStringList({"toggleFullscreen"}));
    // The tab left behind starts no passes.
    w.sessionA.setCanvasOnly(true);
    QCOMPARE(checked(), QStringList({"toggleFullscreen"}));
    w.sessionA.setShowsPixelGrid(false);
    w.sessionB.setShowsPixelGrid(true);
    QCOMPARE(checked(), QStringList({"pixelGrid", "toggleFullscreen"}));

    w.front = 0;
    w.menus->watchFront();
    // Tab A now shows what was done to it while it was behind: pixelGrid was turned off and
    // canvas-only on, while transformControls and showGrid kept their first values.
    QCOMPARE(checked(), QStringList({"transformControls", "showGrid", "toggleFullscreen"}));

    // A toggle flips the flag of the front tab only.
    w.trigger("pixelGrid");
    QVERIFY(w.sessionA.showsPixelGrid);
    QVERIFY(w.sessionB.showsPixelGrid);
    // The opposite case: A goes from on to off, while B was off and would have come on if it had
    // been flipped too.
    w.trigger("transformControls");
    QVERIFY(!w.sessionA.showsTransformControls);
    QVERIFY(!w.sessionB.showsTransformControls);
    QVERIFY(!w.action("transformControls")->isChecked());
}

void tst_TavriskMenus::layerItemTexts()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    // Both ids are kept because the active layer changes: addBlankLayer makes the new layer active
    // and puts it above the first one.
    const QUuid bottom = *s.activeLayerID;
    s.addBlankLayer();
    const QUuid top = *s.activeLayerID;
    QCOMPARE(w.action("deleteLayer")->text(), QStringLiteral("Delete Layer"));
    QCOMPARE(w.action("layerVisibility")->text(), QStringLiteral("Hide Layer"));
    QCOMPARE(w.action("clippingMask")->text(), QStringLiteral("Create Clipping Mask"));
    QVERIFY(w.action("clippingMask")->isEnabled());
    // The active layer is the topmost, so it can move down but not up, and as it is in no folder
    // there is nothing to leave or to ungroup.
    QVERIFY(w.action("moveLayerDown")->isEnabled());
    QVERIFY(!w.action("moveLayerUp")->isEnabled());
    QVERIFY(!w.action("moveOutOfFolder")->isEnabled());
    QVERIFY(!w.action("ungroupLayers")->isEnabled());

    s.toggleLayerVisibility(top);
    QCOMPARE(w.action("layerVisibility")->text(), QStringLiteral("Show Layer"));
    s.toggleClippingMask(top);
    QCOMPARE(w.action("clippingMask")->text(), QStringLiteral("Release Clipping Mask"));

    s.selectLayers({top, bottom}, top);
    QCOMPARE(w.action("deleteLayer")->text(), QStringLiteral("Delete Layers"));
    s.setActiveLayerID(top);
    s.addLayerMask(true);
    // Targeting the mask instead of the layer's pixels changes what Delete and Invert act on, and
    // their texts say so.
    s.selectLayerTarget(top, true);
    QCOMPARE(w.action("deleteLayer")->text(), QStringLiteral("Delete Layer Mask"));
    QCOMPARE(w.action("invert")->text(), QStringLiteral("Invert Mask"));
    // The mask is still the layer's target, yet the selected effect comes first in the wording of
    // Delete.
    s.effectSelection = LayerEffectSelection{top, LayerEffectKind::dropShadow};
    s.changed();
    QCOMPARE(w.action("deleteLayer")->text(), QStringLiteral("Delete Drop Shadow"));

    s.selectTool(NavigationTool::brush);
    QVERIFY(!w.action("transformControls")->isEnabled());
    s.selectTool(NavigationTool::move);
    QVERIFY(w.action("transformControls")->isEnabled());

    // With a selection on the pixels of the active layer the item transforms the selection.
    s.effectSelection.reset();
    // The effect selection is cleared and the bottom layer's pixels are targeted, since the item's
    // wording depends on what is targeted. The selection written straight into the document below
    // then needs changed().
    s.selectLayerTarget(bottom, false);
    QCOMPARE(w.action("transformLayer")->text(), QStringLiteral("Transform Layer"));
    QPainterPath square;
    square.addRect(5, 5, 10, 10);
    s.document->selection = DocumentSelection(square);
    s.changed();
    QVERIFY(s.canTransformSelection());
    QCOMPARE(w.action("transformLayer")->text(), QStringLiteral("Transform Selection"));
    QVERIFY(w.action("transformLayer")->isEnabled());
    s.document->selection.reset();
    s.changed();
    QCOMPARE(w.action("transformLayer")->text(), QStringLiteral("Transform Layer"));
}

// Rename Layer… opens the active layer's name for editing; without an active layer it asks for
// no renaming.
void tst_TavriskMenus::renameLayerItem()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    s.addBlankLayer();
    QVERIFY(w.action("renameLayer")->isEnabled());
    w.trigger("renameLayer");
    // Both sides are optional ids, so this says that the active layer, and no other, is being
    // renamed.
    QCOMPARE(s.renamingLayerID, s.activeLayerID);
    QVERIFY(!w.action("renameLayer")->isEnabled()); // while a name is edited
    s.setRenamingLayerID(std::nullopt);
    s.setActiveLayerID(std::nullopt);
    QVERIFY(!w.action("renameLayer")->isEnabled());
    // The item is disabled, so nothing may start: the renaming id stays empty.
    w.trigger("renameLayer");
    QVERIFY(!s.renamingLayerID);
}

// Runs a chain of layer commands with tab B in front, each one working on the result of the one
// before, and uses the layer count of tab A as proof that it was left alone.
void tst_TavriskMenus::layerItemsActOnTheFrontTab()
{
    Window w;
    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.sessionB.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.front = 1;
    w.menus->watchFront();
    w.trigger("newBlankLayer");
    QCOMPARE(w.sessionA.document->layers.size(), size_t(1));
    QCOMPARE(w.sessionB.document->layers.size(), size_t(2));
    w.trigger("moveLayerDown");
    // The first entry of layers is the bottom one, so after moving down the new blank layer sits
    // at index 0.
    QCOMPARE(w.sessionB.document->layers.front().id, *w.sessionB.activeLayerID);
    w.trigger("groupLayers");
    // Grouping makes the new group the active layer, and ungrouping makes an ordinary layer active
    // again. The items that follow act on that layer.
    QVERIFY(w.sessionB.activeLayer()->isGroup);
    w.trigger("ungroupLayers");
    QVERIFY(!w.sessionB.activeLayer()->isGroup);
    w.trigger("layerVisibility");
    QVERIFY(!w.sessionB.activeLayer()->isVisible);
    w.trigger("deleteLayer");
    QCOMPARE(w.sessionB.document->layers.size(), size_t(1));

    const double zoom = w.sessionB.viewport.zoom;
    w.trigger("zoomIn");
    // Zooming in by hand leaves the fitted state, and Fit restores it.
    QVERIFY(w.sessionB.viewport.zoom > zoom);
    QVERIFY(!w.sessionB.viewport.fitted);
    w.trigger("fit");
    QVERIFY(w.sessionB.viewport.fitted);
    QCOMPARE(w.sessionA.document->layers.size(), size_t(1));
}

// Items reached while their tab cannot run them (a shortcut on a stale state) do nothing.
void tst_TavriskMenus::busyTabsIgnoreTheirItems()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    QVERIFY(w.action("newBlankLayer")->isEnabled());
    {
        // Blocking the session's signals makes it busy without the menus hearing of it. The inner
        // scope ends the block, so later changes are reported as usual.
        const QSignalBlocker quiet(&s);
        s.setIsProjectBusy(true);
    }
    QVERIFY(w.action("newBlankLayer")->isEnabled()); // not told yet
    // The action is still enabled, so its handler does run. It has to look at the session again
    // before acting, and the layer count staying at 1 shows that it does.
    w.trigger("newBlankLayer");
    QCOMPARE(s.document->layers.size(), size_t(1));
    // The session sent no signal, so it was the refused trigger that brought the item states up to
    // date.
    QVERIFY(!w.action("newBlankLayer")->isEnabled());
    QVERIFY(!w.action("save")->isEnabled());
}

void tst_TavriskMenus::remapFollowsOverrides()
{
    Window w;
    QVERIFY(RecentProjects::shared()->paths().isEmpty());
    const QString path = m_root.filePath(QStringLiteral("Remap.tavr"));
    QVERIFY(QDir().mkpath(path));
    // One recent project is noted so that the check further down can prove that remapping leaves
    // such entries without a key.
    RecentProjects::shared()->note(path);
    // Overrides are keyed by section and title. The modifier value 1 comes out as Ctrl and 5 as
    // Ctrl+Meta in the shortcuts compared below, which change while the window is open.
    QVERIFY(ShortcutSettings::shared().save({{"Menus:Undo", ShortcutChord(QStringLiteral("y"), 1)},
                                             {"Menus:Zoom In", ShortcutChord(QStringLiteral("="), 5)}}));
    QCOMPARE(w.action("undo")->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Y));
    // An override changes the shortcut but leaves the stored default alone, so a later remap can
    // still start from the original key.
    QCOMPARE(w.action("undo")->property("originalShortcut").value<QKeySequence>(),
             QKeySequence(Qt::ControlModifier | Qt::Key_Z));
    QCOMPARE(w.action("zoomIn")->shortcut(), QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Equal));
    QCOMPARE(w.action("redo")->shortcut(), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z));
    QVERIFY(w.action("openRecent")->menu()->actions().at(0)->shortcut().isEmpty());

    // A window built after the save starts with the overrides.
    Window later;
    QCOMPARE(later.action("undo")->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Y));
}

// Row 49 holds the canvas-only key: reassigning it moves the window's key and frees F.
void tst_TavriskMenus::canvasOnlyKeyFollowsItsCanvasRow()
{
    Window w;
    QVERIFY(w.show());
    w.sessionA.createDocument(40, 30, true, 72, QColor(Qt::white));
    w.other->setFocus();
    const QString row49 = QStringLiteral("Canvas & Layers:Toggle Fullscreen: the canvas alone on black (Esc also leaves)");
    const QString selectTool = QStringLiteral("Canvas & Layers:Select tool");
    QCOMPARE(w.action("toggleFullscreen")->shortcut(), QKeySequence(Qt::Key_F));
    // The first press hides the menu bar through the window's callback, so the second press also
    // shows that the key works without it.
    QTest::keyClick(&w.window, Qt::Key_F);
    QVERIFY(w.sessionA.canvasOnly);
    QTest::keyClick(&w.window, Qt::Key_F);
    QVERIFY(!w.sessionA.canvasOnly);
    // Typed into a text field, F is text.
    w.field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.field);
    // A line edit claims printable keys before they are matched against shortcuts, so the letter
    // is typed and the mode does not change.
    QTest::keyClick(w.field, Qt::Key_F, Qt::NoModifier);
    QCOMPARE(w.field->text(), QStringLiteral("f"));
    QVERIFY(!w.sessionA.canvasOnly);
    w.other->setFocus();

    // Both rows are saved in one step: canvas-only moves to K while F passes to the Select tool,
    // so the two do not compete for F.
    QVERIFY(ShortcutSettings::shared().save({{row49, ShortcutChord(QStringLiteral("k"), 0)},
                                             {selectTool, ShortcutChord(QStringLiteral("f"), 0)}}));
    QCOMPARE(w.action("toggleFullscreen")->shortcut(), QKeySequence(Qt::Key_K));
    QCOMPARE(w.action("toggleFullscreen")->property("originalShortcut").value<QKeySequence>(), QKeySequence(Qt::Key_F));
    QTest::keyClick(&w.window, Qt::Key_F);
    QVERIFY(!w.sessionA.canvasOnly);
    QTest::keyClick(&w.window, Qt::Key_K);
    QVERIFY(w.sessionA.canvasOnly);
    QVERIFY(w.window.menuBar()->isHidden());
    // F now reaches the canvas as the Select tool's default key.
    const QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    // The settings translate a pressed key into the default key of the command it is assigned to.
    // F now means Select, whose default is A, so the canvas receives A.
    QCOMPARE(ShortcutSettings::shared().canvasEvent(f)->key(), int(Qt::Key_A));

    Window later;
    QCOMPARE(later.action("toggleFullscreen")->shortcut(), QKeySequence(Qt::Key_K));
}

void tst_TavriskMenus::shortcutsWorkWithTheMenuBarHidden()
{
    Window w;
    QVERIFY(w.show());
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    const QString path = m_root.filePath(QStringLiteral("Hidden.tavr"));
    // The session is given a path first, so Save has a destination to write to.
    s.setProjectPath(path);
    w.window.menuBar()->hide();
    w.other->setFocus();
    QTest::keyClick(&w.window, Qt::Key_S, Qt::ControlModifier);
    // Saving finishes after the key press has been handled, so the test polls for the manifest
    // inside the project folder.
    QTRY_VERIFY(QFileInfo::exists(path + QStringLiteral("/manifest.json")));
    // The file may exist before the save is over. Waiting for both flags keeps the session and the
    // controller alive until the writing has ended.
    QTRY_VERIFY(!s.isProjectBusy && !w.controllerA.writing);
}

// Merge follows the session's plan; the canvas turns and flips and the layer flips act on the
// front tab's document.
void tst_TavriskMenus::mergeTurnAndFlipItems()
{
    Window w;
    EditorSession &s = w.sessionA;
    s.createDocument(40, 30, true, 72, QColor(Qt::white));
    QCOMPARE(w.action("mergeLayers")->text(), QStringLiteral("Merge Down"));
    // With a single layer there is nothing below to merge with.
    QVERIFY(!w.action("mergeLayers")->isEnabled());
    QVERIFY(w.action("trim")->isEnabled());
    for (const char *id : {"rotateCanvasClockwise", "rotateCanvasCounterclockwise", "flipCanvasHorizontal",
                           "flipCanvasVertical", "flipHorizontal", "flipVertical"})
        QVERIFY2(w.action(id)->isEnabled(), id);

    w.action("rotateCanvasClockwise")->trigger();
    // A quarter turn swaps the sides, so 40 by 30 becomes 30 by 40.
    QCOMPARE(QSize(s.document->width, s.document->height), QSize(30, 40));
    w.action("flipHorizontal")->trigger();
    QVERIFY(s.document->layers[0].transform.flipX);

    s.addBlankLayer();
    QVERIFY(w.action("mergeLayers")->isEnabled());
    QCOMPARE(w.action("mergeLayers")->text(), QStringLiteral("Merge Down"));
    QSet<QUuid> both;
    for (const ImageLayer &layer : s.document->layers)
        both.insert(layer.id);
    s.selectLayers(both, s.activeLayerID);
    // With several layers selected the plan changes from merging down to merging the selection,
    // and both the item's text and the later history title follow it.
    QCOMPARE(w.action("mergeLayers")->text(), QStringLiteral("Merge Layers"));
    w.action("mergeLayers")->trigger();
    QCOMPARE(s.document->layers.size(), size_t(1));
    QCOMPARE(s.history.undoEntries().back().title, QStringLiteral("Merge Layers"));

    s.setIsProjectBusy(true);
    QVERIFY(!w.action("rotateCanvasClockwise")->isEnabled());
    QVERIFY(!w.action("trim")->isEnabled());
    s.setIsProjectBusy(false);
}

// The menus are made from the command table and nothing else: every item with an id is one row,
// with the row's title, kind and default key, and its shortcut is the one in force for the
// row's place in the shortcut sheet.
void tst_TavriskMenus::everyItemIsATableRow()
{
    // These must be in place before the Window is built, so that a mismatch between the table and
    // its handlers reported during construction fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("menu command without a handler")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("menu handler without a command")));
    Window w;
    int withIds = 0;
    const QList<QAction *> all = w.window.menuBar()->findChildren<QAction *>();
    for (const QAction *each : all) {
        const QString id = each->objectName();
        // Clear Menu has an id but is made outside the command table, so it is left out of the
        // count.
        if (id.isEmpty() || id == QLatin1String("clearRecent"))
            continue;
        ++withIds;
        const MenuCommand *command = MenuCommand::find(id);
        QVERIFY2(command, qPrintable(id));
        QCOMPARE(bool(each->menu()), command->kind == MenuCommand::Kind::submenu);
        QCOMPARE(each->isCheckable(), command->kind == MenuCommand::Kind::checkable);
        // A command with a text function of its own takes its wording from the session, so its
        // title need not match what is shown.
        if (!command->text)
            QCOMPARE(each->text(), command->title);
        if (command->kind != MenuCommand::Kind::submenu) {
            const QKeySequence key =
                command->hasShortcut() ? QKeySequence(command->chord.combination()) : QKeySequence();
            QCOMPARE(each->property("originalShortcut").value<QKeySequence>(), key);
        }
    }
    int rowsWithIds = 0;
    for (const MenuCommand &command : MenuCommand::all())
        rowsWithIds += command.id.isEmpty() ? 0 : 1;
    // The loop above proved that each counted action has a row. Equal counts, together with the
    // unique ids checked in idsAndKeys, show that no row with an id lacks its item.
    QCOMPARE(withIds, rowsWithIds);

    // The override ids are taken from the table rows themselves, so this part does not depend on
    // how those ids are spelled.
    QVERIFY(ShortcutSettings::shared().save(
        {{MenuCommand::find(QStringLiteral("fillForeground"))->shortcut().id(),
          ShortcutChord(QStringLiteral("b"), 11)},
         {MenuCommand::find(QStringLiteral("snapEnabled"))->shortcut().id(), ShortcutChord(QStringLiteral("p"), 9)}}));
    QCOMPARE(w.action("fillForeground")->shortcut(),
             QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_B));
    // Goes over the whole table after the save, so rows without an override are checked too.
    // Toggle Fullscreen needs no exception here because its row names its own place in the
    // settings.
    for (const MenuCommand &command : MenuCommand::all()) {
        if (command.hasShortcut())
            QCOMPARE(w.menus->action(command.id)->shortcut(),
                     QKeySequence(ShortcutSettings::shared().chord(command.shortcut()).combination()));
    }
}

// Creates the QApplication that widgets need and runs the private slots. As the class with
// Q_OBJECT is declared in a source file, the generated moc code has to be included after it.
QTEST_MAIN(tst_TavriskMenus)
#include "tst_TavriskMenus.moc"
