// The scanlines kernel and the glow merge of the dither family.
#include "filters/pixels/DitherPixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Redraws an image as horizontal beams, one per group of pixel rows, and separately adds a glow
// layer to an image. scanlines_apply keeps one Screen as shared state and runs its passes in a
// fixed order: tones and mask, one averaged row per line, optional smoothing, drawing column by
// column, then an optional red and blue shift. Each pass needs the finished buffers of the one
// before. Bands that cannot get scratch memory set the shared failed flag, which is read once the
// pass is over. The glow merge uses none of this state.
template <typename T>
std::unique_ptr<T[]> scanlineBuffer(size_t count)
{
    // The nothrow form gives null instead of an exception, so every caller tests the result.
    // Elements start uninitialised and have to be written before they are read.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Everything the passes of one scanlines_apply share.
struct Screen
{
    uint8_t *pixels;
    int64_t bytesPerLine;
    int width;
    int height;
    int pitch;   // p
    // Height divided by pitch, rounded up: 10 rows at pitch 4 give 3 lines, the last holding only
    // rows 8 and 9.
    int lines;   // L
    int planes;  // C
    const ScanlinesParams *params;
    size_t plane;       // W × H
    float *tones;       // C × W × H
    uint8_t *mask;      // W × H
    // Indexed as c × L × W + l × W + x.
    float *lineImage;   // C × L × W
    float *luminance;   // L × W
    float *smooth;      // L × W
    float *spare;       // L × W
    int radius;         // box radius of the smoothing
    // Atomic so that several bands may set it.
    std::atomic<int> failed{0};
};

// The plan is local and callers read or free buffers straight afterwards, so the pass has to be
// complete when this returns.
void runPass(Screen &screen, uint64_t count, void (*band)(void *, uint64_t, uint64_t))
{
    RowBands plan = ditherPlan(count, band, &screen);
    runDitherPlan(plan);
}

float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

struct GlowBand
{
    uint8_t *pixels;
    const uint8_t *glow;
    int width;
    int64_t bytesPerLine;
    float strength;
};

} // namespace

extern "C" void scanlines_tone_band(void *context, uint64_t first, uint64_t end)
{
    const Screen &s = *static_cast<const Screen *>(context);
    const DitherCurve curve = DitherCurve::of(s.params->density, s.params->contrast);
    ToneBand band{s.pixels, s.bytesPerLine, s.width, s.plane, s.mask, s.tones, nullptr, s.params->original,
                  curve.exponent, curve.slope};
    tone_band(&band, first, end);
}

// Reduces each line to one row by averaging, per column, the pixels of its rows whose mask is not
// 0.
extern "C" void line_scan_band(void *context, uint64_t first, uint64_t end)
{
    const Screen &s = *static_cast<const Screen *>(context);
    const size_t w = size_t(s.width);
    const size_t linePlane = size_t(s.lines) * w;
    for (uint64_t l = first; l < end; ++l) {
        const float li = float(l);
        const long shift =
            std::lround((0.7f * std::sin(0.45f * li) + 0.3f * std::sin(1.3f + 1.7f * li)) * s.params->wobble);
        const int y0 = int(l) * s.pitch;
        const int y1 = std::min(y0 + s.pitch, s.height);
        for (int x = 0; x < s.width; ++x) {
            const long source = long(x) - shift;
            float sums[3] = {0, 0, 0};
            int count = 0;
            if (source >= 0 && source < s.width) {
                for (int y = y0; y < y1; ++y) {
                    const size_t i = size_t(y) * w + size_t(source);
                    if (!s.mask[i])
                        continue;
                    ++count;
                    for (int c = 0; c < s.planes; ++c)
                        sums[c] += s.tones[size_t(c) * s.plane + i];
                }
            }
            // Dividing by the counted pixels keeps masked-out ones from darkening the mean; a
            // column with none, or shifted in from outside the image, becomes 0.
            for (int c = 0; c < s.planes; ++c)
                s.lineImage[size_t(c) * linePlane + size_t(l) * w + size_t(x)] = count ? sums[c] / float(count) : 0.0f;
        }
    }
}

