/*
 * Builds the main window around the workspace's current tab: toolbar, tab strip, menus and one
 * content view. The workspace's changed() leads to synchronize(), which replaces the content view
 * when another tab has come to the front and retires the old one. The front session's changed()
 * leads to synchronizeSession(), which refreshes the actions and the title. The window also
 * handles canvas-only mode, which Escape leaves through an application-wide event filter, and
 * turns close events into the workspace's quit flow.
 */
#include "app/widgets/ProjectWorkspaceView.h"

#include "raster/Logging.h"
#include "app/RunLogged.h"
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/BlockedWindowClose.h"
#include "app/widgets/ContentView.h"
#include "app/widgets/InputRouting.h"
#include "app/widgets/ProjectTabButton.h"
#include "app/widgets/ProjectTabStrip.h"
#include "widgets/TakesTextInput.h"
#include "commands/widgets/TavriskMenus.h"
#include "session/EditorSession.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <functional>

// The order matters at the end: synchronize() builds the first content view and updates the
// toolbar actions, so the actions and `workspace.window` are set up before it runs.
ProjectWorkspaceView::ProjectWorkspaceView(ProjectWorkspace &workspace, QWidget *parent)
    : QMainWindow(parent)
    , workspace(workspace)
{
    toolbar = new QToolBar(this);
    tabStrip = new ProjectTabStrip(workspace, this);
    setMinimumSize(800, 520);
    resize(openingSize);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);

    newCanvasAction = new QAction(QStringLiteral("+"), this);
    newCanvasAction->setToolTip(QStringLiteral("New canvas (Ctrl+N) · Drop images here for new tabs"));
    newCanvasAction->setObjectName(QStringLiteral("newCanvasToolbar"));
    auto *newCanvasButton = new NewCanvasButton(workspace, toolbar);
    newCanvasButton->setDefaultAction(newCanvasAction);
    toolbar->addWidget(newCanvasButton);
    toolbar->addWidget(tabStrip);

    const auto zoomAction = [this](const QString &text, const QString &tip, const QString &name) {
        QAction *action = toolbar->addAction(text);
        action->setToolTip(tip);
        action->setObjectName(name);
        // Clicked, they hand the keyboard to the canvas; they never hold it themselves.
        if (QWidget *button = toolbar->widgetForAction(action))
            button->setFocusPolicy(Qt::NoFocus);
        return action;
    };
    fitAction = zoomAction(QStringLiteral("Fit"), QStringLiteral("Fit canvas in window (Ctrl+0)"),
                           QStringLiteral("fitCanvas"));
    actualPixelsAction = zoomAction(QStringLiteral("100%"), QStringLiteral("Actual pixels (Ctrl+1)"),
                                    QStringLiteral("actualPixels"));
    zoomInAction = zoomAction(QStringLiteral("+"), QStringLiteral("Zoom in (Ctrl++)"), QStringLiteral("zoomIn"));
    zoomOutAction = zoomAction(QStringLiteral("−"), QStringLiteral("Zoom out (Ctrl+−)"), QStringLiteral("zoomOut"));
    addToolBar(Qt::TopToolBarArea, toolbar);

    TavriskMenus::Tabs tabs;
    // Looked up at each call, so the menus act on the tab that is in front at that moment.
    // `this->workspace` names the member, which the constructor's parameter of the same name
    // hides.
    tabs.current = [this] {
        ProjectTab &tab = this->workspace.current();
        return TavriskMenus::FrontTab{tab.id, &tab.session, &tab.controller};
    };
    tabs.toggleCanvasOnly = [this] { toggleCanvasOnly(); };
    tabs.pasteCopiedLayer = [this] { return this->workspace.pasteCopiedLayer(); };
    menus = new TavriskMenus(std::move(tabs), *menuBar(), *this);
    // Qt calls slots in the order they were connected, so the menus turn to the new front session
    // before synchronize() replaces the content view.
    connect(&workspace, &ProjectWorkspace::changed, menus, &TavriskMenus::watchFront);

    workspace.window = this;
    // Every close request of the window manager reaches closeEvent, also while a dialog holds
    // the window: the quit flow then asks, or waits for that dialog.
    BlockedWindowClose::route(this);

    connect(newCanvasAction, &QAction::triggered, this, [this] {
        runLogged("new canvas", [this] { this->workspace.current().controller.newCanvas(); });
    });
    // The slots below copy this helper, since the local is gone once the constructor returns. The
    // session is looked up at each click, not when connecting.
    const auto zoomWith = [this](const std::function<void(EditorSession &)> &change) {
        runLogged("zoom", [&] { change(this->workspace.current().session); });
    };
    connect(fitAction, &QAction::triggered, this, [zoomWith] { zoomWith([](EditorSession &s) { s.fit(); }); });
    connect(actualPixelsAction, &QAction::triggered, this,
            [zoomWith] { zoomWith([](EditorSession &s) { s.zoom(1.0, std::nullopt); }); });
    connect(zoomInAction, &QAction::triggered, this,
            [zoomWith] { zoomWith([](EditorSession &s) { s.zoomKeyboard(1); }); });
    connect(zoomOutAction, &QAction::triggered, this,
            [zoomWith] { zoomWith([](EditorSession &s) { s.zoomKeyboard(-1); }); });
    connect(&workspace, &ProjectWorkspace::changed, this,
            [this] { runLogged("following the current tab", [this] { synchronize(); }); });
    // Installed on the application because key events go to the focused widget, not to this
    // window; the filter sees them first.
    qApp->installEventFilter(this);
    synchronize();
}

