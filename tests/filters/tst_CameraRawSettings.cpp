#include "filters/CameraRawSettings.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <limits>
#include <stdexcept>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::vector<CurvePoint> points(std::initializer_list<CurvePoint> list)
{
    return list;
}

// Opaque pixels of the image that are not fully transparent.
int opaqueCount(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) == 255;
    return count;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<CurvePoint>)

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
        s.temperature = -std::numeric_limits<double>::infinity();
        s.glow = -5;
        s.whiteBalance = 9;
        s.detail.sharpenAmount = 200;
        s.optics.purpleHue = {320, 280};
        s.calibration.shadowTint = 150;
        s.grading.blending = 150;
        const CameraRawSettings n = s.normalized();
        QCOMPARE(n.exposure, 5.0);
        QCOMPARE(n.grainSize, 25.0);
        QCOMPARE(n.vignetteMidpoint, 0.0);
        QCOMPARE(n.temperature, 0.0);
        QCOMPARE(n.glow, 0.0);
        QCOMPARE(n.whiteBalance, 9);
        QCOMPARE(n.detail.sharpenAmount, 150.0);
        QCOMPARE(n.optics.purpleHue[0], 280.0);
        QCOMPARE(n.optics.purpleHue[1], 320.0);
        QCOMPARE(n.calibration.shadowTint, 100.0);
        QCOMPARE(n.grading.blending, 100.0);
    }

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
        QVERIFY(s.applying(CameraRawGroups{}) == s);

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
        QTest::newRow("empty") << std::vector<CurvePoint>{} << CameraRawCurveSettings::linear();
        QTest::newRow("one point") << points({{0.5, 0.5}}) << CameraRawCurveSettings::linear();
        QTest::newRow("crowded and out of range")
            << points({{0.3, 2}, {0.31, 0.4}, {0.305, 0.2}, {0.9, -1}}) << points({{0, 1}, {0.305, 0.2}, {1, 0}});
        QTest::newRow("non-finite dropped") << points({{0, 0}, {notANumber, 0.5}, {0.5, notANumber}, {0.5, 0.7}, {1, 1}})
                                            << points({{0, 0}, {0.5, 0.7}, {1, 1}});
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
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{10, 12, 14}));
        c.dividers = {95, 0, 0};
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{90, 92, 94}));
        c.dividers = {notANumber, notANumber, notANumber};
        QCOMPARE(c.normalized().dividers, (std::array<double, 3>{25, 50, 75}));

        CameraRawCurveSettings d;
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
        QCOMPARE(dividersOnly.parametric(0.37), 0.37);
    }

    void curveShapeAndTables()
    {
        // bend: below low the region is lifted by 2^(−amount × 1.66 / 100) as an exponent.
        QCOMPARE(CameraRawCurveSettings::bend(0.1, 0.25, 100, 0.75, 0), 0.25 * std::pow(0.4, std::pow(2.0, -1.66)));
        QCOMPARE(CameraRawCurveSettings::bend(0.9, 0.25, 0, 0.75, 100),
                 1 - 0.25 * std::pow(0.4, std::pow(2.0, 1.66)));
        QCOMPARE(CameraRawCurveSettings::bend(0.5, 0.25, 100, 0.75, 100), 0.5);

        CameraRawCurveSettings lifted;
        lifted.curveShadows = 60;
        QVERIFY(lifted.parametric(0.1) > 0.1);
        QCOMPARE(lifted.parametric(0), 0.0);
        QCOMPARE(lifted.parametric(1), 1.0);
        // With the measured dividers the tables render the regions: the tone table stays linear.
        const std::array<float, 256> measured = lifted.toneTable();
        QCOMPARE(measured[26], float(26.0 / 255));
        lifted.dividers = {30, 50, 75};
        const std::array<float, 256> computed = lifted.toneTable();
        QVERIFY(computed[26] > float(26.0 / 255) + 0.01f);
        for (size_t n = 1; n < 256; ++n)
            QVERIFY(computed[n] >= computed[n - 1]);

        // The point curve holds its points and stays within 0..1.
        CameraRawCurveSettings medium;
        const std::array<float, 256> channel = medium.channelTable(CameraRawCurveSettings::mediumContrast());
        QCOMPARE(channel[0], 0.0f);
        QCOMPARE(channel[255], 1.0f);
        QCOMPARE(CameraRawCurveSettings::point(0.25, CameraRawCurveSettings::mediumContrast()), 0.18);
        QVERIFY(channel[40] < float(40.0 / 255));
        QCOMPARE(CameraRawCurveSettings::point(0.3, {}), 0.3);
    }

    void curveNudge()
    {
        CameraRawCurveSettings c;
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
        const std::array<double, 8> at350 = CameraRawMixerSettings::weights(350);
        QCOMPARE(at350[0], 0.75);
        for (size_t f = 1; f < 8; ++f)
            QCOMPARE(at350[f], 0.0);
        const std::array<double, 8> at15 = CameraRawMixerSettings::weights(15);
        QCOMPARE(at15[0], 0.625);
        QCOMPARE(at15[1], 0.625);

        CameraRawMixerSettings m;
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
        QCOMPARE(floats.size(), size_t(72));
        QCOMPARE(floats[0], float(200.0 / 360));
        QCOMPARE(floats[3], -0.5f);
        QCOMPARE(floats[6], float(5.0 / 360));

        CameraRawGradingSettings g;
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
        d.noiseColor = notANumber;
        QVERIFY(d.adjustsNoise());
        QCOMPARE(d.normalized().noiseColor, 0.0);

        CameraRawOpticsSettings o;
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
        g.guides.push_back({QPointF(0.5, 0.5), QPointF(0.505, 0.505)});
        QVERIFY(!g.usesGuides());
        QVERIFY(!g.adjusts());
        QCOMPARE(g.normalized().guides.size(), size_t(0));
        g.constrainCrop = true;
        const QImage picture(8, 8, QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(g.apply(picture).cacheKey(), picture.cacheKey());

        g.guides = {{QPointF(0.1, 0.5), QPointF(0.9, 0.6)}};
        QVERIFY(g.usesGuides());
        std::array<double, 3> e = g.effectiveCorrections();
        QCOMPARE(e[0], 0.0);
        QCOMPARE(e[1], 0.0);
        QVERIFY(std::abs(e[2] - -std::atan2(0.1, 0.8) * 180 / std::numbers::pi) < 1e-12);
        QVERIFY(std::abs(e[2] + 7.125) < 0.001);
        g.guides.push_back({QPointF(0.5, 0.1), QPointF(0.52, 0.9)});
        e = g.effectiveCorrections();
        QCOMPARE(e[0], 25.0);
        QCOMPARE(e[1], 0.0);
        g.upright = CameraRawUpright::off;
        g.vertical = 3;
        e = g.effectiveCorrections();
        QCOMPARE(e[0], 3.0);
        QCOMPARE(e[2], 0.0);
    }

    void geometryCorners()
    {
        CameraRawGeometrySettings g;
        g.projection = CameraRawProjection::rectilinear;
        std::array<QPointF, 4> c = g.outputCorners(1000, 500, 100, 0, 0);
        QVERIFY(std::abs(c[0].x() - -99) < 1e-9); // 0.099 W outward
        QVERIFY(std::abs(c[1].x() - 1099) < 1e-9);
        QCOMPARE(c[0].y(), 500.0);

        CameraRawGeometrySettings offset;
        offset.offsetX = 100;
        offset.offsetY = 100;
        c = offset.outputCorners(1000, 500, 0, 0, 0);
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
