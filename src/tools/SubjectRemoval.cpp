/*
 * Computes a grey matte of an image's subject with the segmentation model and applies it as a mask
 * or as transparency. An image is scaled to the model's square input, and the output is stretched
 * to bytes and scaled back to the image's size. That raw matte is cached before any setting is
 * applied, so a changed setting on the same image costs no new model run. Advanced settings then
 * refine the matte, shift its edge and raise its contrast, in that order.
 */
#include "tools/SubjectRemoval.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "tools/GuidedMatte.h"
#include "tools/MatteImages.h"
#include "tools/SegmentationModel.h"
#include "tools/SubjectRemovalError.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace {

using namespace MatteImages;

constexpr int side = SegmentationModel::side;

// The one-entry result cache: the matte of the last image, by its cache key.
struct MaskCache
{
    std::mutex mutex;
    // No value until the first matte is stored; key and matte change together under the mutex.
    std::optional<qint64> key;
    QImage matte;
};
MaskCache cache;

QImage vision(const QImage &image)
{
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    // QImage gives copies that share pixels the same key and a modified image a new one, so edited
    // pixels never match the old entry.
    const qint64 key = image.cacheKey();
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.key && *cache.key == key)
            return cache.matte;
    }
    // The lock is not held while the model runs. Two threads that miss together both run it, and
    // the later one's entry stays. A failure throws before the store and leaves the previous entry
    // in place.
    QImage matte;
    try {
        const std::vector<float> output = SegmentationModel::run(SubjectRemoval::modelInput(image));
        matte = SubjectRemoval::modelMask(output.data(), image.size());
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    const std::lock_guard<std::mutex> lock(cache.mutex);
    cache.key = key;
    cache.matte = matte;
    return matte;
}

// The Remove Background settings applied to the matte M of the image G.
QImage refined(QImage matte, const QImage &image, const FilterSettings &given, double maxSide)
{
    const FilterSettings settings = given.normalized(); // ranges held, so the blur's sigma is valid
    if (settings.backgroundQuality != BackgroundQuality::advanced)
        return matte;
    if (settings.backgroundRefine > 0)
        matte = GuidedMatte::refine(matte, image, settings.backgroundRefine, maxSide);
    bool stepped = false;
    float threshold = 0;
    // Blurring turns the edge into a ramp, and the threshold picks where on it the new edge lies:
    // 0.75 for a negative shift pulls it inwards, 0.25 for a positive one pushes it outwards. The
    // factor 1000 makes this nearly a step: at contrast 0 and threshold 0.25, byte 63 maps to 0
    // and byte 65 to 255.
    if (settings.backgroundShiftEdge != 0) {
        matte = grey(PixelAdjust::gaussianBlur(grey(matte), std::abs(settings.backgroundShiftEdge) / 2, true));
        threshold = settings.backgroundShiftEdge < 0 ? 0.75f : 0.25f;
        stepped = true;
    }
    // Contrast is a gain about mid-grey. At 0 the gain is 1 and levels stay as they are; at 50 it
    // is about 1.96, taking 0.25 to about 0.01 and 0.75 to about 0.99; at 100 it is about 50.
    const float d = 1.0f - 0.98f * float(settings.backgroundContrast / 100);
    const float gain = d > 0.02f ? 1.0f / d : 50.0f;
    uchar table[256];
    for (int byte = 0; byte < 256; ++byte) {
        const float v = float(byte) / 255.0f;
        const float x = stepped ? gain * (1000.0f * (v - threshold)) + (1.0f - gain) / 2
                                : gain * v + (1.0f - gain) / 2;
        table[byte] = uchar(std::lroundf(255.0f * std::clamp(x, 0.0f, 1.0f)));
    }
    const QImage source = grey(matte);
    QImage out = checked(QImage(source.size(), QImage::Format_Grayscale8));
    for (int y = 0; y < source.height(); ++y) {
        const uchar *in = source.constScanLine(y);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            row[x] = table[in[x]];
    }
    return out;
}

} // namespace

