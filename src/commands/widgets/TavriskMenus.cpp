#include "commands/widgets/TavriskMenus.h"

#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"
#include "commands/ShortcutSettings.h"
#include "session/EditorSession.h"
#include "document/AdjustmentKind.h"
#include "project/RecentProjects.h"
#include "project/widgets/ProjectController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include <exception>

namespace {

const char *const originalShortcut = "originalShortcut";

QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString ellipsis(const QString &text)
{
    return text + QChar(0x2026);
}

// Runs a command's work; nothing it throws leaves the slot.
void guarded(const QString &id, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "command failed:" << id << error.what();
    } catch (...) {
        qCWarning(lcApp) << "command failed:" << id;
    }
}

QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;
const Qt::KeyboardModifiers meta = Qt::MetaModifier;

} // namespace

TavriskMenus::TavriskMenus(Tabs tabs, QMenuBar &bar, QWidget &host)
    : QObject(&bar)
    , m_tabs(std::move(tabs))
    , m_bar(bar)
    , m_host(host)
    , m_shortcutsPanel(QStringLiteral("keyboardShortcuts"), host)
{
    buildFile(bar);
    buildEdit(bar);
    buildView(bar);
    buildSelect(bar);
    buildImage(bar);
    buildFilter(bar);
    buildLayer(bar);

    // Looked up once: the state pass runs after every change, drags included.
    const QList<QAction *> all = bar.findChildren<QAction *>();
    for (QAction *each : all) {
        if (!each->objectName().isEmpty() && !m_actions.contains(each->objectName()))
            m_actions.insert(each->objectName(), each);
    }
    for (const QString &id : unbuiltIds()) {
        QAction *unbuilt = m_actions.value(id);
        Q_ASSERT(unbuilt);
        if (unbuilt)
            m_unbuilt.push_back(unbuilt);
    }

    // The owner connects the tabs' change notification to watchFront.
    connect(qApp, &QApplication::focusChanged, this, &TavriskMenus::focusMoved);
    connect(&ShortcutSettings::shared(), &ShortcutSettings::changed, this, &TavriskMenus::remap);
    watchFront();
}

TavriskMenus::~TavriskMenus()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::disconnect(application, nullptr, this, nullptr);
}

TavriskMenus::FrontTab TavriskMenus::front() const
{
    return m_tabs.current();
}

EditorSession &TavriskMenus::session() const
{
    return *front().session;
}

ProjectController &TavriskMenus::controller() const
{
    return *front().controller;
}

QKeySequence TavriskMenus::shortcutFor(const QAction &action) const
{
    const QKeySequence key = action.property(originalShortcut).value<QKeySequence>();
    // The canvas-only switch shares its key with the canvas: its default F is the "Canvas &
    // Layers" row of that name, not a "Menus" row, so it takes that row's chord in force. A
    // reassigned row then moves the window's key with it and frees F for another canvas row.
    if (action.objectName() == QLatin1String("toggleFullscreen") && !key.isEmpty())
        return QKeySequence(ShortcutSettings::shared().native(ShortcutChord(key[0])).combination());
    return ShortcutSettings::shared().menu(key);
}

QAction *TavriskMenus::add(QMenu &menu, const QString &id, const QString &title,
                           const QKeySequence &key, std::function<void()> handler)
{
    QAction *made = menu.addAction(title);
    made->setObjectName(id);
    made->setProperty(originalShortcut, QVariant::fromValue(key));
    made->setShortcut(shortcutFor(*made));
    m_host.addAction(made);
    connect(made, &QAction::triggered, this, [this, made, id, handler = std::move(handler)] {
        guarded(id, [&] {
            // Acts only when the front tab allows it now: the state is recomputed first, so an
            // item reached while its state was stale (busy, another tab in front) does nothing.
            synchronize();
            if (made->isEnabled() && handler)
                handler();
        });
    });
    return made;
}