// Smooths each line horizontally, in place, with three box averages in a row, which together
// approximate a Gaussian. The running sum makes the cost per pixel independent of the radius.
extern "C" void blur_band(void *context, uint64_t first, uint64_t end)
{
    Screen &s = *static_cast<Screen *>(context);
    const int w = s.width;
    const int r = s.radius;
    auto copy = scanlineBuffer<float>(size_t(w));
    if (!copy) {
        s.failed.exchange(1);
        return;
    }
    const float scale = 1.0f / float(2 * r + 1);
    for (uint64_t l = first; l < end; ++l) {
        float *row = s.smooth + size_t(l) * size_t(w);
        for (int pass = 0; pass < 3; ++pass) {
            std::memcpy(copy.get(), row, size_t(w) * sizeof(float));
            // Reads past either end repeat the border value, so the window always holds 2r + 1
            // samples and the fixed scale stays right.
            const auto at = [&](int x) { return copy[size_t(std::clamp(x, 0, w - 1))]; };
            float sum = 0;
            for (int x = -r; x <= r; ++x)
                sum += at(x);
            for (int x = 0; x < w; ++x) {
                row[x] = sum * scale;
                // Slides the window one step: with r = 1 it covers -1 to 1 at x = 0, then gains 2
                // and loses -1. This must read the copy, since row is already overwritten.
                sum += at(x + r + 1) - at(x - r);
            }
        }
    }
}

// Smooths across lines with weights 1, 2, 1. The result goes to spare because neighbouring lines
// still need the old values; the first and last line stand in for their missing neighbour.
extern "C" void spread_band(void *context, uint64_t first, uint64_t end)
{
    const Screen &s = *static_cast<const Screen *>(context);
    const size_t w = size_t(s.width);
    for (uint64_t l = first; l < end; ++l) {
        const float *here = s.smooth + size_t(l) * w;
        const float *above = l > 0 ? here - w : here;
        const float *below = l + 1 < uint64_t(s.lines) ? here + w : here;
        float *out = s.spare + size_t(l) * w;
        for (size_t x = 0; x < w; ++x)
            out[x] = (2 * here[x] + above[x] + below[x]) / 4;
    }
}