std::vector<float> SubjectRemoval::modelInput(const QImage &image)
{
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    const QImage small = resampled(image, QSize(side, side));
    // The brightest colour byte scales the whole image; the fourth byte of each pixel is left out.
    int largest = 0;
    for (int y = 0; y < side; ++y) {
        const uchar *in = small.constScanLine(y);
        for (int x = 0; x < side; ++x, in += 4)
            largest = std::max({largest, int(in[0]), int(in[1]), int(in[2])});
    }
    // A black image would divide by zero; the tiny divisor keeps its values at 0.
    const float m = largest == 0 ? 0.000001f : float(largest);
    constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
    constexpr float deviation[3] = {0.229f, 0.224f, 0.225f};
    std::vector<float> planes(SegmentationModel::inputCount);
    const size_t plane = SegmentationModel::outputCount;
    for (int y = 0; y < side; ++y) {
        const uchar *in = small.constScanLine(y);
        for (int x = 0; x < side; ++x, in += 4) {
            const size_t at = size_t(y) * side + size_t(x);
            // Interleaved pixels become three planes, green starting at 102400 and blue at 204800.
            // With m = 200, a red byte of 100 becomes (0.5 - 0.485) / 0.229, about 0.066.
            for (int c = 0; c < 3; ++c)
                planes[size_t(c) * plane + at] = (float(in[c]) / m - mean[c]) / deviation[c];
        }
    }
    return planes;
}

QImage SubjectRemoval::modelMask(const float *output, QSize size)
{
    if (!output || size.isEmpty())
        throw RasterError(RasterError::renderFailed);
    const size_t count = SegmentationModel::outputCount;
    // Checked before minmax_element, since NaN has no order and would also make the conversions to
    // int below undefined.
    if (!std::all_of(output, output + count, [](float v) { return std::isfinite(v); }))
        throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable,
                                  "its output holds values that are not finite numbers");
    const auto [low, high] = std::minmax_element(output, output + count);
    const float minimum = *low;
    const float maximum = *high;
    // Tested on the raw output, because stretching would lift even a weak maximum to full white.
    if (maximum < 0.5f)
        throw SubjectRemovalError(SubjectRemovalError::Kind::noSubject, {});
    // A uniform output says the same of every pixel; it keeps that level instead of
    // stretching to black.
    const bool uniform = maximum - minimum < FLT_EPSILON;
    const float range = std::max(maximum - minimum, FLT_EPSILON);
    QImage small = checked(QImage(side, side, QImage::Format_Grayscale8));
    for (int y = 0; y < side; ++y) {
        const float *in = output + size_t(y) * side;
        uchar *row = small.scanLine(y);
        // With a minimum of 0.1 and a maximum of 0.9, an output of 0.5 becomes 127.
        for (int x = 0; x < side; ++x) {
            row[x] = uniform ? uchar(std::lround(255.0f * std::clamp(in[x], 0.0f, 1.0f)))
                             : uchar(std::clamp(int((in[x] - minimum) / range * 255.0f), 0, 255));
        }
    }
    return grey(resampled(small, size));
}

QImage SubjectRemoval::foreground(const QImage &image)
{
    return vision(image);
}

QImage SubjectRemoval::subjectMask(const QImage &image, const std::optional<QImage> &keep,
                                   const FilterSettings &settings)
{
    if (keep && keep->size() != image.size())
        throw std::logic_error("a mask to keep must share the layer's grid");
    // No practical size cap is passed to the refinement here, whereas run() passes 1400.
    const QImage matte = grey(refined(vision(image), image, settings, std::numeric_limits<double>::max()));
    if (!keep)
        return matte;
    const QImage kept = grey(*keep);
    QImage out = checked(QImage(matte.size(), QImage::Format_Grayscale8));
    for (int y = 0; y < out.height(); ++y) {
        const uchar *m = matte.constScanLine(y);
        const uchar *k = kept.constScanLine(y);
        uchar *row = out.scanLine(y);
        // Adding 127 rounds to the nearest level: a kept value of 255 leaves the matte as it is, 0
        // clears it, and 128 with 128 gives 64.
        for (int x = 0; x < out.width(); ++x)
            row[x] = uchar((int(m[x]) * int(k[x]) + 127) / 255);
    }
    return out;
}

QImage SubjectRemoval::run(const QImage &image, const FilterSettings &settings)
{
    const QImage matte = grey(refined(vision(image), image, settings, 1400));
    QImage out = colour(image);
    out.detach(); // written from several threads below, so never shared
    if (out.isNull() || matte.size() != out.size())
        throw RasterError(RasterError::renderFailed);
    // Bands cover separate rows, so threads never write the same bytes.
    parallelBands(out.height(), qint64(out.width()) * 5, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y) {
            const uchar *m = matte.constScanLine(y);
            uchar *row = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x)
                for (int c = 0; c < 4; ++c)
                    row[4 * x + c] = uchar((int(m[x]) * int(row[4 * x + c]) + 127) / 255);
        }
    });
    return out;
}