QAction *TavriskMenus::addCheckable(QMenu &menu, const QString &id, const QString &title,
                                    const QKeySequence &key, std::function<void()> handler)
{
    QAction *made = add(menu, id, title, key, std::move(handler));
    made->setCheckable(true);
    return made;
}

QAction *TavriskMenus::action(const QString &id) const
{
    return m_bar.findChild<QAction *>(id);
}

QString TavriskMenus::filterName(FilterKind kind)
{
    QString name = rawValue(kind);
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('&'));
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return name;
}

void TavriskMenus::listRecent(QMenu *menu)
{
    // Taken out now, deleted later: the list may change from inside one of these actions, and
    // action() must not find the old ones meanwhile.
    const QList<QAction *> old = menu->actions();
    for (QAction *each : old) {
        menu->removeAction(each);
        if (each->parent() == menu) {
            each->setParent(nullptr);
            each->deleteLater();
        }
    }
    const QList<QString> paths = RecentProjects::shared()->paths();
    for (const QString &path : paths) {
        QAction *entry = menu->addAction(literal(ProjectTab::nameWithoutSuffix(path)));
        connect(entry, &QAction::triggered, this, [this, path] {
            guarded(QStringLiteral("openRecent"), [&] { controller().open(path, {}); });
        });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [] { RecentProjects::shared()->clear(); });
}

void TavriskMenus::buildFile(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&File"));
    add(menu, QStringLiteral("newCanvas"), QStringLiteral("New Canvas…"), keys(ctrl | Qt::Key_N),
        [this] { controller().newCanvas(); });
    add(menu, QStringLiteral("openProject"), QStringLiteral("Open Project…"), keys(ctrl | Qt::Key_O),
        [this] { controller().open(std::nullopt, {}); });
    QMenu *recent = menu.addMenu(QStringLiteral("Open Recent"));
    recent->menuAction()->setObjectName(QStringLiteral("openRecent"));
    listRecent(recent);
    connect(RecentProjects::shared(), &RecentProjects::changed, this, [this, recent] { listRecent(recent); });
    add(menu, QStringLiteral("importImages"), QStringLiteral("Import Images…"), {}, [] {
        // seam: EditorSession::setShowsImporter(true) once the import panel closes what it opens
    });
    menu.addSeparator();
    add(menu, QStringLiteral("save"), QStringLiteral("Save"), keys(ctrl | Qt::Key_S),
        [this] { controller().save(false, {}); });
    add(menu, QStringLiteral("saveAs"), QStringLiteral("Save As…"), keys(ctrl | shift | Qt::Key_S),
        [this] { controller().save(true, {}); });
    menu.addSeparator();
    add(menu, QStringLiteral("exportPNG"), QStringLiteral("Export PNG…"), keys(ctrl | shift | Qt::Key_E), [] {
        // seam: ProjectController::exportPNG
    });
    add(menu, QStringLiteral("exportJPEG"), QStringLiteral("Export JPEG…"),
        keys(ctrl | alt | shift | Qt::Key_S), [] {
            // seam: ProjectController::exportAs(ExportFormat::JPEG)
        });
    add(menu, QStringLiteral("exportAs"), QStringLiteral("Export As…"),
        keys(ctrl | alt | shift | Qt::Key_W), [] {
            // seam: ProjectController::exportAs without a format
        });
    menu.addSeparator();
    add(menu, QStringLiteral("closeProject"), QStringLiteral("Close Project"), keys(ctrl | Qt::Key_W),
        [this] { controller().close(&m_host); });
}

