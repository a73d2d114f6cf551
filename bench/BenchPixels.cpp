#include "BenchPixels.h"

#include "raster/RasterMemory.h"

#include <QRandomGenerator>

QImage benchPixels(int width, int height, quint32 seed)
{
    QImage image = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const quint32 bits = random.generate();
            const int a = int(bits & 0xff);
            p[0] = uchar(((bits >> 8) & 0xff) * a / 255);
            p[1] = uchar(((bits >> 16) & 0xff) * a / 255);
            p[2] = uchar((bits >> 24) * a / 255);
            p[3] = uchar(a);
        }
    }
    return image;
}
