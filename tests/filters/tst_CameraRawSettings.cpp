/*
 * Tests the camera-raw settings types on their own: clamping and defaults, what counts as an
 * adjustment, equality, the curve and mixer arithmetic, and the geometry warp. For guided
 * geometry, pictures with coloured lines are drawn and warped by guides laid along those lines,
 * and the tilt that remains is measured from the pixels, so the sign and size of a correction are
 * checked in the result and not just in the formula. A function ending in _data fills a table, and
 * Qt Test runs the function of the same name without the suffix once for each row. The tests share
 * helpers but no state.
 */
#include "filters/CameraRawSettings.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <numbers>
#include <limits>
#include <stdexcept>

namespace {

// NaN is unequal to everything, itself included. A check such as value != 0 is therefore true for
// it, and comparisons with a lower and an upper limit are both false.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Gives a braced list the vector type that a template cannot deduce from braces. The parentheses
// of the call also keep the commas from splitting the arguments of QCOMPARE.
std::vector<CurvePoint> points(std::initializer_list<CurvePoint> list)
{
    return list;
}

// Opaque pixels of the image that are not fully transparent.
int opaqueCount(const QImage &image)
{
    // Pixels blended with clear surroundings, as along a warped edge, have an alpha below 255 and
    // are not counted.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

// A line drawn on a picture, in fractions of its size, and its colour (pure red or pure blue).
struct MeasuredLine
{
    QPointF start;
    QPointF end;
    // The colour also decides how the line is measured: guidesLevelAndStraighten treats blue as
    // near-vertical and anything else as near-horizontal.
    Qt::GlobalColor colour;
};

// White, with the lines drawn 3 pixels wide.
QImage linesPicture(QSize size, const QList<MeasuredLine> &lines)
{
    QImage picture(size, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Smoothing spreads a tilted edge over partly coloured pixels, which lets measuredTilt find
    // the centre of a line to a fraction of a pixel.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const MeasuredLine &line : lines) {
        painter.setPen(QPen(line.colour, 3, Qt::SolidLine, Qt::FlatCap));
        // Width and height scale separately, so the drawn angle depends on the picture's shape:
        // 0.8 by 0.15 on a 600 × 300 picture is 480 by 45 pixels, about 5.4°.
        painter.drawLine(QPointF(line.start.x() * size.width(), line.start.y() * size.height()),
                         QPointF(line.end.x() * size.width(), line.end.y() * size.height()));
    }
    return picture;
}

// How far the line of that colour lies off the horizontal (near-horizontal lines) or off the
// vertical, in degrees: from the centres of its pixels, weighted by how much of the colour they
// hold, across the columns (or rows) at 30 % and 70 % of the picture.
double measuredTilt(const QImage &image, Qt::GlobalColor colour, bool vertical)
{
    const auto weight = [&](int x, int y) {
        const QRgb p = image.pixel(x, y); // premultiplied: white and clear weigh nothing
        // Subtracting green makes the pure colour weigh 255 and white 0. The other line's colour
        // weighs 0 too, because its green and the wanted channel are both 0, so two lines in one
        // picture do not disturb each other. A half-covered edge pixel such as (255, 128, 128)
        // weighs 127.
        return double(colour == Qt::red ? qRed(p) - qGreen(p) : qBlue(p) - qGreen(p));
    };
    const int across = vertical ? image.height() : image.width();
    const int along = vertical ? image.width() : image.height();
    QPointF centres[2];
    for (int i = 0; i < 2; ++i) {
        const int at = int(across * (i == 0 ? 0.3 : 0.7));
        double sum = 0;
        double moment = 0;
        for (int j = 0; j < along; ++j) {
            const double w = vertical ? weight(j, at) : weight(at, j);
            sum += w;
            moment += w * j;
        }
        // The sampled position becomes x and the centre y for both orientations, so one atan2
        // serves both. If the colour is missing, the NaN carries through to the angle and fails
        // the caller's limit check instead of passing as a level line.
        centres[i] = QPointF(at, sum > 0 ? moment / sum : qQNaN());
    }
    // For a line from (40, 200) to (360, 240) on a 400 × 400 picture, the centres lie near 210 at
    // column 120 and 230 at column 280, and atan2(20, 160) is 7.125°. The x difference is
    // positive, so the direction in which the line was drawn has no influence.
    return std::atan2(centres[1].y() - centres[0].y(), centres[1].x() - centres[0].x()) * 180 / std::numbers::pi;
}

} // namespace

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which has to know these
// types. The macro specialises a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<CurvePoint>)
Q_DECLARE_METATYPE(MeasuredLine)
Q_DECLARE_METATYPE(std::vector<CameraRawGeometryGuide>)

class tst_CameraRawSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedClampsAndReplacesNonFinite()
    {
        CameraRawSettings s;
        s.exposure = 7;
        s.grainSize = notANumber;
        s.vignetteMidpoint = -3;
        // An infinity is not clamped to the nearest limit: like NaN it is replaced, here by 0,
        // whereas the finite 7 for the exposure is cut to the limit of 5.
        s.temperature = -std::numeric_limits<double>::infinity();
        s.glow = -5;
        s.whiteBalance = 9;
        s.detail.sharpenAmount = 200;
        // A range given the wrong way round is put in ascending order, so the result has 280
        // before 320.
        s.optics.purpleHue = {320, 280};
        s.calibration.shadowTint = 150;
        s.grading.blending = 150;
        const CameraRawSettings n = s.normalized();
        QCOMPARE(n.exposure, 5.0);
        QCOMPARE(n.grainSize, 25.0);
        QCOMPARE(n.vignetteMidpoint, 0.0);
        QCOMPARE(n.temperature, 0.0);
        QCOMPARE(n.glow, 0.0);
        // The white balance passes through unchanged; normalizing sets no limit on it.
        QCOMPARE(n.whiteBalance, 9);
        QCOMPARE(n.detail.sharpenAmount, 150.0);
        QCOMPARE(n.optics.purpleHue[0], 280.0);
        QCOMPARE(n.optics.purpleHue[1], 320.0);
        QCOMPARE(n.calibration.shadowTint, 100.0);
        QCOMPARE(n.grading.blending, 100.0);
    }

