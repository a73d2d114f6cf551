#include "app/widgets/ContentView.h"
#include "app/widgets/InputRouting.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "canvas/widgets/CanvasView.h"
#include "commands/MenuCommand.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "project/widgets/ProjectTab.h"
#include "session/EditorSession.h"
#include "widgets/TakesTextInput.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainterPath>
#include <QSet>
#include <QSettings>
#include <QThreadPool>
#include <QtTest>

// The keyboard rule walked over the whole main window: after any click on anything of the window
// (and, in a field, typing and Return), a tool letter reaches the canvas; a field being typed
// into keeps the letter. The widgets are found in the widget tree, so a new control is walked
// without a new case.
class tst_WindowKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyControlWithEachToolBar_data();
    void everyControlWithEachToolBar();
    void everyDialogClosedEachWay_data();
    void everyDialogClosedEachWay();
};

namespace {

// How to find a widget again after its bar or view was built anew: the class, the name and the
// rank among siblings of both, from the window down.
struct Step
{
    QByteArray className;
    QString name;
    int rank = 0;
};
using WidgetPath = QList<Step>;

WidgetPath pathOf(QWidget *widget, const QWidget *window)
{
    WidgetPath path;
    for (QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QList<QWidget *> siblings = w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        int rank = 0;
        for (QWidget *sibling : siblings) {
            if (sibling == w)
                break;
            if (sibling->metaObject() == w->metaObject() && sibling->objectName() == w->objectName())
                ++rank;
        }
        path.prepend(Step{w->metaObject()->className(), w->objectName(), rank});
    }
    return path;
}

QWidget *resolve(const WidgetPath &path, QWidget *window)
{
    QWidget *at = window;
    for (const Step &step : path) {
        QWidget *next = nullptr;
        int rank = 0;
        for (QWidget *child : at->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->metaObject()->className() != step.className || child->objectName() != step.name)
                continue;
            if (rank++ == step.rank) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

QString describe(const QWidget *widget)
{
    QStringList parts;
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        parts.append(QLatin1Char('"') + button->text() + QLatin1Char('"'));
    return parts.join(QLatin1Char('/'));
}

// A point of the widget where a click lands on the widget itself rather than on a child; none
// when its children cover it.
std::optional<QPoint> ownSpot(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect area = widget->rect();
    for (const double fy : {0.5, 0.25, 0.75, 0.1, 0.9}) {
        for (const double fx : {0.5, 0.25, 0.75, 0.1, 0.9, 0.05, 0.95}) {
            const QPoint at(area.left() + int(fx * (area.width() - 1)), area.top() + int(fy * (area.height() - 1)));
            if (window->childAt(widget->mapTo(window, at)) == widget)
                return at;
        }
    }
    return std::nullopt;
}

bool isOneLineField(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    const auto *box = qobject_cast<const QComboBox *>(widget);
    return box && box->isEditable();
}

bool insideCanvas(const QWidget *widget)
{
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const CanvasView *>(w))
            return true;
    }
    return false;
}

// While it lives, menus and dialogs that a click runs in an event loop of their own (a tool
// button's menu, a question) are closed with Escape as they come up, so the click returns.
class Dismisser
{
public:
    Dismisser()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            QWidget *up = QApplication::activePopupWidget();
            if (!up)
                up = QApplication::activeModalWidget();
            if (up)
                QTest::keyClick(up->focusWidget() ? up->focusWidget() : up, Qt::Key_Escape);
        });
        timer.start(30);
    }

private:
    QTimer timer;
};

// A dialog or sheet of the window that is up now: a window of its own (not a menu), or a sheet
// docked inside the window; null when none is.
QWidget *dialogUp(QWidget &main)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != &main && top->isVisible() && !qobject_cast<QMenu *>(top) && !top->inherits("QTipLabel"))
            return top;
    }
    for (QDialog *docked : main.findChildren<QDialog *>()) {
        if (!docked->isWindow() && docked->isVisible() && docked->objectName() != QLatin1String("welcomeSheet"))
            return docked;
    }
    return nullptr;
}

