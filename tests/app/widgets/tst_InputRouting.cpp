#include "app/widgets/InputRouting.h"

#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

class tst_InputRouting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void wheel_data();
    void wheel();
    void scrollBarsAndListsKeepTheWheel();
    void closedDialogHandsTheKeyboardBack();
    void whoReturnsTheKeyboard();
    void releasedControlGivesTheKeyboardBack_data();
    void releasedControlGivesTheKeyboardBack();
    void keyRightAfterADragGoesToTheCanvas();
    void closedDropDownListGivesTheKeyboardBack();
    void activatedWindowGivesTheKeyboardToTheCanvas();
    void enabledCanvasTakesTheKeyboardBack();
};

namespace {

// A wheel notch towards the user over the middle of `target`, delivered as the window system
// delivers it (spontaneous: Qt then gives wheel focus and passes an ignored turn to the parents).
void turnWheel(QWidget *target)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// A window holding a short scrolling column (a slider, a spin box, a combo box, then a tall
// filler) and, below the column, a field and a slider outside any scrolling panel.
struct Panel
{
    QWidget window;
    QScrollArea *area = nullptr;
    QSlider *slider = nullptr;
    QSpinBox *spinBox = nullptr;
    QComboBox *comboBox = nullptr;
    QSlider *outside = nullptr;
    QLineEdit *field = nullptr;

    Panel()
    {
        auto *layout = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setFixedHeight(120);
        auto *column = new QWidget;
        auto *columnLayout = new QVBoxLayout(column);
        slider = new QSlider(Qt::Horizontal, column);
        slider->setRange(-100, 100);
        spinBox = new QSpinBox(column);
        spinBox->setRange(-100, 100);
        comboBox = new QComboBox(column);
        comboBox->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        comboBox->setCurrentIndex(1);
        auto *filler = new QWidget(column);
        filler->setFixedHeight(800);
        columnLayout->addWidget(slider);
        columnLayout->addWidget(spinBox);
        columnLayout->addWidget(comboBox);
        columnLayout->addWidget(filler);
        area->setWidget(column);
        field = new QLineEdit(&window);
        outside = new QSlider(Qt::Horizontal, &window);
        outside->setRange(-100, 100);
        layout->addWidget(area);
        layout->addWidget(field);
        layout->addWidget(outside);
        window.resize(300, 260);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
    }

    QWidget *control(const QString &name) const
    {
        if (name == QLatin1String("slider"))
            return slider;
        if (name == QLatin1String("spin box"))
            return spinBox;
        if (name == QLatin1String("combo box"))
            return comboBox;
        return outside;
    }

    // The value the control shows, whichever kind it is.
    static int value(QWidget *control)
    {
        if (auto *s = qobject_cast<QAbstractSlider *>(control))
            return s->value();
        if (auto *s = qobject_cast<QSpinBox *>(control))
            return s->value();
        return qobject_cast<QComboBox *>(control)->currentIndex();
    }
};

// A window as the program's main window is for the keyboard: a canvas, the controls around it,
// a text field, and a docked sheet (a dialog inside the window) with a slider of its own.
struct Studio
{
    EditorSession session;
    QWidget window;
    CanvasView *canvas = nullptr;
    QSlider *slider = nullptr;
    QPushButton *button = nullptr;
    QComboBox *comboBox = nullptr;
    QLineEdit *field = nullptr;
    QSlider *sheetSlider = nullptr;
    QDialog *sheet = nullptr;

    Studio()
    {
        auto *layout = new QVBoxLayout(&window);
        canvas = new CanvasView(session, &window);
        canvas->setMinimumSize(200, 120);
        slider = new QSlider(Qt::Horizontal, &window);
        button = new QPushButton(QStringLiteral("Add"), &window);
        comboBox = new QComboBox(&window);
        comboBox->addItems({QStringLiteral("Normal"), QStringLiteral("Screen")});
        field = new QLineEdit(&window);
        sheet = new QDialog(&window);
        sheet->setWindowFlags(Qt::Widget); // docked: a plain child of the window
        sheetSlider = new QSlider(Qt::Horizontal, sheet);
        (new QVBoxLayout(sheet))->addWidget(sheetSlider);
        for (QWidget *widget : std::initializer_list<QWidget *>{canvas, slider, button, comboBox, field, sheet})
            layout->addWidget(widget);
        window.show();
        sheet->show(); // a dialog shows only when told, also docked
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        canvas->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(canvas->hasFocus());
    }

