// The develop pipeline: which kernels run for the settings and the preview options, in which
// order, with which arguments; and the automatic white balance.
#include "filters/CameraRawSettings.h"
#include "raster/SrgbCurve.h"

#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/CameraRawKernels.h"
#include "raster/BrushRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Two table sizes that must not be mixed up: lutGrid goes with the composed LUTs, tableGrid with
// the stage and exposure tables.
constexpr int lutGrid = CameraRawTables::lutGrid;
constexpr int tableGrid = CameraRawTables::grid;

// The distortion coefficient's scale: the slider's full range is a coefficient of 0.35.
constexpr double distortionScale = 0.35;

// data() of an empty vector need not be null, so a missing table is turned into an explicit
// nullptr for the kernels.
const float *orNull(const std::vector<float> &lut)
{
    return lut.empty() ? nullptr : lut.data();
}

// The develop LUT of the last settings, brightness and folding asked for: a preview re-rendered
// with unchanged settings (another zoom, another layer, the commit after the preview) reuses it
// instead of composing the reference tables again.
struct DevelopLut
{
    CameraRawSettings settings;
    CameraRawTables::Brightness brightness;
    bool folded = false;
    std::shared_ptr<const std::vector<float>> lut;
};

// Keeps a single entry, shared by all threads. The lock covers only the lookup and the store, so
// two threads may compose the same table at once; each returns its own and the later store stays.
// The shared pointer keeps a table alive for a caller still using it after the entry is replaced.
std::shared_ptr<const std::vector<float>> developLut(const CameraRawSettings &s,
                                                     const CameraRawTables::Brightness &brightness, bool folded)
{
    static std::mutex guard;
    static DevelopLut last;
    {
        const std::lock_guard<std::mutex> lock(guard);
        // The pointer test rules out the entry's initial state, which holds no table yet.
        if (last.lut && last.folded == folded && last.brightness == brightness && last.settings == s)
            return last.lut;
    }
    std::vector<float> lut = CameraRawTables::compose(CameraRawTables::stages(s, brightness));
    if (folded)
        lut = s.foldingColor(std::move(lut));
    auto made = std::make_shared<const std::vector<float>>(std::move(lut));
    const std::lock_guard<std::mutex> lock(guard);
    last = DevelopLut{s, brightness, folded, made};
    return made;
}

} // namespace

// Decides up front which stages run, then works through them on one pixel buffer: warp, brightness
// measurement, calibration, develop LUT, curve and colour, effects, grain, optics and detail. The
// clipping, sharpening-mask and point-colour views switch some stages off. Each stage reads what
// the previous one wrote, so reordering them changes the picture.
QImage CameraRawSettings::apply(const QImage &image, std::optional<CameraRawClipping> clipping, double scale,
                                uint32_t seed, int pointColor, bool sharpenMask,
                                std::optional<CameraRawTables::Brightness> brightness) const
{
    const CameraRawSettings s = normalized();
    // Zero, negative and NaN scales become 1, which also keeps the 1 / k below finite.
    const double k = scale > 0 ? scale : 1;
    const bool identity = s.isIdentity();
    const bool clips = clipping.has_value();
    // Curves, mixer and grading can be baked into the develop LUT only when nothing needs the
    // separate colour pass: no point colours, no refineSaturation and no display aid.
    const bool fold = !identity && !clips && !sharpenMask && pointColor < 0 && s.mixer.points.empty()
        && s.curve.refineSaturation == 0;
    const bool colourWork = s.curve.adjusts() || s.mixer.adjusts() || s.grading.adjusts();
    // The counterpart of fold: colour work goes into the LUT or through this pass, never both, or
    // it would be applied twice. A Reds shift alone is folded; adding one point colour moves all
    // the colour work here. A point-colour view needs the pass even when no colour setting
    // adjusts.
    const bool curveColour = !fold && !clips && !sharpenMask && (colourWork || pointColor >= 0);
    const bool effects = !clips && !sharpenMask && s.adjustsEffects();
    const bool detailOptics = !clips && (sharpenMask || s.detail.adjusts() || s.optics.adjusts());
    const bool warp = !clips && !sharpenMask && pointColor < 0 && s.geometry.adjusts();
    const int32_t mode = clips ? int32_t(*clipping) : 0;

    if (identity && !clips && pointColor < 0 && !sharpenMask)
        return image;

    // The warp comes before every colour stage; it works on the whole picture.
    const QImage source = warp ? s.geometry.apply(image) : image;
    return ImageAdjustmentPixels::run(source, [&](unsigned char *pixels, int width, int height, long long bytesPerLine) {
        const uint64_t w = uint64_t(width);
        const uint64_t h = uint64_t(height);
        const uint64_t line = uint64_t(bytesPerLine);

        CameraRawTables::Brightness measured;
        // Only these three sliders need the picture's brightness. Otherwise the default value
        // stays, which saves a pass over the pixels and keeps the LUT cache key independent of the
        // picture. A brightness handed in by the caller replaces the measurement.
        if (s.contrast != 0 || s.highlights != 0 || s.shadows != 0)
            measured = brightness ? *brightness : CameraRawTables::brightness(pixels, width, height, bytesPerLine);

        // Rewrites the pixels in place, so it must follow the measurement, which is taken from
        // uncalibrated pixels.
        if (!clips && !sharpenMask && s.calibration.adjusts())
            s.applyCalibration(pixels, width, height, bytesPerLine);

        // Folding is asked for only when there is colour work, since foldingColor would otherwise
        // turn an empty table into an identity one and cause a needless pass.
        const std::shared_ptr<const std::vector<float>> lut = developLut(s, measured, fold && colourWork);
        // A clipping view needs this kernel even without a table, which then arrives as nullptr.
        if (!lut->empty() || clips)
            adjust_camera_raw(pixels, w, h, line, orNull(*lut), lutGrid, mode);

        if (curveColour)
            s.applyCurveColor(pixels, width, height, bytesPerLine, pointColor);

        if (effects) {
            if (s.texture != 0 || s.clarity != 0 || s.dehaze != 0 || s.glow != 0 || s.vignetteAmount != 0)
                adjust_camera_raw_effects(pixels, w, h, line, s.glowStyle, s.vignetteStyle, s.texture, s.clarity,
                                          s.dehaze, s.glow, s.glowRange, s.glowSpread, s.glowWarmth,
                                          s.vignetteAmount, s.vignetteMidpoint, s.vignetteRoundness,
                                          s.vignetteFeather, s.vignetteHighlights, k);
            // Grain goes on after the effects kernel, so clarity, texture and the rest do not act
            // on it. It takes the inverse of the scale: 0.5 is passed as 2.
            if (s.grainAmount > 0)
                adjust_grain(pixels, w, h, line, seed, s.grainAmount, s.grainKernelSize(), s.grainRoughness, 0, 0,
                             1 / k);
        }

        // With sharpenMask set, this draws the mask from pixels that have had the develop LUT but
        // no calibration, colour pass or effects.
        if (detailOptics)
            s.applyDetailOptics(pixels, width, height, bytesPerLine, k, distortionScale, sharpenMask);
    });
}