void TavriskMenus::buildEdit(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&Edit"));
    add(menu, QStringLiteral("undo"), QStringLiteral("Undo"), keys(ctrl | Qt::Key_Z), [this] { undo(); });
    add(menu, QStringLiteral("redo"), QStringLiteral("Redo"), keys(ctrl | shift | Qt::Key_Z), [this] { redo(); });
    menu.addSeparator();
    add(menu, QStringLiteral("cut"), QStringLiteral("Cut"), keys(ctrl | Qt::Key_X), [this] { cut(); });
    add(menu, QStringLiteral("copy"), QStringLiteral("Copy"), keys(ctrl | Qt::Key_C), [this] { copy(); });
    add(menu, QStringLiteral("copyMerged"), QStringLiteral("Copy Merged"), keys(ctrl | shift | Qt::Key_C), [] {
        // seam: EditorSession::copyMergedSelection
    });
    add(menu, QStringLiteral("paste"), QStringLiteral("Paste"), keys(ctrl | Qt::Key_V), [this] { paste(); });
    menu.addSeparator();
    add(menu, QStringLiteral("keyboardShortcuts"), QStringLiteral("Keyboard Shortcuts…"), {}, [] {
        // seam: KeyboardShortcutsSheet shown in m_shortcutsPanel under "Keyboard Shortcuts"
    });
    add(menu, QStringLiteral("fillForeground"), QStringLiteral("Fill with Foreground Color"),
        keys(alt | Qt::Key_Backspace), [this] { fill(true); });
    add(menu, QStringLiteral("fillBackground"), QStringLiteral("Fill with Background Color"),
        keys(ctrl | Qt::Key_Backspace), [this] { fill(false); });
    add(menu, QStringLiteral("clearSelectionPixels"), QStringLiteral("Clear Selection Pixels"), {}, [] {
        // seam: EditorSession::clearSelectedPixels
    });
    add(menu, QStringLiteral("contentAwareFill"), QStringLiteral("Content-Aware Fill…"),
        keys(shift | Qt::Key_Backspace), [] {
            // seam: EditorSession::beginFilter(FilterKind::contentAwareFill, false)
        });
}