    // Identity depends on whether a field can change pixels, not on whether it differs from its
    // default. White balance, the shape fields of glow, vignette and grain, a point without shifts
    // and the process version leave the settings an identity until an amount joins them.
    void identityAndGroupAdjusts()
    {
        CameraRawSettings s;
        QVERIFY(s.isIdentity());
        s.whiteBalance = 1;
        QVERIFY(s.isIdentity());

        CameraRawSettings glowShape;
        glowShape.glowRange = 40;
        glowShape.vignetteRoundness = 30;
        glowShape.grainRoughness = 10;
        QVERIFY(!glowShape.adjustsEffects());
        QVERIFY(glowShape.isIdentity());

        CameraRawSettings undefinedContrast;
        // The adjusts checks look at the raw value, so a NaN counts as an adjustment even though
        // normalizing would replace it.
        undefinedContrast.contrast = notANumber;
        QVERIFY(undefinedContrast.adjustsLight());
        QVERIFY(!undefinedContrast.isIdentity());

        CameraRawSettings picked;
        picked.mixer.points.push_back(CameraRawPointColor{});
        QVERIFY(!picked.mixer.adjusts());
        QVERIFY(picked.isIdentity());
        picked.mixer.points[0].saturationShift = 10;
        QVERIFY(!picked.isIdentity());

        CameraRawSettings curve;
        curve.curve.rgbPoints = CameraRawCurveSettings::mediumContrast();
        QVERIFY(!curve.isIdentity());

        CameraRawSettings version;
        version.calibration.processVersion = CameraRawProcessVersion::version2;
        QVERIFY(version.isIdentity());
        version.calibration.redHue = 5;
        QVERIFY(!version.isIdentity());
    }

    // Fields are compared by plain double equality: −0.0 equals 0.0, and settings holding a NaN
    // are not even equal to themselves. A flag that only affects the view, such as visualizeRange,
    // counts as a difference too.
    void equalityIsExact()
    {
        CameraRawSettings a;
        a.mixer.points.push_back(CameraRawPointColor{});
        CameraRawSettings b = a;
        QVERIFY(a == b);
        b.mixer.points[0].visualizeRange = true;
        QVERIFY(!(a == b));

        CameraRawSettings c;
        c.exposure = -0.0;
        QVERIFY(c == CameraRawSettings());
        c.exposure = notANumber;
        QVERIFY(!(c == c));

        CameraRawSettings guided;
        guided.geometry.guides.push_back({QPointF(0.1, 0.1), QPointF(0.5, 0.5)});
        CameraRawSettings nudged = guided;
        nudged.geometry.guides[0].end.setX(0.5 + 1e-13); // QPointF's own comparison would call these equal
        QVERIFY(!(guided == nudged));
    }

