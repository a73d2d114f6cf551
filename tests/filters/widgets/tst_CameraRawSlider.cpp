// The painted slider: its track colours by kind, value mapping both ways, shown values that do
// not call back, a held knob left alone, and the reset double-click on the knob only.
#include "filters/widgets/CameraRawSlider.h"

#include <QStyleOptionSlider>
#include <QtTest>

#include <cmath>
#include <stdexcept>

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

QColor hsv(double hueFraction, double s, double v)
{
    return QColor::fromHsvF(float(hueFraction), float(s), float(v));
}

// Compares RGB channels instead of using QColor's ==, which also compares the colour spec, so an
// HSV colour and an RGB one that look the same would differ. The tolerance of 0.001 is below one
// 8-bit step (1/255, about 0.004). Alpha is ignored.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.redF() - b.redF()) < 1e-3 && std::abs(a.greenF() - b.greenF()) < 1e-3
           && std::abs(a.blueF() - b.blueF()) < 1e-3;
}

// Asks the style for the handle rectangle, filling the option by hand because
// QSlider::initStyleOption is protected. The answer depends on the slider's size and position, so
// call this only after both are set.
QPoint knobCentre(CameraRawSlider &slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.subControls = QStyle::SC_All;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
}

} // namespace

// Qt Test runs each private slot as a test, except colors_data, which supplies the rows for
// colors. Every test builds its own sliders, so none depends on another having run.
class tst_CameraRawSlider : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colors_data();
    void colors();
    void unknownTrack();
    void spectrum();
    void shape();
    void moving();
    void reshapeShowsWithoutCallingBack();
    void reshapeLeavesAHeldKnob();
    void doubleClickOnTheKnobResets();
};

void tst_CameraRawSlider::colors_data()
{
    // The column names must match the QFETCH names in colors(), types included. In each track the
    // first number is the kind and the second the value that hue-based kinds work from.
    QTest::addColumn<CameraRawSliderTrack>("track");
    QTest::addColumn<QList<QColor>>("expected");
    // Kind 0 has no stops at all, so the expected list is empty.
    QTest::newRow("plain") << CameraRawSliderTrack{0, 0, {}, {}} << QList<QColor>{};
    QTest::newRow("temperature") << CameraRawSliderTrack{1, 0, {}, {}}
                                 << QList<QColor>{rgb(0.22, 0.46, 0.95), rgb(0.98, 0.82, 0.18)};
    QTest::newRow("tint") << CameraRawSliderTrack{2, 0, {}, {}}
                          << QList<QColor>{rgb(0.28, 0.70, 0.34), rgb(0.70, 0.40, 0.64)};
    // 30° ± 50°: 340° (below zero wraps) to 80°.
    QTest::newRow("hue shift around 30") << CameraRawSliderTrack{4, 30, {}, {}}
                                         << QList<QColor>{hsv(340.0 / 360, 0.85, 0.9), hsv(80.0 / 360, 0.85, 0.9)};
    QTest::newRow("neutral to red") << CameraRawSliderTrack{3, 0, {}, {}}
                                    << QList<QColor>{rgb(0.62, 0.62, 0.64), rgb(0.86, 0.18, 0.20)};
    QTest::newRow("grey to hue 120") << CameraRawSliderTrack{5, 120, {}, {}}
                                     << QList<QColor>{rgb(0.55, 0.55, 0.56), hsv(1.0 / 3, 0.9, 0.9)};
    QTest::newRow("shades of red") << CameraRawSliderTrack{6, 0, {}, {}}
                                   << QList<QColor>{hsv(0, 0.55, 0.18), hsv(0, 0.35, 0.95)};
    // The hue is the fractional part of value / 360: 420° and -300° are 60°.
    QTest::newRow("shades of 420") << CameraRawSliderTrack{6, 420, {}, {}}
                                   << QList<QColor>{hsv(1.0 / 6, 0.55, 0.18), hsv(1.0 / 6, 0.35, 0.95)};
    QTest::newRow("shades of -300") << CameraRawSliderTrack{6, -300, {}, {}}
                                    << QList<QColor>{hsv(1.0 / 6, 0.55, 0.18), hsv(1.0 / 6, 0.35, 0.95)};
    // Here the stops are the two colours carried by the track itself; the value plays no part.
    QTest::newRow("two colours") << CameraRawSliderTrack{7, 0, Qt::black, Qt::white}
                                 << QList<QColor>{QColor(Qt::black), QColor(Qt::white)};
}

