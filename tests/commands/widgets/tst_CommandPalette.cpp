#include "commands/widgets/CommandPaletteCommands.h"
#include "commands/widgets/CommandPaletteController.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "commands/widgets/CommandPaletteView.h"

#include "session/EditorSession.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace {

QStringList titles(const std::vector<CommandPaletteEntry> &entries)
{
    QStringList found;
    for (const CommandPaletteEntry &each : entries)
        found << each.title;
    return found;
}

// A window with a small menu bar: File (Open, a hidden item, a submenu, a separator) and View
// with the palette's own item.
struct Window
{
    Window()
    {
        QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
        open = file->addAction(QStringLiteral("&Open…"));
        open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        file->addAction(QStringLiteral("Hidden"))->setVisible(false);
        QMenu *recent = file->addMenu(QStringLiteral("Open &Recent"));
        gone = recent->addAction(QStringLiteral("Save && Close"));
        file->addSeparator();
        file->addAction(QStringLiteral("&"));
        QMenu *view = window.menuBar()->addMenu(QStringLiteral("&View"));
        grid = view->addAction(QStringLiteral("Grid"));
        grid->setCheckable(true);
        grid->setChecked(true);
        grid->setEnabled(false);
        toggle = view->addAction(QStringLiteral("Search Commands…"));
        toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
        QObject::connect(toggle, &QAction::triggered, &window,
                         [this] { palette.toggle(session, *window.menuBar(), toggle); });
        window.addAction(toggle);
        window.resize(800, 600);
    }

    QWidget *popup() const { return palette.popupWidget(); }
    CommandPaletteView *view() const { return popup()->findChild<CommandPaletteView *>(); }
    QLineEdit *search() const { return popup()->findChild<QLineEdit *>(QStringLiteral("commandSearch")); }

    EditorSession session;
    QMainWindow window;
    CommandPaletteController palette{&window};
    QAction *open = nullptr;
    QAction *gone = nullptr;
    QAction *grid = nullptr;
    QAction *toggle = nullptr;
};

} // namespace

class tst_CommandPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plain_data();
    void plain();
    void menuEntries();
    void goneMenuEntryIsLogged();
    void tools();
    void layerCommands();
    void popupOpensRunsAndCloses();
};

void tst_CommandPalette::plain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mnemonic") << "&Image" << "Image";
    QTest::newRow("inside") << "Fil&ter" << "Filter";
    QTest::newRow("literal") << "Save && Close" << "Save & Close";
    QTest::newRow("last") << "A&" << "A";
    QTest::newRow("alone") << "&" << "";
}

void tst_CommandPalette::plain()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CommandPaletteMenu::plain(text), expected);
}

void tst_CommandPalette::menuEntries()
{
    Window w;
    const std::vector<CommandPaletteEntry> entries =
        CommandPaletteMenu::entries(*w.window.menuBar(), CommandPaletteController::skipped);
    QCOMPARE(titles(entries), QStringList({"File › Open…", "File › Open Recent › Save & Close", "View › Grid"}));
    QCOMPARE(entries[0].shortcut, std::optional<QString>(QKeySequence(QStringLiteral("Ctrl+O")).toString(
                                      QKeySequence::NativeText)));
    QVERIFY(!entries[1].shortcut);
    QVERIFY(!entries[2].enabled);
    QVERIFY(entries[2].checked);
    QSignalSpy triggered(w.open, &QAction::triggered);
    entries[0].invoke();
    QCOMPARE(triggered.size(), 1);
}

void tst_CommandPalette::goneMenuEntryIsLogged()
{
    Window w;
    const std::vector<CommandPaletteEntry> entries =
        CommandPaletteMenu::entries(*w.window.menuBar(), CommandPaletteController::skipped);
    delete w.gone;
    QTest::ignoreMessage(QtWarningMsg, "palette: menu entry gone: \"File › Open Recent › Save & Close\"");
    entries[1].invoke();
}

