/*
 * Corrects lens faults in premultiplied 8-bit pixels in place. Geometry comes first: distortion
 * resamples the picture from a copy, then red and blue are shifted sideways row by row. Defringe
 * and vignetting follow in one banded pass that needs no neighbouring pixels, with the profile's
 * and the user's vignetting merged into one amount. Each stage reads the result of the one before,
 * so their order matters.
 */
#include "filters/pixels/CameraRawKernels.h"

#include "filters/pixels/KernelMath.h"
#include "filters/pixels/LensPixels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

// Lens distortion, chromatic aberration, defringe and lens vignetting.

namespace {

// Hues are in degrees and both ends are included. When low is above high the range wraps through
// 0: 330 to 20 accepts 350 and 10 but not 180.
bool inRange(double hue, double low, double high)
{
    return low <= high ? (hue >= low && hue <= high) : (hue >= low || hue <= high);
}

// The tables lie one after another, each grid³ × 3 bytes. The band addresses indices 0 to 20, so
// 21 of them must be present. The struct only borrows them.
struct Optics
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    double purpleAmount;
    double purpleLow;
    double purpleHigh;
    double greenAmount;
    double greenLow;
    double greenHigh;
    double vignetting; // v
    double midpoint;
    const uint8_t *tables;
    int32_t grid;
};

void optics_band(void *parameters, uint64_t first, uint64_t end)
{
    const Optics &p = *static_cast<const Optics *>(parameters);
    const double cx = double(p.width) / 2;
    const double cy = double(p.height) / 2;
    // Half the diagonal, so d / D runs from 0 at the centre to nearly 1 at the corner pixels. It
    // is above zero because the entry point rejects empty pictures.
    const double D = std::hypot(cx, cy);
    const double a = std::pow(std::abs(p.vignetting) / 100, 1.15);
    const double sign = p.vignetting > 0 ? 1.0 : -1.0;
    const size_t tableBytes = size_t(p.grid) * size_t(p.grid) * size_t(p.grid) * 3;
    const bool vignette = p.vignetting != 0 && p.height > 0 && p.tables != nullptr && p.grid >= 2;
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        const double dy = double(y) + 0.5 - cy;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const double alpha = px[3];
            double c[3] = {std::min(px[0] / alpha, 1.0), std::min(px[1] / alpha, 1.0), std::min(px[2] / alpha, 1.0)};
            const double max = std::max({c[0], c[1], c[2]});
            const double min = std::min({c[0], c[1], c[2]});
            const double chroma = max - min;
            // Greys have no hue, and the test also keeps chroma and max from being zero in the
            // divisions below.
            if (chroma >= 1e-6) {
                double h;
                if (c[0] == max)
                    h = std::fmod((c[1] - c[2]) / chroma, 6.0) * 60;
                else if (c[1] == max)
                    h = ((c[2] - c[0]) / chroma + 2) * 60;
                else
                    h = ((c[0] - c[1]) / chroma + 4) * 60;
                // fmod keeps the sign, so reds leaning to blue come out negative: (0.8, 0.2, 0.8)
                // gives −60, which becomes 300.
                if (h < 0)
                    h += 360;
                double q = 0;
                if (p.purpleAmount > 0 && inRange(h, p.purpleLow, p.purpleHigh))
                    q = std::max(p.purpleAmount / 100, 0.0);
                // Where the two ranges overlap the stronger amount wins; they are not added.
                if (p.greenAmount > 0 && inRange(h, p.greenLow, p.greenHigh))
                    q = std::max(q, p.greenAmount / 100);
                if (q > 0) {
                    // The pull towards grey grows with saturation. For (0.8, 0.2, 0.8) at full
                    // amount saturation is 0.75, so a quarter of the colour remains, while pale
                    // colours hardly change.
                    const double f = 1 - (chroma / max) * q;
                    const double L = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
                    for (double &v : c)
                        v = std::clamp((v - L) * f + L, 0.0, 1.0);
                }
            }
            if (vignette) {
                const double d = std::hypot(double(x) + 0.5 - cx, dy);
                // The power of 4.3 keeps the centre almost untouched. A midpoint below 50 enlarges
                // the distance, so the effect reaches further in.
                const double m = std::pow(((50 - p.midpoint) / 100 + 1) * d / D, 4.3);
                const double e = sign * 1.98 * a * m;
                // Maps e from −5..5 to table positions 0..20, with no change at 10. At v = 100,
                // midpoint 50 and the extreme corner, e is 1.98 and N is 13.96: tables 13 and 14,
                // weighted 0.04 and 0.96.
                const double N = std::clamp(2 * (e + 5), 0.0, 20.0);
                int i;
                double f;
                // At the top end i stays at 19 with a full weight on the next table, so i + 1
                // never passes 20.
                if (N >= 20) {
                    i = 19;
                    f = 1;
                } else {
                    i = int(N);
                    f = N - i;
                }
                double lo[3], hi[3];
                // Both lookups take the same colour, so c may change only after the second one.
                table_lookup(p.tables + size_t(i) * tableBytes, p.grid, c, lo);
                table_lookup(p.tables + size_t(i + 1) * tableBytes, p.grid, c, hi);
                for (int k = 0; k < 3; ++k)
                    c[k] = std::clamp(lo[k] + (hi[k] - lo[k]) * f, 0.0, 1.0);
            }
            write_premultiplied(px, c[0], c[1], c[2], alpha);
        }
    }
}