// Bakes the curves into the table first, then composes the mixer and grading stages onto it, so a
// single LUT pass does the work of applyCurveColor. It has no place for point colours or
// refineSaturation, which is why apply() folds only without them.
std::vector<float> CameraRawSettings::foldingColor(std::vector<float> lut) const
{
    // The curves and stages rewrite existing entries, so an empty table needs the identity as its
    // starting point.
    if (lut.empty())
        lut = CameraRawTables::identity();
    const CameraRawCurveSettings c = curve.normalized();
    if (c.adjusts()) {
        const std::array<float, 256> tone = c.toneTable();
        const std::array<float, 256> red = c.channelTable(c.redPoints);
        const std::array<float, 256> green = c.channelTable(c.greenPoints);
        const std::array<float, 256> blue = c.channelTable(c.bluePoints);
        camera_raw_table_curves(lut.data(), lutGrid, tone.data(), red.data(), green.data(), blue.data());
    }
    std::vector<CameraRawStage> stages = CameraRawTables::mixerStages(mixer.normalized());
    const std::vector<CameraRawStage> grades = CameraRawTables::gradingStages(grading.normalized());
    // List order matters: grading follows the mixer.
    stages.insert(stages.end(), grades.begin(), grades.end());
    camera_raw_compose_onto(lut.data(), lutGrid, stages.data(), int(stages.size()), tableGrid);
    return lut;
}

// The per-pixel route for colour work that cannot be folded. Curves go in as 256-entry tables, the
// mixer families and grading wheels as two composed LUTs, and point colours as packed floats.
void CameraRawSettings::applyCurveColor(unsigned char *pixels, int width, int height, long long bytesPerLine,
                                        int pointColor) const
{
    const CameraRawCurveSettings c = curve.normalized();
    const CameraRawMixerSettings m = mixer.normalized();
    const CameraRawGradingSettings g = grading.normalized();
    const std::array<float, 256> tone = c.toneTable();
    const std::array<float, 256> red = c.channelTable(c.redPoints);
    const std::array<float, 256> green = c.channelTable(c.greenPoints);
    const std::array<float, 256> blue = c.channelTable(c.bluePoints);
    const std::vector<float> points = m.pointFloats();
    const std::vector<float> mixerLut = CameraRawTables::compose(CameraRawTables::mixerStages(m));
    const std::vector<float> gradingLut = CameraRawTables::compose(CameraRawTables::gradingStages(g));
    // The families and wheels reach the pixels through the two LUTs; their per-pixel blocks stay 0.
    const std::array<float, 24> families{};
    const std::array<float, 12> wheels{};
    // The point count and the float array both come from the normalised mixer, so they agree at
    // nine floats per colour. Percentages become fractions here, such as blending 50 to 0.5. A
    // negative pointColor means no range view.
    adjust_camera_raw_curve_color(pixels, uint64_t(width), uint64_t(height), uint64_t(bytesPerLine), tone.data(),
                                  red.data(), c.refineSaturation / 100, g.blending / 100, g.balance / 100,
                                  green.data(), blue.data(), families.data(), int32_t(m.points.size()),
                                  points.empty() ? nullptr : points.data(), wheels.data(), pointColor,
                                  orNull(mixerLut), orNull(gradingLut), lutGrid);
}

