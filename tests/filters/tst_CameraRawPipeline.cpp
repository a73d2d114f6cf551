/*
 * Tests which passes a camera-raw develop runs for given settings. The tests build a small ramp or
 * noise picture, run CameraRawSettings::apply on it, and often compare the result with a copy
 * changed by just the kernels the develop is expected to run, so that a pass added, skipped or
 * reordered can show up as a pixel difference. Where the source should come back untouched, image
 * cache keys are compared instead. The last tests cover the scope counts, the preview that pairs a
 * developed image with its scope, and the panel's choice of visualised point. Each test builds its
 * own images and settings, so none depends on another.
 */
#include "filters/CameraRawPanel.h"
#include "filters/CameraRawScope.h"
#include "filters/CameraRawSettings.h"
#include "filters/FilterJob.h"
#include "filters/pixels/CameraRawKernels.h"
#include "raster/BrushRaster.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <numeric>

namespace {

// A 48 × 40 opaque ramp: red across, green down, blue constant, with a transparent corner pixel.
QImage ramp()
{
    QImage image(48, 40, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // The integer division lands exactly on 255 in the last column (47 × 255 / 47). Column
            // 46 gets only 249, so column 47 is the one place where red is clipped, which the
            // clipping test relies on.
            row[4 * x] = uchar(x * 255 / 47);
            row[4 * x + 1] = uchar(y * 255 / 39);
            row[4 * x + 2] = 90;
            row[4 * x + 3] = 255;
        }
    }
    // Four zero bytes clear the whole first pixel. The colour bytes must go to 0 together with the
    // alpha, since a premultiplied channel may not exceed its alpha.
    std::fill_n(image.scanLine(0), 4, 0);
    return image;
}

// A fresh premultiplied copy of the image changed in place by kernel: what a develop that runs
// only those kernels gives.
QImage expected(const QImage &image, const std::function<void(uchar *, int, int, qsizetype)> &kernel)
{
    QImage out = BrushRaster::copy(image);
    kernel(out.bits(), out.width(), out.height(), out.bytesPerLine());
    return out;
}

// A failed check returns from this helper only, so the calling test carries on after a mismatch,
// already marked as failed. The result may come in another format and is converted, but want is
// used as it stands and must be RGBA8888_Premultiplied.
void compareImages(const QImage &got, const QImage &want)
{
    QCOMPARE(got.size(), want.size());
    QVERIFY2(TestSupport::largestDifference(got.convertToFormat(QImage::Format_RGBA8888_Premultiplied), want) == 0,
             qPrintable(TestSupport::firstDifference(got.convertToFormat(QImage::Format_RGBA8888_Premultiplied), want)));
}

// Picks pure red (hue 0, full saturation, half luminance) with wide ranges, so much of the ramp's
// red side is caught. A test that needs a point without any effect sets hueShift back to 0.
CameraRawPointColor hueShifter()
{
    CameraRawPointColor point;
    point.hue = 0;
    point.saturation = 1;
    point.luminance = 0.5;
    point.hueShift = 40;
    point.hueRange = 90;
    point.saturationRange = 1;
    point.luminanceRange = 1;
    return point;
}

} // namespace

// Qt Test runs each private slot as a test of its own, in the order declared here.
class tst_CameraRawPipeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void identityReturnsTheSource();
    void clippingRunsOnlyTheOverlay();
    void pointColourRunsOnlyTheCurveColourPass();
    void sharpenMaskRunsTheBasicLutThenTheMask();
    void geometryWarpsOnlyWithoutPointColour();
    void scaleZeroIsOne();
    void foldedColourMatchesThePerPixelPass();
    void scopeCounts();
    void previewKeepsTheCleanScope();
    void pointColorVisualizeIndex();
};

void tst_CameraRawPipeline::identityReturnsTheSource()
{
    const QImage image = ramp();
    CameraRawSettings settings;
    settings.whiteBalance = 1;
    settings.glowRange = 40; // shape fields alone change nothing
    // After the picture, nullopt stands for no clipping view, 1 is the scale, −1 means no
    // visualised point colour and false no sharpening-mask view.
    const QImage out = settings.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    // An equal cache key shows that the same image data came back; a copy with identical pixels
    // would have a different key.
    QCOMPARE(out.cacheKey(), image.cacheKey());
}