    void grainKernelSize()
    {
        CameraRawSettings s;
        // The size runs linearly from 0.5 at 0 to 20 at 100. The default grain size is 25, which
        // gives 0.5 + 19.5 × 0.25 = 5.375.
        QCOMPARE(s.grainKernelSize(), 5.375);
        s.grainSize = 0;
        QCOMPARE(s.grainKernelSize(), 0.5);
        s.grainSize = 100;
        QCOMPARE(s.grainKernelSize(), 20.0);
    }

    void applyingResetsSwitchedOffGroups()
    {
        CameraRawSettings s;
        s.whiteBalance = 1;
        s.exposure = 1;
        s.tint = 5;
        s.glow = 30;
        s.glowStyle = 2;
        s.glowSpread = 40;
        s.vignetteStyle = 1;
        s.vignetteMidpoint = 20;
        s.grainSize = 60;
        s.curve.curveDarks = 10;
        s.curve.rgbPoints = CameraRawCurveSettings::strongContrast();
        s.mixer.hue[2] = 10;
        s.grading.blending = 10;
        s.detail.sharpenRadius = 50;
        s.optics.enableLensProfile = true;
        s.geometry.constrainCrop = true;
        s.calibration.processVersion = CameraRawProcessVersion::version1;
        // Default groups are all switched on, and applying them must return the settings
        // unchanged.
        QVERIFY(s.applying(CameraRawGroups{}) == s);

        // With all ten groups off, the amounts go back to their defaults, but the white balance
        // and the style and shape fields of glow, vignette and grain survive. The curve, mixer,
        // grading, detail, optics, geometry and calibration are reset as a whole, including fields
        // that change nothing by themselves, such as the grading's blending and the process
        // version.
        const CameraRawSettings off = s.applying({false, false, false, false, false, false, false, false, false, false});
        CameraRawSettings expected;
        expected.whiteBalance = 1;
        expected.glowStyle = 2;
        expected.glowSpread = 40;
        expected.vignetteStyle = 1;
        expected.vignetteMidpoint = 20;
        expected.grainSize = 60;
        QVERIFY(off == expected);
    }

    void curveNormalization_data()
    {
        QTest::addColumn<std::vector<CurvePoint>>("input");
        QTest::addColumn<std::vector<CurvePoint>>("expected");
        // A curve needs at least two points; with fewer it falls back to the straight line.
        QTest::newRow("empty") << std::vector<CurvePoint>{} << CameraRawCurveSettings::linear();
        QTest::newRow("one point") << points({{0.5, 0.5}}) << CameraRawCurveSettings::linear();
        // The outer points move to x = 0 and x = 1 and their y is clamped, 2 to 1 and −1 to 0. Of
        // the two close inner points, 0.305 stays and 0.31 is dropped, although 0.31 comes first
        // in the input.
        QTest::newRow("crowded and out of range")
            << points({{0.3, 2}, {0.31, 0.4}, {0.305, 0.2}, {0.9, -1}}) << points({{0, 1}, {0.305, 0.2}, {1, 0}});
        // One bad coordinate is enough to drop the whole point. The valid point at x = 0.5 stays
        // even though a dropped one has the same x.
        QTest::newRow("non-finite dropped") << points({{0, 0}, {notANumber, 0.5}, {0.5, notANumber}, {0.5, 0.7}, {1, 1}})
                                            << points({{0, 0}, {0.5, 0.7}, {1, 1}});
        // The two ends are treated differently: the point at 0.001 disappears, while the one at
        // 0.9999 moves to 0.99 and keeps its y of 0.6.
        QTest::newRow("interior at the ends") << points({{0, 0}, {0.001, 0.3}, {0.9999, 0.6}, {1, 1}})
                                              << points({{0, 0}, {0.99, 0.6}, {1, 1}});
    }

    void curveNormalization()
    {
        QFETCH(std::vector<CurvePoint>, input);
        QFETCH(std::vector<CurvePoint>, expected);
        CameraRawCurveSettings c;
        c.greenPoints = input;
        QCOMPARE(c.normalized().greenPoints, expected);
    }

