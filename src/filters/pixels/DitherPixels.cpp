/*
 * Kernels that turn a premultiplied RGBA raster into a few tones or into ink marks, and that
 * reduce 16-bit pixels to 8 bits with position-hashed noise. dither_apply first fills a mask and
 * float tone planes through tone_band, then quantizes or marks those planes, and only at the end
 * writes the colours back multiplied by alpha. Work whose pixels do not depend on each other runs
 * in row bands through ditherPlan and runDitherPlan, while error diffusion stays serial. The toned
 * 16-bit kernel has scalar, AVX2 and AVX-512 builds that share one hash and one order of float
 * operations, so a change to one must be made in the others.
 */
#include "filters/pixels/DitherPixels.h"

#include "filters/pixels/AdjustBands.h"
#include "raster/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

namespace {

// The nothrow form makes a failed allocation an empty pointer, which callers must test, instead of
// an exception crossing the extern "C" functions. The elements start uninitialised, so each entry
// has to be written before it is read.
template <typename T>
std::unique_ptr<T[]> buffer(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// The entries rank the cells of a tile from 0 to N × N − 1. ordered() turns a rank into a
// threshold, so as a tone rises, pixels of the tile switch over in rank order.
constexpr uint8_t bayer2[2][2] = {{0, 2}, {3, 1}};
constexpr uint8_t bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr uint8_t bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// One neighbour that receives error. dx is written for a row scanned left to right and is mirrored
// on reversed rows; the weight counts parts of the divisor passed to diffused(). Entries must
// point only at pixels not yet visited: ahead in the same row, or in a later row.
struct Spread
{
    int dx;
    int dy;
    float weight;
};
constexpr Spread floyd[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
// Six shares of one part each against a divisor of 8, so even at full diffusion a quarter of the
// error is dropped. The Floyd weights add up to their divisor of 16 and pass all of it on.
constexpr Spread atkinson[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};

// Indexed by ink level 0 to 16, then by y & 7. Within a byte the highest bit is the leftmost
// pixel.
constexpr uint8_t patterns[17][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, {0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00},
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55}, {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA}, {0xEE, 0xDD, 0xBB, 0x77, 0xEE, 0xDD, 0xBB, 0x77},
    {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// fn(first, end) over the rows 0 .. rows − 1 in bands by the band rule.
template <typename Fn>
void inRowBands(int rows, const Fn &fn)
{
    // The lambda captures nothing, so it converts to the plain function pointer a plan holds, and
    // the real callable travels as the context. That is a pointer to the caller's object, which is
    // sound because the run returns only after every band is done.
    RowBands plan = ditherPlan(uint64_t(rows), [](void *context, uint64_t first, uint64_t end) {
        (*static_cast<const Fn *>(context))(int(first), int(end));
    }, const_cast<Fn *>(&fn));
    runDitherPlan(plan);
}

// round(255 × A(v)): 0 below 0, the alpha above 1, else v × alpha.
inline uint8_t mixed(float v, float alpha)
{
    // Capping v at 1 yields exactly alpha, so no colour byte can exceed its pixel's alpha, as
    // premultiplied data requires. With v = 0.5 and an alpha byte of 128 the result is 64.
    const float a = v < 0 ? 0.0f : (v > 1 ? alpha : v * alpha);
    return uint8_t(std::lround(255.0f * a));
}

// Ordered dither of one plane to n + 1 levels with an N × N Bayer matrix.
template <int N>
void ordered(float *plane, const uint8_t *mask, int width, int height, int n, const uint8_t (&matrix)[N][N])
{
    float thresholds[N][N];
    // The half step centres the thresholds strictly between 0 and 1. The 2 × 2 matrix gives 0.125,
    // 0.625, 0.875 and 0.375, so black never rises a level and white never passes the top one.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            thresholds[i][j] = (float(matrix[i][j]) + 0.5f) / float(N * N);
    const float levels = float(n);
    const float step = 1.0f / levels;
    inRowBands(height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            float *row = plane + size_t(y) * size_t(width);
            const uint8_t *m = mask + size_t(y) * size_t(width);
            const float *theta = thresholds[y % N];
            for (int x = 0; x < width; ++x) {
                if (!m[x])
                    continue;
                const float s = std::clamp(row[x], 0.0f, 1.0f) * levels;
                // The threshold decides whether the fraction of s rounds up. With n = 1 and a tone
                // of 0.5, the 2 × 2 thresholds give sums of 0.625, 1.125, 1.375 and 0.875, so two
                // of the four pixels light up.
                row[x] = std::min(levels, std::floor(s + theta[x % N])) * step;
            }
        }
    });
}

// Serpentine error diffusion of one plane to n + 1 levels.
template <size_t K>
void diffused(float *plane, const uint8_t *mask, int width, int height, int n, float diffusion,
              const Spread (&table)[K], float divisor)
{
    const float levels = float(n);
    const float share = diffusion / divisor;
    // Rows must run in order on one thread, because each row reads the error that earlier rows
    // have already added to the plane.
    for (int y = 0; y < height; ++y) {
        const bool reverse = (y & 1) != 0;
        float *row = plane + size_t(y) * size_t(width);
        const uint8_t *m = mask + size_t(y) * size_t(width);
        for (int i = 0; i < width; ++i) {
            // Odd rows run right to left, and dx is negated with them below, so the error still
            // moves ahead of the scan.
            const int x = reverse ? width - 1 - i : i;
            if (!m[x])
                continue;
            const float v = row[x];
            // Only the choice of level is clamped. The error comes from the unclamped v, so what
            // has built up beyond 0..1 is carried on rather than lost. With n = 1, v = 0.6 becomes
            // 1, and under the Floyd table at full diffusion the next pixel receives 7 × (−0.4 /
            // 16) = −0.175.
            const float q = std::round(std::clamp(v, 0.0f, 1.0f) * levels) / levels;
            row[x] = q;
            const float e = (v - q) * share;
            if (e == 0)
                continue;
            for (const Spread &entry : table) {
                const int tx = x + (reverse ? -entry.dx : entry.dx);
                const int ty = y + entry.dy;
                // Error that would leave the raster is dropped. No test for ty below 0 is needed
                // because the tables have no negative dy. Error landing on a masked-out pixel is
                // harmless, since that tone is never used.
                if (tx < 0 || tx >= width || ty >= height)
                    continue;
                plane[size_t(ty) * size_t(width) + size_t(tx)] += entry.weight * e;
            }
        }
    }
}

// The ink amount (0..1) of each masked pixel for the mark styles, written over the tone plane.
bool marked(float *tone, const uint8_t *mask, int width, int height, const DitherParams &p)
{
    const size_t w = size_t(width);
    const bool lightOnDark = p.lightOnDark != 0;
    // Turns tone into wanted ink: dark tones need ink on light paper, light tones need it when the
    // marks are light on dark.
    const auto need = [lightOnDark](float t) { return lightOnDark ? t : 1 - t; };
    switch (p.style) {
    case 5:
    case 6:
    case 7: {
        // At least 2 pixels, which also keeps the divisions by c below away from zero.
        const float c = float(std::max(2, p.cellSize));
        const float cosine = std::cos(p.angle);
        const float sine = std::sin(p.angle);
        inRowBands(height, [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                float *row = tone + size_t(y) * w;
                const uint8_t *m = mask + size_t(y) * w;
                const float py = float(y) + 0.5f;
                for (int x = 0; x < width; ++x) {
                    if (!m[x])
                        continue;
                    const float px = float(x) + 0.5f;
                    // Pixel centres are rotated by the screen angle and measured in cells.
                    // Removing the floor and 0.5 then leaves u and v in −0.5..0.5 around the
                    // middle of the cell.
                    const float u1 = (cosine * px + sine * py) / c;
                    const float v1 = (cosine * py - sine * px) / c;
                    const float u = u1 - std::floor(u1) - 0.5f;
                    const float v = v1 - std::floor(v1) - 0.5f;
                    float z = 0;
                    // z is a spot function compared with the wanted ink. For dots it is the area
                    // of the circle through this point, so ink and area agree until the circle
                    // meets the cell edge at π / 4. For lines it is twice the distance from the
                    // centre line, 0 to 1, so the inked width equals the need. For diamonds,
                    // neighbours touch at a need of 0.5.
                    if (p.style == 5)
                        z = std::numbers::pi_v<float> * (u * u + v * v);
                    else if (p.style == 6)
                        z = 2 * std::fabs(v);
                    else
                        z = std::fabs(u) + std::fabs(v);
                    // The strict comparison leaves a need of 0 without ink even at the very centre
                    // of a cell, where z is 0.
                    row[x] = z < need(row[x]) ? 1.0f : 0.0f;
                }
            }
        });
        return true;
    }
    case 8:
        inRowBands(height, [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                float *row = tone + size_t(y) * w;
                const uint8_t *m = mask + size_t(y) * w;
                for (int x = 0; x < width; ++x) {
                    if (!m[x])
                        continue;
                    // Sixteen steps make seventeen levels, 0 to 16, so a need of 0.5 picks level
                    // 8. The clamp keeps a tone that rounding has pushed slightly out of range
                    // from indexing outside the table.
                    const long level = std::clamp(std::lround(16 * need(row[x])), 0L, 16L);
                    row[x] = float((patterns[level][y & 7] >> (7 - (x & 7))) & 1);
                }
            }
        });
        return true;
    default: {
        const int gw = std::max(1, p.glyphWidth);
        const int gh = std::max(1, p.glyphHeight);
        // Rounded up so that a partial cell at the right or bottom edge gets its own glyph: a
        // width of 100 with glyphs 8 wide makes 13 columns, the last covering 4 pixels.
        const size_t columns = (size_t(width) + size_t(gw) - 1) / size_t(gw);
        const size_t rows = (size_t(height) + size_t(gh) - 1) / size_t(gh);
        // The glyph of each cell is chosen and stored before any tone is overwritten, because the
        // second pass writes its coverage over the same plane. Failing here leaves the tones as
        // they were.
        auto map = buffer<int32_t>(columns * rows);
        if (!map)
            return false;
        // The coverages ascend, so the last one is the densest. Scaling the need by it spreads the
        // tones over what the glyphs can reach: with a densest glyph of 0.4, a need of 0.5 looks
        // for coverage 0.2.
        const float largest = p.glyphCount > 0 ? p.glyphCoverage[p.glyphCount - 1] : 0.0f;
        for (size_t cy = 0; cy < rows; ++cy) {
            for (size_t cx = 0; cx < columns; ++cx) {
                double sum = 0;
                int count = 0;
                const int y1 = std::min(height, int(cy + 1) * gh);
                const int x1 = std::min(width, int(cx + 1) * gw);
                for (int y = int(cy) * gh; y < y1; ++y) {
                    for (int x = int(cx) * gw; x < x1; ++x) {
                        if (mask[size_t(y) * w + size_t(x)]) {
                            sum += tone[size_t(y) * w + size_t(x)];
                            ++count;
                        }
                    }
                }
                // Only masked pixels count towards the mean. The value for a cell without any has
                // no visible effect, as none of its pixels are written.
                const float mean = count ? float(sum / count) : 1.0f;
                const float target = need(mean) * largest;
                int32_t chosen = 0;
                float best = INFINITY;
                for (int32_t k = 0; k < p.glyphCount; ++k) {
                    const float distance = std::fabs(p.glyphCoverage[k] - target);
                    // The strict comparison keeps the lowest index when two glyphs are equally
                    // near.
                    if (distance < best) {
                        best = distance;
                        chosen = k;
                    }
                }
                map[cy * columns + cx] = chosen;
            }
        }
        for (int y = 0; y < height; ++y) {
            float *row = tone + size_t(y) * w;
            const uint8_t *m = mask + size_t(y) * w;
            const int32_t *glyphRow = map.get() + size_t(y / gh) * columns;
            for (int x = 0; x < width; ++x) {
                if (!m[x])
                    continue;
                if (p.glyphCount <= 0) {
                    row[x] = 0;
                    continue;
                }
                const size_t k = size_t(glyphRow[x / gw]);
                // Masks lie one after another, each stored row by row. With glyphs 8 wide and 16
                // high, pixel (19, 35) falls in cell column 2, cell row 2, and reads byte (k × 16
                // + 3) × 8 + 3.
                row[x] = float(p.glyphMasks[(k * size_t(gh) + size_t(y % gh)) * size_t(gw) + size_t(x % gw)]) / 255.0f;
            }
        }
        return true;
    }
    }
}