void TavriskMenus::buildView(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&View"));
    add(menu, QStringLiteral("searchCommands"), QStringLiteral("Search Commands…"), keys(ctrl | Qt::Key_F), [] {
        // seam: CommandPaletteController::toggle(session, menu bar, action("searchCommands"))
    });
    addCheckable(menu, QStringLiteral("toggleFullscreen"), QStringLiteral("Toggle Fullscreen"),
                 QKeySequence(Qt::Key_F), [this] { toggleCanvasOnly(); });
    menu.addSeparator();
    add(menu, QStringLiteral("fit"), QStringLiteral("Fit Canvas"), keys(ctrl | Qt::Key_0),
        [this] { session().fit(); });
    add(menu, QStringLiteral("actualPixels"), QStringLiteral("Actual Pixels"), keys(ctrl | Qt::Key_1),
        [this] { session().zoom(1.0, std::nullopt); });
    add(menu, QStringLiteral("zoomIn"), QStringLiteral("Zoom In"), keys(ctrl | Qt::Key_Equal),
        [this] { zoomKey(+1); });
    add(menu, QStringLiteral("zoomOut"), QStringLiteral("Zoom Out"), keys(ctrl | Qt::Key_Minus),
        [this] { zoomKey(-1); });
    addCheckable(menu, QStringLiteral("navigator"), QStringLiteral("Navigator (300% and above)"), {}, [] {
        // seam: NavigatorMinimap::setVisibleSetting(!visibleSetting()), then the session's changed
    });
    addCheckable(menu, QStringLiteral("pixelGrid"), QStringLiteral("Pixel Grid (800% and above)"), {}, [this] {
        EditorSession &s = session();
        s.setShowsPixelGrid(!s.showsPixelGrid);
    });
    addCheckable(menu, QStringLiteral("transformControls"), QStringLiteral("Show Transform Controls"),
                 keys(ctrl | Qt::Key_H), [this] {
                     EditorSession &s = session();
                     s.setShowsTransformControls(!s.showsTransformControls);
                 });
    menu.addSeparator();
    // Each toggle item flips its flag on the front session.
    QMenu &show = *menu.addMenu(QStringLiteral("Show"));
    addCheckable(show, QStringLiteral("showGrid"), QStringLiteral("Grid"), keys(ctrl | Qt::Key_Apostrophe),
                 [this] { session().setShowsGrid(!session().showsGrid); });
    addCheckable(show, QStringLiteral("showGuides"), QStringLiteral("Guides"), keys(ctrl | Qt::Key_Semicolon),
                 [this] { session().setShowsGuides(!session().showsGuides); });
    add(menu, QStringLiteral("gridSettings"), QStringLiteral("Grid Settings…"), {}, [] {
        // seam: ProjectController::gridSettings
    });
    addCheckable(menu, QStringLiteral("showRulers"), QStringLiteral("Rulers"), keys(ctrl | Qt::Key_R),
                 [this] { session().setShowsRulers(!session().showsRulers); });
    menu.addSeparator();
    addCheckable(menu, QStringLiteral("snapEnabled"), QStringLiteral("Snap"),
                 keys(ctrl | shift | Qt::Key_Semicolon), [this] { session().setSnapEnabled(!session().snapEnabled); });
    QMenu &snapTo = *menu.addMenu(QStringLiteral("Snap To"));
    addCheckable(snapTo, QStringLiteral("snapToGuides"), QStringLiteral("Guides"), {},
                 [this] { session().setSnapToGuides(!session().snapToGuides); });
    addCheckable(snapTo, QStringLiteral("snapToGrid"), QStringLiteral("Grid"), {},
                 [this] { session().setSnapToGrid(!session().snapToGrid); });
    addCheckable(snapTo, QStringLiteral("snapToLayers"), QStringLiteral("Layers"), {},
                 [this] { session().setSnapToLayers(!session().snapToLayers); });
    addCheckable(snapTo, QStringLiteral("snapToDocumentBounds"), QStringLiteral("Document Bounds"), {},
                 [this] { session().setSnapToDocumentBounds(!session().snapToDocumentBounds); });
    menu.addSeparator();
    addCheckable(menu, QStringLiteral("lockGuides"), QStringLiteral("Lock Guides"),
                 keys(ctrl | alt | Qt::Key_Semicolon), [this] { session().setLocksGuides(!session().locksGuides); });
    add(menu, QStringLiteral("clearGuides"), QStringLiteral("Clear Guides"), {}, [this] { session().clearGuides(); });
}

void TavriskMenus::buildSelect(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&Select"));
    add(menu, QStringLiteral("selectAll"), QStringLiteral("All"), keys(ctrl | Qt::Key_A), [this] { selectAll(); });
    add(menu, QStringLiteral("deselect"), QStringLiteral("Deselect"), keys(ctrl | Qt::Key_D), [] {
        // seam: EditorSession::deselect
    });
    add(menu, QStringLiteral("inverse"), QStringLiteral("Inverse"), keys(ctrl | shift | Qt::Key_I), [] {
        // seam: EditorSession::invertSelection
    });
    add(menu, QStringLiteral("layerPixels"), QStringLiteral("Layer's Pixels"), {}, [] {
        // seam: EditorSession::loadLayerSelection(active layer id, SelectionMode::New)
    });
    add(menu, QStringLiteral("subject"), QStringLiteral("Subject"), keys(ctrl | alt | Qt::Key_A), [] {
        // seam: EditorSession::selectSubject(SelectionMode::New)
    });
    add(menu, QStringLiteral("colorRange"), QStringLiteral("Color Range…"), {}, [] {
        // seam: EditorSession::beginColorRange
    });
    add(menu, QStringLiteral("maskBlackAreas"), QStringLiteral("Mask's Black Areas"), {}, [] {
        // seam: EditorSession::loadMaskSelection(active layer id, SelectionMode::New)
    });
    menu.addSeparator();
    add(menu, QStringLiteral("expandSelection"), QStringLiteral("Expand…"), {}, [] {
        // seam: EditorSession::promptSelectionAmount(SelectionAmountOperation::Expand)
    });
    add(menu, QStringLiteral("contractSelection"), QStringLiteral("Contract…"), {}, [] {
        // seam: EditorSession::promptSelectionAmount(SelectionAmountOperation::Contract)
    });
    add(menu, QStringLiteral("featherSelection"), QStringLiteral("Feather…"), {}, [] {
        // seam: EditorSession::promptSelectionAmount(SelectionAmountOperation::Feather)
    });
}

