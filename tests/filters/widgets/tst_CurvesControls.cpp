// The curves editor on settings it does not own: grabbing, adding and dragging points within
// the rules, the readout, Remove point and Reset curve, and switching channels.
#include "filters/widgets/CurvesControls.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// The owner of the settings, counting what reaches it.
struct Owner
{
    // Declared before controls because members are built in order: the lambdas below read and
    // write settings and stores, so both must exist first, and they are still there while controls
    // is destroyed.
    CurvesSettings settings;
    int stores = 0;
    CurvesControls controls{[this] { return settings; },
                            [this](const CurvesSettings &s) {
                                settings = s;
                                ++stores;
                            },
                            nullptr};

    // A press at curve coordinates on a 255 × 255 graph (y upwards).
    void press(double x, double y)
    {
        // The widget's y runs downwards, so (100, 150) on the curve is sent as (100, 105). At 255
        // × 255 one pixel is one curve unit. The first drag after a release counts as the press.
        controls.drag(QPointF(x, 255 - y), QSizeF(255, 255));
    }
    void click(double x, double y)
    {
        press(x, y);
        controls.release();
    }
    // Follows the channel in settings, not the picker, and at() throws when that channel is
    // missing.
    const std::vector<CurvePoint> &shown() const { return settings.channels.at(size_t(settings.channel)); }
    QLabel *readout() const { return controls.findChild<QLabel *>(QStringLiteral("curvesReadout")); }
    QPushButton *button(const char *name) const { return controls.findChild<QPushButton *>(QLatin1String(name)); }
};

// Vector parameters let a test pass a braced list of points, whose commas stay inside the call's
// parentheses, so QVERIFY still sees one argument. The comparison is exact.
bool samePoints(const std::vector<CurvePoint> &a, const std::vector<CurvePoint> &b)
{
    return a == b;
}

} // namespace

class tst_CurvesControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void pressAddsAndDrags();
    void refusedPresses_data();
    void refusedPresses();
    void fullCurveTakesNoPoint();
    void endsMoveOnlyVertically();
    void interiorStopsShortOfNeighbours();
    void readoutTruncates();
    void removePoint();
    void resetOnlyTheShownChannel();
    void channelSwitchEmptiesSelection();
    void missingChannelThrows();
};

void tst_CurvesControls::layout()
{
    Owner owner;
    QWidget *graph = owner.controls.findChild<QWidget *>(QStringLiteral("curvesGraph"));
    QVERIFY(graph);
    QCOMPARE(graph->minimumHeight(), 260);
    QCOMPARE(graph->maximumHeight(), 260);
    auto *picker = owner.controls.findChild<QComboBox *>();
    QCOMPARE(picker->count(), 4);
    QCOMPARE(picker->itemText(0), QStringLiteral("RGB"));
    QCOMPARE(picker->itemText(3), QStringLiteral("Blue"));
    QVERIFY(!owner.button("curvesRemovePoint")->autoDefault());
    QVERIFY(!owner.button("curvesReset")->autoDefault());
    // The controls are never shown here, so isVisibleTo asks whether the readout would appear
    // along with them; isVisible would be false regardless.
    QVERIFY(!owner.readout()->isVisibleTo(&owner.controls));
    QVERIFY(!owner.button("curvesRemovePoint")->isEnabled());
    // Building the controls must not write anything back to the owner.
    QCOMPARE(owner.stores, 0);
    owner.controls.resize(300, 400);
    QVERIFY(!owner.controls.grab().isNull());
}

void tst_CurvesControls::pressAddsAndDrags()
{
    Owner owner;
    owner.press(100, 150);
    QVERIFY(samePoints(owner.shown(), {{0, 0}, {100, 150}, {255, 255}}));
    // The new point is put in x order between the two ends, hence index 1, and selected by the
    // same press.
    QCOMPARE(owner.controls.selectedPoint(), std::optional<std::size_t>(1));
    // The same press drags the new point on.
    owner.controls.drag(QPointF(120, 255 - 160), QSizeF(255, 255));
    owner.controls.release();
    QVERIFY(samePoints(owner.shown(), {{0, 0}, {120, 160}, {255, 255}}));
    // A later press near it grabs it and moves it to the pointer at once.
    owner.click(125, 170);
    QVERIFY(samePoints(owner.shown(), {{0, 0}, {125, 170}, {255, 255}}));
    QCOMPARE(owner.controls.selectedPoint(), std::optional<std::size_t>(1));
    QVERIFY(owner.readout()->isVisibleTo(&owner.controls));
    QVERIFY(owner.button("curvesRemovePoint")->isEnabled());
}

void tst_CurvesControls::refusedPresses_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // With points at x 0, 100 and 255, these presses are too far from a point to grab it, yet at
    // most 1 away from one in x, so no point may be added. Exactly 1 is refused too: 1 − 0 and 255
    // − 254.
    QTest::newRow("x 1, far from the ends") << 1.0 << 200.0;
    QTest::newRow("x 0.5") << 0.5 << 120.0;
    QTest::newRow("x 254") << 254.0 << 40.0;
    QTest::newRow("x within 1 of a point, far above it") << 100.8 << 20.0;
}

void tst_CurvesControls::refusedPresses()
{
    QFETCH(double, x);
    QFETCH(double, y);
    Owner owner;
    owner.settings.channels[0] = {{0, 0}, {100, 100}, {255, 255}};
    // The settings were changed without the controls, which have to read them again before the
    // press.
    owner.controls.synchronize();
    const int stores = owner.stores;
    const std::optional<std::size_t> selected = owner.controls.selectedPoint();
    owner.click(x, y);
    QCOMPARE(owner.stores, stores);
    QVERIFY(samePoints(owner.shown(), {{0, 0}, {100, 100}, {255, 255}}));
    QCOMPARE(owner.controls.selectedPoint(), selected);
}

