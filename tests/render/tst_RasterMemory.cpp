/*
 * Checks that the raster allocator hands out zero-filled images, refuses sizes it cannot serve,
 * and gives memory back in whole pages. Each _data function fills a table, and QtTest runs the
 * matching test once per row, with QFETCH reading the columns by name. Refusal is tested twice: as
 * a null image from the allocator, and as a RasterError from the brush context built for the same
 * size. The discard test works on a plain heap buffer instead of an image, so each byte around the
 * discarded range can be examined.
 */
#include "raster/RasterError.h"
#include "raster/RasterMemory.h"
#include "raster/BrushRaster.h"

#include <QtTest>

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    void discardGivesBackOnlyWholePagesInside_data();
    void discardGivesBackOnlyWholePagesInside();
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
    // Only pixel bytes are examined, not the padding that rounds a row up to a multiple of 4. A
    // grey row 5 pixels wide has 5 * 8 / 8 = 5 such bytes in a stride of at least 8.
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
    // The width itself fits an int, but 600,000,000 * 4 = 2,400,000,000 bytes per row exceeds
    // 2,147,483,647.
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
    // The raster takes 2048 * 1024 * 4 bytes = 8 MiB, and its first pixel must lie on a 2 MiB
    // boundary.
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
    // At 4 bytes a pixel, machine / 4 pixels would fill everything, so the root of that is the
    // side of a square that just fits, and 1024 more goes past it. With 16 GiB in total the root
    // is 65536 and the side 66560, about 16.5 GiB.
    const int side = int(std::ceil(std::sqrt(machine / 4.0))) + 1024;
    // Below this bound a row stays under 2,000,000,000 bytes and fits an int, so the refusal must
    // come from the total size and not from the row overflow tested above.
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

void tst_RasterMemory::discardGivesBackOnlyWholePagesInside_data()
{
    QTest::addColumn<qint64>("from"); // in bytes from a page boundary
    QTest::addColumn<qint64>("length");
    const qint64 page = sysconf(_SC_PAGESIZE);
    QTest::newRow("whole pages") << qint64(0) << 3 * page;
    // With 4096-byte pages the range runs from 10244 to 22532 in the buffer, so only the two pages
    // from 12288 to 20480 are wholly inside.
    QTest::newRow("starting and ending inside pages") << page / 2 + 4 << 3 * page;
    QTest::newRow("less than a page") << qint64(100) << page - 200;
    QTest::newRow("one byte short of a page") << qint64(0) << page - 1;
    QTest::newRow("nothing") << qint64(0) << qint64(0);
}

void tst_RasterMemory::discardGivesBackOnlyWholePagesInside()
{
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    const qint64 page = sysconf(_SC_PAGESIZE);
    // A large buffer of the kind LibRaw allocates, full of one byte.
    const qint64 size = 8 * page;
    void *buffer = nullptr;
    // Page alignment makes the offsets in the table count from a true page boundary.
    QCOMPARE(posix_memalign(&buffer, size_t(page), size_t(size)), 0);
    auto *bytes = static_cast<uchar *>(buffer);
    std::memset(bytes, 0xAB, size_t(size));
    // Two untouched pages lie in front, and the longest range ends about 5.5 pages in, so writes
    // on either side of the range would be seen.
    const qint64 start = 2 * page + from;
    RasterMemory::discard(bytes + start, length);
    // Zero exactly on the pages wholly inside [start, start + length); every other byte kept.
    const qint64 firstWhole = (start + page - 1) / page * page;
    // The start is rounded up and the end down. For a range shorter than a page the end can fall
    // at or before the start, and then every byte is expected to be kept.
    const qint64 endWhole = (start + length) / page * page;
    for (qint64 i = 0; i < size; ++i) {
        const uchar expected = i >= firstWhole && i < endWhole ? 0 : 0xAB;
        if (bytes[i] != expected) {
            // QFAIL leaves the function, so the buffer has to be freed first.
            std::free(buffer);
            QFAIL(qPrintable(QStringLiteral("byte %1 is %2").arg(i).arg(bytes[i])));
        }
    }
    std::free(buffer);
}

QTEST_GUILESS_MAIN(tst_RasterMemory)
#include "tst_RasterMemory.moc"