void TavriskMenus::buildImage(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&Image"));
    add(menu, QStringLiteral("curves"), QStringLiteral("Curves…"), keys(ctrl | Qt::Key_M), [] {
        // seam: EditorSession::beginFilter(FilterKind::curves, false)
    });
    add(menu, QStringLiteral("levels"), QStringLiteral("Levels…"), keys(ctrl | Qt::Key_L), [] {
        // seam: EditorSession::beginLevels
    });
    add(menu, QStringLiteral("hueSaturation"), QStringLiteral("Hue/Saturation…"), keys(ctrl | Qt::Key_U), [] {
        // seam: EditorSession::beginHueSaturation
    });
    for (const FilterKind kind : {FilterKind::blackWhite, FilterKind::colorBalance, FilterKind::exposure,
                                  FilterKind::gradientMap, FilterKind::grain}) {
        add(menu, filterName(kind), ellipsis(literal(rawValue(kind))), {}, [] {
            // seam: EditorSession::beginFilter(kind, false)
        });
    }
    add(menu, QStringLiteral("invert"), QStringLiteral("Invert"), keys(ctrl | Qt::Key_I), [] {
        // seam: EditorSession::invertPixels
    });
    menu.addSeparator();
    add(menu, QStringLiteral("canvasSize"), QStringLiteral("Canvas Size…"), keys(ctrl | alt | Qt::Key_C), [] {
        // seam: ProjectController::canvasSize
    });
    add(menu, QStringLiteral("imageSize"), QStringLiteral("Image Size…"), keys(ctrl | alt | Qt::Key_I), [] {
        // seam: ProjectController::imageSize
    });
    add(menu, QStringLiteral("trim"), QStringLiteral("Trim…"), {}, [this] { controller().trim({}); });
    menu.addSeparator();
    add(menu, QStringLiteral("rotateCanvasClockwise"), QStringLiteral("Rotate Canvas 90° Clockwise"), {},
        [this] { session().rotateCanvas(true); });
    add(menu, QStringLiteral("rotateCanvasCounterclockwise"),
        QStringLiteral("Rotate Canvas 90° Counterclockwise"), {}, [this] { session().rotateCanvas(false); });
    add(menu, QStringLiteral("flipCanvasHorizontal"), QStringLiteral("Flip Canvas Horizontal"), {},
        [this] { session().flipCanvas(true); });
    add(menu, QStringLiteral("flipCanvasVertical"), QStringLiteral("Flip Canvas Vertical"), {},
        [this] { session().flipCanvas(false); });
}

void TavriskMenus::buildFilter(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("Fil&ter"));
    add(menu, QStringLiteral("lastFilter"), QStringLiteral("Last Filter"), keys(ctrl | meta | Qt::Key_F), [] {
        // seam: EditorSession::repeatLastFilter
    });
    menu.addSeparator();
    for (const FilterKind kind : allFilterKinds) {
        if (kind == FilterKind::contentAwareFill || isImageAdjustment(kind))
            continue;
        add(menu, filterName(kind), ellipsis(rawValue(kind)), {}, [] {
            // seam: EditorSession::beginFilter(kind, false)
        });
    }
}

