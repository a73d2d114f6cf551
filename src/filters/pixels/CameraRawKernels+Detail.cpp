/*
 * Smooths luminance noise, then colour noise, then sharpens, all in place, each stage working on
 * the pixels the one before it wrote. The stages share a luminance plane Y and its blur B, one
 * float a pixel without row padding. Luminance smoothing updates Y as it goes, while sharpening
 * first refills Y from the current pixels and then only reads it. A second entry point draws the
 * sharpening mask as grey, using the same radius, edge and mask helpers. If a plane or blur fails,
 * the work stops and the stages already finished stay in the image.
 */
#include "filters/pixels/CameraRawKernels.h"

#include "filters/pixels/CameraRawPlanes.h"
#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

// Luminance and colour noise reduction, sharpening and the sharpening-mask view.

namespace {

using Plane = CameraRawPlane;

double detailLuminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Divides by alpha, so callers must skip pixels with alpha 0 first.
void straight(const uint8_t *px, double c[3])
{
    const double a = px[3];
    for (int k = 0; k < 3; ++k)
        c[k] = std::min(px[k] / a, 1.0);
}

struct DetailLumaBand
{
    const uint8_t *pixels;
    uint64_t width;
    uint64_t bytesPerLine;
    float *plane;
    bool keepTransparent; // leave the entries of alpha-0 pixels as they are
};

// Each band writes its own rows of the plane and only reads the pixels, so bands do not depend on
// each other.
void detail_luma_band(void *parameters, uint64_t first, uint64_t end)
{
    const DetailLumaBand &p = *static_cast<const DetailLumaBand *>(parameters);
    for (uint64_t y = first; y < end; ++y) {
        const uint8_t *px = p.pixels + y * p.bytesPerLine;
        float *out = p.plane + y * p.width;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0) {
                if (!p.keepTransparent)
                    out[x] = 0;
                continue;
            }
            double c[3];
            straight(px, c);
            out[x] = float(detailLuminance(c[0], c[1], c[2]));
        }
    }
}

// The sharpening radius at a render scale: round(clamp(g, 1, 64)).
int32_t sharpenRadiusPixels(double sharpenRadius, double scale)
{
    // A setting of 60 gives 2.0, and 4 at scale 2. A scale of 0 or below leaves the value
    // unscaled.
    double g = sharpenRadius / 100 * 2.5 + 0.5;
    if (scale > 0)
        g *= scale;
    return int32_t(roundAway(std::clamp(g, 1.0, 64.0)));
}

// Maps an edge measure to 0..1. With detail 50 and masking 100, k is 0.35 and the divisor 0.175,
// so edges up to 0.35 give 0 and an edge of 0.4375 gives 0.5. The floor of 0.04 matters only for
// masking far above 100.
double maskOf(double e, double sharpenDetail, double sharpenMasking)
{
    const double k = sharpenMasking / 100 * 0.35;
    return std::clamp((e * (sharpenDetail / 100 + 0.5) - k) / std::max(0.35 - 0.5 * k, 0.04), 0.0, 1.0);
}

// Y and B must stay unchanged while the bands run: the edge measure reads Y rows that belong to
// other bands, and only the pixels are written.
struct Sharpen
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    const float *Y;
    const float *B;
    int32_t radius;
    double amount;
    double detail;
    double masking;
};

void sharpen_band(void *parameters, uint64_t first, uint64_t end)
{
    const Sharpen &p = *static_cast<const Sharpen *>(parameters);
    const double detailGain = 0.5 + p.detail / 100;
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const uint64_t i = y * p.width + x;
            // Masking 0 bypasses maskOf, which would still return 0 on flat areas, so the whole
            // image is sharpened evenly.
            const double mask =
                p.masking == 0 ? 1.0 : maskOf(sharpen_edge_at(p.Y, p.width, p.height, x, y, p.radius), p.detail, p.masking);
            // Adds back the detail the blur removed. With Y 0.5, B 0.4, amount 50, detail 50 and a
            // full mask, the target is 0.1 × 0.5 × 1.9 + 0.5 = 0.595.
            const float highPass = p.Y[i] - p.B[i];
            const double target =
                std::clamp(double(highPass) * p.amount / 100 * mask * 1.9 * detailGain + p.Y[i], 0.0, 1.0);
            double c[3];
            straight(px, c);
            scale_luminance(&c[0], &c[1], &c[2], target);
            write_premultiplied(px, c[0], c[1], c[2], px[3]);
        }
    }
}

} // namespace

