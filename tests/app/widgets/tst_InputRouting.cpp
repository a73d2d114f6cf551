#include "app/widgets/InputRouting.h"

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

QTEST_MAIN(tst_InputRouting)
#include "tst_InputRouting.moc"
