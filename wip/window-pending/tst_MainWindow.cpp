/*
 * Drives a real ProjectWorkspaceView over a ProjectWorkspace and checks that the window mirrors
 * workspace and session state. Tests change the model or send keys, then read back titles, action
 * states, window states and child widgets. Every test builds its own pair, so no state passes
 * between them, and declares the workspace first so that it outlives the window built on it.
 */
#include "app/ProjectWorkspace.h"
#include "app/widgets/ContentView.h"
#include "app/widgets/ProjectTabStrip.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "document/EditorSession.h"

#include <QAction>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newWindow();
    void toolTips_data();
    void toolTips();
    void actionsFollowTheSession();
    void switchingTabsRebuildsTheView();
    void flowsDisableTheView();
    void canvasOnlyFromMaximised();
    void escapeInATextFieldStaysInCanvasOnly();
    void closeNeedsConfirmation();
};

namespace {

// Searches the window's whole child tree by object name, not by visible text, and gives null when
// nothing matches.
QAction *action(ProjectWorkspaceView &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

} // namespace

void tst_MainWindow::newWindow()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    QCOMPARE(window.size(), QSize(1180, 780));
    QCOMPARE(window.minimumSize(), QSize(800, 520));
    // windowTitle() returns the raw string, so the [*] placeholder that Qt swaps for the modified
    // mark is still in it.
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*]"));
    QVERIFY(!window.isWindowModified());
    QCOMPARE(workspace.window.data(), &window);
    QVERIFY(window.currentContent());
    QCOMPARE(window.centralWidget(), window.currentContent());
    QCOMPARE(window.toolBar()->objectName(), QStringLiteral("toolbar"));
    QVERIFY(!window.toolBar()->isMovable());
}

// Each row runs toolTips() once. The name column has to be the object name, because two actions
// share the text "+". The zoom out row uses the minus sign U+2212, not an ASCII hyphen, in both
// text and tip.
void tst_MainWindow::toolTips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("fit") << "fitCanvas" << "Fit" << "Fit canvas in window (Ctrl+0)";
    QTest::newRow("100%") << "actualPixels" << "100%" << "Actual pixels (Ctrl+1)";
    QTest::newRow("in") << "zoomIn" << "+" << "Zoom in (Ctrl++)";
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
    // The tip names a key, yet the toolbar action itself must hold no shortcut; in Qt, two enabled
    // actions with the same key in one window make it ambiguous and neither triggers.
    QVERIFY(found->shortcut().isEmpty());
}

void tst_MainWindow::actionsFollowTheSession()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    // The action name doubles as the failure message, since the line number alone would not tell
    // which of the four failed.
    for (const char *zoom : {"fitCanvas", "actualPixels", "zoomIn", "zoomOut"})
        QVERIFY2(!action(window, zoom)->isEnabled(), zoom);
    QVERIFY(action(window, "newCanvasToolbar")->isEnabled());
    EditorSession &session = workspace.current().session;
    session.setIsImporting(true);
    QVERIFY(!action(window, "newCanvasToolbar")->isEnabled());
    session.setIsImporting(false);
    session.createDocument(64, 48, true, 72, QColor(Qt::red));
    for (const char *zoom : {"fitCanvas", "actualPixels", "zoomIn", "zoomOut"})
        QVERIFY2(action(window, zoom)->isEnabled(), zoom);
    QVERIFY(window.isWindowModified());
    // Writing the field directly notifies nobody, so changed() is emitted by hand to make the
    // window refresh its actions.
    session.levelsEdit.emplace();
    Q_EMIT session.changed();
    QVERIFY(!action(window, "newCanvasToolbar")->isEnabled());
}

void tst_MainWindow::switchingTabsRebuildsTheView()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    const QUuid first = workspace.current().id;
    // QPointer turns null once the view is destroyed, which lets the test watch for its deletion
    // without holding a dangling pointer.
    QPointer<ContentView> firstView = window.currentContent();
    ProjectTab &second = workspace.addTab(false);
    QVERIFY(window.currentContent() != firstView.data());
    QCOMPARE(window.windowTitle(), second.title() + QStringLiteral("[*]"));
    // The old view may outlive the switch until the event loop runs, so this polls instead of
    // checking once.
    QTRY_VERIFY(!firstView);
    workspace.select(first);
    QVERIFY(window.currentContent());
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*]"));
}

void tst_MainWindow::flowsDisableTheView()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    workspace.setManaging(true);
    QVERIFY(!window.currentContent()->isEnabled());
    workspace.setManaging(false);
    QVERIFY(window.currentContent()->isEnabled());
}

void tst_MainWindow::canvasOnlyFromMaximised()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The expected message has to be registered before the toggle that logs it; the test also
    // fails if it never arrives.
    QTest::ignoreMessage(QtInfoMsg, "canvas only true");
    window.toggleCanvasOnly();
    EditorSession &session = workspace.current().session;
    QVERIFY(session.canvasOnly);
    QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
    // isHidden() reports the widget's own hidden flag, whereas isVisible() would also depend on
    // its parents.
    QVERIFY(window.menuBar()->isHidden());
    QVERIFY(window.toolBar()->isHidden());
    QVERIFY(window.currentContent()->findChild<QWidget *>(QStringLiteral("toolRail"))->isHidden());
    QVERIFY(window.currentContent()->findChild<QWidget *>(QStringLiteral("statusBar"))->isHidden());

    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier); // a modifier keeps the mode
    QVERIFY(session.canvasOnly);
    QTest::ignoreMessage(QtInfoMsg, "canvas only false");
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!session.canvasOnly);
    // Leaving the mode must bring back the earlier maximised state, not a normal-sized window.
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
    // Focus may arrive late, so wait for it; the key has to reach a focused field for the test to
    // mean anything.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(workspace.current().session.canvasOnly);
}

void tst_MainWindow::closeNeedsConfirmation()
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window(workspace);
    window.show();
    // The confirmation is a dynamic property that a close uses up: afterwards it reads as an
    // invalid QVariant, so it can't carry over to a later close.
    window.setProperty("closeConfirmed", true);
    QVERIFY(window.close());
    QVERIFY(!window.property("closeConfirmed").isValid());
}

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
