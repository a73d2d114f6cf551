#include "commands/widgets/CommandPaletteCommands.h"
#include "commands/widgets/CommandPaletteController.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "commands/widgets/CommandPaletteView.h"
#include "commands/widgets/TavriskMenus.h"

#include "canvas/widgets/CanvasView.h"
#include "project/widgets/ProjectController.h"
#include "session/EditorSession.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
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

// The program's menus over one session with two pixel layers, on a window with a canvas and a
// status line.
struct MenuWindow
{
    MenuWindow()
    {
        TavriskMenus::Tabs tabs;
        tabs.current = [this] { return TavriskMenus::FrontTab{id, &session, &controller}; };
        menus = new TavriskMenus(std::move(tabs), *window.menuBar(), window);
        session.createDocument(64, 48, true, 72, QColor(200, 120, 60));
        session.layerViaCopy();
        session.history.reset();
        window.setCentralWidget(new CanvasView(session));
        window.statusBar();
        window.resize(400, 300);
    }

    QLineEdit *search() const { return window.findChild<QLineEdit *>(QStringLiteral("commandSearch")); }

    EditorSession session;
    ProjectController controller{session};
    const QUuid id = QUuid::createUuid();
    QMainWindow window;
    TavriskMenus *menus = nullptr;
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
    void returnRunsTheBestMatchOrSaysWhyItIsOff_data();
    void returnRunsTheBestMatchOrSaysWhyItIsOff();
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

void tst_CommandPalette::returnRunsTheBestMatchOrSaysWhyItIsOff_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("gradient"); // a gradient is being placed when the palette opens
    QTest::addColumn<QString>("ran"); // the entry run; empty when nothing may run
    const QString blank = QStringLiteral("Layer › New Blank Layer");
    const QString invert = QStringLiteral("Layer › New Adjustment Layer › Invert");
    QTest::newRow("new layer") << "New Layer" << false << blank;
    // New Blank Layer is off while the gradient is placed; the adjustment items that also match
    // must not run in its place.
    QTest::newRow("new layer over a gradient") << "New Layer" << true << QString();
    QTest::newRow("new blank over a gradient") << "new blank" << true << QString();
    // The menu bar cannot reach an item of a submenu that is off, nor can the palette.
    QTest::newRow("adjustment") << "new adjustment invert" << false << invert;
    QTest::newRow("adjustment over a gradient") << "new adjustment invert" << true << QString();
}

// Typed into the palette over the program's menus, Return runs the entry that best matches
// what was typed; when that entry is off because of the gradient being placed, the status line
// says so and nothing runs: the gradient stays, the document and its history are as they were.
void tst_CommandPalette::returnRunsTheBestMatchOrSaysWhyItIsOff()
{
    QFETCH(QString, typed);
    QFETCH(bool, gradient);
    QFETCH(QString, ran);

    MenuWindow w;
    EditorSession &s = w.session;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    if (gradient) {
        s.selectTool(NavigationTool::gradient);
        s.beginGradient(QPointF(4, 4));
        s.moveGradient(std::nullopt, QPointF(50, 40));
        s.endGradientDrag();
        QVERIFY(s.gradientEdit);
    }
    QStatusBar *line = w.window.statusBar();
    const QString before = line->currentMessage();

    w.menus->action(QStringLiteral("searchCommands"))->trigger();
    QVERIFY(w.search());
    QTRY_COMPARE(QApplication::focusWidget(), w.search());
    QTest::keyClicks(w.search(), typed);
    if (ran.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^palette: disabled: ")));
    else
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("palette runs \"%1\"").arg(ran)));
    QTest::keyClick(w.search(), Qt::Key_Return);

    if (!ran.isEmpty()) {
        QTRY_COMPARE(s.document->layers.size(), size_t(3));
        QCOMPARE(s.history.undoEntries().size(), size_t(1));
        return;
    }
    QCOMPARE(line->currentMessage(),
             QStringLiteral("A gradient is being placed: Return applies it, Escape cancels it."));
    QVERIFY(line->currentMessage() != before);
    QTest::qWait(50); // a command that ran would have run by now (it is queued)
    QVERIFY(s.gradientEdit);
    QCOMPARE(s.document->layers.size(), size_t(2));
    QVERIFY(s.history.undoEntries().empty());
}

QTEST_MAIN(tst_CommandPalette)
#include "tst_CommandPalette.moc"