ProjectWorkspaceView::~ProjectWorkspaceView()
{
    // Taken off first, so that no key press reaches eventFilter() while the parts it relies on are
    // being torn down.
    qApp->removeEventFilter(this);
    disconnect(frontConnection);
    // The menus call back into this view (the front tab); they go while it is still whole,
    // not with the menu bar when only a QWidget is left of it.
    delete menus;
    menus = nullptr;
    // The content view goes before the tab that owns its session.
    if (contentView) {
        // The member is cleared before the delete, so code that runs during the view's destruction
        // finds null and not a half-destroyed view.
        ContentView *view = contentView;
        contentView = nullptr;
        delete view;
    }
    // Views whose deleteLater() has not been carried out are deleted now, while `retired` still
    // holds their tabs; an entry already gone is null, and deleting null does nothing. The
    // `destroyed` handler only starts a timer, so the list does not change under this loop.
    for (auto &[view, tab] : retired)
        delete view.data();
    retired.clear();
    frontTab.reset();
}

void ProjectWorkspaceView::retire(ContentView *view, std::shared_ptr<ProjectTab> tab)
{
    // The view may be running one of its own handlers (a drop that switched tabs): it is
    // disconnected and hidden now and deleted from the event loop, and its tab stays alive
    // until it is gone.
    if (tab)
        disconnect(&tab->session, nullptr, view, nullptr);
    view->hide();
    view->setEnabled(false);
    retired.emplace_back(view, std::move(tab));
    connect(view, &QObject::destroyed, this, [this] {
        // `destroyed` is emitted before the view's child widgets are deleted. Erasing the entry
        // may release the last reference to the tab, and with it the session, so that waits for
        // the next turn of the event loop. The QPointer is already null by then, which is how the
        // entry is found.
        QTimer::singleShot(0, this, [this] {
            std::erase_if(retired, [](const auto &entry) { return entry.first.isNull(); });
        });
    });
    view->deleteLater();
}

void ProjectWorkspaceView::synchronize()
{
    // current() returns a plain reference; the lookup by its id yields the shared pointer that
    // `frontTab` needs to keep the tab alive, even after the workspace has removed it.
    std::shared_ptr<ProjectTab> tab = workspace.tab(workspace.current().id);
    // changed() also comes for moved tabs and for `managing`. With the same tab in front, the view
    // is kept and only the enabled state below is updated.
    if (tab && tab != frontTab) {
        tab->controller.window = this;
        if (contentView) {
            // Taken out before the new view is set, because setCentralWidget() would otherwise
            // dispose of the old view itself, and retire() has to decide when it goes.
            takeCentralWidget();
            retire(contentView, frontTab);
            contentView = nullptr;
        }
        frontTab = tab;
        contentView = new ContentView(tab->session, &tab->controller, this);
        contentView->workspace = &workspace;
        contentView->setMinimumSize(0, 0);
        setCentralWidget(contentView);
        contentView->show();
        watchFront();
        synchronizeSession();
    }
    // Outside the branch above, because setManaging() emits changed() without any switch of tabs:
    // the canvas takes no input while a flow runs.
    if (contentView)
        contentView->setEnabled(!workspace.managing);
}