void tst_CurvesControls::fullCurveTakesNoPoint()
{
    Owner owner;
    std::vector<CurvePoint> full;
    // Points sit 255 / 31 ≈ 8.23 apart. The press at x 20 falls between 16.45 and 24.68, more than
    // 1 from both, so it is the count of 32 that refuses it and not the spacing.
    for (int i = 0; i < 32; ++i)
        full.push_back({i * 255.0 / 31, i * 255.0 / 31});
    owner.settings.channels[0] = full;
    owner.controls.synchronize();
    owner.click(20, 200); // far from every point
    QCOMPARE(owner.stores, 0);
    QCOMPARE(owner.shown().size(), size_t(32));
    // Its points still drag.
    owner.click(full[5].x, full[5].y + 5);
    // 5 units above the point is near enough to grab it, and the press alone moves it there with
    // one store.
    QCOMPARE(owner.stores, 1);
    QCOMPARE(owner.shown()[5].y, full[5].y + 5);
}

void tst_CurvesControls::endsMoveOnlyVertically()
{
    Owner owner;
    owner.click(5, 10);
    // The press at (5, 10) grabs the end at (0, 0), which takes the pointer's y of 10 while its x
    // stays 0.
    QVERIFY(samePoints(owner.shown(), {{0, 10}, {255, 255}}));
    owner.click(250, 245);
    QVERIFY(samePoints(owner.shown(), {{0, 10}, {255, 245}}));
    QVERIFY(!owner.button("curvesRemovePoint")->isEnabled());
}

void tst_CurvesControls::interiorStopsShortOfNeighbours()
{
    Owner owner;
    owner.settings.channels[0] = {{0, 0}, {100, 100}, {150, 150}, {255, 255}};
    owner.controls.synchronize();
    owner.press(100, 100);
    owner.controls.drag(QPointF(200, 255 - 100), QSizeF(255, 255));
    owner.controls.release();
    // The pointer asked for 200, but the next point at 150 holds this one to 150 − 1 = 149.
    QCOMPARE(owner.shown()[1].x, 149.0);
    owner.press(149, 100);
    owner.controls.drag(QPointF(-40, 255 - 100), QSizeF(255, 255));
    owner.controls.release();
    // −40 lies left of the graph; the previous point at 0 gives the lower limit 0 + 1 = 1.
    QCOMPARE(owner.shown()[1].x, 1.0);
}

void tst_CurvesControls::readoutTruncates()
{
    Owner owner;
    owner.settings.channels[0] = {{0, 0}, {127.9, 64.2}, {255, 255}};
    owner.controls.synchronize();
    owner.controls.drag(QPointF(127.9, 255 - 64.2), QSizeF(255, 255));
    owner.controls.release();
    // 127.9 would round to 128, so 127 tells truncation from rounding.
    QCOMPARE(owner.readout()->text(), QStringLiteral("Input 127 · Output 64"));
    // A larger graph maps into the same curve units.
    owner.controls.drag(QPointF(127.9 * 2, (255 - 64.2) * 2), QSizeF(510, 510));
    owner.controls.release();
    QCOMPARE(owner.readout()->text(), QStringLiteral("Input 127 · Output 64"));
}

void tst_CurvesControls::removePoint()
{
    Owner owner;
    owner.click(100, 150);
    owner.button("curvesRemovePoint")->click();
    QVERIFY(samePoints(owner.shown(), {{0, 0}, {255, 255}}));
    QCOMPARE(owner.controls.selectedPoint(), std::nullopt);
    QVERIFY(!owner.button("curvesRemovePoint")->isEnabled());
    QVERIFY(!owner.readout()->isVisibleTo(&owner.controls));
}

void tst_CurvesControls::resetOnlyTheShownChannel()
{
    Owner owner;
    owner.click(100, 150);
    owner.settings.channel = LevelsChannel::green;
    owner.controls.synchronize();
    owner.click(60, 30);
    owner.button("curvesReset")->click();
    // Index 2 is green, the channel shown when Reset was clicked; RGB at index 0 keeps its added
    // point.
    QVERIFY(samePoints(owner.settings.channels[2], {{0, 0}, {255, 255}}));
    QVERIFY(samePoints(owner.settings.channels[0], {{0, 0}, {100, 150}, {255, 255}}));
    QCOMPARE(owner.controls.selectedPoint(), std::nullopt);
}

void tst_CurvesControls::channelSwitchEmptiesSelection()
{
    Owner owner;
    owner.click(100, 150);
    QVERIFY(owner.controls.selectedPoint());
    auto *picker = owner.controls.findChild<QComboBox *>();
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand. That does not move the index itself, so the check of currentIndex below shows that the
    // controls set it.
    Q_EMIT picker->activated(1);
    QCOMPARE(owner.settings.channel, LevelsChannel::red);
    QCOMPARE(picker->currentIndex(), 1);
    QCOMPARE(owner.controls.selectedPoint(), std::nullopt);
    // The owner's own change of channel is followed too.
    owner.click(100, 150);
    owner.settings.channel = LevelsChannel::blue;
    owner.controls.synchronize();
    QCOMPARE(picker->currentIndex(), 3);
    QCOMPARE(owner.controls.selectedPoint(), std::nullopt);
}

void tst_CurvesControls::missingChannelThrows()
{
    Owner owner;
    // Leaves indices 0 and 1, while blue is index 3.
    owner.settings.channels.resize(2);
    owner.settings.channel = LevelsChannel::blue;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, owner.controls.synchronize());
}

QTEST_MAIN(tst_CurvesControls)
#include "tst_CurvesControls.moc"
