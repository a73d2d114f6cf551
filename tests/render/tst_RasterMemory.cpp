#include "raster/RasterError.h"
#include "raster/RasterMemory.h"
#include "raster/BrushRaster.h"

#include <QtTest>

#include <sys/sysinfo.h>

#include <cmath>

class tst_RasterMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void allocatesZeroedRasters_data();
    void allocatesZeroedRasters();
    void refusesImpossibleSizes_data();
    void refusesImpossibleSizes();
    void hugeRastersAreAlignedAndWritable();
    void requestBeyondTheMachineFailsAtOnce();
};

void tst_RasterMemory::allocatesZeroedRasters_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    QTest::newRow("small colour") << 7 << 3 << int(QImage::Format_RGBA8888_Premultiplied);
    QTest::newRow("small grey, odd width") << 5 << 9 << int(QImage::Format_Grayscale8);
    QTest::newRow("large colour") << 1021 << 700 << int(QImage::Format_RGBA8888_Premultiplied);
    QTest::newRow("large grey, odd width") << 3001 << 999 << int(QImage::Format_Grayscale8);
}

void tst_RasterMemory::allocatesZeroedRasters()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    const QImage image = RasterMemory::allocate(width, height, QImage::Format(format));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(int(image.format()), format);
    QCOMPARE(image.bytesPerLine() % 4, 0);
    const int rowBytes = width * image.depth() / 8;
    for (int y = 0; y < height; ++y) {
        const uchar *row = image.constScanLine(y);
        QVERIFY(std::all_of(row, row + rowBytes, [](uchar b) { return b == 0; }));
    }
}

void tst_RasterMemory::refusesImpossibleSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("empty") << 0 << 10;
    QTest::newRow("negative") << -4 << 10;
    QTest::newRow("row overflows int") << 600'000'000 << 1;
}

void tst_RasterMemory::refusesImpossibleSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY(RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied).isNull());
}

void tst_RasterMemory::hugeRastersAreAlignedAndWritable()
{
    QImage image = RasterMemory::allocate(2048, 1024, QImage::Format_RGBA8888_Premultiplied);
    QVERIFY(!image.isNull());
    QCOMPARE(reinterpret_cast<quintptr>(image.constBits()) % (quintptr(2) << 20), quintptr(0));
    const uchar *before = image.constBits();
    image.bits()[0] = 9; // the only owner: writing must not detach into a copy
    QCOMPARE(image.constBits(), before);
    QCOMPARE(image.constBits()[0], uchar(9));
    QImage copy = image;
    copy.bits()[0] = 1; // a shared copy detaches, leaving the original untouched
    QCOMPARE(image.constBits()[0], uchar(9));
}

void tst_RasterMemory::requestBeyondTheMachineFailsAtOnce()
{
    // A real request for more than the machine's memory and swap together, with no address-space
    // cap: it must come back null now (and become RasterError kind 1 for the callers), not be
    // mapped and kill the process when its pages are written.
    struct sysinfo info {};
    QCOMPARE(sysinfo(&info), 0);
    const double machine = (double(info.totalram) + double(info.totalswap)) * info.mem_unit;
    const int side = int(std::ceil(std::sqrt(machine / 4.0))) + 1024;
    QVERIFY(side < 500'000'000);
    QVERIFY(RasterMemory::allocate(side, side, QImage::Format_RGBA8888_Premultiplied).isNull());
    try {
        BrushRaster::context(side, side, false);
        QFAIL("an impossible raster was made");
    } catch (const RasterError &e) {
        QCOMPARE(e.kind, RasterError::renderFailed);
    }
    // Memory that can be had is still had.
    QVERIFY(!RasterMemory::allocate(4096, 4096, QImage::Format_RGBA8888_Premultiplied).isNull());
}

QTEST_GUILESS_MAIN(tst_RasterMemory)
#include "tst_RasterMemory.moc"