    QWidget *control(const QString &name) const
    {
        if (name == QLatin1String("slider"))
            return slider;
        if (name == QLatin1String("button"))
            return button;
        if (name == QLatin1String("field"))
            return field;
        return sheetSlider;
    }
};

} // namespace

void tst_InputRouting::initTestCase()
{
    InputRouting::install();
    InputRouting::install(); // once per process: a second filter would see every event twice
}

void tst_InputRouting::wheel_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("panelScrolls");

    // Without the focus the turn scrolls the panel and the value stays.
    QTest::newRow("slider in the panel") << "slider" << false << true;
    QTest::newRow("spin box in the panel") << "spin box" << false << true;
    QTest::newRow("combo box in the panel") << "combo box" << false << true;
    QTest::newRow("slider outside any panel") << "outside" << false << false;
    // Clicked or tabbed into, the control takes the wheel as usual.
    QTest::newRow("focused slider") << "slider" << true << false;
    QTest::newRow("focused spin box") << "spin box" << true << false;
    QTest::newRow("focused combo box") << "combo box" << true << false;
    QTest::newRow("focused slider outside") << "outside" << true << false;
}

void tst_InputRouting::wheel()
{
    QFETCH(QString, control);
    QFETCH(bool, focused);
    QFETCH(bool, panelScrolls);
    Panel panel;
    QWidget *target = panel.control(control);
    QVERIFY(InputRouting::isValueControl(*target));
    if (focused) {
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
    }
    const int before = Panel::value(target);
    QCOMPARE(panel.area->verticalScrollBar()->value(), 0);
    QVERIFY(panel.area->verticalScrollBar()->maximum() > 0);

    turnWheel(target);
    QCoreApplication::processEvents();

    QCOMPARE(Panel::value(target) != before, focused);
    QCOMPARE(panel.area->verticalScrollBar()->value() > 0, panelScrolls);
    // The wheel alone gives no control the keyboard: the field keeps it.
    QCOMPARE(target->hasFocus(), focused);
    if (!focused)
        QVERIFY(panel.field->hasFocus());
}

// Scroll bars and lists are no value controls: the wheel moves them without the focus.
void tst_InputRouting::scrollBarsAndListsKeepTheWheel()
{
    Panel panel;
    QScrollBar *bar = panel.area->verticalScrollBar();
    QVERIFY(!InputRouting::isValueControl(*bar));
    QVERIFY(!InputRouting::isValueControl(*panel.area));
    QVERIFY(!InputRouting::isValueControl(*panel.field));
    turnWheel(bar);
    QCoreApplication::processEvents();
    QVERIFY(bar->value() > 0);
}

// A dialog that closes hands the keyboard back to the window it came from, its field still
// focused; one closed while another window holds the keyboard leaves it there.
void tst_InputRouting::closedDialogHandsTheKeyboardBack()
{
    Panel panel;
    panel.window.setObjectName(QStringLiteral("home"));
    auto *dialog = new QDialog(&panel.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *button = new QPushButton(QStringLiteral("OK"), dialog);
    (new QVBoxLayout(dialog))->addWidget(button);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->hide();
    QTRY_COMPARE(QApplication::activeWindow(), &panel.window);
    QTRY_VERIFY(panel.field->hasFocus());

    // Closed while another window of the application holds the keyboard: left there.
    auto *other = new QDialog(&panel.window);
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->show();
    QVERIFY(QTest::qWaitForWindowActive(other));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    other->close();
    QTest::qWait(700);
    QCOMPARE(QApplication::activeWindow(), &elsewhere);
}

void tst_InputRouting::whoReturnsTheKeyboard()
{
    Studio studio;
    QVERIFY(InputRouting::returnsKeyboard(*studio.slider));
    QVERIFY(InputRouting::returnsKeyboard(*studio.button));
    QVERIFY(InputRouting::returnsKeyboard(*studio.comboBox));
    QVERIFY(!InputRouting::returnsKeyboard(*studio.field));
    QVERIFY(!InputRouting::returnsKeyboard(*studio.canvas));
    // A sheet keeps its keys (Return, Escape) for its own controls.
    QVERIFY(!InputRouting::returnsKeyboard(*studio.sheetSlider));
    QVERIFY(InputRouting::insideDialog(studio.sheetSlider));
    QVERIFY(!InputRouting::insideDialog(studio.slider));
    QSpinBox spinBox;
    QComboBox editable;
    editable.setEditable(true);
    QScrollBar bar(Qt::Vertical);
    for (const QWidget *typed : std::initializer_list<const QWidget *>{&spinBox, &editable, &bar})
        QVERIFY(!InputRouting::returnsKeyboard(*typed));
}

void tst_InputRouting::releasedControlGivesTheKeyboardBack_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("canvasAfter");
    QTest::newRow("slider") << "slider" << true;
    QTest::newRow("button") << "button" << true;
    QTest::newRow("text field") << "field" << false;
    QTest::newRow("slider of a docked sheet") << "sheet slider" << false;
}