// Each step, a shift with xor or a multiplication by an odd number, can be undone, so different
// inputs always give different outputs. mix8 and mix16 repeat these steps lane by lane and must
// keep the same constants and shifts.
uint32_t mix(uint32_t z)
{
    z ^= z >> 15;
    z *= 0x2C1B3C6Du;
    z ^= z >> 12;
    z *= 0x297A2D39u;
    z ^= z >> 15;
    return z;
}

constexpr float quantizeScale = 0.0038910506f; // 255 / 65,535
// Multiplied by 0 to 5 it separates six noise values at one pixel: the colour channels take ch for
// the first value and ch + 3 for the second.
constexpr uint32_t quantizeKey = 0xC2B2AE3Du;

// The hash of pixel (x, y) that seeds its dither noise.
inline uint32_t quantizeRowHash(uint64_t y)
{
    // Depends on the row alone, so callers compute it once per row and quantizeHash adds the
    // column.
    return uint32_t(y) * 0x85EBCA77u;
}

inline uint32_t quantizeHash(uint32_t rowHash, int x)
{
    return rowHash ^ (uint32_t(x) * 0x9E3779B1u);
}

// scaled + r1 + r2 − 1, r1 and r2 the two uniform noise values of channel ch at pixel hash h.
inline float quantizeNoisy(float scaled, uint32_t h, uint32_t ch)
{
    // Dropping 8 bits leaves 24, which a float holds exactly, so r1 lies in 0 up to but not
    // including 1. The sum of two such values less 1 is triangular noise from −1 to just under 1:
    // a scaled value of 100.3 with 0.25 and 0.5 becomes 100.05.
    const float r1 = float(mix(h ^ (ch * quantizeKey)) >> 8) * 0x1p-24f;
    const float r2 = float(mix(h ^ ((ch + 3) * quantizeKey)) >> 8) * 0x1p-24f;
    return scaled + r1 + r2 - 1;
}

