/*
 * Tests the record that holds a layer's six optional effects, along with the selection value that
 * names one effect on one layer. Small builders make valid effects, and the tests then switch,
 * recolour, remove, scale or damage them and compare whole records. Two distinctions run through
 * the file: a known kind that is absent is quietly ignored, while a value outside the enum throws,
 * and an effect that is switched off still exists and is still validated. Lengths are capped when
 * scaled, at the same limits the validity check accepts.
 */
#include "document/LayerEffects.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

const PaletteColor orange{1, 0.5, 0};
const PaletteColor teal{0, 0.5, 0.5};

// The leading nullopt leaves the enabled flag unset, which counts as on. The other builders below
// do the same.
StrokeEffect stroke(double size)
{
    return StrokeEffect{std::nullopt, size, orange, 1, false};
}

// The default blur of 4 lies well within range, so a row that varies angle or distance tests that
// value alone.
ShadowEffect shadow(double angle, double distance, double blur = 4)
{
    return ShadowEffect{std::nullopt, angle, distance, blur, orange, 0.75};
}

InnerShadowEffect innerShadow(double angle, double distance, double blur = 4)
{
    return InnerShadowEffect{std::nullopt, angle, distance, blur, orange, 0.75};
}

ColorOverlayEffect overlay(double opacity)
{
    return ColorOverlayEffect{std::nullopt, teal, opacity};
}

OuterGlowEffect outerGlow(double size)
{
    return OuterGlowEffect{std::nullopt, size, teal, 0.5};
}

InnerGlowEffect innerGlow(double size)
{
    return InnerGlowEffect{std::nullopt, size, teal, 0.5};
}

// Returns a fresh, valid record with the six kinds filled in, so a test can damage its copy
// without affecting another.
LayerEffects allSix()
{
    LayerEffects effects;
    effects.stroke = stroke(3);
    effects.shadow = shadow(120, 10);
    effects.colorOverlay = overlay(1);
    effects.innerShadow = innerShadow(45, 5);
    effects.outerGlow = outerGlow(8);
    effects.innerGlow = innerGlow(6);
    return effects;
}

// Returns an empty string when nothing is thrown, so a missing exception shows up as a text
// mismatch. Exceptions not derived from std::logic_error pass through and fail the test.
QString logicErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::logic_error &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Sine and cosine of right angles aren't exact: cos 90° comes out near 6e-17, which a distance of
// 20 turns into about 1e-15, far below this tolerance.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

} // namespace

class tst_LayerEffects : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindNames();
    void unknownKindThrows();
    void enabledFlag();
    void absentKindChangesNothing();
    void colorAndRemove();
    void kindsFollowKindOrder();
    void visibleKeepsSwitchedOnRecords();
    void shadowOffset_data();
    void shadowOffset();
    void scaled();
    void validity_data();
    void validity();
    void selectionEquality();
};

void tst_LayerEffects::kindNames()
{
    const QStringList expected{"Stroke",       "Drop Shadow", "Color Overlay",
                               "Inner Shadow", "Outer Glow",  "Inner Glow"};
    QStringList names;
    for (const LayerEffectKind kind : allLayerEffectKinds)
        names << rawValue(kind);
    QCOMPARE(names, expected);
    // The last value is 5 and the names above number six, which ties the list to the enum's range
    // of 0 to 5.
    QCOMPARE(static_cast<int>(allLayerEffectKinds.back()), 5);
}

void tst_LayerEffects::unknownKindThrows()
{
    const QString expected = QStringLiteral("unknown effect kind");
    // 6 is the first value past the enum, and -1 below covers the other side.
    const auto six = static_cast<LayerEffectKind>(6);
    LayerEffects effects = allSix();
    QCOMPARE(logicErrorText([&] { rawValue(six); }), expected);
    QCOMPARE(logicErrorText([&] { rawValue(static_cast<LayerEffectKind>(-1)); }), expected);
    QCOMPARE(logicErrorText([&] { effects.contains(six); }), expected);
    QCOMPARE(logicErrorText([&] { effects.isEnabled(six); }), expected);
    QCOMPARE(logicErrorText([&] { effects.color(six); }), expected);
    QCOMPARE(logicErrorText([&] { effects.setColor(teal, six); }), expected);
    QCOMPARE(logicErrorText([&] { effects.remove(six); }), expected);
    QCOMPARE(logicErrorText([&] { effects.setEnabled(false, six); }), expected);
    // The setters that threw must not have changed anything on the way.
    QCOMPARE(effects, allSix());
}