// Types a value into the dialog's first field and leaves it with Tab, then closes `dialog` the
// way named: its OK or Cancel button, Escape, or the window's close button (the docked close
// button of a sheet). A dialog without such a button is closed with Escape; false then.
bool closeAs(QWidget *dialog, const QString &way)
{
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
        if (!field->isVisible() || !field->isEnabled() || field->isReadOnly())
            continue;
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("4"));
        QTest::keyClick(field, Qt::Key_Tab);
        break;
    }
    if (way == QLatin1String("OK") || way == QLatin1String("Cancel")) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->isEnabled() && button->text().remove(QLatin1Char('&')) == way) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
    } else if (way == QLatin1String("close button")) {
        if (dialog->isWindow()) {
            dialog->close();
            return true;
        }
        if (auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("dockedClose"))) {
            QTest::mouseClick(close, Qt::LeftButton);
            return true;
        }
    }
    QWidget *focus = dialog->focusWidget();
    QTest::keyClick(focus && focus->isVisible() ? focus : dialog, Qt::Key_Escape);
    return way == QLatin1String("Escape");
}

// The commands of the command table that open a dialog, a sheet or a panel: every built item whose
// title ends in "…", submenus' items included, but the palette and the inline rename, whose keys
// are their own. (An item not built stays greyed and opens nothing.)
std::vector<const MenuCommand *> dialogCommands()
{
    std::vector<const MenuCommand *> found;
    for (const MenuCommand &command : MenuCommand::all()) {
        if (command.kind == MenuCommand::Kind::submenu || !command.built || !command.title.endsWith(QChar(0x2026))
            || command.id == QLatin1String("searchCommands") || command.id == QLatin1String("renameLayer"))
            continue;
        found.push_back(&command);
    }
    return found;
}

// Where a user finds the command: "Layer › New Adjustment Layer › Levels…".
QString menuPath(const MenuCommand &command)
{
    QStringList parts{CommandPaletteMenu::plain(MenuCommand::menuTitle(command.menu))};
    if (!command.submenu.isEmpty())
        parts << CommandPaletteMenu::plain(command.submenu);
    parts << CommandPaletteMenu::plain(command.title);
    return parts.join(QStringLiteral(" › "));
}

// Every action a user reaches from the menu bar, through submenus too.
QSet<QAction *> menuActions(const QMenuBar &bar)
{
    QSet<QAction *> found;
    QList<QAction *> open = bar.actions();
    while (!open.isEmpty()) {
        QAction *action = open.takeLast();
        found.insert(action);
        if (action->menu())
            open << action->menu()->actions();
    }
    return found;
}

// The window as the program opens it, on a small picture.
struct Studio
{
    ProjectWorkspace workspace;
    ProjectWorkspaceView window{workspace};
    QUuid home;

    Studio()
    {
        home = workspace.current().id;
        session().createDocument(40, 30, true, 72, QColor(Qt::white));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(canvas() && canvas()->hasFocus());
    }

    EditorSession &session() { return workspace.current().session; }
    CanvasView *canvas() { return window.findChild<CanvasView *>(QStringLiteral("canvas")); }

