/*
 * Drives the main window through real widgets and events: its menus, tool bar actions, tab
 * switching, canvas-only mode, closing with unsaved changes and dropping a project. Tests build a
 * ProjectWorkspace first and a ProjectWorkspaceView on top of it, then change the workspace or its
 * current session and check that the window follows. The workspace is declared before the view, so
 * it outlives it. Questions, view deletion and project loading finish in the event loop, which is
 * why many checks wait with QTRY macros and message boxes are answered by a timer.
 */
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ContentView.h"
#include "app/widgets/ProjectTabStrip.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "project/ProjectStore.h"

#include <QAction>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newWindow();
    void closingWithMenusOpen();
    void toolTips_data();
    void toolTips();
    void actionsFollowTheSession();
    void switchingTabsRebuildsTheView();
    void flowsDisableTheView();
    void canvasOnlyFromMaximised();
    void escapeInATextFieldStaysInCanvasOnly();
    void closeNeedsConfirmation();
    void canvasPaintsItsWholeArea();
    void closeAsksAboutUnsavedChanges();
    void questionNamesTheTab();
    void dropOfAProjectOpenInAnotherTab();
};

namespace {

// Finds an action by its object name. The result is null when no child has that name, and callers
// dereference it without a check.
QAction *action(ProjectWorkspaceView &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// While it lives, answers the next visible message box with the button of that text, once it
// shows (and then no other), keeping the question asked when given where to.
class Answer
{
public:
    // Looks for the box every 10 ms from the event loop, so it also finds one that opens long
    // after construction or runs a nested loop of its own. The button text must match exactly. The
    // string behind question has to outlive this object, since it is written when the box is
    // found.
    explicit Answer(const QString &button, QString *question = nullptr)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, button, question] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                for (QAbstractButton *candidate : box->buttons()) {
                    if (candidate->text() == button) {
                        // Read before the click, because the click may close the box.
                        if (question)
                            *question = box->text();
                        // Stopped before the click as well: code run by the click may open another
                        // box, which this object must leave alone.
                        poll.stop();
                        candidate->click();
                        return;
                    }
                }
            }
        });
        poll.start(10);
    }

private:
    // Being a member, the timer stops with the object, so the lambda can't run with a dangling
    // this.
    QTimer poll;
};

} // namespace

void tst_MainWindow::newWindow()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    QCOMPARE(window.size(), QSize(1180, 780));
    QCOMPARE(window.minimumSize(), QSize(800, 520));
    // windowTitle() returns the raw text, including Qt's [*] placeholder for the modified marker.
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*]"));
    QVERIFY(!window.isWindowModified());
    QCOMPARE(workspace.window.data(), &window);
    QVERIFY(window.currentContent());
    QCOMPARE(window.centralWidget(), window.currentContent());
    QCOMPARE(window.toolBar()->objectName(), QStringLiteral("toolbar"));
    QVERIFY(!window.toolBar()->isMovable());
}

// The menus ask the window for its front tab; closing the window must not let them ask a
// window that is half gone.
void tst_MainWindow::closingWithMenusOpen()
{
    ProjectWorkspace workspace;
    // On the heap, so that the test can delete it while the menu is still open.
    auto *window = new ProjectWorkspaceView(workspace);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->currentContent()->findChild<CanvasView *>()->setFocus();
    QMenu *edit = nullptr;
    // The mnemonic ampersand is stripped before comparing, so "&Edit" matches "Edit".
    for (QAction *item : window->menuBar()->actions())
        if (item->menu() && item->text().remove(QLatin1Char('&')) == QStringLiteral("Edit"))
            edit = item->menu();
    QVERIFY(edit);
    edit->popup(QPoint(10, 10));
    QTRY_VERIFY(edit->isVisible());
    delete window;
    // The workspace outlives the window here, so its pointer must have been cleared by the
    // deletion.
    QVERIFY(!workspace.window);
}

void tst_MainWindow::toolTips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("fit") << "fitCanvas" << "Fit" << "Fit canvas in window (Ctrl+0)";
    QTest::newRow("100%") << "actualPixels" << "100%" << "Actual pixels (Ctrl+1)";
    QTest::newRow("in") << "zoomIn" << "+" << "Zoom in (Ctrl++)";
    // Both the text and the tip use the typographic minus sign; an ASCII hyphen would fail the
    // comparison.
    QTest::newRow("out") << "zoomOut" << "−" << "Zoom out (Ctrl+−)";
    QTest::newRow("new") << "newCanvasToolbar" << "+" << "New canvas (Ctrl+N) · Drop images here for new tabs";
}

void tst_MainWindow::toolTips()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    QAction *found = window.findChild<QAction *>(name);
    QVERIFY(found);
    QCOMPARE(found->text(), text);
    QCOMPARE(found->toolTip(), tip);
    // The keys are named in the tip only. In Qt, the same shortcut on two active actions of a
    // window is ambiguous and triggers neither.
    QVERIFY(found->shortcut().isEmpty());
}