// The flag has three states: unset, on and off. Unset and on both count as enabled, but they
// compare as different records.
void tst_LayerEffects::enabledFlag()
{
    LayerEffects effects;
    effects.stroke = stroke(3);
    const LayerEffects unset = effects;
    QVERIFY(effects.isEnabled(LayerEffectKind::stroke));
    QVERIFY(effects.visible().stroke.has_value());

    effects.setEnabled(false, LayerEffectKind::stroke);
    QVERIFY(effects.contains(LayerEffectKind::stroke));
    QVERIFY(!effects.isEnabled(LayerEffectKind::stroke));
    // Switching off keeps the record and its settings, while visible() leaves it out of the copy
    // it returns.
    QVERIFY(!effects.visible().stroke.has_value());

    effects.setEnabled(true, LayerEffectKind::stroke);
    QVERIFY(effects.isEnabled(LayerEffectKind::stroke));
    QCOMPARE(effects.stroke->enabled, std::optional<bool>(true));
    QVERIFY(effects != unset); // explicitly on is not the unset state
}

void tst_LayerEffects::absentKindChangesNothing()
{
    LayerEffects effects;
    effects.stroke = stroke(3);
    const LayerEffects before = effects;
    // Writing to an absent kind must not create it, since there would be no size or opacity to
    // give it. Stroke is the one kind present, so the three calls here should do nothing.
    effects.setColor(teal, LayerEffectKind::innerGlow);
    effects.setEnabled(true, LayerEffectKind::dropShadow);
    effects.remove(LayerEffectKind::outerGlow);
    QCOMPARE(effects, before);
    QVERIFY(!effects.isEnabled(LayerEffectKind::dropShadow));
    // Asking an absent kind for its colour gives nullopt, unlike an unknown kind, which throws.
    QCOMPARE(effects.color(LayerEffectKind::innerGlow), std::nullopt);
    QVERIFY(!effects.contains(LayerEffectKind::colorOverlay));
}

void tst_LayerEffects::colorAndRemove()
{
    LayerEffects effects = allSix();
    for (const LayerEffectKind kind : allLayerEffectKinds) {
        effects.setColor(PaletteColor{0.25, 0.5, 0.75}, kind);
        QCOMPARE(effects.color(kind), std::optional<PaletteColor>(PaletteColor{0.25, 0.5, 0.75}));
    }
    // Reads the field directly, because the loop would still pass if setter and getter both mapped
    // a kind to the same wrong field.
    QCOMPARE(effects.innerShadow->color, (PaletteColor{0.25, 0.5, 0.75}));
    effects.remove(LayerEffectKind::colorOverlay);
    QVERIFY(!effects.colorOverlay.has_value());
    QVERIFY(effects.innerShadow.has_value());
    QVERIFY(!effects.isEmpty());
    // The colour overlay is already gone, so this loop also removes a kind a second time, which
    // must do no harm.
    for (const LayerEffectKind kind : allLayerEffectKinds)
        effects.remove(kind);
    QVERIFY(effects.isEmpty());
    QCOMPARE(effects, LayerEffects());
}

void tst_LayerEffects::kindsFollowKindOrder()
{
    LayerEffects effects;
    // Inner glow is set before stroke on purpose: kinds() must follow enum order, not the order of
    // assignment.
    effects.innerGlow = innerGlow(2);
    effects.stroke = stroke(1);
    QCOMPARE(effects.kinds(),
             (std::vector<LayerEffectKind>{LayerEffectKind::stroke, LayerEffectKind::innerGlow}));
    QCOMPARE(allSix().kinds().size(), std::size_t(6));
    QVERIFY(LayerEffects().kinds().empty());
}

void tst_LayerEffects::visibleKeepsSwitchedOnRecords()
{
    LayerEffects effects = allSix();
    effects.setEnabled(false, LayerEffectKind::dropShadow);
    effects.setEnabled(true, LayerEffectKind::outerGlow);
    effects.remove(LayerEffectKind::innerGlow);
    const LayerEffects visible = effects.visible();
    // Drop shadow is switched off and inner glow removed, so both are missing, which leaves four
    // of the six.
    QCOMPARE(visible.kinds(),
             (std::vector<LayerEffectKind>{LayerEffectKind::stroke, LayerEffectKind::colorOverlay,
                                           LayerEffectKind::innerShadow,
                                           LayerEffectKind::outerGlow}));
    QCOMPARE(visible.stroke, effects.stroke);
    // The explicit "on" flag must survive in the copy; turning it back into unset would make these
    // records differ.
    QCOMPARE(visible.outerGlow, effects.outerGlow);
}