    // Clicks, menus and dialogs of a walked control are over, as a user ends them: popups and
    // other windows closed with Escape (or their close button), tabs the click opened closed,
    // the window active again.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            if (QWidget *popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Escape);
                if (QApplication::activePopupWidget() == popup)
                    popup->close();
                continue;
            }
            QWidget *other = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top != &window && top->isVisible() && !top->inherits("QMenu"))
                    other = top;
            }
            if (!other)
                break;
            if (QWidget *focus = other->focusWidget() ? other->focusWidget() : other)
                QTest::keyClick(focus, Qt::Key_Escape);
            QCoreApplication::processEvents();
            if (other->isVisible())
                other->close();
        }
        const std::vector<std::shared_ptr<ProjectTab>> tabs = workspace.tabs;
        for (const std::shared_ptr<ProjectTab> &tab : tabs) {
            if (tab->id != home)
                workspace.removeTab(tab->id);
        }
        workspace.select(home);
        if (!window.isActiveWindow()) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // The page a command opened in a new tab in front (New Canvas…: the new-canvas sheet); null
    // while the first tab is in front.
    QWidget *newTabSheet()
    {
        if (workspace.current().id == home)
            return nullptr;
        for (QWidget *sheet : window.findChildren<QWidget *>(QStringLiteral("welcomeSheet"))) {
            if (sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    // A letter of a tool other than the one in hand, typed to the window as the user types it;
    // true when the canvas took it (the tool changed).
    bool letterReachesCanvas(QString *detail)
    {
        const NavigationTool before = session().tool;
        const bool brush = before == NavigationTool::brush;
        QTest::keyClick(window.windowHandle(), brush ? Qt::Key_V : Qt::Key_B);
        QCoreApplication::processEvents();
        const NavigationTool expected = brush ? NavigationTool::move : NavigationTool::brush;
        if (session().tool == expected)
            return true;
        const QWidget *focus = QApplication::focusWidget();
        *detail = QStringLiteral("the letter went to %1").arg(focus ? describe(focus) : QStringLiteral("no widget"));
        return false;
    }
};

} // namespace

void tst_WindowKeyboard::initTestCase()
{
    InputRouting::install(); // as the program does at start-up
    QSettings().clear();
}

void tst_WindowKeyboard::everyControlWithEachToolBar_data()
{
    QTest::addColumn<int>("tool");
    for (const NavigationTool tool : ContentView::railTools)
        QTest::newRow(qPrintable(label(tool))) << int(tool);
}

// With each tool's bar shown, every widget of the window that a click can reach outside the
// canvas and the docked sheets: a click, then a tool letter reaches the canvas. A field takes
// the letter while it is typed into, and hands the keyboard on after Return.
void tst_WindowKeyboard::everyControlWithEachToolBar()
{
    QFETCH(int, tool);
    Studio studio;
    const auto inHand = [&] {
        if (studio.session().tool != NavigationTool(tool)) {
            studio.session().selectTool(NavigationTool(tool));
            QCoreApplication::processEvents();
        }
    };
    inHand();

    QList<WidgetPath> walked;
    for (QWidget *widget : studio.window.findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != &studio.window
            || insideCanvas(widget) || InputRouting::insideDialog(widget))
            continue;
        // Closing the project leaves nothing to type into.
        if (widget->objectName() == QLatin1String("closeTab"))
            continue;
        if (ownSpot(widget))
            walked.append(pathOf(widget, &studio.window));
    }
    QVERIFY(walked.size() > 40);

    int fields = 0;
    QStringList failures;
    for (const WidgetPath &path : walked) {
        inHand();
        QWidget *widget = resolve(path, &studio.window);
        if (!widget || !widget->isVisible() || !widget->isEnabled())
            continue; // gone with a control walked before (a layer deleted, a row folded)
        const std::optional<QPoint> spot = ownSpot(widget);
        if (!spot)
            continue;
        const QString name = describe(widget);
        studio.canvas()->setFocus(Qt::OtherFocusReason);
        {
            const Dismisser dismisser;
            QTest::mouseClick(studio.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              widget->mapTo(&studio.window, *spot));
        }
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == &studio.window && isOneLineField(focus) && !insideCanvas(focus)) {
            ++fields;
            const NavigationTool before = studio.session().tool;
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_B);
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_V);
            if (studio.session().tool != before)
                failures << name + QStringLiteral(": a letter typed into the field changed the tool");
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_1);
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_2);
            QTest::keyClick(studio.window.windowHandle(), Qt::Key_Return);
        }
        studio.settle();
        QString detail;
        if (!studio.letterReachesCanvas(&detail))
            failures << name + QStringLiteral(": ") + detail;
        studio.settle();
    }
    QVERIFY(fields > 0);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void tst_WindowKeyboard::everyDialogClosedEachWay_data()
{
    QTest::addColumn<QString>("way");
    for (const char *way : {"OK", "Cancel", "Escape", "close button"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

// Every command of the command table that opens a dialog, a sheet or a panel, run from its menu
// item on a document that lets it: a value typed into the dialog's first field and Tab (Contrast
// 40 in the Camera Raw panel, say), then the dialog closed one way; a tool letter then reaches
// the canvas. A command that is in no menu, disabled here or opens nothing fails, named.
void tst_WindowKeyboard::everyDialogClosedEachWay()
{
    QFETCH(QString, way);
    Studio studio;
    EditorSession &session = studio.session();
    // The picture's layer, and above it an adjustment layer with settings to edit (added without
    // its editor).
    const QUuid picture = session.activeLayerID.value();
    session.addAdjustment(AdjustmentKind::levels);
    session.setAdjustmentEditingID(std::nullopt);
    const QUuid adjustment = session.activeLayerID.value();
    QVERIFY(adjustment != picture);
    studio.settle();
    // What each command needs: the picture's layer in front (the adjustment layer for Edit
    // Adjustment…) and a selection in the middle (Expand…, Content-Aware Fill…), made again
    // when a command before took it away.
    const auto prepare = [&](const MenuCommand &command) {
        const QUuid front = command.id == QLatin1String("editAdjustment") ? adjustment : picture;
        if (session.activeLayerID != front)
            session.selectLayer(front);
        if (session.document && !session.canModifySelection()) {
            QPainterPath middle;
            middle.addRect(QRectF(session.document->width / 4.0, session.document->height / 4.0,
                                  session.document->width / 2.0, session.document->height / 2.0));
            session.setSelection(DocumentSelection(middle), QStringLiteral("Rectangular Marquee"));
        }
        QCoreApplication::processEvents();
    };

    const std::vector<const MenuCommand *> commands = dialogCommands();
    QVERIFY(commands.size() > 30);
    const QSet<QAction *> inMenus = menuActions(*studio.window.menuBar());
    QStringList failures;
    int closed = 0;
    for (const MenuCommand *command : commands) {
        const QString name = menuPath(*command);
        auto *action = studio.window.findChild<QAction *>(command->id);
        if (!action || !inMenus.contains(action)) {
            failures << name + QStringLiteral(": in no menu");
            continue;
        }
        prepare(*command);
        if (!action->isEnabled()) {
            failures << name + QStringLiteral(": disabled");
            continue;
        }
        bool opened = false;
        bool asAsked = false;
        QString refusal; // an alert in place of the dialog (closed with Escape)
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            // A new tab's page is left to close with its tab (settle).
            if (!opened && studio.newTabSheet()) {
                opened = true;
                return;
            }
            if (QWidget *dialog = dialogUp(studio.window)) {
                if (opened)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else if (auto *alert = qobject_cast<QMessageBox *>(dialog))
                    refusal = alert->text();
                else
                    asAsked = closeAs(dialog, way);
                opened = true;
            }
        });
        closer.start(20);
        action->trigger();
        // Some open only after work in the background (the exports render the picture first).
        if (!QTest::qWaitFor([&] { return opened; }, 10000)) {
            failures << name + QStringLiteral(": opened nothing");
            studio.settle();
            continue;
        }
        const bool gone = QTest::qWaitFor([&] { return !dialogUp(studio.window); }, 5000);
        closer.stop();
        QVERIFY2(gone, qPrintable(name + QStringLiteral(": stays open")));
        if (!refusal.isEmpty())
            failures << name + QStringLiteral(": opened only the alert \"") + refusal + QLatin1Char('"');
        closed += asAsked;
        studio.settle();
        QString detail;
        if (!studio.letterReachesCanvas(&detail))
            failures << name + QStringLiteral(": ") + detail;
        studio.settle();
    }
    QVERIFY(closed > 0);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_WindowKeyboard)
#include "tst_WindowKeyboard.moc"