// lround(x) held to 0 .. 255 without the call: below 0.5 it is 0, and from there the fraction
// x − trunc(x) is exact in float, so halves round up as lround rounds them.
inline uint8_t roundedByte(float x)
{
    // Written as a negated comparison so that NaN also ends here. It also keeps negative values
    // away from the unsigned conversion below, which is undefined for −1 and less.
    if (!(x >= 0.5f))
        return 0;
    const auto whole = uint32_t(x);
    // For 254.5 the whole part is 254 and the fraction 0.5, giving 255. For 255.9 the sum is 256,
    // which the next line holds to 255.
    const uint32_t value = whole + (x - float(whole) >= 0.5f ? 1 : 0);
    return uint8_t(value > 255 ? 255 : value);
}

// Read by all bands at once and changed by none. Each band writes only its own target rows, so no
// locking is needed.
struct QuantizeBand
{
    const uint16_t *source;
    uint8_t *target;
    int width;
    int64_t targetBytesPerLine;
};

void quantize_band(void *context, uint64_t first, uint64_t end)
{
    const auto &c = *static_cast<const QuantizeBand *>(context);
    for (uint64_t y = first; y < end; ++y) {
        // Source rows are packed with four values per pixel, while target rows follow their own
        // stride.
        const uint16_t *s = c.source + size_t(y) * size_t(c.width) * 4;
        uint8_t *t = c.target + int64_t(y) * c.targetBytesPerLine;
        const uint32_t hy = quantizeRowHash(y);
        for (int x = 0; x < c.width; ++x, s += 4, t += 4) {
            // Alpha is rounded without noise and computed first, because it is the ceiling for the
            // three colours. An alpha of 32,768 becomes 128, and a colour that noise lifts to 129
            // is held to 128.
            const long alpha = std::lround(float(s[3]) * quantizeScale);
            // The noise depends only on the pixel's position, so the output is the same however
            // the rows are split into bands.
            const uint32_t h = quantizeHash(hy, x);
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const long value = std::lround(quantizeNoisy(float(s[ch]) * quantizeScale, h, ch));
                t[ch] = uint8_t(value < 0 ? 0 : (value > alpha ? alpha : value));
            }
            t[3] = uint8_t(alpha);
        }
    }
}

} // namespace