void tst_CameraRawSlider::colors()
{
    QFETCH(CameraRawSliderTrack, track);
    QFETCH(QList<QColor>, expected);
    const std::vector<QColor> stops = track.colors();
    // The sizes must be compared first: a mismatch leaves the test here, before the loop can index
    // past the end of the expected list.
    QCOMPARE(int(stops.size()), int(expected.size()));
    for (size_t i = 0; i < stops.size(); ++i)
        QVERIFY2(near(stops[i], expected[int(i)]), qPrintable(stops[i].name() + QLatin1Char(' ') + expected[int(i)].name()));
}

void tst_CameraRawSlider::unknownTrack()
{
    // A kind outside the nine is refused; a slider given one paints as an ordinary slider.
    for (const int kind : {9, -1}) {
        try {
            CameraRawSliderTrack{kind, 0, {}, {}}.colors();
            // Reached only when colors() returns normally. QFAIL then records the failure and
            // leaves the test.
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("unknown slider track"));
        }
    }
    // The two sliders differ only in kind and get the same size, so their grabbed images can be
    // compared pixel for pixel.
    CameraRawSlider plain(0, 1, {0, 0, {}, {}}, QString(), {}, {}, nullptr);
    CameraRawSlider unknown(0, 1, {9, 0, {}, {}}, QString(), {}, {}, nullptr);
    plain.resize(200, 22);
    unknown.resize(200, 22);
    QCOMPARE(unknown.grab().toImage(), plain.grab().toImage());
}

void tst_CameraRawSlider::spectrum()
{
    // Thirteen stops, 30° apart, from the hue - 180° round to the hue + 180°.
    const std::vector<QColor> stops = CameraRawSliderTrack{8, 90, {}, {}}.colors();
    QCOMPARE(int(stops.size()), 13);
    // Stop i has the hue 90 - 180 + 30 * i. Stop 0 is -90, which wraps to 270; stop 6 is the
    // track's own hue, 90; stop 7 is 120; stop 12 is 270 again, so both ends match.
    QVERIFY(near(stops[0], hsv(270.0 / 360, 0.85, 0.9)));
    QVERIFY(near(stops[6], hsv(90.0 / 360, 0.85, 0.9)));
    QVERIFY(near(stops[12], hsv(270.0 / 360, 0.85, 0.9)));
    QVERIFY(near(stops[7], hsv(120.0 / 360, 0.85, 0.9)));
}

void tst_CameraRawSlider::shape()
{
    CameraRawSlider slider(-100, 100, {7, 0, Qt::cyan, Qt::red}, QStringLiteral("Cyan / Red. Double-click to reset."),
                           {}, {}, nullptr);
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    // The integer positions run from 0 to 1000 whatever the value range is; -100 and 100 are only
    // mapped onto them.
    QCOMPARE(slider.minimum(), 0);
    QCOMPARE(slider.maximum(), 1000);
    QCOMPARE(slider.minimumWidth(), 60);
    QCOMPARE(slider.minimumHeight(), 22);
    QCOMPARE(slider.maximumHeight(), 22);
    QCOMPARE(slider.toolTip(), QStringLiteral("Cyan / Red. Double-click to reset."));
    QCOMPARE(slider.accessibleName(), slider.toolTip());
    // Painting with and without colours goes through.
    slider.resize(200, 22);
    QVERIFY(!slider.grab().isNull());
    slider.reshape(-100, 100, {}, 0);
    QVERIFY(!slider.grab().isNull());
}

