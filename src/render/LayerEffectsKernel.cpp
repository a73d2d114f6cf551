/*
 * Draws a layer's effects into a new image of the same size by building float coverage planes from
 * the layer's alpha and mixing them pixel by pixel. render first decides which effects are active,
 * then makes one plane for each that needs a shape: the stroke through spread, shadows and glows
 * through shifted and a blur. A last pass over the rows stacks colours beneath the pixels, tints
 * the pixels and lays an inside stroke on top. Planes are allocated outside the parallel loops,
 * because a band function must not throw.
 */
#include "render/LayerEffectsKernel.h"

#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Counted in pixels. A plane holds one float per pixel, so at this limit a single plane takes 800
// MB.
constexpr long long kLargestRaster = 200'000'000;
// spread hands out its scratch lines by this same number, so it and bands must go on sharing the
// constant.
constexpr int kBandRows = 32;

using Plane = std::unique_ptr<float[]>;

// A plane of n floats; throws RasterError renderFailed when it cannot be had.
Plane plane(long long n)
{
    // The floats are uninitialised, so whoever takes a plane must write a sample before reading
    // it. With nothrow a failed allocation gives null, which is reported as a RasterError instead
    // of std::bad_alloc.
    Plane p(new (std::nothrow) float[size_t(n)]);
    if (!p)
        throw RasterError(RasterError::renderFailed);
    return p;
}

// fn(index) for every index 0 .. count - 1 in bands of 32 consecutive indices over the global pool
// (the band helper lends a pool thread's slot while it waits). fn must not throw.
void bands(int count, const std::function<void(int index)> &fn)
{
    // Rounded up so that a short last band still runs: 70 rows give 3 bands, 0..31, 32..63 and
    // 64..69. A count of 0 gives no band.
    const int bandCount = (count + kBandRows - 1) / kBandRows;
    ParallelBands::forEach(bandCount, [&](qint64 band) {
        const int first = int(band) * kBandRows;
        const int last = std::min(count, first + kBandRows);
        for (int index = first; index < last; ++index)
            fn(index);
    });
}

// Gaussian blur of plane in place, edges repeating their border samples; scratch is a second
// plane of the same size.
void blurred(float *data, float *scratch, int width, int height, float sigma)
{
    // The negated test also returns for a NaN sigma. The plane then keeps its samples, which is
    // why a shadow with blur 0 has a hard edge.
    if (!(sigma > 0.01f))
        return;
    // The window reaches three sigmas to each side: sigma 2 gives radius 6 and 13 weights. A small
    // sigma such as 0.1 rounds to 0 and is raised to 1 below.
    int radius = int(std::lround(3.0f * sigma));
    radius = std::max(radius, 1);
    // Checked before the bands start, where throwing is still allowed. A sigma below 16 gives a
    // radius of at most 48, well within this limit.
    if (radius > 750)
        throw std::logic_error("an effect blurs past its bounds");
    std::vector<float> weights(size_t(2 * radius + 1));
    float total = 0;
    for (int k = -radius; k <= radius; ++k) {
        weights[size_t(k + radius)] = std::exp(-float(k) * float(k) / (2 * sigma * sigma));
        total += weights[size_t(k + radius)];
    }
    // Points at the middle weight, so w[k] is valid for k from -radius to radius.
    const float *w = weights.data() + radius;
    bands(height, [&](int y) {
        const float *row = data + qsizetype(y) * width;
        float *out = scratch + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            // Where the whole window fits in the row, the clamp on each sample can be left out;
            // both branches compute the same sum.
            if (x - radius >= 0 && x + radius < width) {
                for (int k = -radius; k <= radius; ++k)
                    sum += w[k] * row[x + k];
            } else {
                for (int k = -radius; k <= radius; ++k)
                    sum += w[k] * row[std::clamp(x + k, 0, width - 1)];
            }
            // Dividing by the sum of the cut-off weights keeps a flat area at its value.
            out[x] = sum / total;
        }
    });
    bands(height, [&](int y) {
        float *out = data + qsizetype(y) * width;
        std::fill(out, out + width, 0.0f);
        // Adds whole weighted rows to the output row, so memory is read along rows and not down
        // columns. Overwriting data is possible because the horizontal pass has finished and this
        // one reads scratch only.
        for (int k = -radius; k <= radius; ++k) {
            const float *row = scratch + qsizetype(std::clamp(y + k, 0, height - 1)) * width;
            const float weight = w[k];
            for (int x = 0; x < width; ++x)
                out[x] += weight * row[x];
        }
        for (int x = 0; x < width; ++x)
            out[x] /= total;
    });
}