extern "C" void dither_bands(size_t count, void (*function)(void *plan, size_t index), void *plan)
{
    adjust_bands(count, function, plan);
}

extern "C" void run_band(void *plan, size_t index)
{
    const RowBands &bands = *static_cast<const RowBands *>(plan);
    const uint64_t first = uint64_t(index) * bands.rowsPerBand;
    const uint64_t end = std::min(bands.rows, first + bands.rowsPerBand);
    // Rounding the band size up can leave the last bands with nothing to do. For 65 rows each band
    // takes 3, so band 21 gets rows 63 and 64, and bands 22 to 31 start past the end.
    if (first < end)
        bands.function(bands.context, first, end);
}

namespace {

// Pixels x … width − 1 of a row: the whole row of the scalar build and the tail of the vector
// builds, built for the baseline instruction set so that no fused multiply-add changes its float
// sums.
[[gnu::noinline]] void quantizeRowFrom(const uint16_t *s, int64_t pixelStep, const uint16_t *tone, uint8_t *t, int x,
                                       int width, uint32_t hy)
{
    // On entry s and t already point at pixel x, while x itself counts from the start of the row.
    // The hash needs that absolute column, or the tail would get different noise from a full
    // scalar row.
    for (; x < width; ++x, s += pixelStep, t += 4) {
        const uint32_t h = quantizeHash(hy, x);
        for (uint32_t ch = 0; ch < 3; ++ch)
            t[ch] = roundedByte(quantizeNoisy(float(tone[s[ch]]) * quantizeScale, h, ch));
        // With alpha fixed at 255, the byte limit in roundedByte already keeps each colour at or
        // below alpha.
        t[3] = 255;
    }
}

} // namespace

extern "C" void dither_quantize16_toned_scalar(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep,
                                              const uint16_t *tone, uint8_t *target, int width, int rows,
                                              int64_t targetBytesPerLine, int firstRow)
{
    // Adding firstRow gives the noise the picture's own row number, so a picture processed in
    // several calls matches one processed in a single call.
    for (int y = 0; y < rows; ++y)
        quantizeRowFrom(rgb + y * rowStep, pixelStep, tone, target + int64_t(y) * targetBytesPerLine, 0, width,
                        quantizeRowHash(uint64_t(firstRow + y)));
}