// Mean absolute difference between a pixel and its eight neighbours step pixels away. Neighbours
// outside the plane are left out of the mean, so a corner uses at most three, and a plane smaller
// than the step gives 0. A step below 1 counts as 1.
extern "C" float sharpen_edge_at(const float *plane, uint64_t width, uint64_t height, uint64_t x, uint64_t y,
                                 int32_t step)
{
    const int64_t s = std::max(step, 1);
    const float centre = plane[y * width + x];
    float sum = 0;
    int count = 0;
    for (int64_t j = -1; j <= 1; ++j)
        for (int64_t i = -1; i <= 1; ++i) {
            if (i == 0 && j == 0)
                continue;
            // Signed, so that positions left of or above the plane show up as negative instead of
            // wrapping.
            const int64_t nx = int64_t(x) + i * s;
            const int64_t ny = int64_t(y) + j * s;
            if (nx < 0 || ny < 0 || nx >= int64_t(width) || ny >= int64_t(height))
                continue;
            sum += std::abs(centre - plane[uint64_t(ny) * width + uint64_t(nx)]);
            ++count;
        }
    return count == 0 ? 0.0f : sum / float(count);
}

extern "C" void adjust_camera_raw_detail(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                         double sharpenAmount, double sharpenRadius, double sharpenDetail,
                                         double sharpenMasking, double noiseLuminance, double noiseLuminanceDetail,
                                         double noiseLuminanceContrast, double noiseColor, double noiseColorDetail,
                                         double noiseColorSmoothness, double scale)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    // Returns before anything is allocated. Negative settings pass this test, but the stages below
    // run only for values above 0.
    if (noiseLuminance == 0 && noiseColor == 0 && sharpenAmount == 0)
        return;
    uint64_t count = 0;
    // count also serves as the offset between planes further down, so the product must fit.
    if (__builtin_mul_overflow(width, height, &count))
        return;
    Plane Y(width, height);
    Plane B(width, height);
    if (!Y || !B)
        return;
    DetailLumaBand luma{pixels, width, bytesPerLine, Y.data(), false};
    camera_raw_bands(height, detail_luma_band, &luma);

    if (noiseLuminance > 0) {
        // The radius grows with strength and render scale: a setting of 50 gives 2, or 4 at scale
        // 2.
        const double q = scale > 0 ? std::max(1.0, (noiseLuminance / 50 + 1) * scale) : noiseLuminance / 50 + 1;
        const int32_t radius = int32_t(roundAway(std::min(64.0, q)));
        if (!box_blur_plane(Y.data(), B.data(), width, height, radius))
            return;
        // Row-major on purpose: each pixel's edge measure sees the smoothed values above and to
        // the left of it.
        for (uint64_t y = 0; y < height; ++y) {
            uint8_t *px = pixels + y * bytesPerLine;
            for (uint64_t x = 0; x < width; ++x, px += 4) {
                if (px[3] == 0)
                    continue;
                const uint64_t i = y * width + x;
                const double e = sharpen_edge_at(Y.data(), width, height, x, y, 1);
                const double m = std::min(6 * e, 1.0);
                // Edges are smoothed less: at strength 80 and detail 50, a flat area moves 0.8 of
                // the way to the blur, and an edge of 1/6 or more only 0.4.
                const double s = (1 - m * noiseLuminanceDetail / 100) * noiseLuminance / 100;
                float F = float((1 - s) * Y[i] + s * B[i]);
                // Returns up to a quarter of the removed detail at contrast 100. Y[i] must still
                // hold the old value here.
                if (noiseLuminanceContrast != 0)
                    F = float(F + 0.25 * noiseLuminanceContrast / 100 * (Y[i] - B[i]));
                // Later pixels read this value in their edge measure, so splitting the loop into
                // bands would change the result. B remains the blur taken before the loop.
                Y[i] = F;
                double c[3];
                straight(px, c);
                scale_luminance(&c[0], &c[1], &c[2], F);
                write_premultiplied(px, c[0], c[1], c[2], px[3]);
            }
        }
    }

    if (noiseColor > 0) {
        const double c = noiseColor / 100;
        // With strength 50 and smoothness 50 this is 1 × 4 × 0.5 + 1.5 = 3.5, or 7 at scale 2.
        double q = (noiseColorSmoothness / 100 + 0.5) * 4 * c + 1.5;
        if (scale > 0)
            q *= scale;
        const int64_t r = int64_t(roundAway(std::clamp(q, 1.0, 64.0)));
        // Six planes: the three to blur and their blurs.
        Plane planes(width, height * 6);
        if (!planes)
            return;
        float *P[3] = {planes.data(), planes.data() + count, planes.data() + 2 * count};
        float *Q[3] = {planes.data() + 3 * count, planes.data() + 4 * count, planes.data() + 5 * count};
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *px = pixels + y * bytesPerLine;
            for (uint64_t x = 0; x < width; ++x, px += 4) {
                const uint64_t i = y * width + x;
                if (px[3] == 0) {
                    P[0][i] = P[1][i] = P[2][i] = 0;
                    continue;
                }
                double col[3];
                straight(px, col);
                const double L = detailLuminance(col[0], col[1], col[2]);
                const double a = px[3] / 255.0;
                // Only the red and blue differences from luminance are kept, since green can be
                // solved from them. Weighting by alpha stops transparent neighbours from pulling
                // the average towards grey.
                P[0][i] = float((col[0] - L) * a);
                P[1][i] = float((col[2] - L) * a);
                P[2][i] = float(a);
            }
        }
        for (int k = 0; k < 3; ++k)
            if (!box_blur_plane(P[k], Q[k], width, height, int32_t(r)))
                return;
        // Dividing by the blurred alpha completes the weighted mean: differences of 0.2 at alpha 1
        // and 0 at alpha 0 blur to 0.1 over 0.5, which gives 0.2 again. The threshold avoids
        // dividing by almost nothing.
        for (uint64_t i = 0; i < count; ++i)
            if (Q[2][i] > 1e-6f) {
                Q[0][i] /= Q[2][i];
                Q[1][i] /= Q[2][i];
            }
        const int64_t w = int64_t(width);
        const int64_t h = int64_t(height);
        for (int64_t y = 0; y < h; ++y) {
            uint8_t *px = pixels + uint64_t(y) * bytesPerLine;
            for (int64_t x = 0; x < w; ++x, px += 4) {
                if (px[3] == 0)
                    continue;
                const auto at = [&](const float *plane, int64_t xx, int64_t yy) {
                    return double(plane[uint64_t(yy) * width + uint64_t(xx)]);
                };
                const int64_t right = std::min(x + r, w - 1);
                const int64_t left = x < r ? 0 : x - r;
                const int64_t below = std::min(y + r, h - 1);
                const int64_t above = y < r ? 0 : y - r;
                // Colour edge strength, from the blurred differences one radius to either side,
                // held to the image borders. It is tripled and capped at 1.
                const double E = std::min(
                    3 * (std::abs(at(Q[0], right, y) - at(Q[0], left, y)) + std::abs(at(Q[1], right, y) - at(Q[1], left, y))
                         + std::abs(at(Q[0], x, below) - at(Q[0], x, above)) + std::abs(at(Q[1], x, below) - at(Q[1], x, above))),
                    1.0);
                // At an edge of 1 and detail 100 this is 0, so strong colour borders are not
                // smeared.
                const double s = (1 - E * noiseColorDetail / 100) * c;
                double col[3];
                straight(px, col);
                const double L = detailLuminance(col[0], col[1], col[2]);
                // Moves the pixel's own colour difference towards the blurred one: 0.3 against 0.1
                // at s 0.5 gives 0.2.
                const double red = L + (col[0] - L) + (at(Q[0], x, y) - (col[0] - L)) * s;
                const double blue = L + (col[2] - L) + (at(Q[1], x, y) - (col[2] - L)) * s;
                // Solves the luminance formula for green, so L is kept unless a channel is
                // clamped.
                const double green = std::clamp((L - 0.2126 * red - 0.0722 * blue) / 0.7152, 0.0, 1.0);
                write_premultiplied(px, std::clamp(red, 0.0, 1.0), green, std::clamp(blue, 0.0, 1.0), px[3]);
            }
        }
    }

    if (sharpenAmount > 0) {
        // The pixels may have been recoloured and rounded to bytes since Y was filled, so it is
        // read again before sharpening.
        DetailLumaBand refill{pixels, width, bytesPerLine, Y.data(), true};
        camera_raw_bands(height, detail_luma_band, &refill);
        const int32_t R = sharpenRadiusPixels(sharpenRadius, scale);
        if (!box_blur_plane(Y.data(), B.data(), width, height, R))
            return;
        Sharpen p{pixels, width, height, bytesPerLine, Y.data(), B.data(), R, sharpenAmount, sharpenDetail, sharpenMasking};
        camera_raw_bands(height, sharpen_band, &p);
    }
}

extern "C" void adjust_camera_raw_sharpen_mask_overlay(uint8_t *pixels, uint64_t width, uint64_t height,
                                                       uint64_t bytesPerLine, double sharpenRadius,
                                                       double sharpenDetail, double sharpenMasking, double scale)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    uint64_t count = 0;
    if (__builtin_mul_overflow(width, height, &count))
        return;
    Plane Y(width, height);
    if (!Y)
        return;
    // Y is filled for the whole image before any pixel turns grey, so the edge measures below
    // still come from the original colours.
    DetailLumaBand luma{pixels, width, bytesPerLine, Y.data(), false};
    detail_luma_band(&luma, 0, height);
    const int32_t R = sharpenRadiusPixels(sharpenRadius, scale);
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t *px = pixels + y * bytesPerLine;
        for (uint64_t x = 0; x < width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const double mask = maskOf(sharpen_edge_at(Y.data(), width, height, x, y, R), sharpenDetail, sharpenMasking);
            // Scaling by alpha gives a premultiplied grey directly: alpha 128 at mask 0.5 writes
            // 64, and the result cannot exceed alpha.
            const uint8_t v = uint8_t(roundAway(px[3] * mask));
            px[0] = px[1] = px[2] = v;
        }
    }
}
