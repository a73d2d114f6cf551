/*
 * Builds the menu bar from the MenuCommand table and controls how its commands run. build() joins
 * each table row to its handler by id, makes the action through add() and records the pair in
 * m_commands, which the state pass and eventFilter() walk later. A triggered action first
 * refreshes the menu state, then runs its handler at once or after pending edits have settled, and
 * only if it is still enabled. Handlers look up the front tab when they run, so one set of actions
 * serves all tabs. The constructor must build the actions before it fills the recent list or
 * synchronizes.
 */
#include "commands/widgets/TavriskMenus.h"

#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"
#include "commands/MenuCommand.h"
#include "commands/ShortcutSettings.h"
#include "canvas/widgets/NavigatorMinimap.h"
#include "canvas/widgets/ToolNotice.h"
#include "session/EditorSession.h"
#include "project/RecentProjects.h"
#include "project/widgets/ProjectController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include <exception>
#include <map>
#include <utility>

namespace {

// Name of the property that holds an action's built-in key. remap() looks for the same name,
// spelled out there, to find the actions whose keys it must set again, so the two spellings have
// to match.
const char *const originalShortcut = "originalShortcut";

// A single "&" in menu text marks the mnemonic letter and is not shown, so a project named "R&D"
// is passed as "R&&D" to appear as written.
QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Runs a command's work; nothing it throws leaves the slot.
void guarded(const QString &id, const std::function<void()> &work)
{
    // Qt does not support exceptions passing through its signal delivery, so they end here and the
    // id in the log tells which command failed. The second handler catches what is not derived
    // from std::exception.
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

} // namespace

// The menu bar is the QObject parent, so it deletes this object with itself. The bar and the host
// are kept by reference and must outlive the use made of them here.
TavriskMenus::TavriskMenus(Tabs tabs, QMenuBar &bar, QWidget &host)
    : QObject(&bar)
    , m_tabs(std::move(tabs))
    , m_bar(bar)
    , m_host(host)
    , m_shortcutsPanel(QStringLiteral("keyboardShortcuts"), host)
    , m_palette(&host)
{
    build(bar);

    // The lookup works only after build(), and the table must contain a submenu row with this id,
    // because the recent list is filled into that action's menu.
    QMenu *recent = action(QStringLiteral("openRecent"))->menu();
    listRecent(recent);
    connect(RecentProjects::shared(), &RecentProjects::changed, this, [this, recent] { listRecent(recent); });

    // The owner connects the tabs' change notification to watchFront.
    connect(qApp, &QApplication::focusChanged, this, &TavriskMenus::focusMoved);
    // New assignments reach the existing actions through remap(); the menus are not rebuilt.
    connect(&ShortcutSettings::shared(), &ShortcutSettings::changed, this, &TavriskMenus::remap);
    host.installEventFilter(this);
    // Comes last because it synchronizes the actions made above and follows the front session's
    // changes from then on.
    watchFront();
}

TavriskMenus::~TavriskMenus()
{
    // The members are destroyed after this body, and ~QObject drops the connections only after
    // that, so a focus change in between could still call focusMoved() on a half-destroyed object.
    // The application may already be gone at this point, hence the test.
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::disconnect(application, nullptr, this, nullptr);
}

TavriskMenus::FrontTab TavriskMenus::front() const
{
    return m_tabs.current();
}

EditorSession &TavriskMenus::session() const
{
    // The front tab must have a session when this is called. Code that can meet a tab without one,
    // such as the state pass, tests the pointer from front() instead. The reference is for
    // immediate use, as another tab may be in front later.
    return *front().session;
}

ProjectController &TavriskMenus::controller() const
{
    return *front().controller;
}

QKeySequence TavriskMenus::shortcutFor(const QAction &action) const
{
    // A command takes the chord in force for its own row of the shortcut sheet. That row is in
    // "Canvas & Layers" for the canvas-only switch, whose F is the canvas's key too: reassigning
    // it moves the window's key and frees F for another canvas row.
    const MenuCommand *command = MenuCommand::find(action.objectName());
    if (command && command->hasShortcut())
        return QKeySequence(ShortcutSettings::shared().chord(command->shortcut()).combination());
    // Otherwise the built-in key saved on the action is what the settings translate; build()
    // leaves it empty for a command without a shortcut.
    return ShortcutSettings::shared().menu(action.property(originalShortcut).value<QKeySequence>());
}

QAction *TavriskMenus::add(QMenu &menu, const QString &id, const QString &title,
                           const QKeySequence &key, std::function<void()> handler)
{
    QAction *made = menu.addAction(title);
    // The name and the saved key must both be set before shortcutFor() is called, since it reads
    // the command id from one and the built-in key from the other.
    made->setObjectName(id);
    made->setProperty(originalShortcut, QVariant::fromValue(key));
    made->setShortcut(shortcutFor(*made));
    // A shortcut works through the widgets its action belongs to. Adding the action to the host as
    // well keeps the key from depending on the menu bar being shown.
    m_host.addAction(made);
    connect(made, &QAction::triggered, this, [this, made, id, handler = std::move(handler)] {
        guarded(id, [&] {
            // Acts only when the front tab allows it now: the state is recomputed first, so an
            // item reached while its state was stale (busy, another tab in front) does nothing.
            synchronize();
            if (!made->isEnabled() || !handler) {
                // Only a command held off by an edit in progress gets an explanation; one that is
                // off for another reason, or has no handler, ends silently.
                if (keptOffByEdit(id))
                    explainRefusal(m_host, session());
                return;
            }
            if (!settlesFirst(id)) {
                handler();
                return;
            }
            // A command that changes layers runs once a pending gradient or transform has landed
            // in the document, and only when it is still allowed on the same tab then.
            const QPointer<TavriskMenus> self(this);
            // Settling may finish after the menus or this action are gone; the guarded pointers
            // then read null and the callback stops. The handler and the tab's id are copied into
            // the callback for the same reason, as this slot may have returned by then.
            const QPointer<QAction> item(made);
            const QUuid tab = front().id;
            session().settlePendingEdits([self, item, id, tab, handler] {
                if (!self || !item || self->front().id != tab)
                    return;
                // The outer guard no longer covers a callback that runs later, so it needs its
                // own. The state is computed again because the edit that just landed can change
                // what is allowed.
                guarded(id, [&] {
                    self->synchronize();
                    if (item->isEnabled())
                        handler();
                });
            });
        });
    });
    return made;
}

bool TavriskMenus::eventFilter(QObject *watched, QEvent *event)
{
    // Qt leaves the key of a disabled command to the widget with the keyboard; unused there, it
    // reaches the window, where it is matched against the commands that are off.
    if (watched != &m_host || event->type() != QEvent::KeyPress)
        return false;
    // Key and modifiers become a one-step sequence, so it can be compared directly with an
    // action's shortcut.
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    for (const Command &each : m_commands) {
        // Enabled commands are passed over because Qt triggers them by itself. A command without a
        // shortcut has an empty sequence, which equals no pressed key.
        if (each.action->isEnabled() || each.action->shortcut() != pressed)
            continue;
        const QString id = each.action->objectName();
        guarded(id, [&] {
            // The refresh makes the reason current before it is given. This path only explains:
            // even if the refresh enables the command, it is not run from here.
            synchronize();
            if (keptOffByEdit(id))
                explainRefusal(m_host, session());
        });
        // The first match ends the search, so at most one explanation appears for a key press. The
        // event is never consumed, and the host still handles it in its usual way.
        return false;
    }
    return false;
}

QAction *TavriskMenus::action(const QString &id) const
{
    // Searches all levels below the bar by object name, which add() and build() set to the command
    // id. The result is null when no action has that name.
    return m_bar.findChild<QAction *>(id);
}

QString TavriskMenus::filterName(FilterKind kind)
{
    return MenuCommand::filterId(kind);
}

const QStringList &TavriskMenus::unbuiltIds()
{
    return MenuCommand::unbuiltIds();
}

void TavriskMenus::listRecent(QMenu *menu)
{
    // Taken out now, deleted later: the list may change from inside one of these actions, and
    // action() must not find the old ones meanwhile.
    const QList<QAction *> old = menu->actions();
    for (QAction *each : old) {
        menu->removeAction(each);
        // Only actions that belong to this menu are deleted; one with another owner is merely
        // taken out of the list.
        if (each->parent() == menu) {
            each->setParent(nullptr);
            each->deleteLater();
        }
    }
    const QList<QString> paths = RecentProjects::shared()->paths();
    for (const QString &path : paths) {
        QAction *entry = menu->addAction(literal(ProjectTab::nameWithoutSuffix(path)));
        connect(entry, &QAction::triggered, this, [this, path] {
            // These entries do not go through add(), so no state check or settling comes first
            // here; a failure is logged under the id of the submenu.
            guarded(QStringLiteral("openRecent"), [&] { controller().open(path, {}); });
        });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    // With no recent paths the menu still holds the separator and this item, greyed out. It is not
    // in m_commands, so the state pass leaves this setting alone until the list is built again.
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [] { RecentProjects::shared()->clear(); });
}

void TavriskMenus::build(QMenuBar &bar)
{
    QHash<QString, std::function<void()>> handlerOf = handlers();
    std::map<MenuCommand::Menu, QMenu *> menus;
    // Submenus by menu and title.
    std::map<std::pair<MenuCommand::Menu, QString>, QMenu *> submenus;
    // The group of the last item of each menu: a new group starts after a separator.
    std::map<QMenu *, int> lastGroup;
    for (const MenuCommand &command : MenuCommand::all()) {
        // The reference is to the map's slot, so the first command of a menu creates it and later
        // ones find it. Top-level menus therefore stand in the order in which the table first
        // mentions them.
        QMenu *&top = menus[command.menu];
        if (!top)
            top = bar.addMenu(MenuCommand::menuTitle(command.menu));
        // The row that opens a submenu must come before the rows inside it; otherwise this lookup
        // yields null, which asserts in debug builds and skips the command in others.
        QMenu *into = command.submenu.isEmpty() ? top : submenus[{command.menu, command.submenu}];
        Q_ASSERT(into);
        if (!into)
            continue;
        const auto last = lastGroup.find(into);
        // Groups 1, 1, 2 give one separator, before the third item; the first item of a menu never
        // gets one. Groups are tracked per QMenu, so items inside a submenu do not affect the menu
        // around it.
        if (last != lastGroup.end() && last->second != command.group)
            into->addSeparator();
        lastGroup[into] = command.group;

        QAction *made = nullptr;
        if (command.kind == MenuCommand::Kind::submenu) {
            QMenu *submenu = into->addMenu(command.title);
            // Items find their submenu by this title within the same top-level menu, so their
            // submenu field must match it exactly.
            submenus[{command.menu, command.title}] = submenu;
            made = submenu->menuAction();
            made->setObjectName(command.id);
        } else {
            // Taking the handler out of the table means that whatever remains after the loop
            // belongs to no command. A second row with the same id would find nothing left to
            // take.
            std::function<void()> handler = handlerOf.take(command.id);
            // A command not marked as built may lack a handler without a warning; its action then
            // does nothing when triggered.
            if (!handler && command.built)
                qCWarning(lcApp) << "menu command without a handler:" << command.id;
            // This is the built-in key, not the user's: add() saves it on the action and looks up
            // the key in force from there.
            const QKeySequence key = command.hasShortcut() ? keys(command.chord.combination()) : QKeySequence();
            made = add(*into, command.id, command.title, key, std::move(handler));
            // Qt flips the mark of a checkable action before it sends triggered. For a command
            // with a checked state, the synchronize() in add()'s slot sets the mark back to the
            // actual value, and the handler then changes that value itself.
            made->setCheckable(command.kind == MenuCommand::Kind::checkable);
        }
        // The stored pointer refers into the list from MenuCommand::all(), which must stay in
        // place while the menus exist.
        if (!command.id.isEmpty())
            m_commands.push_back({&command, made});
    }
    for (auto stray = handlerOf.cbegin(); stray != handlerOf.cend(); ++stray)
        qCWarning(lcApp) << "menu handler without a command:" << stray.key();
}

QHash<QString, std::function<void()>> TavriskMenus::handlers()
{
    // Keys must equal the command ids exactly. A misspelled one shows up twice in build()'s log:
    // as a built command without a handler and as a handler without a command.
    QHash<QString, std::function<void()>> table{
        // File.
        {QStringLiteral("newCanvas"), [this] { controller().newCanvas(); }},
        {QStringLiteral("openProject"), [this] { controller().open(std::nullopt, {}); }},
        {QStringLiteral("importImages"), [this] { session().setShowsImporter(true); }},
        {QStringLiteral("save"), [this] { controller().save(false, {}); }},
        {QStringLiteral("saveAs"), [this] { controller().save(true, {}); }},
        {QStringLiteral("exportPNG"), [this] { controller().exportPNG({}); }},
        {QStringLiteral("exportJPEG"), [this] { controller().exportAs(ExportFormat::JPEG, {}); }},
        {QStringLiteral("exportAs"), [this] { controller().exportAs(std::nullopt, {}); }},
        {QStringLiteral("closeProject"), [this] { controller().close(&m_host); }},

        // Edit.
        {QStringLiteral("undo"), [this] { undo(); }},
        {QStringLiteral("redo"), [this] { redo(); }},
        {QStringLiteral("cut"), [this] { cut(); }},
        {QStringLiteral("copy"), [this] { copy(); }},
        {QStringLiteral("copyMerged"), [this] { session().copyMergedSelection(); }},
        {QStringLiteral("paste"), [this] { paste(); }},
        {QStringLiteral("keyboardShortcuts"), [this] { showShortcuts(); }},
        {QStringLiteral("fillForeground"), [this] { fill(true); }},
        {QStringLiteral("fillBackground"), [this] { fill(false); }},
        {QStringLiteral("clearSelectionPixels"), [this] { session().clearSelectedPixels({}); }},
        {QStringLiteral("contentAwareFill"), [this] { session().beginFilter(FilterKind::contentAwareFill, false); }},

        // View. Each toggle flips its flag on the front session.
        {QStringLiteral("searchCommands"),
         [this] { m_palette.toggle(session(), m_bar, action(QStringLiteral("searchCommands"))); }},
        {QStringLiteral("toggleFullscreen"), [this] { toggleCanvasOnly(); }},
        {QStringLiteral("fit"), [this] { session().fit(); }},
        {QStringLiteral("actualPixels"), [this] { session().zoom(1.0, std::nullopt); }},
        {QStringLiteral("zoomIn"), [this] { zoomKey(+1); }},
        {QStringLiteral("zoomOut"), [this] { zoomKey(-1); }},
        {QStringLiteral("navigator"),
         [this] {
             // The navigator's visibility is a setting outside the session, so changing it does
             // not make the session announce anything here. The signal is sent by hand so that
             // listeners, including the menu state pass, pick up the new value.
             NavigatorMinimap::setVisibleSetting(!NavigatorMinimap::visibleSetting());
             Q_EMIT session().changed();
         }},
        {QStringLiteral("pixelGrid"), [this] { session().setShowsPixelGrid(!session().showsPixelGrid); }},
        {QStringLiteral("transformControls"),
         [this] { session().setShowsTransformControls(!session().showsTransformControls); }},
        {QStringLiteral("showGrid"), [this] { session().setShowsGrid(!session().showsGrid); }},
        {QStringLiteral("showGuides"), [this] { session().setShowsGuides(!session().showsGuides); }},
        {QStringLiteral("gridSettings"), [this] { controller().gridSettings({}); }},
        {QStringLiteral("showRulers"), [this] { session().setShowsRulers(!session().showsRulers); }},
        {QStringLiteral("snapEnabled"), [this] { session().setSnapEnabled(!session().snapEnabled); }},
        {QStringLiteral("snapToGuides"), [this] { session().setSnapToGuides(!session().snapToGuides); }},
        {QStringLiteral("snapToGrid"), [this] { session().setSnapToGrid(!session().snapToGrid); }},
        {QStringLiteral("snapToLayers"), [this] { session().setSnapToLayers(!session().snapToLayers); }},
        {QStringLiteral("snapToDocumentBounds"),
         [this] { session().setSnapToDocumentBounds(!session().snapToDocumentBounds); }},
        {QStringLiteral("lockGuides"), [this] { session().setLocksGuides(!session().locksGuides); }},
        {QStringLiteral("clearGuides"), [this] { session().clearGuides(); }},

        // Select.
        {QStringLiteral("selectAll"), [this] { selectAll(); }},
        {QStringLiteral("deselect"), [this] { session().deselect(); }},
        {QStringLiteral("inverse"), [this] { session().invertSelection(); }},
        {QStringLiteral("layerPixels"),
         [this] {
             EditorSession &s = session();
             if (s.activeLayerID)
                 s.loadLayerSelection(*s.activeLayerID, SelectionMode::New);
         }},
        {QStringLiteral("maskBlackAreas"),
         [this] {
             EditorSession &s = session();
             if (s.activeLayerID)
                 s.loadMaskSelection(*s.activeLayerID, SelectionMode::New);
         }},
        {QStringLiteral("subject"), [this] { session().selectSubject(SelectionMode::New, {}); }},
        {QStringLiteral("colorRange"), [this] { session().beginColorRange(); }},
        {QStringLiteral("expandSelection"),
         [this] { session().promptSelectionAmount(SelectionAmountOperation::Expand); }},
        {QStringLiteral("contractSelection"),
         [this] { session().promptSelectionAmount(SelectionAmountOperation::Contract); }},
        {QStringLiteral("featherSelection"),
         [this] { session().promptSelectionAmount(SelectionAmountOperation::Feather); }},

        // Image.
        {QStringLiteral("levels"), [this] { session().beginLevels(); }},
        {QStringLiteral("hueSaturation"), [this] { session().beginHueSaturation(); }},
        {QStringLiteral("invert"), [this] { session().invertPixels({}); }},
        {QStringLiteral("canvasSize"), [this] { controller().canvasSize({}); }},
        {QStringLiteral("imageSize"), [this] { controller().imageSize({}); }},
        {QStringLiteral("trim"), [this] { controller().trim({}); }},
        {QStringLiteral("rotateCanvasClockwise"), [this] { session().rotateCanvas(true); }},
        {QStringLiteral("rotateCanvasCounterclockwise"), [this] { session().rotateCanvas(false); }},
        {QStringLiteral("flipCanvasHorizontal"), [this] { session().flipCanvas(true); }},
        {QStringLiteral("flipCanvasVertical"), [this] { session().flipCanvas(false); }},

        // Filter.
        {QStringLiteral("lastFilter"), [this] { session().repeatLastFilter({}); }},

        // Layer.
        // The layer list opens the active layer's name for editing; without one nothing is renamed.
        {QStringLiteral("renameLayer"), [this] { session().setRenamingLayerID(session().activeLayerID); }},
        {QStringLiteral("editAdjustment"),
         [this] {
             EditorSession &s = session();
             const LayerHandle layer = s.activeLayer();
             // The order of the tests matters: the layer can be null and its adjustment empty, and
             // both must be ruled out before the kind is read.
             if (s.canEditLayers() && layer && layer->adjustment && isEditable(layer->adjustment->kind))
                 s.setAdjustmentEditingID(layer->id);
         }},
        {QStringLiteral("layerViaCopy"), [this] { session().layerViaCopy(); }},
        // With a selection on a pixel layer the selected pixels float; else the layer transforms.
        {QStringLiteral("transformLayer"),
         [this] {
             EditorSession &s = session();
             if (!s.canTransformSelection())
                 s.selectTool(NavigationTool::move);
             s.transformCommand();
         }},
        {QStringLiteral("clippingMask"),
         [this] {
             EditorSession &s = session();
             if (s.activeLayerID)
                 s.toggleClippingMask(*s.activeLayerID);
         }},
        {QStringLiteral("groupLayers"), [this] { session().groupSelectedLayers(); }},
        {QStringLiteral("ungroupLayers"), [this] { session().ungroupLayers(); }},
        {QStringLiteral("moveOutOfFolder"), [this] { session().moveActiveLayerOutOfGroup(); }},
        {QStringLiteral("newBlankLayer"), [this] { session().addBlankLayer(); }},
        {QStringLiteral("layerVisibility"),
         [this] {
             EditorSession &s = session();
             if (s.activeLayerID)
                 s.toggleLayerVisibility(*s.activeLayerID);
         }},
        {QStringLiteral("moveLayerUp"), [this] { session().moveActiveLayer(+1); }},
        {QStringLiteral("moveLayerDown"), [this] { session().moveActiveLayer(-1); }},
        {QStringLiteral("mergeLayers"), [this] { session().mergeLayers(); }},
        {QStringLiteral("flipHorizontal"), [this] { session().flipLayers(true); }},
        {QStringLiteral("flipVertical"), [this] { session().flipLayers(false); }},
        {QStringLiteral("deleteLayer"), [this] { session().deleteLayerOrMask(); }},
    };
    // Each New Adjustment Layer item adds its kind above the active layer.
    for (const AdjustmentKind kind : allAdjustmentKinds)
        table.insert(MenuCommand::adjustmentId(kind), [this, kind] { session().addAdjustment(kind); });
    // Each item of the Filter menu and each filter of the Image menu opens its filter's sheet
    // (the Camera Raw Filter's develop panel docks beside the canvas).
    for (const FilterKind kind : allFilterKinds) {
        // Content-aware fill already has its handler among the Edit items, so it is left out here.
        // The others are keyed by filterName(), the id by which build() finds them.
        if (kind != FilterKind::contentAwareFill)
            table.insert(filterName(kind), [this, kind] { session().beginFilter(kind, false); });
    }
    return table;
}