// The angle points towards the light, and the shadow falls the other way, with y growing
// downwards. The rows fit x = -distance * cos(angle) and y = distance * sin(angle): 180° at 20
// gives (20, 0), and -90° at 10 gives (0, -10).
void tst_LayerEffects::shadowOffset_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("90 falls straight down") << 90.0 << 20.0 << QPointF(0, 20);
    QTest::newRow("0 goes left") << 0.0 << 20.0 << QPointF(-20, 0);
    QTest::newRow("180 goes right") << 180.0 << 20.0 << QPointF(20, 0);
    QTest::newRow("-90 goes up") << -90.0 << 10.0 << QPointF(0, -10);
    QTest::newRow("no distance") << 37.0 << 0.0 << QPointF(0, 0);
}

void tst_LayerEffects::shadowOffset()
{
    QFETCH(double, angle);
    QFETCH(double, distance);
    QFETCH(QPointF, offset);
    QVERIFY(near(shadow(angle, distance).offset(), offset));
    QVERIFY(near(innerShadow(angle, distance).offset(), offset));
}

void tst_LayerEffects::scaled()
{
    LayerEffects effects;
    effects.stroke = stroke(300);
    effects.shadow = shadow(30, 3000, 100);
    effects.innerShadow = innerShadow(-30, 10, 300);
    effects.colorOverlay = overlay(0.5);
    effects.outerGlow = outerGlow(250);
    effects.innerGlow = innerGlow(10);
    effects.setEnabled(false, LayerEffectKind::innerGlow);

    // Doubling takes stroke size from 300 to 600, cut to 500, and shadow distance from 3000 to
    // 6000, cut to 5000. Blur 100 becomes 200 and stays under its cap, and outer glow 250 lands
    // exactly on 500.
    const LayerEffects doubled = effects.scaled(2);
    QCOMPARE(doubled.stroke->size, 500.0);
    QCOMPARE(doubled.shadow->distance, 5000.0);
    QCOMPARE(doubled.shadow->blur, 200.0);
    // Angle and opacity aren't lengths, so the factor leaves them alone. The colour overlay has no
    // length at all and must come back equal.
    QCOMPARE(doubled.shadow->angle, 30.0);
    QCOMPARE(doubled.shadow->opacity, 0.75);
    QCOMPARE(doubled.innerShadow->distance, 20.0);
    QCOMPARE(doubled.innerShadow->blur, 500.0);
    QCOMPARE(doubled.colorOverlay, effects.colorOverlay);
    QCOMPARE(doubled.outerGlow->size, 500.0);
    QCOMPARE(doubled.innerGlow->size, 20.0);
    // Scaling covers switched-off effects too, and must not switch them on again.
    QCOMPARE(doubled.innerGlow->enabled, std::optional<bool>(false));

    // Shrinking raises nothing to a minimum.
    QCOMPARE(effects.scaled(0.001).stroke->size, 0.3);

    // A product that is not a number becomes the cap.
    const LayerEffects broken = effects.scaled(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(broken.stroke->size, 500.0);
    QCOMPARE(broken.shadow->distance, 5000.0);
    QCOMPARE(broken.innerShadow->blur, 500.0);
    // The caps are themselves accepted values, so even a NaN factor yields a record that passes
    // validation.
    QVERIFY(broken.isValid());
}

void tst_LayerEffects::validity_data()
{
    QTest::addColumn<LayerEffects>("effects");
    QTest::addColumn<bool>("valid");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Starts from six valid effects and applies one change, so an invalid result can be blamed on
    // that change. It also means a row may write through e.stroke or e.shadow without creating it
    // first.
    const auto with = [](const std::function<void(LayerEffects &)> &change) {
        LayerEffects effects = allSix();
        change(effects);
        return effects;
    };

    QTest::newRow("empty") << LayerEffects() << true;
    QTest::newRow("all six ordinary") << allSix() << true;
    // The limit itself is allowed: 500 passes and 500.0001 fails.
    QTest::newRow("stroke size 500") << with([](auto &e) { e.stroke = stroke(500); }) << true;
    QTest::newRow("stroke size 500.0001")
        << with([](auto &e) { e.stroke = stroke(500.0001); }) << false;
    QTest::newRow("stroke size negative") << with([](auto &e) { e.stroke = stroke(-1); }) << false;
    // NaN makes every ordered comparison false, so a check that only rejects values below the
    // minimum or above the maximum would let it through. Several rows repeat this for other
    // fields.
    QTest::newRow("stroke size NaN") << with([nan](auto &e) { e.stroke = stroke(nan); }) << false;
    // Angles may run a full turn either way, so -360 is accepted and 360.5 is not.
    QTest::newRow("shadow angle -360")
        << with([](auto &e) { e.shadow = shadow(-360, 1); }) << true;
    QTest::newRow("shadow angle 360.5")
        << with([](auto &e) { e.shadow = shadow(360.5, 1); }) << false;
    QTest::newRow("shadow distance 5000")
        << with([](auto &e) { e.shadow = shadow(0, 5000); }) << true;
    QTest::newRow("shadow distance infinite")
        << with([inf](auto &e) { e.shadow = shadow(0, inf); }) << false;
    QTest::newRow("shadow blur 501")
        << with([](auto &e) { e.shadow = shadow(0, 1, 501); }) << false;
    QTest::newRow("inner shadow angle NaN")
        << with([nan](auto &e) { e.innerShadow = innerShadow(nan, 1); }) << false;
    QTest::newRow("inner shadow distance negative")
        << with([](auto &e) { e.innerShadow = innerShadow(0, -0.5); }) << false;
    QTest::newRow("overlay opacity 1") << with([](auto &e) { e.colorOverlay = overlay(1); }) << true;
    QTest::newRow("overlay opacity 2")
        << with([](auto &e) { e.colorOverlay = overlay(2); }) << false;
    QTest::newRow("overlay opacity NaN")
        << with([nan](auto &e) { e.colorOverlay = overlay(nan); }) << false;
    QTest::newRow("outer glow size 501")
        << with([](auto &e) { e.outerGlow = outerGlow(501); }) << false;
    QTest::newRow("inner glow size NaN")
        << with([nan](auto &e) { e.innerGlow = innerGlow(nan); }) << false;
    QTest::newRow("stroke red above 1")
        << with([](auto &e) { e.stroke->color.red = 1.01; }) << false;
    QTest::newRow("shadow green negative")
        << with([](auto &e) { e.shadow->color.green = -0.01; }) << false;
    QTest::newRow("inner glow blue NaN")
        << with([nan](auto &e) { e.innerGlow->color.blue = nan; }) << false;
    QTest::newRow("stroke opacity infinite")
        << with([inf](auto &e) { e.stroke->opacity = inf; }) << false;
    // Being off gives no exemption: size 600 exceeds 500 and fails, since the record is still
    // there and can be switched on later.
    QTest::newRow("switched-off record still checked")
        << with([](auto &e) {
               e.outerGlow = outerGlow(600);
               e.outerGlow->enabled = false;
           })
        << false;
    // Once the record is removed its size of 600 no longer exists, and the other five are valid.
    QTest::newRow("removed bad record no longer counts")
        << with([](auto &e) {
               e.outerGlow = outerGlow(600);
               e.remove(LayerEffectKind::outerGlow);
           })
        << true;
}

void tst_LayerEffects::validity()
{
    QFETCH(LayerEffects, effects);
    QFETCH(bool, valid);
    QCOMPARE(effects.isValid(), valid);
}

void tst_LayerEffects::selectionEquality()
{
    const QUuid id = QUuid::createUuid();
    const LayerEffectSelection a{id, LayerEffectKind::outerGlow};
    // Both parts must match: the same kind on another layer, or another kind on the same layer, is
    // a different selection.
    QVERIFY(a == (LayerEffectSelection{id, LayerEffectKind::outerGlow}));
    QVERIFY(a != (LayerEffectSelection{id, LayerEffectKind::innerGlow}));
    QVERIFY(a != (LayerEffectSelection{QUuid::createUuid(), LayerEffectKind::outerGlow}));
}

QTEST_GUILESS_MAIN(tst_LayerEffects)
#include "tst_LayerEffects.moc"