void tst_MainWindow::actionsFollowTheSession()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    for (const char *zoom : {"fitCanvas", "actualPixels", "zoomIn", "zoomOut"})
        QVERIFY2(!action(window, zoom)->isEnabled(), zoom);
    QVERIFY(action(window, "newCanvasToolbar")->isEnabled());
    EditorSession &session = workspace.current().session;
    // Importing alone disables the action; there is still no document at this point.
    session.setIsImporting(true);
    QVERIFY(!action(window, "newCanvasToolbar")->isEnabled());
    session.setIsImporting(false);
    session.createDocument(64, 48, true, 72, QColor(Qt::red));
    for (const char *zoom : {"fitCanvas", "actualPixels", "zoomIn", "zoomOut"})
        QVERIFY2(action(window, zoom)->isEnabled(), zoom);
    QVERIFY(window.isWindowModified());
}

void tst_MainWindow::switchingTabsRebuildsTheView()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    const QUuid first = workspace.current().id;
    // A QPointer, because it turns null when the view is deleted, which the test waits for below.
    QPointer<ContentView> firstView = window.currentContent();
    ProjectTab &second = workspace.addTab(false);
    QVERIFY(window.currentContent() != firstView.data());
    QCOMPARE(window.windowTitle(), second.title() + QStringLiteral("[*]"));
    // The old view may outlive the switch for a moment, so the event loop runs until it is gone.
    QTRY_VERIFY(!firstView);
    workspace.select(first);
    QVERIFY(window.currentContent());
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*]"));
}

void tst_MainWindow::flowsDisableTheView()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    // The managing flag disables the whole content view, and clearing it must enable the same view
    // again.
    workspace.setManaging(true);
    QVERIFY(!window.currentContent()->isEnabled());
    workspace.setManaging(false);
    QVERIFY(window.currentContent()->isEnabled());
}

void tst_MainWindow::canvasOnlyFromMaximised()
{
    ProjectWorkspace workspace;
    // With a canvas: a blank tab's welcome sheet gives its width field the focus, and Escape
    // in a text field leaves the mode alone.
    workspace.current().session.createDocument(400, 300, false, 72, std::nullopt);
    ProjectWorkspaceView window(workspace);
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Must be announced before the call that logs it. The test also fails if the message never
    // arrives.
    QTest::ignoreMessage(QtInfoMsg, "canvas only true");
    window.toggleCanvasOnly();
    EditorSession &session = workspace.current().session;
    QVERIFY(session.canvasOnly);
    QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
    // isHidden() reports the widget's own hidden state, whereas isVisible() would also be false
    // because of a hidden ancestor.
    QVERIFY(window.menuBar()->isHidden());
    QVERIFY(window.toolBar()->isHidden());
    QVERIFY(window.currentContent()->findChild<QWidget *>(QStringLiteral("toolRail"))->isHidden());
    QVERIFY(window.currentContent()->findChild<QWidget *>(QStringLiteral("statusBar"))->isHidden());

    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier); // a modifier keeps the mode
    QVERIFY(session.canvasOnly);
    QTest::ignoreMessage(QtInfoMsg, "canvas only false");
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!session.canvasOnly);
    // Leaving the mode returns to the state before it, maximised, and not to a normal window.
    QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
    QVERIFY(!window.menuBar()->isHidden());
    QVERIFY(!window.toolBar()->isHidden());
}

void tst_MainWindow::escapeInATextFieldStaysInCanvasOnly()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    auto *field = new QSpinBox(window.currentContent());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.toggleCanvasOnly();
    field->show();
    field->setFocus();
    // Focus arrives through the event loop, and the key press below is meaningful only once the
    // field has it.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(workspace.current().session.canvasOnly);
}

void tst_MainWindow::closeNeedsConfirmation()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    // With the property set beforehand, close() goes through at once without a question. It is
    // cleared on the way (an invalid variant means unset), so one confirmation covers one close.
    window.setProperty("closeConfirmed", true);
    QVERIFY(window.close());
    QVERIFY(!window.property("closeConfirmed").isValid());
}