void TavriskMenus::buildLayer(QMenuBar &bar)
{
    QMenu &menu = *bar.addMenu(QStringLiteral("&Layer"));
    QMenu &adjustments = *menu.addMenu(QStringLiteral("New Adjustment Layer"));
    adjustments.menuAction()->setObjectName(QStringLiteral("newAdjustmentLayer"));
    for (const AdjustmentKind kind : allAdjustmentKinds) {
        QString name = rawValue(kind);
        name.remove(QLatin1Char(' '));
        name.remove(QLatin1Char('/'));
        name.remove(QLatin1Char('&'));
        const QString title = literal(rawValue(kind));
        add(adjustments, QStringLiteral("new%1Adjustment").arg(name), isEditable(kind) ? ellipsis(title) : title,
            {}, [] {
                // seam: EditorSession::addAdjustment(kind)
            });
    }
    add(menu, QStringLiteral("editAdjustment"), QStringLiteral("Edit Adjustment…"), {}, [] {
        // seam: EditorSession::setAdjustmentEditingID(active layer id) once the adjustment panel ends it
    });
    menu.addSeparator();
    add(menu, QStringLiteral("transformLayer"), QStringLiteral("Transform Layer"), keys(ctrl | Qt::Key_T), [] {
        // seam: EditorSession::transformCommand
    });
    add(menu, QStringLiteral("layerViaCopy"), QStringLiteral("Duplicate Layer"), keys(ctrl | Qt::Key_J), [] {
        // seam: EditorSession::layerViaCopy
    });
    menu.addSeparator();
    add(menu, QStringLiteral("clippingMask"), QStringLiteral("Create Clipping Mask"),
        keys(ctrl | alt | Qt::Key_G), [this] {
            EditorSession &s = session();
            if (s.activeLayerID)
                s.toggleClippingMask(*s.activeLayerID);
        });
    menu.addSeparator();
    add(menu, QStringLiteral("groupLayers"), QStringLiteral("Group Selected Layers"), keys(ctrl | Qt::Key_G),
        [this] { session().groupSelectedLayers(); });
    add(menu, QStringLiteral("ungroupLayers"), QStringLiteral("Ungroup Layers"),
        keys(ctrl | shift | Qt::Key_G), [this] { session().ungroupLayers(); });
    add(menu, QStringLiteral("moveOutOfFolder"), QStringLiteral("Move Out of Folder"), {},
        [this] { session().moveActiveLayerOutOfGroup(); });
    add(menu, QStringLiteral("newBlankLayer"), QStringLiteral("New Blank Layer"),
        keys(ctrl | shift | Qt::Key_N), [this] { session().addBlankLayer(); });
    add(menu, QStringLiteral("renameLayer"), QStringLiteral("Rename Layer…"), {}, [] {
        // seam: EditorSession::setRenamingLayerID(active layer id) once the layer list edits names
    });
    add(menu, QStringLiteral("layerVisibility"), QStringLiteral("Hide Layer"), {}, [this] {
        EditorSession &s = session();
        if (s.activeLayerID)
            s.toggleLayerVisibility(*s.activeLayerID);
    });
    menu.addSeparator();
    add(menu, QStringLiteral("moveLayerUp"), QStringLiteral("Move Layer Up"), keys(ctrl | Qt::Key_BracketRight),
        [this] { session().moveActiveLayer(+1); });
    add(menu, QStringLiteral("moveLayerDown"), QStringLiteral("Move Layer Down"),
        keys(ctrl | Qt::Key_BracketLeft), [this] { session().moveActiveLayer(-1); });
    add(menu, QStringLiteral("mergeLayers"), QStringLiteral("Merge Down"), keys(ctrl | Qt::Key_E),
        [this] { session().mergeLayers(); });
    menu.addSeparator();
    add(menu, QStringLiteral("flipHorizontal"), QStringLiteral("Flip Layer Horizontal"), {},
        [this] { session().flipLayers(true); });
    add(menu, QStringLiteral("flipVertical"), QStringLiteral("Flip Layer Vertical"), {},
        [this] { session().flipLayers(false); });
    menu.addSeparator();
    add(menu, QStringLiteral("deleteLayer"), QStringLiteral("Delete Layer"), {},
        [this] { session().deleteLayerOrMask(); });
}