// A click (or a drag) on a control hands the keyboard on to the canvas once the button is let
// go; a text field and a sheet's control keep it.
void tst_InputRouting::releasedControlGivesTheKeyboardBack()
{
    QFETCH(QString, control);
    QFETCH(bool, canvasAfter);
    Studio studio;
    QWidget *target = studio.control(control);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    QTest::qWait(50);
    const bool heldHasIt = target->hasFocus();
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    QVERIFY(heldHasIt); // the press gives it the keyboard for the interaction
    if (canvasAfter) {
        QTRY_VERIFY(studio.canvas->hasFocus());
    } else {
        QTest::qWait(100);
        QVERIFY(target->hasFocus());
    }
}

// A key pressed as the slider is let go, handled in the same turn as the release, goes to the
// canvas: the slider's value stays.
void tst_InputRouting::keyRightAfterADragGoesToTheCanvas()
{
    Studio studio;
    studio.slider->setRange(0, 100);
    studio.slider->setValue(50);
    const QPoint handle = studio.slider->rect().center();
    QTest::mousePress(studio.slider, Qt::LeftButton, Qt::NoModifier, handle);
    QTest::mouseMove(studio.slider, handle + QPoint(1, 0));
    QTest::mouseRelease(studio.slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(1, 0));
    const int value = studio.slider->value();
    QTest::keyClick(studio.window.windowHandle(), Qt::Key_Right);
    QTRY_VERIFY(studio.canvas->hasFocus());
    QCOMPARE(studio.slider->value(), value);
}

// The drop-down's list closed (by a choice or by Escape): the keyboard goes on to the canvas, so
// a letter typed next does not choose an item.
void tst_InputRouting::closedDropDownListGivesTheKeyboardBack()
{
    Studio studio;
    studio.comboBox->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(studio.comboBox->hasFocus());
    studio.comboBox->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    studio.comboBox->hidePopup();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(studio.canvas->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    QCOMPARE(studio.comboBox->currentIndex(), 0);
}

// A window made active again (after a dialog or another window had the keyboard) gives the
// keyboard to its canvas when a control held it (reached with Tab, which lets it keep it until
// then); a text field keeps it.
void tst_InputRouting::activatedWindowGivesTheKeyboardToTheCanvas()
{
    Studio studio;
    studio.button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(studio.button->hasFocus());
    QTest::qWait(50);
    QVERIFY(studio.button->hasFocus());
    for (QWidget *holder : std::initializer_list<QWidget *>{studio.button, studio.field}) {
        holder->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(holder->hasFocus());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        studio.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio.window));
        if (holder == studio.button) {
            QTRY_VERIFY(studio.canvas->hasFocus());
        } else {
            QTest::qWait(100);
            QVERIFY(studio.field->hasFocus());
        }
    }
}

// A flow that disables the view takes the keyboard from the canvas; enabled again, the canvas
// takes it back.
void tst_InputRouting::enabledCanvasTakesTheKeyboardBack()
{
    Studio studio;
    studio.canvas->setEnabled(false);
    QTRY_VERIFY(!studio.canvas->hasFocus());
    studio.canvas->setEnabled(true);
    QTRY_VERIFY(studio.canvas->hasFocus());
}

QTEST_MAIN(tst_InputRouting)
#include "tst_InputRouting.moc"