    void curveDividersAndRegions()
    {
        CameraRawCurveSettings c;
        c.dividers = {10, 10, 10};
        // Each divider is kept at least 2 above the one before, so 10, 10, 10 becomes 10, 12, 14.
        // The first is held to 90 at most, which leaves room for 92 and 94 in the next case.
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{10, 12, 14}));
        c.dividers = {95, 0, 0};
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{90, 92, 94}));
        c.dividers = {notANumber, notANumber, notANumber};
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{25, 50, 75}));

        CameraRawCurveSettings d;
        // The addresses are compared because the four amounts are all at their default, so equal
        // values would not tell the regions apart. A position exactly on a divider belongs to the
        // region above it: 0.25 is already darks and 0.75 highlights.
        QCOMPARE(&d.region(0.25), &d.curveDarks);
        QCOMPARE(&d.region(0.1), &d.curveShadows);
        QCOMPARE(&d.region(0.74), &d.curveLights);
        QCOMPARE(&d.region(0.75), &d.curveHighlights);

        QVERIFY(d.hasMeasuredDividers());
        d.refineSaturation = 1;
        QVERIFY(!d.hasMeasuredDividers());
        QVERIFY(d.adjusts());
        CameraRawCurveSettings dividersOnly;
        dividersOnly.dividers = {30, 50, 70};
        QVERIFY(!dividersOnly.adjusts());
        // With no region amount set, moving the dividers leaves the parametric curve a straight
        // line.
        QCOMPARE(dividersOnly.parametric(0.37), 0.37);
    }

    void curveShapeAndTables()
    {
        // bend: below low the region is lifted by 2^(−amount × 1.66 / 100) as an exponent.
        QCOMPARE(CameraRawCurveSettings::bend(0.1, 0.25, 100, 0.75, 0), 0.25 * std::pow(0.4, std::pow(2.0, -1.66)));
        // The upper region mirrors the lower one: 0.4 is (1 − 0.9) / (1 − 0.75), measured down
        // from white, and the exponent has the opposite sign, so a positive amount lifts here as
        // well. The result is about 0.986 for an input of 0.9.
        QCOMPARE(CameraRawCurveSettings::bend(0.9, 0.25, 0, 0.75, 100),
                 1 - 0.25 * std::pow(0.4, std::pow(2.0, 1.66)));
        // Between the two limits the input comes back unchanged, even with both amounts at full.
        QCOMPARE(CameraRawCurveSettings::bend(0.5, 0.25, 100, 0.75, 100), 0.5);

        CameraRawCurveSettings lifted;
        lifted.curveShadows = 60;
        QVERIFY(lifted.parametric(0.1) > 0.1);
        QCOMPARE(lifted.parametric(0), 0.0);
        QCOMPARE(lifted.parametric(1), 1.0);
        // With the measured dividers the tables render the regions: the tone table stays linear.
        const std::array<float, 256> measured = lifted.toneTable();
        QCOMPARE(measured[26], float(26.0 / 255));
        // Moving the dividers off their measured positions makes toneTable compute the regions
        // itself. Entry 26 stands for 26 / 255, about 0.10, which lies well inside the shadows, so
        // the lift must show there.
        lifted.dividers = {30, 50, 75};
        const std::array<float, 256> computed = lifted.toneTable();
        QVERIFY(computed[26] > float(26.0 / 255) + 0.01f);
        // The table may never fall, or a brighter input would come out darker than a dimmer one.
        for (size_t n = 1; n < 256; ++n)
            QVERIFY(computed[n] >= computed[n - 1]);

        // The point curve holds its points and stays within 0..1.
        CameraRawCurveSettings medium;
        const std::array<float, 256> channel = medium.channelTable(CameraRawCurveSettings::mediumContrast());
        QCOMPARE(channel[0], 0.0f);
        QCOMPARE(channel[255], 1.0f);
        QCOMPARE(CameraRawCurveSettings::point(0.25, CameraRawCurveSettings::mediumContrast()), 0.18);
        QVERIFY(channel[40] < float(40.0 / 255));
        // Without points the function returns its input.
        QCOMPARE(CameraRawCurveSettings::point(0.3, {}), 0.3);
    }

    void curveNudge()
    {
        CameraRawCurveSettings c;
        // Position 0.6 is nearer to the end point (1, 1), which is already at the top, so the
        // raise of 0.2 is cut off and the line stays straight. At 0.5, halfway between the two
        // points, the first one is moved.
        QCOMPARE(c.nudged(CameraRawPointChannel::rgb, 0.6, 0.2).rgbPoints, CameraRawCurveSettings::linear());
        QCOMPARE(c.nudged(CameraRawPointChannel::rgb, 0.5, 0.2).rgbPoints, points({{0, 0.2}, {1, 1}}));
        QCOMPARE(c.nudged(CameraRawPointChannel::blue, 0.1, 0.3).bluePoints, points({{0, 0.3}, {1, 1}}));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.nudged(CameraRawPointChannel(4), 0.5, 0.1));
        try {
            c.nudged(CameraRawPointChannel(-1), 0.5, 0.1);
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("unknown point channel"));
        }
    }

    void mixerAndGrading()
    {
        // A family's weight falls linearly over 40° and wraps around the circle: 350 is 10° from
        // hue 0, giving 1 − 10 / 40 = 0.75. Hue 15 lies 15° from both 0 and 30, so both families
        // get 0.625; the weights need not add up to 1.
        const std::array<double, 8> at350 = CameraRawMixerSettings::weights(350);
        QCOMPARE(at350[0], 0.75);
        for (size_t f = 1; f < 8; ++f)
            QCOMPARE(at350[f], 0.0);
        const std::array<double, 8> at15 = CameraRawMixerSettings::weights(15);
        QCOMPARE(at15[0], 0.625);
        QCOMPARE(at15[1], 0.625);

        CameraRawMixerSettings m;
        // Two more points than normalizing keeps; the list is cut to eight.
        m.points.resize(10);
        m.points[0].hueRange = 2;
        m.points[0].saturationRange = notANumber;
        m.points[0].hue = 200;
        m.points[0].hueShift = -50;
        const CameraRawMixerSettings n = m.normalized();
        QCOMPARE(n.points.size(), size_t(8));
        QCOMPARE(n.points[0].hueRange, 5.0);
        QCOMPARE(n.points[0].saturationRange, 0.4);
        const std::vector<float> floats = n.pointFloats();
        // Nine floats for each of eight points. Within a point, index 0 is the hue and index 6 the
        // hue range, both divided by 360, and index 3 is the hue shift divided by 100.
        QCOMPARE(floats.size(), size_t(72));
        QCOMPARE(floats[0], float(200.0 / 360));
        QCOMPARE(floats[3], -0.5f);
        QCOMPARE(floats[6], float(5.0 / 360));

        CameraRawGradingSettings g;
        // A hue without saturation or luminance tints nothing, and balance and blending only shape
        // a tint that exists, so none of the three counts as an adjustment.
        g.midtones.hue = 200;
        QVERIFY(!g.adjusts());
        g.balance = 50;
        g.blending = 0;
        QVERIFY(!g.adjusts());
        g.global.luminance = -1;
        QVERIFY(g.adjusts());
    }

    void detailAndOptics()
    {
        CameraRawDetailSettings d;
        d.noiseColorSmoothness = 80;
        d.sharpenMasking = 50;
        QVERIFY(!d.adjusts());
        // The raw NaN counts as an adjustment, while the normalized copy has 0.
        d.noiseColor = notANumber;
        QVERIFY(d.adjustsNoise());
        QCOMPARE(d.normalized().noiseColor, 0.0);

        CameraRawOpticsSettings o;
        // The profile's own amounts count only while the lens profile is switched on.
        o.profileDistortion = 50;
        o.lensMidpoint = 10;
        QVERIFY(!o.adjusts());
        o.enableLensProfile = true;
        QVERIFY(o.adjusts());

        CameraRawOpticsSettings k;
        k.enableLensProfile = true;
        k.distortion = -100;
        QCOMPARE(k.distortionK(0.35), 0.0);
        k.enableLensProfile = false;
        k.distortion = 100;
        QCOMPARE(k.distortionK(0.35), 0.35);
    }

    void calibrationVersions()
    {
        QCOMPARE(rawValue(CameraRawProcessVersion::version1), QStringLiteral("Version 1"));
        QCOMPARE(rawValue(CameraRawProcessVersion::version6), QStringLiteral("Version 6"));
        QCOMPARE(summary(CameraRawProcessVersion::version6),
                 QStringLiteral("Current default. The calibration sliders below apply at full strength."));
        try {
            // 6 is not the value of any version, since version6 itself has just been accepted;
            // such a value has to throw and not return some text.
            summary(CameraRawProcessVersion(6));
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("unknown process version"));
        }
        CameraRawCalibrationSettings c;
        c.shadowTint = notANumber;
        QCOMPARE(c.normalized().shadowTint, 0.0);
    }

    void calibrationTouchesOnlyTheShadowTint()
    {
        // Primaries act through the tables: with a shadow tint of 0 the pixels stay as they are.
        CameraRawSettings s;
        s.calibration.redHue = 80;
        // A single pixel in a row of 4 bytes, dark enough for the shadow tint to act on it.
        uchar pixel[4] = {30, 10, 5, 255};
        s.applyCalibration(pixel, 1, 1, 4);
        QCOMPARE(pixel[0], uchar(30));
        QCOMPARE(pixel[1], uchar(10));
        // A shadow tint of 100 at version 6 moves the hue of a dark pixel by 0.06 turn.
        s.calibration.shadowTint = 100;
        s.applyCalibration(pixel, 1, 1, 4);
        QVERIFY(pixel[0] != 30 || pixel[1] != 10 || pixel[2] != 5);
    }

    void geometryGuidesAndCorrections()
    {
        CameraRawGeometrySettings g;
        g.upright = CameraRawUpright::guided;
        // The ends are only about 0.007 of the picture apart, too short to give a direction. Such
        // a guide is ignored, and normalizing removes it.
        g.guides.push_back({QPointF(0.5, 0.5), QPointF(0.505, 0.505)});
        QVERIFY(!g.usesGuides());
        QVERIFY(!g.adjusts());
        QCOMPARE(g.normalized().guides.size(), size_t(0));
        g.constrainCrop = true;
        // The pixels are left unset on purpose of no consequence: only the cache key is compared,
        // to show that the crop option alone returns the same image.
        const QImage picture(8, 8, QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(g.apply(picture).cacheKey(), picture.cacheKey());

        // A guide descending 7.125° to the right: the picture turns 7.125° counter-clockwise
        // (a positive rotate), whichever end the guide starts at.
        constexpr double degrees = 180 / std::numbers::pi;
        g.guides = {{QPointF(0.1, 0.5), QPointF(0.9, 0.6)}};
        QVERIFY(g.usesGuides());
        // The array holds the vertical keystone, the horizontal keystone and the rotation, in that
        // order.
        std::array<double, 3> e = g.effectiveCorrections(400, 400);
        QCOMPARE(e[0], 0.0);
        QCOMPARE(e[1], 0.0);
        QVERIFY(std::abs(e[2] - std::atan2(0.1, 0.8) * degrees) < 1e-12);
        g.guides = {{QPointF(0.9, 0.6), QPointF(0.1, 0.5)}};
        QVERIFY(std::abs(g.effectiveCorrections(400, 400)[2] - std::atan2(0.1, 0.8) * degrees) < 1e-12);
        // Angles are the picture's: on an 800 × 400 picture the guide spans 640 × 40 pixels.
        QVERIFY(std::abs(g.effectiveCorrections(800, 400)[2] - std::atan2(40, 640) * degrees) < 1e-12);
        // Near the vertical it is plumbed: its top 0.02 left of its bottom turns it clockwise.
        g.guides = {{QPointF(0.52, 0.9), QPointF(0.5, 0.1)}};
        QVERIFY(std::abs(g.effectiveCorrections(400, 400)[2] + std::atan2(0.02, 0.8) * degrees) < 1e-12);

        // A second, near-horizontal guide: keystones keep horizontals level, so its lean after
        // the rotation sets the horizontal amount, 100 per 45°, with the lean's sign.
        g.guides = {{QPointF(0.1, 0.5), QPointF(0.9, 0.5)}, {QPointF(0.9, 0.3), QPointF(0.1, 0.2)}};
        e = g.effectiveCorrections(400, 400);
        QVERIFY(std::abs(e[1] - std::atan2(0.1, 0.8) * degrees / 45 * 100) < 1e-9);
        QCOMPARE(e[0], 0.0);
        QCOMPARE(e[2], 0.0);
        // A second guide through the centre, which no keystone can stand upright: none.
        g.guides[1] = {QPointF(0.49, 0.1), QPointF(0.51, 0.9)};
        // The slider's own value must come through unchanged, which shows that the second guide
        // adds nothing to it.
        g.vertical = 10;
        e = g.effectiveCorrections(400, 400);
        QCOMPARE(e[0], 10.0);

        // The guides are still in the list, but with upright off only the sliders count.
        g.upright = CameraRawUpright::off;
        g.vertical = 3;
        e = g.effectiveCorrections(400, 400);
        QCOMPARE(e[0], 3.0);
        QCOMPARE(e[2], 0.0);
    }

    void guidesLevelAndStraighten_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<MeasuredLine>>("lines"); // red near-horizontal, blue near-vertical
        QTest::addColumn<std::vector<CameraRawGeometryGuide>>("guides");
        const QPointF tiltedLeft(0.1, 0.5), tiltedRight(0.9, 0.6); // 7.125° on a square
        const MeasuredLine tilted{tiltedLeft, tiltedRight, Qt::red};
        QTest::newRow("7.1° line, guide drawn left to right")
            << QSize(400, 400) << QList<MeasuredLine>{tilted}
            << std::vector<CameraRawGeometryGuide>{{tiltedLeft, tiltedRight}};
        QTest::newRow("7.1° line, guide drawn right to left")
            << QSize(400, 400) << QList<MeasuredLine>{tilted}
            << std::vector<CameraRawGeometryGuide>{{tiltedRight, tiltedLeft}};
        const MeasuredLine rising{{0.1, 0.6}, {0.9, 0.45}, Qt::red};
        QTest::newRow("rising line on a wide picture")
            << QSize(600, 300) << QList<MeasuredLine>{rising}
            << std::vector<CameraRawGeometryGuide>{{rising.end, rising.start}};
        const MeasuredLine post{{0.45, 0.1}, {0.52, 0.9}, Qt::blue};
        QTest::newRow("leaning post plumbed by one guide")
            << QSize(400, 400) << QList<MeasuredLine>{post}
            << std::vector<CameraRawGeometryGuide>{{post.end, post.start}};

        // A level horizon, and a vertical left of the centre whose top leans 5° to the right:
        // the second guide widens the top until it stands upright.
        const MeasuredLine horizon{{0.05, 0.5}, {0.95, 0.5}, Qt::red};
        // The guide covers 0.8 of the height, so a 5° lean shifts the top by 0.8 × tan 5°, about
        // 0.07 of the width on a square picture.
        const double lean = 0.8 * std::tan(5 * std::numbers::pi / 180);
        const MeasuredLine leaning{{0.12 + lean, 0.1}, {0.12, 0.9}, Qt::blue};
        QTest::newRow("vertical leaning 5°, second guide drawn top down")
            << QSize(400, 400) << QList<MeasuredLine>{horizon, leaning}
            << std::vector<CameraRawGeometryGuide>{{horizon.start, horizon.end}, {leaning.start, leaning.end}};
        QTest::newRow("vertical leaning 5°, second guide drawn bottom up")
            << QSize(400, 400) << QList<MeasuredLine>{horizon, leaning}
            << std::vector<CameraRawGeometryGuide>{{horizon.start, horizon.end}, {leaning.end, leaning.start}};
        // Right of the centre leaning the other way, under a horizon tilted 3°, on a tall
        // picture: the rotation and the keystone together.
        const MeasuredLine slope{{0.05, 0.45}, {0.95, 0.45 + 0.9 * std::tan(3 * std::numbers::pi / 180) * 0.75},
                                 Qt::red};
        // On the 300 × 400 picture this is 18 pixels sideways over 280 down, about 3.7°.
        const MeasuredLine right{{0.8, 0.15}, {0.8 + 0.06, 0.85}, Qt::blue};
        QTest::newRow("tilted horizon and a vertical right of the centre")
            << QSize(300, 400) << QList<MeasuredLine>{slope, right}
            << std::vector<CameraRawGeometryGuide>{{slope.end, slope.start}, {right.end, right.start}};
    }

    void guidesLevelAndStraighten()
    {
        QFETCH(QSize, size);
        QFETCH(QList<MeasuredLine>, lines);
        QFETCH(std::vector<CameraRawGeometryGuide>, guides);
        const QImage picture = linesPicture(size, lines);
        CameraRawGeometrySettings g;
        g.upright = CameraRawUpright::guided;
        g.guides = guides;
        const QImage warped = g.apply(picture);
        // The level horizon measures 0 before the warp, so the largest tilt of all the lines is
        // kept. The check after the loop makes sure there was something to correct, as a warp that
        // did nothing would pass on level lines.
        double mostBefore = 0; // the fixture has a tilted line
        for (const MeasuredLine &line : lines) {
            const bool vertical = line.colour == Qt::blue;
            const double before = measuredTilt(picture, line.colour, vertical);
            mostBefore = std::max(mostBefore, std::abs(before));
            const double after = measuredTilt(warped, line.colour, vertical);
            QVERIFY2(std::abs(after) <= 0.2, qPrintable(QStringLiteral("%1° before, %2° after").arg(before).arg(after)));
        }
        QVERIFY(mostBefore > 2.5);
    }

    void geometryCorners()
    {
        CameraRawGeometrySettings g;
        g.projection = CameraRawProjection::rectilinear;
        // The corners run top left, top right, bottom right, bottom left, with y counted upwards
        // from the bottom, so the top left corner is at y = 500.
        std::array<QPointF, 4> c = g.outputCorners(1000, 500, 100, 0, 0);
        QVERIFY(std::abs(c[0].x() - -99) < 1e-9); // 0.099 W outward
        QVERIFY(std::abs(c[1].x() - 1099) < 1e-9);
        QCOMPARE(c[0].y(), 500.0);

        CameraRawGeometrySettings offset;
        offset.offsetX = 100;
        offset.offsetY = 100;
        c = offset.outputCorners(1000, 500, 0, 0, 0);
        // An offset of 100 moves the picture by 0.15 of its size: 150 of 1000 across and 75 of 500
        // up.
        QCOMPARE(c[3], QPointF(150, 75));

        // At scale −100 the corners would all meet: the picture is kept at 5 %.
        CameraRawGeometrySettings tiny;
        tiny.scale = -100;
        c = tiny.outputCorners(200, 100, 0, 0, 0);
        QVERIFY(std::abs(c[1].x() - c[0].x() - 10) < 1e-9);
        QVERIFY(std::abs(c[0].y() - c[3].y() - 5) < 1e-9);

        // On a picture taller than 2.5 × its width the bottom keystone is held at 0.45 W.
        c = CameraRawGeometrySettings().outputCorners(100, 400, 0, -100, 0);
        QVERIFY(std::abs(c[2].x() - 55) < 1e-9);
        QVERIFY(std::abs(c[3].x() - 45) < 1e-9);
        // Here the limit is not reached: each bottom corner moves in by 0.18 × 200 = 36, so the
        // right one is at 64. At a height of 400 the same rule would give 72, which is why 45
        // applies above.
        c = CameraRawGeometrySettings().outputCorners(100, 200, 0, -100, 0);
        QVERIFY(std::abs(c[2].x() - 64) < 1e-9);
    }

    void geometryWarp()
    {
        QImage picture(40, 32, QImage::Format_RGBA8888_Premultiplied);
        picture.fill(QColor(200, 40, 40));

        CameraRawGeometrySettings rotate;
        rotate.rotate = 10;
        const QImage turned = rotate.apply(picture);
        QCOMPARE(turned.size(), picture.size());
        QCOMPARE(turned.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(qAlpha(turned.pixel(20, 16)), 255);
        QCOMPARE(qAlpha(turned.pixel(0, 0)), 0);
        rotate.constrainCrop = true;
        QCOMPARE(qAlpha(rotate.apply(picture).pixel(0, 0)), 0); // the turned picture still spans the frame

        CameraRawGeometrySettings half;
        half.scale = -50;
        const QImage shrunk = half.apply(picture);
        // The 40 × 32 picture shrinks to 20 × 16 about the centre, from about (10, 8) to (30, 24),
        // so this pixel is outside it.
        QCOMPARE(qAlpha(shrunk.pixel(2, 2)), 0);
        QCOMPARE(qAlpha(shrunk.pixel(20, 16)), 255);
        half.constrainCrop = true;
        // The half-size picture (20 × 16 at whole pixels) is cut out and doubled back to the frame.
        const QImage refitted = half.apply(picture);
        QCOMPARE(opaqueCount(refitted), 40 * 32);
        QCOMPARE(refitted.pixel(0, 0), picture.pixel(0, 0));

        // Scale −100 keeps a small picture rather than erasing it.
        CameraRawGeometrySettings gone;
        gone.scale = -100;
        QImage big(400, 300, QImage::Format_RGBA8888_Premultiplied);
        big.fill(Qt::white);
        // At the 5 % floor the 400 × 300 picture still covers about 20 × 15 pixels.
        QVERIFY(opaqueCount(gone.apply(big)) > 0);

        QCOMPARE(rotate.apply(QImage()).isNull(), true);
    }

    void geometryFoldsThrow()
    {
        // The strongest keystones on a very tall picture: the bottom corners, held within
        // 0.45 W, do not cross, so the picture is drawn.
        CameraRawGeometrySettings steep;
        steep.vertical = -100;
        steep.horizontal = -100;
        QImage narrow(10, 200, QImage::Format_RGBA8888_Premultiplied);
        narrow.fill(Qt::white);
        QVERIFY(opaqueCount(steep.apply(narrow)) > 0);

        // A picture one pixel high and scaled to 5 %: less than one pixel of area.
        CameraRawGeometrySettings sliver;
        // The result would be 0.5 by 0.05 pixels, an area of 0.025. The warp must refuse this with
        // an exception and not return an empty picture.
        sliver.scale = -100;
        QImage line(10, 1, QImage::Format_RGBA8888_Premultiplied);
        line.fill(Qt::white);
        try {
            sliver.apply(line);
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the geometry's corners fold"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_CameraRawSettings)
#include "tst_CameraRawSettings.moc"