#if VELLANOR_X86_BUILDS
namespace {

// The low half of each 32-bit product is kept, which matches the wrap-around of the unsigned
// multiplication in mix.
[[VELLANOR_TARGET_AVX2]] inline __m256i mix8(__m256i z)
{
    z = _mm256_xor_si256(z, _mm256_srli_epi32(z, 15));
    z = _mm256_mullo_epi32(z, _mm256_set1_epi32(int(0x2C1B3C6Du)));
    z = _mm256_xor_si256(z, _mm256_srli_epi32(z, 12));
    z = _mm256_mullo_epi32(z, _mm256_set1_epi32(int(0x297A2D39u)));
    return _mm256_xor_si256(z, _mm256_srli_epi32(z, 15));
}

// quantizeNoisy then roundedByte for 8 pixels of one channel, in the scalar build's order of
// float operations (AVX2 alone has no fused multiply-add to change it).
[[VELLANOR_TARGET_AVX2]] inline __m256i quantize8(__m256 scaled, __m256i h, uint32_t ch)
{
    const __m256 unit = _mm256_set1_ps(0x1p-24f);
    const __m256i n1 = mix8(_mm256_xor_si256(h, _mm256_set1_epi32(int(ch * quantizeKey))));
    const __m256i n2 = mix8(_mm256_xor_si256(h, _mm256_set1_epi32(int((ch + 3) * quantizeKey))));
    // After the shift the lanes are below 2^24, so the signed conversion to float is exact and
    // never sees a negative number.
    const __m256 r1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(n1, 8)), unit);
    const __m256 r2 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(n2, 8)), unit);
    const __m256 x = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(scaled, r1), r2), _mm256_set1_ps(1));
    const __m256 half = _mm256_set1_ps(0.5f);
    // Truncation goes towards zero, so a value between −1 and 0.5 has a whole part of 0 or −1. The
    // mask in the return line sets those lanes to 0, which is why only an upper limit is applied
    // to value.
    const __m256i whole = _mm256_cvttps_epi32(x);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)), half, _CMP_GE_OQ);
    __m256i value = _mm256_sub_epi32(whole, _mm256_castps_si256(up)); // a true compare is -1
    value = _mm256_min_epi32(value, _mm256_set1_epi32(255));
    return _mm256_and_si256(value, _mm256_castps_si256(_mm256_cmp_ps(x, half, _CMP_GE_OQ)));
}

} // namespace

[[VELLANOR_TARGET_AVX2]] void dither_quantize16_toned_avx2(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep,
                                                          const uint16_t *tone, uint8_t *target, int width, int rows,
                                                          int64_t targetBytesPerLine, int firstRow)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step = _mm256_set1_epi32(int(0x9E3779B1u));
    const __m256 scale = _mm256_set1_ps(quantizeScale);
    for (int y = 0; y < rows; ++y) {
        const uint16_t *s = rgb + y * rowStep;
        uint8_t *t = target + int64_t(y) * targetBytesPerLine;
        const uint32_t hy = quantizeRowHash(uint64_t(firstRow + y));
        int x = 0;
        // s, t and x advance together, so the tail call after the loop resumes at the right pixel.
        // A width of 21 takes two rounds for 16 pixels and leaves 5; a width below 8 goes wholly
        // to the tail.
        for (; x + 8 <= width; x += 8, s += 8 * pixelStep, t += 32) {
            // One row per channel, each 32 bytes long, so every row starts on the alignment that
            // the aligned load below requires.
            alignas(32) int32_t toned[3][8];
            for (int i = 0; i < 8; ++i) {
                const uint16_t *p = s + i * pixelStep;
                toned[0][i] = tone[p[0]];
                toned[1][i] = tone[p[1]];
                toned[2][i] = tone[p[2]];
            }
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(x), lanes);
            const __m256i h = _mm256_xor_si256(_mm256_set1_epi32(int(hy)), _mm256_mullo_epi32(columns, step));
            // Each 32-bit lane is one pixel. The alpha byte is preset to 255 and the channels are
            // shifted in by 0, 8 and 16 bits, which on little-endian x86 stores them as red,
            // green, blue, alpha. This relies on quantize8 returning no more than 255 per lane.
            __m256i out = _mm256_set1_epi32(int(0xFF000000u));
            for (uint32_t ch = 0; ch < 3; ++ch) {
                const __m256 scaled =
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i *>(toned[ch]))),
                                  scale);
                out = _mm256_or_si256(out, _mm256_slli_epi32(quantize8(scaled, h, ch), int(8 * ch)));
            }
            // The target may have any alignment, hence the unaligned store.
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(t), out);
        }
        quantizeRowFrom(s, pixelStep, tone, t, x, width, hy);
    }
}

// GCC 12 takes the deliberately undefined lanes inside its AVX-512 intrinsics for uninitialised
// values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// The same steps and constants as mix, on 16 lanes.
[[VELLANOR_TARGET_AVX512]] inline __m512i mix16(__m512i z)
{
    z = _mm512_xor_si512(z, _mm512_srli_epi32(z, 15));
    z = _mm512_mullo_epi32(z, _mm512_set1_epi32(int(0x2C1B3C6Du)));
    z = _mm512_xor_si512(z, _mm512_srli_epi32(z, 12));
    z = _mm512_mullo_epi32(z, _mm512_set1_epi32(int(0x297A2D39u)));
    return _mm512_xor_si512(z, _mm512_srli_epi32(z, 15));
}

// quantize8 for 16 pixels, the same float operations in the same order. AVX-512 has fused
// multiply-adds, which the compiler would otherwise make of a product and a sum: every operation
// names its rounding.
constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// The aligned load needs toned to start on a 64-byte boundary, which the caller's aligned array of
// 16 values per channel provides.
[[VELLANOR_TARGET_AVX512]] inline __m512 scaled16(const int32_t *toned)
{
    return _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_load_si512(toned)), _mm512_set1_ps(quantizeScale), nearest);
}