// A wide Gaussian blur at a cost independent of sigma (16 and above): the plane reduced by f, the
// largest power of 2 with sigma / f at least 8 (means of f × f blocks), blurred there by the sigma
// left after the reduction's own spread, and sampled back bilinearly.
void blurredReduced(float *data, int width, int height, float sigma)
{
    // For sigma 40, 40 / 4 = 10 passes and f becomes 4; 40 / 8 = 5 stops, and the blur runs at
    // about sigma 10. From sigma 16 up, sigma / f stays from 8 to below 16, which bounds the
    // window.
    int f = 2;
    while (sigma / float(2 * f) >= 8)
        f *= 2;
    // Rounded up so that a partial last block gets a sample: width 10 with f = 4 gives 3, the last
    // one averaging columns 8 and 9 and dividing by the area it really covers.
    const int smallWidth = (width + f - 1) / f;
    const int smallHeight = (height + f - 1) / f;
    const long long n = (long long)smallWidth * smallHeight;
    Plane small = plane(n);
    Plane scratch = plane(n);
    float *reduced = small.get();
    bands(smallHeight, [&](int sy) {
        const int top = sy * f;
        const int bottom = std::min(height, top + f);
        float *out = reduced + qsizetype(sy) * smallWidth;
        for (int sx = 0; sx < smallWidth; ++sx) {
            const int left = sx * f;
            const int right = std::min(width, left + f);
            float sum = 0;
            for (int y = top; y < bottom; ++y) {
                const float *row = data + qsizetype(y) * width;
                for (int x = left; x < right; ++x)
                    sum += row[x];
            }
            out[sx] = sum / float((bottom - top) * (right - left));
        }
    });
    const float scaled = sigma / float(f);
    // A mean over f samples has a variance of (1 - 1/f²) / 12 in reduced pixels. Variances add, so
    // it is taken off the square: for sigma 40, sqrt(100 - 0.078) is about 9.996.
    const float remaining = std::sqrt(std::max(0.0f, scaled * scaled - (1 - 1 / float(f * f)) / 12));
    blurred(reduced, scratch.get(), smallWidth, smallHeight, remaining);
    bands(height, [&](int y) {
        // Maps pixel centres to reduced pixel centres. With f = 4, row 6 gives 6.5 / 4 - 0.5 =
        // 1.125, so it takes 7/8 of reduced row 1 and 1/8 of row 2; row 0 gives -0.375 and is held
        // to 0.
        const float sy = std::clamp((float(y) + 0.5f) / float(f) - 0.5f, 0.0f, float(smallHeight - 1));
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, smallHeight - 1);
        const float fy = sy - float(y0);
        const float *r0 = reduced + qsizetype(y0) * smallWidth;
        const float *r1 = reduced + qsizetype(y1) * smallWidth;
        float *out = data + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            const float sx = std::clamp((float(x) + 0.5f) / float(f) - 0.5f, 0.0f, float(smallWidth - 1));
            const int x0 = int(sx);
            const int x1 = std::min(x0 + 1, smallWidth - 1);
            const float fx = sx - float(x0);
            const float top = r0[x0] + (r0[x1] - r0[x0]) * fx;
            const float bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
            out[x] = top + (bottom - top) * fy;
        }
    });
}

// target = source moved by (dx, dy), sampled bilinearly; samples from outside the raster are 0.
void shifted(const float *source, float *target, int width, int height, float dx, float dy)
{
    bands(height, [&](int y) {
        float *out = target + qsizetype(y) * width;
        const float sy = float(y) - dy;
        // The negated test also sends a NaN offset here. A position between -1 and 0 counts as
        // outside too, and is not faded.
        if (!(sy >= 0 && sy <= float(height - 1))) {
            std::fill(out, out + width, 0.0f);
            return;
        }
        const int y0 = int(std::floor(sy));
        const int y1 = std::min(y0 + 1, height - 1);
        const float fy = sy - float(y0);
        const float *r0 = source + qsizetype(y0) * width;
        const float *r1 = source + qsizetype(y1) * width;
        for (int x = 0; x < width; ++x) {
            // Looks backwards from the target: with dx = 2.5, x = 10 reads 7.5, the mean of
            // samples 7 and 8. The limit on x1 matters when sx is exactly width - 1.
            const float sx = float(x) - dx;
            if (!(sx >= 0 && sx <= float(width - 1))) {
                out[x] = 0;
                continue;
            }
            const int x0 = int(std::floor(sx));
            const int x1 = std::min(x0 + 1, width - 1);
            const float fx = sx - float(x0);
            const float top = r0[x0] + (r0[x1] - r0[x0]) * fx;
            const float bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
            out[x] = top + (bottom - top) * fy;
        }
    });
}