void tst_CommandPalette::tools()
{
    auto session = std::make_unique<EditorSession>();
    std::vector<CommandPaletteEntry> entries = CommandPaletteCommands::tools(*session);
    QCOMPARE(entries.size(), size_t(23));
    for (const CommandPaletteEntry &entry : entries)
        QVERIFY2(!entry.enabled && entry.title.startsWith(QStringLiteral("Tool › ")), qPrintable(entry.title));
    session->createDocument(40, 30, true, 72, QColor(Qt::white));
    entries = CommandPaletteCommands::tools(*session);
    QCOMPARE(entries[17].title, QStringLiteral("Tool › Ellipse"));
    QCOMPARE(entries[17].shortcut, std::optional<QString>(QStringLiteral("U")));
    QVERIFY(entries[17].enabled);
    entries[17].invoke();
    QCOMPARE(int(session->tool), 10);
    entries[9].invoke(); // Eraser
    QCOMPARE(session->tool, NavigationTool::brush);
    QCOMPARE(session->brushMode, BrushToolMode::Erase);
    // The selection rows pick their tool's kind as well.
    entries[2].invoke(); // Elliptical Marquee
    QCOMPARE(session->tool, NavigationTool::marquee);
    QCOMPARE(session->marqueeKind, LassoKind::Ellipse);
    entries[4].invoke(); // Polygonal Lasso
    QCOMPARE(session->lassoKind, LassoKind::Polygonal);
    entries[6].invoke(); // Object Selection
    QCOMPARE(session->wandMode, WandMode::Object);
    entries[5].invoke(); // Magic Wand
    QCOMPARE(session->wandMode, WandMode::Wand);
    // A closed session's entries do nothing.
    session.reset();
    entries[0].invoke();
}

void tst_CommandPalette::layerCommands()
{
    EditorSession session;
    session.createDocument(40, 30, true, 72, QColor(Qt::white));
    std::vector<CommandPaletteEntry> entries = CommandPaletteCommands::layerCommands(session);
    QCOMPARE(titles(entries), QStringList({"Layer › Add Layer Mask", "Layer › Add Layer Mask (Hide All)"}));
    QCOMPARE(entries[0].enabled, session.canEditMask());
    if (entries[0].enabled) {
        entries[0].invoke();
        QVERIFY(session.activeLayer()->mask);
        entries = CommandPaletteCommands::layerCommands(session);
        QVERIFY(!entries[0].enabled && !entries[1].enabled);
    }
}

void tst_CommandPalette::popupOpensRunsAndCloses()
{
    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^palette opened with 28 entries$")));
    w.toggle->trigger();
    QWidget *popup = w.popup();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->objectName(), QStringLiteral("commandPalette"));
    QCOMPARE(popup->size(), QSize(460, 290));
    QCOMPARE(popup->geometry().topLeft(), w.window.frameGeometry().center() - QPoint(230, 145));
    QTRY_COMPARE(QApplication::focusWidget(), w.search());

    // Nothing matches: the label shows; Return does nothing.
    QTest::keyClicks(w.search(), QStringLiteral("zzzz"));
    QVERIFY(w.view()->findChild<QLabel *>(QStringLiteral("noCommands"))->isVisible());
    w.search()->clear();
    QVERIFY(!w.view()->findChild<QLabel *>(QStringLiteral("noCommands"))->isVisible());

    // A disabled entry stays: the palette keeps open.
    QTest::keyClicks(w.search(), QStringLiteral("grid"));
    QTest::ignoreMessage(QtWarningMsg, "palette: disabled: \"View › Grid\"");
    QTest::keyClick(w.search(), Qt::Key_Return);
    QVERIFY(popup->isVisible());

    // An enabled one closes the palette first and runs afterwards, once the canvas has been
    // asked for the keyboard (the field that held it before would take the next Ctrl+Z).
    w.search()->setText(QStringLiteral("open"));
    QSignalSpy triggered(w.open, &QAction::triggered);
    const int focusRequests = w.session.canvasFocusRequests;
    int requestsWhenRun = -1;
    QObject::connect(w.open, &QAction::triggered, [&] { requestsWhenRun = w.session.canvasFocusRequests; });
    QTest::ignoreMessage(QtInfoMsg, "palette runs \"File › Open…\"");
    QTest::keyClick(w.search(), Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    QCOMPARE(triggered.size(), 0);
    QTRY_COMPARE(triggered.size(), 1);
    QCOMPARE(requestsWhenRun, focusRequests + 1);

    // Reopening starts afresh with one view; toggling again closes.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^palette opened")));
    w.toggle->trigger();
    QVERIFY(popup->isVisible());
    QTRY_COMPARE(popup->findChildren<CommandPaletteView *>(Qt::FindDirectChildrenOnly).size(), 1);
    QCOMPARE(w.search()->text(), QString());
    w.toggle->trigger();
    QVERIFY(!popup->isVisible());
}

QTEST_MAIN(tst_CommandPalette)
#include "tst_CommandPalette.moc"