[[VELLANOR_TARGET_AVX512]] inline __m512i quantize16(__m512 scaled, __m512i h, uint32_t ch)
{
    const __m512 unit = _mm512_set1_ps(0x1p-24f);
    const __m512i n1 = mix16(_mm512_xor_si512(h, _mm512_set1_epi32(int(ch * quantizeKey))));
    const __m512i n2 = mix16(_mm512_xor_si512(h, _mm512_set1_epi32(int((ch + 3) * quantizeKey))));
    const __m512 r1 = _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(n1, 8)), unit, nearest);
    const __m512 r2 = _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(n2, 8)), unit, nearest);
    const __m512 x = _mm512_sub_round_ps(
        _mm512_add_round_ps(_mm512_add_round_ps(scaled, r1, nearest), r2, nearest), _mm512_set1_ps(1), nearest);
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512i whole = _mm512_cvttps_epi32(x);
    const __mmask16 up =
        _mm512_cmp_ps_mask(_mm512_sub_round_ps(x, _mm512_cvtepi32_ps(whole), nearest), half, _CMP_GE_OQ);
    // Comparisons give a bit mask here rather than lanes of −1, so rounding up is a masked
    // addition of 1 instead of a subtraction.
    __m512i value = _mm512_mask_add_epi32(whole, up, whole, _mm512_set1_epi32(1));
    value = _mm512_min_epi32(value, _mm512_set1_epi32(255));
    // Lanes below 0.5, negative ones included, become 0, as the early return of roundedByte does.
    return _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(x, half, _CMP_GE_OQ), value);
}

} // namespace

[[VELLANOR_TARGET_AVX512]] void dither_quantize16_toned_avx512(const uint16_t *rgb, int64_t pixelStep,
                                                              int64_t rowStep, const uint16_t *tone, uint8_t *target,
                                                              int width, int rows, int64_t targetBytesPerLine,
                                                              int firstRow)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i step = _mm512_set1_epi32(int(0x9E3779B1u));
    for (int y = 0; y < rows; ++y) {
        const uint16_t *s = rgb + y * rowStep;
        uint8_t *t = target + int64_t(y) * targetBytesPerLine;
        const uint32_t hy = quantizeRowHash(uint64_t(firstRow + y));
        int x = 0;
        // The same scheme as the AVX2 loop with 16 pixels a round. Up to 15 pixels are left for
        // quantizeRowFrom, which continues from the current s, t and x.
        for (; x + 16 <= width; x += 16, s += 16 * pixelStep, t += 64) {
            alignas(64) int32_t toned[3][16];
            for (int i = 0; i < 16; ++i) {
                const uint16_t *p = s + i * pixelStep;
                toned[0][i] = tone[p[0]];
                toned[1][i] = tone[p[1]];
                toned[2][i] = tone[p[2]];
            }
            const __m512i columns = _mm512_add_epi32(_mm512_set1_epi32(x), lanes);
            const __m512i h = _mm512_xor_si512(_mm512_set1_epi32(int(hy)), _mm512_mullo_epi32(columns, step));
            __m512i out = _mm512_set1_epi32(int(0xFF000000u));
            for (uint32_t ch = 0; ch < 3; ++ch) {
                out = _mm512_or_si512(out, _mm512_slli_epi32(quantize16(scaled16(toned[ch]), h, ch), 8 * ch));
            }
            _mm512_storeu_si512(t, out);
        }
        quantizeRowFrom(s, pixelStep, tone, t, x, width, hy);
    }
}
#pragma GCC diagnostic pop
#else
// Without the x86 builds these names still exist and forward to the scalar definition, so the
// choice in dither_quantize16_toned compiles unchanged.
extern "C" void dither_quantize16_toned_avx2(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep,
                                            const uint16_t *tone, uint8_t *target, int width, int rows,
                                            int64_t targetBytesPerLine, int firstRow)
{
    dither_quantize16_toned_scalar(rgb, pixelStep, rowStep, tone, target, width, rows, targetBytesPerLine, firstRow);
}
extern "C" void dither_quantize16_toned_avx512(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep,
                                              const uint16_t *tone, uint8_t *target, int width, int rows,
                                              int64_t targetBytesPerLine, int firstRow)
{
    dither_quantize16_toned_scalar(rgb, pixelStep, rowStep, tone, target, width, rows, targetBytesPerLine, firstRow);
}
#endif

extern "C" void dither_quantize16_toned(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep, const uint16_t *tone,
                                       uint8_t *target, int width, int rows, int64_t targetBytesPerLine, int firstRow)
{
    // The three builds are meant to give identical bytes, so the choice affects speed only.
    const auto chosen = pickKernelBuild(dither_quantize16_toned_scalar, dither_quantize16_toned_avx2,
                                               dither_quantize16_toned_avx512);
    chosen(rgb, pixelStep, rowStep, tone, target, width, rows, targetBytesPerLine, firstRow);
}

RowBands ditherPlan(uint64_t rows, void (*function)(void *, uint64_t, uint64_t), void *context)
{
    // The limit of 64 must agree with the one in runDitherPlan: if a plan sized for 32 bands were
    // run as one, only its first band of rows would be processed. 100 rows give 4 per band,
    // filling 25 bands and leaving 7 empty.
    return RowBands{rows, rows < 64 ? std::max<uint64_t>(rows, 1) : (rows + 31) / 32, function, context};
}