void tst_MainWindow::canvasPaintsItsWholeArea()
{
    // The canvas sits inside the window, away from its top left corner: its corners both show
    // the canvas background around the fitted document.
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    workspace.current().session.createDocument(40, 30, true, 72, QColor(40, 120, 200));
    workspace.current().session.setShowsPixelGrid(false); // fitted, the picture is zoomed past 800 %
    CanvasView *canvas = window.currentContent()->canvasWidget();
    // Waits until the viewport has taken over the widget's size; a grab before that could show the
    // document fitted to an old size.
    QTRY_COMPARE(QSizeF(workspace.current().session.viewport.viewWidth, workspace.current().session.viewport.viewHeight),
                 QSizeF(canvas->size()));
    const QImage shot = window.grab().toImage();
    // The grab covers the whole window, so canvas points are mapped to window coordinates. Both
    // points lie two pixels in from their corner: for a width of 100 the right one is x = 97,
    // where the last pixel is 99.
    const QPoint topLeft = canvas->mapTo(&window, QPoint(2, 2));
    const QPoint bottomRight = canvas->mapTo(&window, QPoint(canvas->width() - 3, canvas->height() - 3));
    const QPoint centre = canvas->mapTo(&window, canvas->rect().center());
    // The corners are compared with each other, so the test doesn't depend on the background's
    // actual colour.
    QCOMPARE(shot.pixelColor(bottomRight), shot.pixelColor(topLeft));
    QCOMPARE(shot.pixelColor(centre), QColor(40, 120, 200));
}

void tst_MainWindow::closeAsksAboutUnsavedChanges()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    workspace.current().session.createDocument(40, 30, true, 72, QColor(Qt::white));

    // The first request only starts the quit flow; Cancel keeps the window and the tab.
    QString question;
    const Answer cancel(QStringLiteral("Cancel"), &question);
    // close() returns false because the window stays open while the question is pending.
    QVERIFY(!window.close());
    QTRY_COMPARE(question, QStringLiteral("Save changes to Untitled?"));
    // The flow ends some time after the button click; the second request below must not start
    // while the first is still managing.
    QTRY_VERIFY(!workspace.managing);
    QVERIFY(window.isVisible());
    QVERIFY(workspace.current().session.document);

    // The typographic apostrophe matters, as the text is compared exactly. The first answer has
    // stopped its timer by now and doesn't compete for this box.
    const Answer dontSave(QStringLiteral("Don’t Save"));
    // The result isn't checked, since the window disappears only after the question has been
    // answered.
    window.close();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!window.property("closeConfirmed").isValid());
    // The window closes but the workspace keeps one tab, now without a document.
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QVERIFY(!workspace.current().session.document);
}

void tst_MainWindow::questionNamesTheTab()
{
    // A second untitled tab is "Untitled 2" on its tab, and so in the question before it closes.
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    workspace.newCanvas();
    ProjectTab &tab = workspace.current();
    QCOMPARE(tab.title(), QStringLiteral("Untitled 2"));
    tab.session.createDocument(40, 30, true, 72, QColor(Qt::white));
    QString question;
    const Answer cancel(QStringLiteral("Cancel"), &question);
    bool closed = false;
    // The callback reports that the flow has ended, not that the tab is gone: it runs after Cancel
    // too, and the count below stays at two.
    workspace.close(tab.id, [&] { closed = true; });
    QTRY_COMPARE(question, QStringLiteral("Save changes to Untitled 2?"));
    QTRY_VERIFY(closed);
    QCOMPARE(workspace.tabs.size(), size_t(2));
}

void tst_MainWindow::dropOfAProjectOpenInAnotherTab()
{
    // A project folder open in the first tab, dropped on the second tab's canvas: the first tab
    // becomes current while the drop handler of the second tab's view is still running.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Dropped.tavr"));
    {
        // A separate session writes the project to disk and is destroyed before the workspace
        // opens the result.
        EditorSession maker;
        maker.createDocument(16, 16, true, 72, QColor(Qt::blue));
        ProjectStore::save(*maker.projectSnapshot(), path, std::nullopt);
    }
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    bool done = false;
    workspace.receive({QUrl::fromLocalFile(path)}, std::nullopt, std::nullopt, [&] { done = true; });
    // Loading finishes later and reports through the callback; ten seconds replace the macro's
    // default of five.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    const QUuid projectTab = workspace.selectedID;
    // The title is the folder's name without its extension.
    QCOMPARE(workspace.current().title(), QStringLiteral("Dropped"));
    workspace.newCanvas();
    QVERIFY(workspace.selectedID != projectTab);

    // The second tab's view, which the drop below makes obsolete while it is handling the event.
    QPointer<ContentView> view = window.currentContent();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QVERIFY(view->acceptsDrop(data));
    // The drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(view->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(view->findChild<QWidget *>(QStringLiteral("dropRing"))->isVisible());
    QDropEvent drop(QPointF(view->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(workspace.selectedID, projectTab);
    // The window already shows another view, while the old one is deleted separately; the next
    // check waits for that.
    QVERIFY(window.currentContent() != view.data());
    QTRY_VERIFY(!view);
    QTRY_VERIFY(!workspace.managing);
    // Still two tabs: the drop selected the one that already had the project instead of opening a
    // third.
    QCOMPARE(workspace.tabs.size(), size_t(2));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