// Draws whole columns, since a displaced line can land on any row. Lines are visited from front to
// back, and edge remembers how far the nearer ones reach, so that they hide those behind.
extern "C" void column_band(void *context, uint64_t first, uint64_t end)
{
    Screen &s = *static_cast<Screen *>(context);
    const ScanlinesParams &p = *s.params;
    const int H = s.height;
    const int W = s.width;
    const size_t w = size_t(W);
    auto coverage = scanlineBuffer<float>(size_t(H));
    auto colour = scanlineBuffer<float>(size_t(H) * 3);
    if (!coverage || !colour) {
        s.failed.exchange(1);
        return;
    }
    const bool original = p.original != 0;
    const float pitch = float(s.pitch);
    const float half = pitch / 2;
    const float dots = clamp01(p.dots);
    const float threshold = clamp01(p.threshold);
    const float thickness = clamp01(p.thickness);
    const float blackLevel = clamp01(p.blackLevel);
    float screen[3], line[3];
    for (int c = 0; c < 3; ++c) {
        screen[c] = original ? 0.0f : float(p.screen[c]) / 255.0f;
        line[c] = float(p.line[c]) / 255.0f;
    }
    // A positive displacement lifts bright parts upwards, over the lines above, so the lowest line
    // is in front and goes first; a negative one reverses this.
    const bool bottomUp = p.displace >= 0;
    const float displace = p.displace;
    const size_t linePlane = size_t(s.lines) * w;
    constexpr float infinity = std::numeric_limits<float>::infinity();

    for (uint64_t column = first; column < end; ++column) {
        const int x = int(column);
        std::fill(coverage.get(), coverage.get() + H, 0.0f);
        const float t = std::fmod(float(x) + 0.5f, pitch);
        const float dx = t - half;
        float edge = bottomUp ? infinity : -infinity;
        for (int step = 0; step < s.lines; ++step) {
            const int l = bottomUp ? s.lines - 1 - step : step;
            const float *lum = s.luminance + size_t(l) * w;
            const float *smooth = s.smooth + size_t(l) * w;
            // Below the dots level, sampling is drawn towards the centre of a pitch-wide cell,
            // fully once the tone is 0.2 darker. With dots 0.5 and tone 0.4, half of dx is
            // applied. The same offset later counts as horizontal distance, which breaks the line
            // into dots.
            const float pull = dots > 0 ? dx * clamp01((dots - lum[x]) / 0.2f) : 0.0f;
            const int D = int(std::clamp(std::lround(float(x) - pull), 0L, long(W - 1)));
            const float E = lum[D];
            float fade = 1;
            if (threshold > 0) {
                fade = (E - threshold) / 0.04f;
                // A line at or below the threshold is skipped and hides nothing. Above it, it
                // fades in over 0.04: threshold 0.5 and tone 0.53 give 0.75.
                if (fade <= 0)
                    continue;
                fade = std::min(fade, 1.0f);
            }
            const float centre = float(l) * pitch + half;
            const float y1 = centre - smooth[D] * displace;
            // Joining this height to that of the sample on the left makes a vertical segment, so
            // steep slopes stay connected.
            const float y0 = D > 0 ? centre - smooth[D - 1] * displace : y1;
            const float lo = std::min(y0, y1);
            const float hi = std::max(y0, y1);
            const float lifted = E * (1 - blackLevel) + blackLevel;
            float beam[3];
            for (int c = 0; c < 3; ++c) {
                beam[c] = original ? s.lineImage[size_t(c) * linePlane + size_t(l) * w + size_t(D)] * (1 - blackLevel)
                                         + blackLevel
                                   : screen[c] + (line[c] - screen[c]) * lifted;
            }
            // Brighter beams are thicker: 0.25 gives 0.29 + 0.71 × 0.5 = 0.645. The outer cases
            // keep the root away from negative values and cap the factor at 1, so J never exceeds
            // half the pitch.
            const float g = lifted < 0 ? 0.29f : (lifted > 1 ? 1.0f : 0.29f + 0.71f * std::sqrt(lifted));
            const float J = half * thickness * g;
            const float top = lo - J;
            const float bottom = hi + J;
            float from = 0, to = 0;
            if (bottomUp) {
                from = std::floor(top - 1);
                to = std::ceil(std::min(edge + 1, bottom + 1));
            } else {
                from = std::floor(std::max(edge - 1, top - 1));
                to = std::ceil(bottom + 1);
            }
            // Clamping as float comes before the conversion, because a strongly displaced line can
            // lie far outside the image.
            const int first = int(std::clamp(from, 0.0f, float(H)));
            const int last = int(std::clamp(to, 0.0f, float(H)));
            for (int i = first; i < last; ++i) {
                const float P = float(i) + 0.5f;
                const float e = P < lo ? lo - P : (P > hi ? P - hi : 0.0f);
                const float d = std::sqrt(e * e + pull * pull);
                // Q cuts the beam off at the nearer lines' edge with a one-pixel ramp; the
                // infinite starting edge gives 1.
                const float Q = bottomUp ? clamp01(edge - P + 0.5f) : clamp01(P - edge + 0.5f);
                // A pixel centre exactly at distance J is half covered, which smooths the outline.
                const float S = clamp01(J - d + 0.5f) * fade;
                // The strongest line takes the pixel with its own colour; colours are not mixed.
                // Colour is therefore set only where coverage is above 0, the condition tested
                // when it is read.
                if (Q * S > coverage[size_t(i)]) {
                    coverage[size_t(i)] = Q * S;
                    std::copy(beam, beam + 3, colour.get() + size_t(i) * 3);
                }
            }
            // Lines that are half faded or less do not hide those behind them, and the edge only
            // ever advances.
            if (fade > 0.5f)
                edge = bottomUp ? std::min(edge, top) : std::max(edge, bottom);
        }
        for (int i = 0; i < H; ++i) {
            uint8_t *px = s.pixels + int64_t(i) * s.bytesPerLine + int64_t(x) * 4;
            if (!px[3])
                continue;
            const float alpha = float(px[3]) / 255.0f;
            const float k = coverage[size_t(i)];
            for (int c = 0; c < 3; ++c) {
                // Beams are boosted by 1.35 before mixing with the screen colour: 0.8 on black at
                // full coverage gives 1.08, which is then capped.
                const float v = k > 0 ? screen[c] + (1.35f * colour[size_t(i) * 3 + size_t(c)] - screen[c]) * k : screen[c];
                // Multiplying by alpha, with v capped at 1, keeps the result premultiplied: no
                // colour byte exceeds the alpha byte.
                const float a = v < 0 ? 0.0f : (v > 1 ? alpha : v * alpha);
                px[c] = uint8_t(std::lround(255.0f * a));
            }
        }
    }
}

// Takes red from n pixels to the left and blue from n to the right, leaving green and alpha. The
// row is copied first because red would otherwise be read from pixels already changed.
extern "C" void split_band(void *context, uint64_t first, uint64_t end)
{
    Screen &s = *static_cast<Screen *>(context);
    const int W = s.width;
    const int n = int(std::lround(s.params->colorSplit));
    auto copy = scanlineBuffer<uint8_t>(size_t(W) * 4);
    if (!copy) {
        s.failed.exchange(1);
        return;
    }
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *row = s.pixels + int64_t(y) * s.bytesPerLine;
        std::memcpy(copy.get(), row, size_t(W) * 4);
        for (int x = 0; x < W; ++x) {
            uint8_t *px = row + size_t(x) * 4;
            const uint8_t a = px[3];
            // The source may be more opaque than this pixel, so its value is limited to the local
            // alpha; beyond the border it counts as 0.
            px[0] = x - n < 0 ? 0 : std::min(a, copy[size_t(x - n) * 4]);
            px[2] = x + n >= W ? 0 : std::min(a, copy[size_t(x + n) * 4 + 2]);
        }
    }
}

