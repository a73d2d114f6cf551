/*
 * Makes seeded test rasters and maps pixels through byte curves, a colour cube or an OpenCV table.
 * The two plain loops take a bare pixel pointer and a count, so a caller can hand them separate
 * bands of one raster. Both recover straight colours from the same byte table, indexed by alpha
 * and then by the premultiplied byte.
 */
#include "BenchPixels.h"

#include "filters/pixels/KernelMath.h"
#include "raster/PixelMath.h"
#include "raster/RasterMemory.h"

#include <QRandomGenerator>

#include <algorithm>

QImage benchPixels(int width, int height, quint32 seed)
{
    QImage image = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const quint32 bits = random.generate();
            const int a = int(bits & 0xff);
            // Scaling by alpha and truncating keeps each colour at or below alpha, as
            // premultiplied pixels require: 200 at alpha 128 gives 100.
            p[0] = uchar(((bits >> 8) & 0xff) * a / 255);
            p[1] = uchar(((bits >> 16) & 0xff) * a / 255);
            p[2] = uchar((bits >> 24) * a / 255);
            p[3] = uchar(a);
        }
    }
    return image;
}

void benchCurvePixels(uint8_t *pixels, uint64_t count, const uint8_t *curves)
{
    const uint8_t *unpremultiplied = unpremultipliedByteTable();
    uint8_t *px = pixels;
    for (uint64_t i = 0; i < count; ++i, px += 4) {
        const unsigned a = px[3];
        if (a == 0)
            continue;
        const uint8_t *row = unpremultiplied + 256 * a;
        for (int k = 0; k < 3; ++k)
            px[k] = uint8_t(mul255(unsigned(curves[size_t(256 * k + row[px[k]])]), a));
    }
}

void benchCubePixels(uint8_t *pixels, uint64_t count, const float *cube, int side)
{
    const uint8_t *bytes = unpremultipliedByteTable();
    const int n = side;
    uint8_t *px = pixels;
    for (uint64_t i = 0; i < count; ++i, px += 4) {
        const int a = px[3];
        if (a == 0)
            continue;
        // All three cells and fractions are found before the first channel is written, because the
        // result replaces the source pixel.
        int cell[3];
        float t[3];
        for (int k = 0; k < 3; ++k) {
            const float v = float(bytes[a * 256 + px[k]]) * (float(n - 1) / 255.0f);
            // Stopping at n - 2 leaves a corner above: with side 33, byte 51 falls at 6.4 (cell 6,
            // fraction 0.4), and 255 uses cell 31 instead of reading past the cube. The side must
            // be at least 2.
            cell[k] = std::min(int(v), n - 2);
            t[k] = v - float(cell[k]);
        }
        for (int m = 0; m < 3; ++m) {
            float corner[8];
            // Bits 0, 1 and 2 of c step red, green and blue: corner 5 is one up in red and blue.
            for (int c = 0; c < 8; ++c)
                corner[c] = cube[size_t(4 * ((cell[0] + (c & 1)) + (cell[1] + (c >> 1 & 1)) * n + (cell[2] + (c >> 2)) * n * n)
                                        + m)];
            const float c0 = (corner[0] + (corner[1] - corner[0]) * t[0])
                             + ((corner[2] + (corner[3] - corner[2]) * t[0]) - (corner[0] + (corner[1] - corner[0]) * t[0]))
                                   * t[1];
            const float c1 = (corner[4] + (corner[5] - corner[4]) * t[0])
                             + ((corner[6] + (corner[7] - corner[6]) * t[0]) - (corner[4] + (corner[5] - corner[4]) * t[0]))
                                   * t[1];
            const float v = (c0 + (c1 - c0) * t[2]) * float(a) + 0.5f;
            px[m] = uint8_t(std::clamp(v, 0.0f, float(a)));
        }
    }
}

#ifdef VELLANOR_BENCH_OPENCV
void benchLut(QImage &image, const cv::Mat &table)
{
    cv::Mat work(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::LUT(work, table, work);
}

void benchColourLut(const QImage &in, QImage &out)
{
    static const cv::Mat table = [] {
        cv::Mat t(1, 256, CV_8UC4);
        for (int i = 0; i < 256; ++i)
            t.at<cv::Vec4b>(0, i) = cv::Vec4b(uchar(255 - i), uchar(i / 2), uchar(i), uchar(i));
        return t;
    }();
    const cv::Mat from(in.height(), in.width(), CV_8UC4, const_cast<uchar *>(in.constBits()),
                       size_t(in.bytesPerLine()));
    // The Mat only wraps the raster's bytes; with another size, cv::LUT would allocate its own
    // buffer and leave `out` unchanged.
    cv::Mat to(out.height(), out.width(), CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
    cv::LUT(from, table, to);
}
#endif
