/*
 * Checks the keep of image buffers: a large image that is dropped leaves its memory behind, and a
 * later take may reuse it, cleared. Nothing is handed back explicitly; destroying the last QImage
 * that refers to a buffer returns it, which is why the tests drop images at the end of inner
 * scopes. The keep is shared by all tests and threads, so it is emptied before each run.
 */
#include "raster/RasterScratch.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <cstring>

class tst_RasterScratch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before every test function and every data row, so the byte counts below
    // start from zero.
    void init() { RasterScratch::clear(); }
    void reusedBufferIsCleared();
    void sizeAndFormat_data();
    void sizeAndFormat();
    void smallImagesAreNotKept();
    void keepStaysWithinItsLimit();
    void givenBackFromAnotherThread();
};

void tst_RasterScratch::reusedBufferIsCleared()
{
    const uchar *first = nullptr;
    {
        QImage image = RasterScratch::take(1024, 512, QImage::Format_RGBA8888_Premultiplied);
        QVERIFY(!image.isNull());
        first = image.constBits();
        // Dirties the whole buffer, so zeros found after the second take can only come from
        // clearing.
        std::memset(image.bits(), 0x7f, size_t(image.sizeInBytes()));
    }
    QCOMPARE(RasterScratch::keptBytes() >= 1024LL * 512 * 4, true);
    // This needs 1000 * 500 * 4 = 2,000,000 bytes, which fits the kept 2,097,152, so a smaller
    // request can use a larger buffer.
    const QImage again = RasterScratch::take(1000, 500, QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(again.constBits(), first); // the same memory, taken from the keep
    QCOMPARE(RasterScratch::keptBytes(), 0LL);
    for (int y = 0; y < again.height(); ++y) {
        const uchar *row = again.constScanLine(y);
        for (int x = 0; x < again.width() * 4; ++x)
            QCOMPARE(row[x], uchar(0));
    }
}

void tst_RasterScratch::sizeAndFormat_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("colour, odd width") << QSize(1001, 700) << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("alpha, odd width") << QSize(2049, 999) << QImage::Format_Alpha8;
    QTest::newRow("grey") << QSize(2048, 1024) << QImage::Format_Grayscale8;
}

void tst_RasterScratch::sizeAndFormat()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    // The image dies at the end of each pass, which leaves its buffer for the second one.
    for (int round = 0; round < 2; ++round) { // fresh, then from the keep
        QImage image = RasterScratch::take(size.width(), size.height(), format);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), format);
        QCOMPARE(image.bytesPerLine() % 4, 0);
        image.fill(0xff); // writable without detaching elsewhere
    }
}

void tst_RasterScratch::smallImagesAreNotKept()
{
    {
        // 16 * 16 * 4 is just 1024 bytes, too little to be kept.
        const QImage image = RasterScratch::take(16, 16, QImage::Format_RGBA8888_Premultiplied);
        QVERIFY(!image.isNull());
    }
    QCOMPARE(RasterScratch::keptBytes(), 0LL);
    QVERIFY(RasterScratch::take(0, 10, QImage::Format_Alpha8).isNull());
}

void tst_RasterScratch::keepStaysWithinItsLimit()
{
    // Three 96 MiB surfaces dropped together: the keep holds at least two, within its limit.
    {
        std::vector<QImage> images;
        for (int i = 0; i < 3; ++i)
            images.push_back(RasterScratch::take(4096, 6144, QImage::Format_RGBA8888_Premultiplied));
    }
    QVERIFY(RasterScratch::keptBytes() <= RasterScratch::keepLimit);
    // Together with the check above, this holds only if keepLimit is at least 192 MiB.
    QVERIFY(RasterScratch::keptBytes() >= 2 * 96LL * 1024 * 1024);
}

void tst_RasterScratch::givenBackFromAnotherThread()
{
    QImage image = RasterScratch::take(1024, 1024, QImage::Format_Alpha8);
    const uchar *bits = image.constBits();
    // Moving the image into the task leaves no reference on this thread, so assigning a null image
    // there releases the buffer on the worker. The lambda is mutable because it changes its
    // capture, and the wait ensures the buffer is back before the next take.
    QtConcurrent::run([moved = std::move(image)]() mutable { moved = QImage(); }).waitForFinished();
    QCOMPARE(RasterScratch::take(1024, 1024, QImage::Format_Alpha8).constBits(), bits);
}

QTEST_GUILESS_MAIN(tst_RasterScratch)
#include "tst_RasterScratch.moc"