// Returns 1 on success or for an empty image, 0 when memory cannot be had. A failure in the column
// or split pass can leave pixels partly rewritten.
extern "C" int scanlines_apply(uint8_t *pixels, int width, int height, int64_t bytesPerLine,
                               const ScanlinesParams *params)
{
    if (width <= 0 || height <= 0)
        return 1;
    Screen s;
    s.pixels = pixels;
    s.bytesPerLine = bytesPerLine;
    s.width = width;
    s.height = height;
    s.pitch = std::max(2, params->lineSpacing);
    s.lines = (height + s.pitch - 1) / s.pitch;
    s.planes = params->original ? 3 : 1;
    s.params = params;
    s.plane = size_t(width) * size_t(height);
    const size_t linePlane = size_t(s.lines) * size_t(width);
    auto tones = scanlineBuffer<float>(s.plane * size_t(s.planes));
    auto mask = scanlineBuffer<uint8_t>(s.plane);
    auto lineImage = scanlineBuffer<float>(linePlane * size_t(s.planes));
    if (!tones || !mask || !lineImage)
        return 0;
    s.tones = tones.get();
    s.mask = mask.get();
    s.lineImage = lineImage.get();
    runPass(s, uint64_t(height), scanlines_tone_band);
    runPass(s, uint64_t(s.lines), line_scan_band);
    // The full-size tones are no longer needed, so they are released before more buffers are
    // taken.
    tones.reset();

    auto luminance = scanlineBuffer<float>(linePlane);
    auto smooth = scanlineBuffer<float>(linePlane);
    auto spare = scanlineBuffer<float>(linePlane);
    if (!luminance || !smooth || !spare)
        return 0;
    s.luminance = luminance.get();
    s.smooth = smooth.get();
    s.spare = spare.get();
    if (s.planes == 3) {
        for (size_t i = 0; i < linePlane; ++i)
            luminance[i] = 0.2126f * lineImage[i] + 0.7152f * lineImage[linePlane + i]
                           + 0.0722f * lineImage[2 * linePlane + i];
    } else {
        std::memcpy(luminance.get(), lineImage.get(), linePlane * sizeof(float));
    }
    // Only this copy is smoothed and used for displacement; luminance stays sharp for brightness,
    // dots and threshold.
    std::memcpy(smooth.get(), luminance.get(), linePlane * sizeof(float));
    const float sm = clamp01(params->smoothness);
    s.radius = int(std::lround(2 * float(s.pitch) * sm));
    // The smoothed values matter only when multiplied by displace, so at 0 the work is skipped.
    if (s.radius > 0 && params->displace != 0) {
        runPass(s, uint64_t(s.lines), blur_band);
        if (s.failed.load())
            return 0;
        // Gives 0 to 2 rounds; each result is copied back because the next round reads smooth.
        const long spreads = std::lround(2 * sm);
        for (long k = 0; k < spreads; ++k) {
            runPass(s, uint64_t(s.lines), spread_band);
            std::memcpy(smooth.get(), spare.get(), linePlane * sizeof(float));
        }
    }
    runPass(s, uint64_t(width), column_band);
    if (s.failed.load())
        return 0;
    luminance.reset();
    smooth.reset();
    spare.reset();
    lineImage.reset();
    if (std::lround(params->colorSplit) > 0) {
        runPass(s, uint64_t(height), split_band);
        if (s.failed.load())
            return 0;
    }
    return 1;
}

// Adds glow that saturates: weak glow adds nearly its own value, strong glow approaches 70% of the
// distance to alpha. With alpha 255, value 55 and glow 140 at strength 1, room is 140 and the
// result about 143.
extern "C" void glow_band(void *context, uint64_t first, uint64_t end)
{
    const GlowBand &g = *static_cast<const GlowBand *>(context);
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = g.pixels + int64_t(y) * g.bytesPerLine;
        const uint8_t *glow = g.glow + int64_t(y) * g.bytesPerLine;
        for (int x = 0; x < g.width; ++x, px += 4, glow += 4) {
            const float A = float(px[3]);
            for (int c = 0; c < 3; ++c) {
                float v = float(px[c]);
                const float room = (A - v) * 0.7f;
                // Skips pixels already at their alpha, fully transparent ones included, where room
                // would be a zero divisor.
                if (room > 0)
                    v += (1 - std::exp(-(float(glow[c]) * g.strength * A / 255.0f) / room)) * room;
                px[c] = uint8_t(std::lround(std::min(A, v)));
            }
        }
    }
}

// Merges in place. The glow image must have the same size, pixel layout and bytes per line as the
// pixels.
extern "C" void dither_glow(uint8_t *pixels, const uint8_t *glow, int width, int height, int64_t bytesPerLine,
                            float strength)
{
    if (width <= 0 || height <= 0)
        return;
    GlowBand band{pixels, glow, width, bytesPerLine, strength};
    RowBands plan = ditherPlan(uint64_t(height), glow_band, &band);
    runDitherPlan(plan);
}