// Optics run before detail, so sharpening and noise reduction work on pixels whose distortion and
// fringes are already corrected. Each kernel is skipped when its own settings adjust nothing.
void CameraRawSettings::applyDetailOptics(unsigned char *pixels, int width, int height, long long bytesPerLine,
                                          double scale, double distortionScale, bool sharpenMask) const
{
    const CameraRawDetailSettings d = detail.normalized();
    const CameraRawOpticsSettings o = optics.normalized();
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    const uint64_t line = uint64_t(bytesPerLine);
    // The mask view replaces both corrections, and is drawn even when sharpening is at 0.
    if (sharpenMask) {
        adjust_camera_raw_sharpen_mask_overlay(pixels, w, h, line, d.sharpenRadius, d.sharpenDetail,
                                               d.sharpenMasking, scale);
        return;
    }
    if (o.adjusts())
        adjust_camera_raw_optics(pixels, w, h, line, o.removeChromaticAberration, o.enableLensProfile,
                                 o.profileDistortion, o.profileVignetting, o.distortionK(distortionScale),
                                 o.purpleAmount, o.purpleHue[0], o.purpleHue[1], o.greenAmount, o.greenHue[0],
                                 o.greenHue[1], o.lensVignetting, o.lensMidpoint, scale,
                                 CameraRawTables::exposureTables(), tableGrid);
    if (d.adjusts())
        adjust_camera_raw_detail(pixels, w, h, line, d.sharpenAmount, d.sharpenRadius, d.sharpenDetail,
                                 d.sharpenMasking, d.noiseLuminance, d.noiseLuminanceDetail,
                                 d.noiseLuminanceContrast, d.noiseColor, d.noiseColorDetail,
                                 d.noiseColorSmoothness, scale);
}

// Averages the visible pixels in linear light, encodes the mean as sRGB again and asks for the
// balance that neutralises it. It therefore assumes that the picture as a whole should average to
// grey, so one dominant colour pulls the result.
std::optional<CameraRawSettings::Balance> CameraRawSettings::autoBalance(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage canvas = BrushRaster::copy(image);

    // Linear light of every straight 8-bit value, so the pass costs no power per pixel.
    std::array<double, 256> linear{};
    for (int v = 0; v < 256; ++v) {
        const double c = v / 255.0;
        linear[size_t(v)] = srgbToLinear(c);
    }
    // Undoes the premultiplication before linearising: value 64 at alpha 128 is 0.5, about 0.214
    // in linear light. The table serves opaque pixels only, because other alphas give fractions
    // between its entries.
    const auto linearOf = [&](int value, int alpha) {
        // Caps the colour at full strength and keeps an alpha of 0 away from the division below.
        if (value >= alpha)
            return 1.0;
        const double c = double(value) / alpha;
        if (alpha == 255)
            return linear[size_t(value)];
        return srgbToLinear(c);
    };

    double sums[3] = {0, 0, 0};
    qint64 counted = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        const uchar *row = canvas.constScanLine(y);
        for (int x = 0; x < canvas.width(); ++x) {
            const uchar *p = row + 4 * x;
            const int alpha = p[3];
            // A transparent pixel has no colour, and linearOf would count it as white, since 0 >=
            // 0 returns 1.
            if (alpha == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                sums[c] += linearOf(p[c], alpha);
            // Each visible pixel counts once, however faint its alpha.
            ++counted;
        }
    }
    // A wholly transparent picture has no mean, and going on would divide by 0.
    if (counted == 0)
        return std::nullopt;
    double mean[3];
    for (int c = 0; c < 3; ++c) {
        // The mean is taken before encoding: half black and half white gives 0.5 linear, about
        // 0.735 in sRGB.
        const double x = sums[c] / double(counted);
        mean[c] = linearToSrgb(x);
    }
    return neutralizeStraight(mean[0], mean[1], mean[2]);
}

// Takes straight, sRGB-encoded channels as fractions, the form in which autoBalance passes its
// means.
std::optional<CameraRawSettings::Balance> CameraRawSettings::neutralizeStraight(double red, double green, double blue)
{
    return CameraRawTables::neutralize(red, green, blue);
}