void runDitherPlan(RowBands &plan)
{
    if (plan.rows == 0)
        return;
    // Bands receive a pointer to the caller's plan, so the plan and its context must live until
    // this call returns.
    dither_bands(plan.rows < 64 ? 1 : 32, run_band, &plan);
}

DitherCurve DitherCurve::of(float density, float contrast)
{
    DitherCurve curve;
    // Density 0 gives exponent 1, density 1 about 2.83, which darkens, and density −1 about 0.35,
    // which lightens.
    curve.exponent = std::pow(2.0f, 1.5f * density);
    // The factor 0.95 keeps the divisor above zero: contrast 1 gives a slope of 20. Contrast −1
    // gives slope 0, which flattens every tone to 0.5.
    curve.slope = contrast >= 0 ? 1 / (1 - 0.95f * contrast) : 1 + contrast;
    return curve;
}

float DitherCurve::operator()(float x) const
{
    // x must not be negative, because pow with a fractional exponent would then return NaN;
    // tone_band clamps before calling. The slope turns about 0.5, so with exponent 1 and slope 2
    // an input of 0.6 becomes 0.7 and 0.8 is cut off at 1.
    const float raised = exponent == 1 ? x : std::pow(x, exponent);
    return std::clamp((raised - 0.5f) * slope + 0.5f, 0.0f, 1.0f);
}

extern "C" void tone_band(void *context, uint64_t first, uint64_t end)
{
    const auto &c = *static_cast<const ToneBand *>(context);
    const DitherCurve curve{c.exponent, c.slope};
    for (uint64_t y = first; y < end; ++y) {
        const uint8_t *p = c.pixels + int64_t(y) * c.bytesPerLine;
        const size_t at = size_t(y) * size_t(c.width);
        uint8_t *mask = c.mask + at;
        for (int x = 0; x < c.width; ++x, p += 4) {
            const uint8_t a = p[3];
            // The mask holds the alpha itself, not just a flag: zero marks pixels to skip, and
            // other values multiply the final colours.
            mask[x] = a;
            float r = 0, g = 0, b = 0;
            // Colour byte over alpha byte undoes the premultiplication, so 64 at alpha 128 gives
            // 0.5. Transparent pixels would divide by zero and keep 0 instead.
            if (a) {
                const float inverse = 1.0f / float(a);
                r = float(p[0]) * inverse;
                g = float(p[1]) * inverse;
                b = float(p[2]) * inverse;
            }
            const size_t i = at + size_t(x);
            if (c.original) {
                c.tones[i] = curve(std::clamp(r, 0.0f, 1.0f));
                c.tones[c.plane + i] = curve(std::clamp(g, 0.0f, 1.0f));
                c.tones[2 * c.plane + i] = curve(std::clamp(b, 0.0f, 1.0f));
                // The stored colour bypasses the curve: the curve decides how much ink a pixel
                // gets, and this is the colour that ink is drawn in.
                if (c.colours) {
                    c.colours[3 * i] = r;
                    c.colours[3 * i + 1] = g;
                    c.colours[3 * i + 2] = b;
                }
            } else {
                c.tones[i] = curve(std::clamp(0.2126f * r + 0.7152f * g + 0.0722f * b, 0.0f, 1.0f));
            }
        }
    }
}