// Square erosion (erode) or dilation of radius r along lines of length m whose samples lie
// `step` apart: van Herk's block maxima (or minima), constant work per sample for any radius.
// g and h are scratch lines of m samples.
template <bool Erode>
void spreadLine(const float *in, float *out, qsizetype step, int m, int r, float *g, float *h)
{
    const auto pick = [](float a, float b) { return Erode ? std::min(a, b) : std::max(a, b); };
    const int k = 2 * r + 1;
    // The line is cut into blocks of one window's length. g runs from each block's start up to i,
    // h from i to the block's end.
    for (int start = 0; start < m; start += k) {
        const int end = std::min(m, start + k);
        g[start] = in[qsizetype(start) * step];
        for (int i = start + 1; i < end; ++i)
            g[i] = pick(g[i - 1], in[qsizetype(i) * step]);
        h[end - 1] = in[qsizetype(end - 1) * step];
        for (int i = end - 2; i >= start; --i)
            h[i] = pick(h[i + 1], in[qsizetype(i) * step]);
    }
    for (int j = 0; j < m; ++j) {
        float value;
        // Erosion counts what lies outside the line as 0, so a window that sticks out gives 0, and
        // a layer that fills its raster gets an inside stroke along the raster's edges. Dilation
        // just cuts the window short.
        if (Erode && (j < r || j + r >= m)) {
            value = 0;
        } else {
            const int a = std::max(0, j - r);
            const int b = std::min(m - 1, j + r);
            // With r = 2 and k = 5, j = 4 needs samples 2..6: h[2] covers 2..4 and g[6] covers
            // 5..6. A window inside one block either starts at the block's start, where g[b] is
            // enough, or was cut at the line's end, where h[a] is.
            if (a / k == b / k)
                value = a % k == 0 ? g[b] : h[a];
            else
                value = pick(h[a], g[b]);
        }
        out[qsizetype(j) * step] = value;
    }
}

// Square erosion (erode) or dilation of source into target: rows, then columns. scratch is a
// plane of the same size; lines is scratch for two lines of max(width, height) per band.
void spread(const float *source, float *target, float *scratch, int width, int height, int radius, bool erode)
{
    const int longest = std::max(width, height);
    // Sized by the longer side so that the same scratch serves the row pass and the column pass.
    const int bandCount = (longest + kBandRows - 1) / kBandRows;
    Plane lines = plane(2LL * longest * bandCount);
    // Indices of one band run one after another and may share two lines, while different bands
    // must not: index 33 belongs to band 1 and gets the second pair.
    const auto line = [&](int index) { return lines.get() + 2LL * longest * (index / kBandRows); };
    bands(height, [&](int y) {
        float *g = line(y);
        const float *in = source + qsizetype(y) * width;
        float *out = scratch + qsizetype(y) * width;
        if (erode)
            spreadLine<true>(in, out, 1, width, radius, g, g + longest);
        else
            spreadLine<false>(in, out, 1, width, radius, g, g + longest);
    });
    // The extreme over a square equals the extreme down columns of the extremes along rows, so two
    // line passes are enough. Here neighbouring samples lie width apart.
    bands(width, [&](int x) {
        float *g = line(x);
        if (erode)
            spreadLine<true>(scratch + x, target + x, width, height, radius, g, g + longest);
        else
            spreadLine<false>(scratch + x, target + x, width, height, radius, g, g + longest);
    });
}

// An effect that does not state its flag counts as enabled.
bool on(const std::optional<bool> &enabled)
{
    return enabled.value_or(true);
}

// Not premultiplied: render multiplies the components by a coverage or alpha where it mixes them.
struct Colour
{
    float r = 0, g = 0, b = 0;
};

Colour colourOf(const PaletteColor &c)
{
    return {float(c.red), float(c.green), float(c.blue)};
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Rounds to the nearest step, so 0.5 becomes 128. The negated test sends NaN to 0, since
// converting it to int is undefined.
uchar toByte(float v)
{
    if (!(v >= 0))
        return 0;
    if (v > 1)
        return 255;
    return uchar(int(v * 255 + 0.5f));
}

} // namespace