void tst_CameraRawPipeline::clippingRunsOnlyTheOverlay()
{
    const QImage image = ramp();
    const CameraRawSettings settings;
    const QImage out = settings.apply(image, CameraRawClipping::highlights, 1, 0, -1, false, std::nullopt);
    QVERIFY(out.cacheKey() != image.cacheKey());
    // No setting is active, so the kernel gets a null table. Its last argument picks the view: 1
    // for highlights here, 2 for shadows below, and 0 for neither in the sharpening-mask test.
    compareImages(out, expected(image, [](uchar *p, int w, int h, qsizetype line) {
                      adjust_camera_raw(p, uint64_t(w), uint64_t(h), uint64_t(line), nullptr, 33, 1);
                  }));
    // Unclipped pixels turn black, a pixel clipped in red only pure red; the transparent one stays.
    COMPARE_PIXEL(out, 1, 1, (TestSupport::Pixel{0, 0, 0, 255}), 0);
    // Red is 47 × 255 / 47 = 255 here, while green is 255 / 39 = 6 and blue 90, so red alone
    // counts as clipped.
    COMPARE_PIXEL(out, 47, 1, (TestSupport::Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(out, 0, 0, (TestSupport::Pixel{0, 0, 0, 0}), 0);

    // With a clipping view the colour work and the effects are skipped: only the basic LUT.
    CameraRawSettings busy;
    busy.exposure = 0.5;
    busy.clarity = 60;
    busy.mixer.points = {hueShifter()};
    busy.curve.rgbPoints = CameraRawCurveSettings::strongContrast();
    busy.calibration.shadowTint = 50;
    const QImage lit = busy.apply(image, CameraRawClipping::shadows, 1, 0, -1, false, std::nullopt);
    compareImages(lit, expected(image, [&](uchar *p, int w, int h, qsizetype line) {
                      const std::vector<float> lut =
                          CameraRawTables::compose(CameraRawTables::stages(busy.normalized(), {}));
                      // The kernel receives only a pointer into lut, so the vector has to stay
                      // alive until the call returns.
                      adjust_camera_raw(p, uint64_t(w), uint64_t(h), uint64_t(line), lut.data(), 33, 2);
                  }));
}

void tst_CameraRawPipeline::pointColourRunsOnlyTheCurveColourPass()
{
    const QImage image = ramp();
    CameraRawSettings settings;
    settings.mixer.points = {hueShifter()};
    const QImage out = settings.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    compareImages(out, expected(image, [&](uchar *p, int w, int h, qsizetype line) {
                      settings.applyCurveColor(p, w, h, line, -1);
                  }));
    // The shift turns the orange-red end of the ramp (255, 130, 90) further towards yellow.
    const TestSupport::Pixel shifted = TestSupport::pixelAt(out, 47, 20);
    // The source pixel has green 130, so the shifted one must be above 140. Without this check the
    // comparison above would also pass if apply and applyCurveColor both left the picture
    // untouched.
    QVERIFY2(shifted[1] > TestSupport::pixelAt(image, 47, 20)[1] + 10, qPrintable(TestSupport::pixelText(shifted)));
}

void tst_CameraRawPipeline::sharpenMaskRunsTheBasicLutThenTheMask()
{
    const QImage image = ramp();
    CameraRawSettings settings;
    settings.exposure = 1;
    settings.calibration.shadowTint = 80;                  // skipped
    settings.curve.rgbPoints = CameraRawCurveSettings::mediumContrast(); // skipped
    settings.texture = 50;                                 // skipped
    settings.detail.sharpenAmount = 100;
    settings.detail.sharpenMasking = 30;
    const QImage out = settings.apply(image, std::nullopt, 1, 0, -1, true, std::nullopt);
    compareImages(out, expected(image, [&](uchar *p, int w, int h, qsizetype line) {
                      CameraRawSettings basic;
                      basic.exposure = 1;
                      const std::vector<float> lut = CameraRawTables::compose(CameraRawTables::stages(basic, {}));
                      // Both kernels work in place, so the order counts: the mask is computed from
                      // pixels that the exposure table has already changed. Because basic holds
                      // the exposure alone, any trace of the calibration, curve or texture in the
                      // develop would break the match.
                      adjust_camera_raw(p, uint64_t(w), uint64_t(h), uint64_t(line), lut.data(), 33, 0);
                      adjust_camera_raw_sharpen_mask_overlay(p, uint64_t(w), uint64_t(h), uint64_t(line), 10, 25,
                                                             30, 1);
                  }));
}

void tst_CameraRawPipeline::geometryWarpsOnlyWithoutPointColour()
{
    const QImage image = ramp();
    CameraRawSettings settings;
    settings.geometry.scale = -50;
    settings.mixer.points = {hueShifter()};
    // Without a shift the point changes nothing by itself. Passing index 0 below is what selects
    // the point-colour view, and the halving geometry must then be left out.
    settings.mixer.points[0].hueShift = 0;
    const QImage viewed = settings.apply(image, std::nullopt, 1, 0, 0, false, std::nullopt);
    compareImages(viewed, expected(image, [&](uchar *p, int w, int h, qsizetype line) {
                      settings.applyCurveColor(p, w, h, line, 0);
                  }));
    // Without the point-colour view the picture shrinks about its centre.
    const QImage warped = settings.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    QCOMPARE(warped.size(), image.size());
    // Scale −50 halves the picture to 24 × 20 pixels about the centre, roughly columns 12 to 35
    // and rows 10 to 29. So (2, 2) lies outside and is clear, while (24, 20) lies inside.
    QCOMPARE(TestSupport::pixelAt(warped, 2, 2)[3], 0);
    QCOMPARE(TestSupport::pixelAt(warped, 24, 20)[3], 255);
}

void tst_CameraRawPipeline::scaleZeroIsOne()
{
    const QImage image = ramp();
    CameraRawSettings settings;
    settings.grainAmount = 60;
    settings.vignetteAmount = -40;
    const QImage atZero = settings.apply(image, std::nullopt, 0, 7, -1, false, std::nullopt);
    const QImage atOne = settings.apply(image, std::nullopt, 1, 7, -1, false, std::nullopt);
    // Shows that the scale reaches the grain or the vignette at all; a develop that ignored it
    // would pass the equality check too. The 7 is the same in the three runs, so only the scale
    // differs.
    const QImage atHalf = settings.apply(image, std::nullopt, 0.5, 7, -1, false, std::nullopt);
    QCOMPARE(TestSupport::largestDifference(atZero, atOne), 0);
    QVERIFY(TestSupport::largestDifference(atHalf, atOne) > 0);
}

void tst_CameraRawPipeline::foldedColourMatchesThePerPixelPass()
{
    // A point curve and a mixer family fold into the LUT; a visualised point colour index of the
    // only (shiftless) point forces the per-pixel pass, which must agree within LUT rounding.
    const QImage image = TestSupport::noiseImage(37, 21, 5, 255);
    CameraRawSettings settings;
    settings.curve.rgbPoints = CameraRawCurveSettings::mediumContrast();
    settings.mixer.saturation[0] = 40;
    settings.grading.global = {200, 30, 0};
    const QImage folded = settings.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    CameraRawSettings refined = settings;
    refined.curve.refineSaturation = 1e-9; // prevents folding, changes nothing visible
    const QImage perPixel = refined.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    // Makes sure the settings really change the picture, since two untouched results would agree
    // trivially.
    QVERIFY(TestSupport::largestDifference(folded, image) > 10);
    QVERIFY2(TestSupport::largestDifference(folded, perPixel) <= 6,
             qPrintable(TestSupport::firstDifference(folded, perPixel)));
}

void tst_CameraRawPipeline::scopeCounts()
{
    // A null image gives no scope, whereas the fully transparent image further down gives a scope
    // with nothing counted.
    QVERIFY(!CameraRawScope::make(QImage()));
    const std::optional<CameraRawScope> red = CameraRawScope::make(TestSupport::solidImage(4, 4, 255, 0, 0, 255));
    QVERIFY(red);
    // The number of samples taken from the 16 pixels is read here rather than assumed, and the
    // other bins are checked against it. The sum over red equals this one bin, so the rest of red
    // adds nothing.
    const double samples = red->red[255];
    QVERIFY(samples > 0);
    QCOMPARE(std::accumulate(red->red.begin(), red->red.end(), 0.0), samples);
    QCOMPARE(red->green[0], samples);
    // The vectorscope is stored row by row, 64 columns to a row, which makes this index 32 × 64 +
    // 62 = 2110.
    QCOMPARE(red->vectorscope[32 * 64 + 62], samples); // hue 0, saturation 1: column 62, row 32
    QCOMPARE(std::accumulate(red->vectorscope.begin(), red->vectorscope.end(), 0.0), samples);
    QCOMPARE(red->peak(), samples);

    const std::optional<CameraRawScope> clear = CameraRawScope::make(TestSupport::solidImage(6, 6, 0, 0, 0, 0));
    QVERIFY(clear);
    QCOMPARE(*clear, CameraRawScope());
    QCOMPARE(clear->peak(), 0.0);

    const QImage grey = TestSupport::solidImage(4, 4, 128, 128, 128, 255);
    // With both flags off the overlay hands back the same image data. The first flag marks shadows
    // and the second highlights, so white is tinted only by the second.
    QCOMPARE(CameraRawScope::overlay(grey, false, false).cacheKey(), grey.cacheKey());
    const QImage clipped = CameraRawScope::overlay(TestSupport::solidImage(2, 2, 255, 255, 255, 255), false, true);
    COMPARE_PIXEL(clipped, 0, 0, (TestSupport::Pixel{255, 89, 89, 255}), 0);
}

void tst_CameraRawPipeline::previewKeepsTheCleanScope()
{
    const QImage image = ramp();
    FilterJob job;
    job.kind = FilterKind::cameraRaw;
    job.source = image;
    job.settings.cameraRaw.exposure = 1;
    const CameraRawPreview plain = CameraRawScope::preview(job);
    const QImage clean = job.settings.cameraRaw.apply(image, std::nullopt, 1, 0, -1, false, std::nullopt);
    compareImages(plain.image, clean);
    // The dereference relies on the ramp being a real image, for which make returns a value.
    QCOMPARE(plain.scope, *CameraRawScope::make(clean));

    job.shadowClipping = true;
    const CameraRawPreview indicated = CameraRawScope::preview(job);
    compareImages(indicated.image, CameraRawScope::overlay(clean, true, false));
    QCOMPARE(indicated.scope, plain.scope);

    // Switched off again so that the clipping view is tested alone. The image then shows the view,
    // while the scope still counts the developed colours.
    job.shadowClipping = false;
    job.cameraRawClipping = CameraRawClipping::highlights;
    const CameraRawPreview clipping = CameraRawScope::preview(job);
    compareImages(clipping.image,
                  job.settings.cameraRaw.apply(image, CameraRawClipping::highlights, 1, 0, -1, false, std::nullopt));
    QCOMPARE(clipping.scope, plain.scope);
}

void tst_CameraRawPipeline::pointColorVisualizeIndex()
{
    CameraRawSettings settings;
    settings.mixer.points = {hueShifter(), hueShifter()};
    settings.mixer.points[1].visualizeRange = true;
    CameraRawPanel panel;
    // Point 1 has its flag on, yet a new panel gives −1: an index needs both a selection inside
    // the list and visualizeRange on that very point. Selection 2 at the end is one past the last
    // of two points and must give −1 as well.
    QCOMPARE(panel.pointColorVisualizeIndex(settings), -1);
    panel.selectedPointColor = 0; // its flag is off
    QCOMPARE(panel.pointColorVisualizeIndex(settings), -1);
    panel.selectedPointColor = 1;
    QCOMPARE(panel.pointColorVisualizeIndex(settings), 1);
    panel.selectedPointColor = 2;
    QCOMPARE(panel.pointColorVisualizeIndex(settings), -1);
}

// Runs on a QCoreApplication, as QImage work needs no window system. The class is declared in this
// source file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(tst_CameraRawPipeline)
#include "tst_CameraRawPipeline.moc"