extern "C" int dither_apply(uint8_t *pixels, int width, int height, int64_t bytesPerLine, const DitherParams *params)
{
    if (width <= 0 || height <= 0)
        return 1;
    const DitherParams &p = *params;
    const bool original = p.original != 0;
    const size_t plane = size_t(width) * size_t(height);
    const size_t planes = original ? 3 : 1;
    // The raster is first written in the final colour passes, after the last allocation on either
    // path, so a return of 0 leaves it unchanged.
    auto tones = buffer<float>(plane * planes);
    auto mask = buffer<uint8_t>(plane);
    std::unique_ptr<float[]> colours;
    if (original)
        colours = buffer<float>(plane * 3);
    if (!tones || !mask || (original && !colours))
        return 0;

    const DitherCurve curve = DitherCurve::of(p.density, p.contrast);
    ToneBand band{pixels, bytesPerLine, width, plane, mask.get(), tones.get(), colours.get(), p.original,
                  curve.exponent, curve.slope};
    RowBands rows = ditherPlan(uint64_t(height), tone_band, &band);
    // Must finish before anything below runs, since it fills the mask and every tone from
    // uninitialised memory.
    runDitherPlan(rows);

    float dark[3], light[3];
    for (int c = 0; c < 3; ++c) {
        dark[c] = float(p.dark[c]) / 255.0f;
        light[c] = float(p.light[c]) / 255.0f;
    }
    const size_t w = size_t(width);

    if (p.style >= 0 && p.style <= 4) {
        // n is the top level index, so 2 tones give n = 1 and levels 0 and 1, and 16 tones give n
        // = 15.
        const int n = std::clamp(p.tones, 2, 16) - 1;
        for (size_t k = 0; k < planes; ++k) {
            float *t = tones.get() + k * plane;
            switch (p.style) {
            case 0:
                diffused(t, mask.get(), width, height, n, p.diffusion, atkinson, 8);
                break;
            case 1:
                diffused(t, mask.get(), width, height, n, p.diffusion, floyd, 16);
                break;
            case 2:
                ordered(t, mask.get(), width, height, n, bayer2);
                break;
            case 3:
                ordered(t, mask.get(), width, height, n, bayer4);
                break;
            default:
                ordered(t, mask.get(), width, height, n, bayer8);
                break;
            }
        }
        inRowBands(height, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                uint8_t *px = pixels + int64_t(y) * bytesPerLine;
                const size_t at = size_t(y) * w;
                for (int x = 0; x < width; ++x, px += 4) {
                    const uint8_t a8 = mask[at + size_t(x)];
                    if (!a8)
                        continue;
                    const float a = float(a8) / 255.0f;
                    for (int c = 0; c < 3; ++c) {
                        // Original mode uses the three dithered planes directly as colour.
                        // Otherwise one tone blends the two colours: dark 0.2 and light 0.8 at
                        // tone 0.5 give 0.5. Only the first three bytes are written, which keeps
                        // alpha.
                        const float v = original ? tones[size_t(c) * plane + at + size_t(x)]
                                                 : dark[c] + (light[c] - dark[c]) * tones[at + size_t(x)];
                        px[c] = mixed(v, a);
                    }
                }
            }
        });
        return 1;
    }

    float *tone = tones.get();
    std::unique_ptr<float[]> luminance;
    // Marks need a single tone per pixel, so the three curved planes are folded into one
    // luminance.
    if (original) {
        luminance = buffer<float>(plane);
        if (!luminance)
            return 0;
        for (size_t i = 0; i < plane; ++i)
            luminance[i] = 0.2126f * tones[i] + 0.7152f * tones[plane + i] + 0.0722f * tones[2 * plane + i];
        tone = luminance.get();
    }
    if (!marked(tone, mask.get(), width, height, p))
        return 0;
    const bool lightOnDark = p.lightOnDark != 0;
    const float *ink = lightOnDark ? light : dark;
    const float *paper = lightOnDark ? dark : light;
    // In original mode the ink is the pixel's own colour on plain black or white. On white, a
    // channel of 0.3 stays 0.3 at full ink and becomes 0.825 at an ink of 0.25, which glyph edges
    // can produce.
    const float originalPaper = lightOnDark ? 0.0f : 1.0f;
    inRowBands(height, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uint8_t *px = pixels + int64_t(y) * bytesPerLine;
            const size_t at = size_t(y) * w;
            for (int x = 0; x < width; ++x, px += 4) {
                const size_t i = at + size_t(x);
                if (!mask[i])
                    continue;
                const float a = float(mask[i]) / 255.0f;
                const float d = tone[i];
                for (int c = 0; c < 3; ++c) {
                    const float v = original ? originalPaper + (colours[3 * i + size_t(c)] - originalPaper) * d
                                             : paper[c] + (ink[c] - paper[c]) * d;
                    px[c] = mixed(v, a);
                }
            }
        }
    });
    return 1;
}

extern "C" void dither_dots(uint8_t *pixels, int width, int height, int64_t bytesPerLine, int cell,
                            const uint8_t *colour)
{
    // Also keeps the remainders by cell below from dividing by zero.
    if (cell < 2)
        return;
    const float r = 0.42f * float(cell);
    const float half = float(cell) / 2;
    for (int y = 0; y < height; ++y) {
        uint8_t *px = pixels + int64_t(y) * bytesPerLine;
        const float fy = float(y % cell) + 0.5f - half;
        for (int x = 0; x < width; ++x, px += 4) {
            const uint8_t a = px[3];
            if (!a)
                continue;
            const float fx = float(x % cell) + 0.5f - half;
            // h is the share of the original pixel kept: 1 inside the dot, 0.5 on its radius and 0
            // outside. For cell 10 the radius is 4.2; the corner pixel is about 6.36 from the
            // centre, so h is negative, is raised to 0, and the colour replaces the pixel.
            float h = r - std::sqrt(fx * fx + fy * fy) + 0.5f;
            if (h >= 1)
                continue;
            h = std::max(h, 0.0f);
            const float l = 1 - h;
            // The colour is multiplied by alpha before blending, since the raster is
            // premultiplied. Colour 200 at alpha 128 is about 100.4, and mixed half and half with
            // a byte of 60 gives 80.
            for (int c = 0; c < 3; ++c)
                px[c] = uint8_t(std::lround(float(colour[c]) * float(a) / 255.0f * l + float(px[c]) * h));
        }
    }
}

extern "C" void dither_quantize16(const uint16_t *source, uint8_t *target, int width, int height,
                                  int64_t targetBytesPerLine)
{
    if (width <= 0 || height <= 0)
        return;
    // The band data lives on this stack frame, which is enough because runDitherPlan returns only
    // when all bands are done.
    QuantizeBand band{source, target, width, targetBytesPerLine};
    RowBands rows = ditherPlan(uint64_t(height), quantize_band, &band);
    runDitherPlan(rows);
}
