/*
 * Qt Test program that checks the small widget helpers of the shell by building real widgets,
 * feeding them synthetic mouse and key events and comparing what the helpers report. SliderSnap is
 * installed once before the tests and then acts on plain QSlider objects, whereas a NumericScrub
 * is made for one label and talks back through callbacks that the tests count. HeldModifiers is a
 * shared object, so its state carries over from one step to the next. Tests that depend on style
 * geometry or keyboard focus show a window and wait for its exposure first.
 */
#include "widgets/HeldModifiers.h"
#include "widgets/NumericScrub.h"
#include "app/widgets/SliderSnap.h"
#include "widgets/TakesTextInput.h"
#include "widgets/ToolHeaderBar.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Qt Test runs initTestCase first and the other private slots in declaration order. A slot whose
// name ends in _data is not a test: it fills the table for the slot of the same name, which then
// runs once per row.
class tst_ShellWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void headerBar();
    void headerBarScrolling();
    void sliderJumps_data();
    void sliderJumps();
    void sliderLeftAlone_data();
    void sliderLeftAlone();
    void scrub_data();
    void scrub();
    void scrubEnds();
    void scrubReshape();
    void textInput_data();
    void textInput();
    void heldModifiers();
};

namespace {

// Gives the tests access to the row and titleLabel that ToolHeaderBar keeps, and inherits its
// constructors unchanged.
class OpenBar : public ToolHeaderBar
{
public:
    using ToolHeaderBar::ToolHeaderBar;
    QHBoxLayout *layout() const { return row; }
    QLabel *title() const { return titleLabel; }
};

// Delivers one mouse event synchronously, straight to the target whatever lies under the pointer,
// which lets a test release the button over a different widget. The position is local to the
// target and may be fractional. As in Qt's own events, button is the one that changed (NoButton
// for a move) and buttons is the state after the event, so a left release passes LeftButton and
// NoButton.
void send(QWidget *target, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, target->mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(target, &event);
}

// The rectangle of the slider's groove as its style reports it.
QRect grooveOf(QSlider &slider)
{
    QStyleOptionSlider option;
    // initFrom() copies only the general widget state such as rectangle, palette and enabled flag,
    // so the slider's own fields must be filled in after it.
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    if (slider.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
}

} // namespace

void tst_ShellWidgets::initTestCase()
{
    // The slider tests run after two install() calls, so their results also show that a repeated
    // call does not upset the behaviour.
    SliderSnap::install();
    SliderSnap::install();
}

void tst_ShellWidgets::headerBar()
{
    // An empty title must still produce a label, with empty text, rather than no label at all.
    OpenBar bar(QString(), nullptr);
    QVERIFY(bar.title());
    QCOMPARE(bar.title()->text(), QString());
    // Equal minimum and maximum heights pin the bar to 42 pixels.
    QCOMPARE(bar.minimumHeight(), 42);
    QCOMPARE(bar.maximumHeight(), 42);
    QCOMPARE(bar.title()->font().pixelSize(), 13);
    QCOMPARE(bar.title()->font().weight(), QFont::Weight(600));
    auto *control = new QLabel(QStringLiteral("Size"), &bar);
    // The last item of the row is a stretch, so count() - 1 puts the control just before it: with
    // title and stretch, count() is 2 and the control lands at index 1.
    bar.layout()->insertWidget(bar.layout()->count() - 1, control);
    // No font is set on the control here, so its 12 pixels come from the bar it belongs to, while
    // the title keeps its own 13.
    QCOMPARE(control->font().pixelSize(), 12);
    QCOMPARE(bar.layout()->contentsMargins(), QMargins(18, 0, 18, 0));
    QCOMPARE(bar.layout()->spacing(), 12);
}

void tst_ShellWidgets::headerBarScrolling()
{
    OpenBar bar(QStringLiteral("Brush"), nullptr);
    auto *before = new QLabel(QStringLiteral("before"), &bar);
    bar.layout()->insertWidget(bar.layout()->count() - 1, before);
    // These two labels start without a parent; scrolling() must place them inside the area's
    // content widget, which is checked further down.
    auto *first = new QLabel(QStringLiteral("a"));
    auto *second = new QLabel(QStringLiteral("b"));
    QScrollArea *area = bar.scrolling({first, second}, QStringLiteral("brushScroll"));

    QHBoxLayout *row = bar.layout();
    // Expected order is title, before, area, spacer: scrolling() inserts the area after controls
    // already present and ahead of the trailing spacer.
    QCOMPARE(row->count(), 4);
    QCOMPARE(row->itemAt(0)->widget(), bar.title());
    QCOMPARE(row->itemAt(1)->widget(), before);
    QCOMPARE(row->itemAt(2)->widget(), area);
    // The stretch factor sits on the area and the spacer has 0, so spare width goes to the
    // scrolling part instead of to empty space.
    QCOMPARE(row->stretch(2), 1);
    QVERIFY(row->itemAt(3)->spacerItem());
    QCOMPARE(row->stretch(3), 0);
    QCOMPARE(area->objectName(), QStringLiteral("brushScroll"));
    QCOMPARE(area->frameShape(), QFrame::NoFrame);
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(area->widgetResizable());
    QCOMPARE(first->parentWidget(), area->widget());
    QCOMPARE(area->widget()->layout()->spacing(), 12);

    OpenBar empty(QStringLiteral("Lasso"), nullptr);
    QScrollArea *nothing = empty.scrolling({}, QStringLiteral("selectionScroll"));
    // Without earlier controls the area directly follows the title at index 1, and it takes the
    // stretch even with nothing to show.
    QCOMPARE(empty.layout()->stretch(1), 1);
    QCOMPARE(nothing->widget()->layout()->count(), 1); // only its own stretch
}

void tst_ShellWidgets::sliderJumps_data()
{
    // The press point is given as a fraction of the groove width, counted from its left edge. The
    // value may land anywhere from low to high inclusive, because the exact result depends on the
    // style's geometry.
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("near the right end") << 0.95 << false << 90 << 100;
    QTest::newRow("middle") << 0.5 << false << 40 << 60;
    // With an inverted slider the maximum is on the left, so 0.95 of the width stands for about 5,
    // not 95.
    QTest::newRow("inverted mirrors") << 0.95 << true << 0 << 10;
    // The press lies half a groove width beyond the right end, and the value must stop at the
    // maximum of 100.
    QTest::newRow("past the end") << 1.5 << false << 100 << 100;
}

void tst_ShellWidgets::sliderJumps()
{
    QFETCH(double, fraction);
    QFETCH(bool, inverted);
    QFETCH(int, low);
    QFETCH(int, high);
    QWidget window;
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(0, 100);
    // Either way the handle starts at the left edge and the value lies outside the expected range,
    // so a press that changed nothing would fail the row.
    slider->setValue(inverted ? 100 : 0);
    slider->setInvertedAppearance(inverted);
    slider->setGeometry(0, 0, 300, 30);
    window.resize(300, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect groove = grooveOf(*slider);
    const QPoint press(groove.left() + int(groove.width() * fraction), groove.center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, press);
    QVERIFY2(slider->value() >= low && slider->value() <= high, qPrintable(QString::number(slider->value())));
    QVERIFY(slider->isSliderDown());

    // The press goes on as a drag of the handle.
    if (!inverted && fraction < 1) {
        // The drag is measured from the value actually reached, since only a range is known for
        // it. A quarter of the groove is worth about 25 units, so a fall of more than 10 leaves
        // room for style differences. Inverted rows are skipped because moving left would raise
        // the value there.
        const int before = slider->value();
        QTest::mouseMove(slider, press - QPoint(groove.width() / 4, 0));
        QVERIFY(slider->value() < before - 10);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, press);
    QVERIFY(!slider->isSliderDown());
}

void tst_ShellWidgets::sliderLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("handle") << "handle";
    QTest::newRow("right button") << "right";
    QTest::newRow("vertical") << "vertical";
    QTest::newRow("disabled") << "disabled";
    QTest::newRow("empty range") << "empty";
}

void tst_ShellWidgets::sliderLeftAlone()
{
    QFETCH(QString, kind);
    QWidget window;
    auto *slider = new QSlider(kind == QLatin1String("vertical") ? Qt::Vertical : Qt::Horizontal, &window);
    slider->setRange(0, kind == QLatin1String("empty") ? 0 : 100);
    // The page step is the upper bound for the final check: Qt's own reaction to a groove press
    // may add 10 at most. In the right button and disabled rows a jump to the pressed point would
    // give about 95.
    slider->setPageStep(10);
    slider->setValue(0);
    slider->setEnabled(kind != QLatin1String("disabled"));
    slider->setGeometry(0, 0, kind == QLatin1String("vertical") ? 30 : 300, kind == QLatin1String("vertical") ? 300 : 30);
    window.resize(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect groove = grooveOf(*slider);
    QPoint press = kind == QLatin1String("vertical")
                       ? QPoint(groove.center().x(), groove.top() + int(groove.height() * 0.95))
                       : QPoint(groove.left() + int(groove.width() * 0.95), groove.center().y());
    // With the value at 0 the handle sits at the left end, so three pixels in hits the handle
    // rather than the free groove.
    if (kind == QLatin1String("handle"))
        press = QPoint(groove.left() + 3, groove.center().y());
    QTest::mousePress(slider, kind == QLatin1String("right") ? Qt::RightButton : Qt::LeftButton, {}, press);
    // Qt on its own pages by at most one page step, or does nothing.
    QVERIFY2(slider->value() <= 10, qPrintable(QString::number(slider->value())));
}

void tst_ShellWidgets::scrub_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("increment");
    QTest::addColumn<QPointF>("offset");
    // The values expected from onChange, in order. An empty list means that the move was too short
    // to start a drag.
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("50 right") << 100.0 << 0.0 << QPointF(50, 0) << QList<double>{150};
    // 100 - 200 gives -100, which is raised to the minimum of 0.1.
    QTest::newRow("200 left clamps") << 100.0 << 0.0 << QPointF(-200, 0) << QList<double>{0.1};
    // The length of (0.8, 0.6) is exactly 1, which is enough to start, but only the horizontal 0.8
    // is added to the value. The next row has length of about 0.99 and sends nothing.
    QTest::newRow("distance of exactly 1 starts") << 100.0 << 0.0 << QPointF(0.8, 0.6) << QList<double>{100.8};
    QTest::newRow("just under 1 does not") << 100.0 << 0.0 << QPointF(0.7, 0.7) << QList<double>{};
    // Vertical travel counts towards the starting distance but not towards the value, so the start
    // value itself is sent.
    QTest::newRow("vertical only counts to start") << 100.0 << 0.0 << QPointF(0, 30) << QList<double>{100};
    // 11.4 + 1 = 12.4, and 12.4 / 5 = 2.48 rounds to 2 steps, giving 10. In the next row 12.5 / 5
    // = 2.5 rounds up to 3 steps, giving 15.
    QTest::newRow("12.4 to 10") << 11.4 << 5.0 << QPointF(1, 0) << QList<double>{10};
    QTest::newRow("12.5 to 15") << 11.5 << 5.0 << QPointF(1, 0) << QList<double>{15};
    QTest::newRow("increment 0 ignored") << 11.4 << 0.0 << QPointF(1, 0) << QList<double>{12.4};
    QTest::newRow("negative increment ignored") << 11.4 << -5.0 << QPointF(1, 0) << QList<double>{12.4};
}

void tst_ShellWidgets::scrub()
{
    QFETCH(double, start);
    QFETCH(double, increment);
    QFETCH(QPointF, offset);
    QFETCH(QList<double>, values);
    QLabel label(QStringLiteral("Size"));
    QList<double> sent;
    int starts = 0;
    int ends = 0;
    int reads = 0;
    NumericScrub::Options options;
    options.sensitivity = 1;
    options.minimum = 0.1;
    options.maximum = 3200;
    // For 0 the option keeps its default; the negative increment is really passed on and must be
    // ignored by the scrub.
    if (increment != 0)
        options.increment = increment;
    // Counting the reads shows when the start value is fetched: once per drag that starts, and not
    // on a press alone.
    options.current = [&] {
        ++reads;
        return start;
    };
    options.onChange = [&](double value) { sent.append(value); };
    options.onStart = [&] { ++starts; };
    options.onEnd = [&] { ++ends; };
    auto *scrub = new NumericScrub(&label, options);
    QCOMPARE(label.cursor().shape(), Qt::SizeHorCursor);
    // Without mouse tracking a widget gets moves only while a button is held.
    QVERIFY(label.hasMouseTracking());

    const QPointF press(10, 10);
    send(&label, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(scrub->pressed);
    // This single move both starts the drag and delivers the first value.
    send(&label, QEvent::MouseMove, press + offset, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(sent.size(), values.size());
    // Compared with a tolerance because sums such as 10.8 - 10 are not exact in binary floating
    // point.
    for (int i = 0; i < values.size(); ++i)
        QVERIFY2(qAbs(sent[i] - values[i]) < 1e-9, qPrintable(QString::number(sent[i])));
    QCOMPARE(starts, values.isEmpty() ? 0 : 1);
    send(&label, QEvent::MouseButtonRelease, press + offset, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!scrub->pressed);
    // Every onStart must be matched by one onEnd, so a press that never became a drag reports
    // neither.
    QCOMPARE(ends, starts);
    QCOMPARE(reads, starts);
}

void tst_ShellWidgets::scrubEnds()
{
    QWidget window;
    auto *label = new QLabel(QStringLiteral("Opacity"), &window);
    auto *elsewhere = new QLabel(QStringLiteral("elsewhere"), &window);
    int changes = 0;
    int ends = 0;
    NumericScrub::Options options;
    options.maximum = 100;
    options.current = [] { return 50.0; };
    options.onChange = [&](double) { ++changes; };
    options.onEnd = [&] { ++ends; };
    auto *scrub = new NumericScrub(label, options);

    // A click without movement sends nothing and ends nothing.
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(changes, 0);
    QCOMPARE(ends, 0);

    // Released over another widget: the drag ends once and the release still reaches it.
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(label, QEvent::MouseMove, QPointF(15, 5), Qt::NoButton, Qt::LeftButton);
    // The label never receives this release, so the scrub has to notice events sent to other
    // widgets too.
    send(elsewhere, QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(ends, 1);
    QVERIFY(!scrub->pressed);
    // With the drag over, a further move on the label must not send a value, even though it
    // reports the left button as held.
    send(label, QEvent::MouseMove, QPointF(30, 5), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(changes, 1);

    // A move without the button ends the drag.
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(label, QEvent::MouseMove, QPointF(15, 5), Qt::NoButton, Qt::LeftButton);
    // This covers a release that never arrived: the move ends the drag and sends no value of its
    // own, so changes only grows by the one from the move before it.
    send(label, QEvent::MouseMove, QPointF(25, 5), Qt::NoButton, Qt::NoButton);
    QCOMPARE(ends, 2);
    QCOMPARE(changes, 2);

    // Right button and a disabled target pass on.
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton);
    QVERIFY(!scrub->pressed);
    label->setEnabled(false);
    // send() delivers to the label even when it is disabled, so the scrub itself must refuse the
    // press.
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!scrub->pressed);

    // end() from outside.
    label->setEnabled(true);
    send(label, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(label, QEvent::MouseMove, QPointF(15, 5), Qt::NoButton, Qt::LeftButton);
    scrub->end();
    // The second call finds no drag and must not call onEnd again, so ends goes from 2 to 3 only.
    scrub->end();
    QCOMPARE(ends, 3);
}

void tst_ShellWidgets::scrubReshape()
{
    QLabel label(QStringLiteral("Zoom"));
    double last = 0;
    NumericScrub::Options options;
    options.maximum = 1000;
    options.current = [] { return 100.0; };
    options.onChange = [&](double value) { last = value; };
    // Declared after the label and the variable its callback writes to, so it is destroyed before
    // both.
    NumericScrub scrub(&label, options);
    send(&label, QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton);
    send(&label, QEvent::MouseMove, QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(last, 110.0);
    // Changes the factor and the limits in mid-drag. The pointer is still 10 pixels from the
    // press, so the next move gives 100 + 10 * 2 = 120, cut to the new maximum of 115.
    scrub.reshape(2, 0, 115);
    send(&label, QEvent::MouseMove, QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(last, 115.0);
    scrub.reshape(2, 0, 1000);
    // 100 + 5 * 2 = 110: the value is still worked out from the start value and the press
    // position, not from the clamped 115 sent last.
    send(&label, QEvent::MouseMove, QPointF(5, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(last, 110.0);
    send(&label, QEvent::MouseButtonRelease, QPointF(5, 0), Qt::LeftButton, Qt::NoButton);
}

void tst_ShellWidgets::textInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("takes");
    QTest::newRow("line edit") << "line" << true;
    QTest::newRow("spin box") << "spin" << true;
    QTest::newRow("double spin box") << "double" << true;
    QTest::newRow("editable combo box") << "editable" << true;
    QTest::newRow("text edit") << "text" << true;
    QTest::newRow("plain text edit") << "plain" << true;
    QTest::newRow("key sequence edit") << "keys" << true;
    QTest::newRow("button") << "button" << false;
    QTest::newRow("fixed combo box") << "combo" << false;
    QTest::newRow("none") << "none" << false;
}

void tst_ShellWidgets::textInput()
{
    QFETCH(QString, kind);
    QFETCH(bool, takes);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QWidget *widget = nullptr;
    if (kind == QLatin1String("line"))
        widget = new QLineEdit;
    else if (kind == QLatin1String("spin"))
        widget = new QSpinBox;
    else if (kind == QLatin1String("double"))
        widget = new QDoubleSpinBox;
    else if (kind == QLatin1String("editable") || kind == QLatin1String("combo")) {
        // Both combo box rows use the same class, so the answer must depend on the editable flag
        // and not on the type.
        auto *combo = new QComboBox;
        combo->setEditable(kind == QLatin1String("editable"));
        widget = combo;
    } else if (kind == QLatin1String("text"))
        widget = new QTextEdit;
    else if (kind == QLatin1String("plain"))
        widget = new QPlainTextEdit;
    else if (kind == QLatin1String("keys"))
        widget = new QKeySequenceEdit;
    else if (kind == QLatin1String("button"))
        widget = new QPushButton(QStringLiteral("OK"));
    // Only the "none" row gets here without a widget; a null pointer must be accepted and answered
    // with false.
    if (!widget) {
        QVERIFY(!takesTextInput(nullptr));
        return;
    }
    layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // focusWidget() stays null until the window is active, and activation can take a moment, hence
    // the polling QTRY_VERIFY.
    QApplication::setActiveWindow(&window);
    widget->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    // The focus widget is what key filters see: the field itself or the part that took the focus.
    QCOMPARE(takesTextInput(QApplication::focusWidget()), takes);
    QCOMPARE(takesTextInput(widget), takes);
}

void tst_ShellWidgets::heldModifiers()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *canvas = new QPushButton(QStringLiteral("canvas"));
    auto *field = new QLineEdit;
    layout->addWidget(canvas);
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    canvas->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), canvas);

    // Repeated shared() calls must return the same object, so every user sees one state and one
    // changed signal.
    HeldModifiers *held = HeldModifiers::shared();
    QCOMPARE(HeldModifiers::shared(), held);
    QSignalSpy spy(held, &HeldModifiers::changed);
    // The press passes no modifier of its own, so Shift must be worked out from the key.
    QTest::keyPress(canvas, Qt::Key_Shift);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(spy.count(), 1);
    // Shift is already recorded, so nothing changes and the signal must not be emitted again.
    QTest::keyPress(canvas, Qt::Key_Shift, Qt::ShiftModifier); // key repeat
    QCOMPARE(spy.count(), 1);
    // The release event is sent with ShiftModifier, yet the result must be the state after the key
    // has gone up.
    QTest::keyRelease(canvas, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers());
    QCOMPARE(spy.count(), 2);

    // Keypad and group switch flags are dropped; only Control remains from this combination.
    held->update(Qt::ControlModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    // No key event is sent here: the modifiers carried by the mouse event replace the recorded
    // Control. The plain click after it clears Alt in the same way.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers(Qt::AltModifier));
    QTest::mouseClick(canvas, Qt::LeftButton);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers());

    // A text field with the focus reports none.
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The same key press that registered on the canvas must leave the state empty here, since
    // Shift in a field belongs to typing.
    QTest::keyPress(field, Qt::Key_Shift);
    QCOMPARE(held->modifiers, Qt::KeyboardModifiers());
    QTest::keyRelease(field, Qt::Key_Shift, Qt::ShiftModifier);
}

// Creates the QApplication that the widgets need and runs the test class. The moc include after it
// is required because a class with Q_OBJECT is declared in this source file; without it the
// meta-object code would be missing at link time.
QTEST_MAIN(tst_ShellWidgets)
#include "tst_ShellWidgets.moc"