void tst_CameraRawSlider::moving()
{
    QList<double> seen;
    // The range spans 500 over 1000 positions, so a step is 0.5: position 500 gives -200 + 250 =
    // 50, and position 1 gives -199.5. The callback receives the mapped value, not the position.
    CameraRawSlider slider(-200, 300, {6, 0, {}, {}}, QString(), [&](double v) { seen << v; }, {}, nullptr);
    slider.setValue(500);
    slider.setValue(1000);
    slider.setValue(1);
    QCOMPARE(seen, (QList<double>{50, 300, -199.5}));
}

void tst_CameraRawSlider::reshapeShowsWithoutCallingBack()
{
    int calls = 0;
    CameraRawSlider slider(0, 100, {}, QString(), [&](double) { ++calls; }, {}, nullptr);
    slider.reshape(-100, 100, {5, 30, {}, {}}, 25);
    // (25 + 100) / 200 * 1000 = 625, and valueAt turns 625 back into 25.
    QCOMPARE(slider.value(), 625);
    QCOMPARE(slider.track(), (CameraRawSliderTrack{5, 30, {}, {}}));
    QCOMPARE(slider.valueAt(slider.value()), 25.0);
    slider.reshape(-100, 100, {}, 0.04); // 500.2 rounds to 500
    QCOMPARE(slider.value(), 500);
    slider.reshape(-100, 100, {}, 1e9); // beyond the range: the end
    QCOMPARE(slider.value(), 1000);
    // NaN has no place in the range and lands on position 0.
    slider.reshape(-100, 100, {}, std::nan(""));
    QCOMPARE(slider.value(), 0);
    // Checked last so that it covers all the reshapes above, each of which moved the knob.
    QCOMPARE(calls, 0);
}

void tst_CameraRawSlider::reshapeLeavesAHeldKnob()
{
    CameraRawSlider slider(0, 100, {}, QString(), {}, {}, nullptr);
    slider.reshape(0, 100, {}, 40);
    // Marks the knob as held without any mouse events.
    slider.setSliderDown(true);
    slider.reshape(0, 200, {6, 0, {}, {}}, 10);
    // Unheld, 10 in 0 to 200 would give position 50. The held knob stays at 400, where 40 in 0 to
    // 100 had put it.
    QCOMPARE(slider.value(), 400);
    QCOMPARE(slider.maximumValue(), 200.0); // the range and track still change
    QCOMPARE(slider.track().kind, 6);
    slider.setSliderDown(false);
    slider.reshape(0, 200, {}, 10);
    // Once the knob is released, the same reshape takes effect: 10 / 200 * 1000 = 50.
    QCOMPARE(slider.value(), 50);
}

void tst_CameraRawSlider::doubleClickOnTheKnobResets()
{
    int resets = 0;
    CameraRawSlider slider(0, 100, {6, 0, {}, {}}, QString(), {}, [&] { ++resets; }, nullptr);
    slider.resize(300, 22);
    slider.reshape(0, 100, {6, 0, {}, {}}, 50);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    const QPoint knob = knobCentre(slider);
    QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, knob);
    QCOMPARE(resets, 1);
    QTest::mouseDClick(&slider, Qt::RightButton, Qt::NoModifier, knob);
    QCOMPARE(resets, 1);
    // Far from the knob: no reset.
    QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(knob.x() > 150 ? 5 : 295, 11));
    QCOMPARE(resets, 1);
    // Two pixels past the knob's edge still resets; three do not.
    int edge = knob.x();
    // Walks right one pixel at a time, leaving edge on the last pixel that isOnKnob accepts.
    while (slider.isOnKnob(QPoint(edge + 1, knob.y())))
        ++edge;
    QVERIFY(edge > knob.x() + 2);
    // The pixel just outside comes first and must leave the count at 1; the last accepted pixel
    // then raises it to 2.
    QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(edge + 1, knob.y()));
    QCOMPARE(resets, 1);
    QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(edge, knob.y()));
    QCOMPARE(resets, 2);
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    // Measures the handle from the style, independently of isOnKnob. QRect::right() is the last
    // pixel inside the rectangle, so the margin is exactly two pixels beyond it.
    const int handleEdge = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).right();
    QCOMPARE(edge, handleEdge + 2);
}

// The moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(tst_CameraRawSlider)
#include "tst_CameraRawSlider.moc"