void ProjectWorkspaceView::watchFront()
{
    // Dropping the previous connection keeps exactly one session followed; otherwise a tab left
    // behind would go on triggering refreshes here.
    disconnect(frontConnection);
    frontConnection = connect(&workspace.current().session, &EditorSession::changed, this, [this] {
        runLogged("following the session", [this] {
            synchronizeSession();
            for (ProjectTabButton *button : tabStrip->buttons())
                button->synchronize();
        });
    });
}

void ProjectWorkspaceView::synchronizeSession()
{
    ProjectTab &tab = workspace.current();
    const EditorSession &session = tab.session;
    newCanvasAction->setEnabled(!session.isImporting && !session.showsBusyIndicator);
    const bool hasDocument = session.document.has_value();
    for (QAction *action : {fitAction, actualPixelsAction, zoomInAction, zoomOutAction})
        action->setEnabled(hasDocument);
    // The actual-pixels button reads out the view's zoom, as the status bar does.
    const QString zoomText = hasDocument ? ContentView::percent(session.viewport.zoom) : QStringLiteral("100%");
    if (actualPixelsAction->text() != zoomText)
        actualPixelsAction->setText(zoomText);
    // Qt replaces "[*]" with the modified mark, or with nothing when the window is unmodified:
    // "Untitled[*]" can show as "Untitled*".
    setWindowTitle(tab.title() + QStringLiteral("[*]"));
    setWindowModified(session.hasUnsavedChanges());
    // Qt derives a title from the file path only when no window title is set, so the title above
    // stays. An empty string clears the path of the previous tab.
    setWindowFilePath(session.projectPath.value_or(QString()));
}

// The mode flag belongs to the session, while the toolbar, the menu bar and the saved state belong
// to the window. The saved state is set only when this call made the window full screen: a
// maximized window returns to maximized, and one that was already full screen stays so on leaving.
void ProjectWorkspaceView::toggleCanvasOnly()
{
    EditorSession &session = workspace.current().session;
    const bool entering = !session.canvasOnly;
    if (!entering) {
        session.setCanvasOnly(false);
        if (savedWindowState) {
            menuBar()->show();
            setWindowState(*savedWindowState);
            savedWindowState.reset();
        }
        toolbar->show();
    } else {
        if (!isFullScreen()) {
            savedWindowState = windowState();
            menuBar()->hide();
            setWindowState(windowState() | Qt::WindowFullScreen);
        }
        toolbar->hide();
        session.setCanvasOnly(true);
    }
    qCInfo(lcApp).noquote() << "canvas only" << (entering ? "true" : "false");
}

bool ProjectWorkspaceView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only these four modifiers rule the key out; others, such as the keypad flag, are ignored.
    if (key->key() != Qt::Key_Escape ||
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return QMainWindow::eventFilter(watched, event);
    bool consumed = false;
    runLogged("leaving canvas-only mode", [&] {
        // The session's own use of Escape comes first: the mode is left only when there is nothing
        // to cancel. The active window is checked because the filter also sees keys meant for
        // other windows.
        const EditorSession &session = workspace.current().session;
        if (!session.canvasOnly || !session.escapeHasNothingToCancel() ||
            QApplication::activeWindow() != this)
            return;
        // A text field or a dialog with the focus gets Escape for itself.
        const QWidget *focus = QApplication::focusWidget();
        if (focus && (takesTextInput(focus) || InputRouting::insideDialog(focus)))
            return;
        // `canvasOnly` was found set above, so this toggle can only leave the mode. `consumed`
        // then keeps the key from reaching the watched object.
        toggleCanvasOnly();
        consumed = true;
    });
    return consumed || QMainWindow::eventFilter(watched, event);
}

// A close takes two passes. The first is ignored and starts the quit flow; once every tab has
// agreed, closeWindow() sets "closeConfirmed" and closes again, and that second event is accepted.
// A property that was never set reads as false.
void ProjectWorkspaceView::closeEvent(QCloseEvent *event)
{
    if (!property("closeConfirmed").toBool()) {
        event->ignore();
        runLogged("quitting", [this] { workspace.closeWindow(this); });
        return;
    }
    // An invalid QVariant removes the dynamic property, so one agreement covers one close and a
    // later one asks again.
    setProperty("closeConfirmed", QVariant());
    event->accept();
}