QImage LayerEffectsKernel::render(const QImage &image, const LayerEffects &effects)
{
    const int width = image.width();
    const int height = image.height();
    const long long n = (long long)width * height;
    // The product is taken in long long because two int sides can overflow int. An empty image is
    // refused with the same error as one that is too large.
    if (n - 1 > kLargestRaster - 1 || width <= 0 || height <= 0)
        throw RasterError(RasterError::tooLarge);

    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull())
        throw RasterError(RasterError::renderFailed);

    // A stroke or glow needs a size above 0 to have any shape, while a shadow with blur 0 still
    // draws. An effect that fails its test costs no plane.
    const auto &st = effects.stroke;
    const bool stroke = st && on(st->enabled) && st->size > 0 && st->opacity > 0;
    const auto &sh = effects.shadow;
    const bool shadow = sh && on(sh->enabled) && sh->opacity > 0;
    const auto &ov = effects.colorOverlay;
    const bool overlay = ov && on(ov->enabled) && ov->opacity > 0;
    const auto &is = effects.innerShadow;
    const bool innerShadow = is && on(is->enabled) && is->opacity > 0;
    const auto &og = effects.outerGlow;
    const bool outerGlow = og && on(og->enabled) && og->size > 0 && og->opacity > 0;
    const auto &ig = effects.innerGlow;
    const bool innerGlow = ig && on(ig->enabled) && ig->size > 0 && ig->opacity > 0;
    if (!stroke && !shadow && !overlay && !innerShadow && !outerGlow && !innerGlow)
        return source;

    // A: the layer's alpha.
    Plane alpha = plane(n);
    bands(height, [&](int y) {
        // source may share its data with the caller's image, and constScanLine reads it without
        // detaching.
        const uchar *row = source.constScanLine(y);
        float *out = alpha.get() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = float(row[4 * x + 3]) / 255.0f;
    });
    const float *A = alpha.get();

    Plane strokePlane, shadowPlane, innerShadowPlane, glowPlane, innerGlowPlane;
    if (stroke) {
        // Whole pixels only, at least one: size 0.3 gives 1 and 2.5 gives 3.
        const int radius = std::max(1, int(std::lround(st->size)));
        Plane spreadPlane = plane(n);
        {
            // The inner block frees the scratch plane before further planes are allocated, which
            // lowers the peak memory.
            Plane scratch = plane(n);
            spread(A, spreadPlane.get(), scratch.get(), width, height, radius, st->inside);
        }
        float *E = spreadPlane.get();
        const bool inside = st->inside;
        bands(height, [&](int y) {
            float *row = E + qsizetype(y) * width;
            const float *a = A + qsizetype(y) * width;
            // Inside, the alpha minus its eroded copy leaves the rim within the layer; outside,
            // the grown copy minus the alpha leaves the ring around it.
            for (int x = 0; x < width; ++x)
                row[x] = clamp01(inside ? a[x] - row[x] : row[x] - a[x]);
        });
        strokePlane = std::move(spreadPlane);
    }
    // Serves all four soft effects: a glow is a shadow with no offset and its size as the blur.
    const auto shadowCoverage = [&](QPointF offset, double blur, bool invert) {
        Plane result = plane(n);
        shifted(A, result.get(), width, height, float(offset.x()), float(offset.y()));
        {
            // blur counts as two sigmas: 20 gives sigma 10 and the direct blur, 32 gives 16 and
            // the reduced one.
            const float sigma = 0.5f * float(blur);
            if (sigma >= 16) {
                blurredReduced(result.get(), width, height, sigma);
            } else {
                Plane scratch = plane(n);
                blurred(result.get(), scratch.get(), width, height, sigma);
            }
        }
        // Inner effects need the area the moved layer leaves uncovered. The result is also high
        // outside the layer, where tint has no alpha to colour.
        if (invert) {
            float *p = result.get();
            bands(height, [&](int y) {
                float *row = p + qsizetype(y) * width;
                for (int x = 0; x < width; ++x)
                    row[x] = clamp01(1 - row[x]);
            });
        }
        return result;
    };
    if (shadow)
        shadowPlane = shadowCoverage(sh->offset(), sh->blur, false);
    if (innerShadow)
        innerShadowPlane = shadowCoverage(is->offset(), is->blur, true);
    if (outerGlow)
        glowPlane = shadowCoverage(QPointF(), og->size, false);
    if (innerGlow)
        innerGlowPlane = shadowCoverage(QPointF(), ig->size, true);

    QImage output = BrushRaster::context(width, height, false);
    const Colour strokeColour = stroke ? colourOf(st->color) : Colour();
    const Colour shadowColour = shadow ? colourOf(sh->color) : Colour();
    const Colour overlayColour = overlay ? colourOf(ov->color) : Colour();
    const Colour innerShadowColour = innerShadow ? colourOf(is->color) : Colour();
    const Colour glowColour = outerGlow ? colourOf(og->color) : Colour();
    const Colour innerGlowColour = innerGlow ? colourOf(ig->color) : Colour();
    const float strokeOpacity = stroke ? float(st->opacity) : 0;
    const bool insideStroke = stroke && st->inside;
    const float shadowOpacity = shadow ? float(sh->opacity) : 0;
    const float overlayOpacity = overlay ? float(ov->opacity) : 0;
    const float innerShadowOpacity = innerShadow ? float(is->opacity) : 0;
    const float glowOpacity = outerGlow ? float(og->opacity) : 0;
    const float innerGlowOpacity = innerGlow ? float(ig->opacity) : 0;

    // output must not be copied until the bands are done: scanLine detaches a shared image, and
    // here several threads call it.
    bands(height, [&](int y) {
        const uchar *in = source.constScanLine(y);
        uchar *out = output.scanLine(y);
        const qsizetype base = qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            const qsizetype i = base + x;
            float r = in[4 * x] / 255.0f, g = in[4 * x + 1] / 255.0f, b = in[4 * x + 2] / 255.0f,
                  a = in[4 * x + 3] / 255.0f;
            // What lies beneath the layer gathers here, premultiplied, starting transparent.
            float br = 0, bg = 0, bb = 0, ba = 0;
            // Lays a colour over what has gathered so far, still beneath the layer, so later calls
            // cover earlier ones. Coverage 0.5 over 0.5 gives an alpha of 0.75.
            const auto under = [&](const Colour &c, float k) {
                br = br * (1 - k) + c.r * k;
                bg = bg * (1 - k) + c.g * k;
                bb = bb * (1 - k) + c.b * k;
                ba = ba * (1 - k) + k;
            };
            // Moves the pixel towards the colour multiplied by the pixel's own alpha and leaves
            // that alpha alone, so a tint cannot spill out of the layer. At a = 0.5, full red with
            // k = 1 gives r = 0.5.
            const auto tint = [&](const Colour &c, float k) {
                r += (c.r * a - r) * k;
                g += (c.g * a - g) * k;
                b += (c.b * a - b) * k;
            };
            // The shadow is lowest, so it is assigned and not mixed; the glow and then the outside
            // stroke go over it.
            if (shadow) {
                const float s = clamp01(shadowOpacity * shadowPlane[i]);
                br = shadowColour.r * s;
                bg = shadowColour.g * s;
                bb = shadowColour.b * s;
                ba = s;
            }
            // The factor 1 - A keeps the glow out from behind opaque pixels.
            if (outerGlow)
                under(glowColour, clamp01((1 - A[i]) * glowPlane[i] * glowOpacity));
            if (stroke && !insideStroke)
                under(strokeColour, clamp01(strokeOpacity * strokePlane[i]));
            // The order shows: inner glow covers the overlay, and the inner shadow darkens or
            // colours both.
            if (overlay)
                tint(overlayColour, overlayOpacity);
            if (innerGlow)
                tint(innerGlowColour, clamp01(innerGlowOpacity * innerGlowPlane[i]));
            if (innerShadow)
                tint(innerShadowColour, clamp01(innerShadowOpacity * innerShadowPlane[i]));
            // Premultiplied source-over: an opaque pixel hides everything gathered beneath, a
            // clear one shows it whole.
            float o[4] = {r + br * (1 - a), g + bg * (1 - a), b + bb * (1 - a), a + ba * (1 - a)};
            // Comes after the tints and the merge, so the overlay and the inner effects do not
            // colour the stroke.
            if (insideStroke) {
                const float t = clamp01(strokeOpacity * strokePlane[i]);
                o[0] = o[0] * (1 - t) + strokeColour.r * t;
                o[1] = o[1] * (1 - t) + strokeColour.g * t;
                o[2] = o[2] * (1 - t) + strokeColour.b * t;
                o[3] = o[3] * (1 - t) + t;
            }
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = toByte(o[c]);
        }
    });
    return output;
}