// Lateral chromatic aberration: red and blue are taken from either side of the pixel, by 1.125 ×
// (d / D)² pixels. Left of the optical centre red comes from the left and blue from the right;
// right of it the sides swap, so both halves pull their fringes the same way towards the centre
// instead of doubling them on the right.
void removeAberration(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine)
{
    uint64_t rowBytes = width * 4;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(rowBytes)]);
    if (!row)
        return;
    const double cx = double(width) / 2;
    const double cy = double(height) / 2;
    const double D = std::hypot(cx, cy);
    const int64_t last = int64_t(width) - 1;
    const auto column = [&](double position) {
        const int64_t c = int64_t(roundAway(position));
        return c < 0 ? 0 : (c > last ? last : c);
    };
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t *px = pixels + y * bytesPerLine;
        // The loop overwrites the row while later pixels still need their neighbours' original red
        // and blue, so it samples from this copy.
        std::copy(px, px + rowBytes, row.get());
        const double dy = double(y) + 0.5 - cy;
        for (uint64_t x = 0; x < width; ++x) {
            uint8_t *out = px + 4 * x;
            if (out[3] == 0)
                continue;
            const double dx = double(x) + 0.5 - cx;
            const double ratio = std::hypot(dx, dy) / D;
            // Columns are rounded to whole pixels, so a shift below 0.5 changes nothing; that
            // holds within two thirds of the half-diagonal, as 1.125 × 4/9 = 0.5.
            const double shift = 0.45 * ratio * ratio * 2.5;
            const double redSide = dx > 0 ? shift : -shift;
            const uint8_t *redSample = row.get() + 4 * column(double(x) + redSide);
            const uint8_t *blueSample = row.get() + 4 * column(double(x) - redSide);
            const double alpha = out[3];
            // Each sample is divided by its own alpha, not that of the target pixel. The floor of
            // 1 avoids a division by zero for a transparent neighbour.
            const double red = std::min(redSample[0] / std::max(double(redSample[3]), 1.0), 1.0);
            const double green = std::min(row[4 * x + 1] / alpha, 1.0);
            const double blue = std::min(blueSample[2] / std::max(double(blueSample[3]), 1.0), 1.0);
            write_premultiplied(out, red, green, blue, alpha);
        }
    }
}

} // namespace

extern "C" void adjust_camera_raw_optics(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                         int32_t removeChromaticAberration, int32_t enableLensProfile,
                                         double profileDistortion, double profileVignetting, double k,
                                         double purpleAmount, double purpleLow, double purpleHigh, double greenAmount,
                                         double greenLow, double greenHigh, double lensVignetting,
                                         double lensMidpoint, double scale, const uint8_t *exposureTables,
                                         int32_t grid)
{
    (void)profileDistortion; // reaches the picture through k
    (void)scale;
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    if (k != 0) {
        uint64_t bytes = 0;
        // The copy covers whole rows including padding. If its size overflows or it cannot be
        // allocated, the function returns with the picture unchanged and the later stages do not
        // run.
        if (__builtin_mul_overflow(height, bytesPerLine, &bytes))
            return;
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(bytes)]);
        if (!copy)
            return;
        std::copy(pixels, pixels + bytes, copy.get());
        lens_distort(copy.get(), pixels, width, height, bytesPerLine, k);
    }
    if (removeChromaticAberration)
        removeAberration(pixels, width, height, bytesPerLine);
    // A profile value of 100 adds 35 to the user's amount, so a user setting of −35 cancels it and
    // v becomes 0.
    const double v = (enableLensProfile ? profileVignetting / 100 * 35 : 0.0) + lensVignetting;
    if (purpleAmount == 0 && greenAmount == 0 && v == 0)
        return;
    // Filled by position, so this list must keep the order of the fields in Optics.
    Optics p{pixels,     width,    height,   bytesPerLine, purpleAmount, purpleLow,      purpleHigh,
             greenAmount, greenLow, greenHigh, v,           lensMidpoint, exposureTables, grid};
    camera_raw_bands(height, optics_band, &p);
}
