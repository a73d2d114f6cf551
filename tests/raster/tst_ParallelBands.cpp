/*
 * Checks the splitting of rows and items into bands that run on the calling thread and the global
 * thread pool: how many bands there are, that they cover everything once, which threads run them,
 * and how errors and stops come back to the caller. Bands run at the same time and in no fixed
 * order, so the callbacks record under a mutex or in atomics, and the records are sorted before
 * they are compared. The pool is shared by the whole process, so a test that resizes it puts the
 * old size back through a scope guard. Several expected values depend on the machine's thread
 * count.
 */
#include "raster/ParallelBands.h"
#include "raster/CancellationError.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// One callback's range, rows top to top + count - 1. Ordering by top alone is enough, as bands
// that do not overlap have different tops.
struct Band
{
    int top;
    int count;
    bool operator<(const Band &other) const { return top < other.top; }
};

// The bands parallelBands hands out, sorted, and how often each row was seen.
std::vector<Band> bandsOf(int rows, qint64 bytesPerRow, std::vector<int> &seen)
{
    std::mutex mutex;
    std::vector<Band> bands;
    // A negative row count is raised to zero before the cast, since as a size_t it would become a
    // huge length.
    seen.assign(size_t(std::max(rows, 0)), 0);
    parallelBands(rows, bytesPerRow, [&](int top, int count) {
        // The lock covers the list and the counters together. A row handed out twice, even by two
        // threads at once, then shows reliably as a count of 2.
        const std::lock_guard lock(mutex);
        bands.push_back({top, count});
        for (int y = top; y < top + count; ++y)
            ++seen[size_t(y)];
    });
    std::sort(bands.begin(), bands.end());
    return bands;
}

} // namespace

class tst_ParallelBands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bandCount_data();
    void bandCount();
    void coversEveryRowOnce_data();
    void coversEveryRowOnce();
    void oneBandRunsOnTheCaller();
    void finishesFromAPoolJobOnAOneThreadPool();
    void atMostThePoolsThreadsWork_data();
    void atMostThePoolsThreadsWork();
    void exceptionsKeepTheirType_data();
    void exceptionsKeepTheirType();
    void raisedStopEndsTheBandsPartWay();
    void chunksStartAtMultiplesOfTheirHeight();
    void bandedPaintingMatchesOnePainter();
    void paintingIsNotBandedWhenItCannot();
};

void tst_ParallelBands::bandCount_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("bytesPerItem");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("bands");
    QTest::newRow("nothing") << qint64(0) << qint64(4096) << 8 << qint64(0);
    QTest::newRow("one byte short of the threshold") << qint64(999'999) << qint64(1) << 8 << qint64(1);
    // 1,000 × 1,000 bytes is exactly 1,000,000, which already counts as enough to split: two bands
    // for each of 8 threads, 16 in all. One byte less, as in the row above, stays a single band.
    QTest::newRow("at the threshold") << qint64(1000) << qint64(1000) << 8 << qint64(16);
    QTest::newRow("two bands a thread") << qint64(4096) << qint64(16'384) << 3 << qint64(6);
    QTest::newRow("never more bands than items") << qint64(5) << qint64(1'000'000) << 8 << qint64(5);
    // The thread count is raised to one before doubling, so the result is 2 and not 0.
    QTest::newRow("no threads counts as one") << qint64(4096) << qint64(16'384) << 0 << qint64(2);
    QTest::newRow("one huge item is one band") << qint64(1) << std::numeric_limits<qint64>::max() << 8 << qint64(1);
    // 2^40 × 2^40 is 2^80, which does not fit in 64 bits; a wrapped product would be 0 and look
    // like a tiny job. The answer must still be two bands for each of 4 threads.
    QTest::newRow("overflowing product, many items")
        << (qint64(1) << 40) << (qint64(1) << 40) << 4 << qint64(8);
}

void tst_ParallelBands::bandCount()
{
    QFETCH(qint64, count);
    QFETCH(qint64, bytesPerItem);
    QFETCH(int, threads);
    QFETCH(qint64, bands);
    QCOMPARE(ParallelBands::bandCount(count, bytesPerItem, threads), bands);
}

void tst_ParallelBands::coversEveryRowOnce_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("bytesPerRow");
    QTest::newRow("no rows") << 0 << qint64(4096);
    QTest::newRow("one row") << 1 << qint64(4096);
    QTest::newRow("just below the threshold") << 999 << qint64(1000);
    QTest::newRow("at the threshold") << 1000 << qint64(1000);
    QTest::newRow("just above the threshold") << 1001 << qint64(1000);
    QTest::newRow("odd rows of a wide raster") << 4099 << qint64(4 * 4096);
    QTest::newRow("fewer rows than bands") << 3 << qint64(1'000'000);
}

void tst_ParallelBands::coversEveryRowOnce()
{
    QFETCH(int, rows);
    QFETCH(qint64, bytesPerRow);
    std::vector<int> seen;
    const std::vector<Band> bands = bandsOf(rows, bytesPerRow, seen);
    QVERIFY(std::all_of(seen.begin(), seen.end(), [](int times) { return times == 1; }));

    // The size rule, worked by hand: one band below 1,000,000 bytes, else two a thread, each
    // ceil(rows / bands) rows but the last.
    const qint64 bytes = qint64(rows) * bytesPerRow;
    const int expected = rows == 0 ? 0
        : bytes < 1'000'000        ? 1
                                   : std::min(rows, 2 * std::max(1, QThread::idealThreadCount()));
    // Zero rows give zero bands, and the checks for zero here and on the next line keep both
    // divisions from dividing by zero.
    const int height = expected ? (rows + expected - 1) / expected : 0;
    // Rounding the height up can leave fewer bands than planned. With 64 threads, 1,000 rows plan
    // 128 bands of ceil(1000 / 128) = 8 rows, and 125 such bands already cover them all.
    const int nonEmpty = height ? (rows + height - 1) / height : 0;
    QCOMPARE(int(bands.size()), nonEmpty);
    int next = 0;
    for (const Band &band : bands) {
        // Each band has to start where the one before it ended, so neither a gap nor an overlap
        // can pass.
        QCOMPARE(band.top, next);
        QCOMPARE(band.count, std::min(height, rows - band.top));
        next += band.count;
    }
    QCOMPARE(next, rows);
}

void tst_ParallelBands::oneBandRunsOnTheCaller()
{
    QThread *caller = QThread::currentThread();
    QThread *ranOn = nullptr;
    // 10 rows of 100 bytes are far below the threshold, so there is one band and no reason to hand
    // it to another thread.
    parallelBands(10, 100, [&](int, int) { ranOn = QThread::currentThread(); });
    QCOMPARE(ranOn, caller);
}

void tst_ParallelBands::finishesFromAPoolJobOnAOneThreadPool()
{
    // The job holds the pool's only thread; its bands only run because the wait lends that slot
    // back (PoolCourtesy). Without it this would never finish.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // The guard also runs when a failed check returns early, so later tests do not inherit a pool
    // of one thread.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(previousMax); });

    QFuture<std::vector<int>> job = QtConcurrent::run([] {
        std::vector<int> seen;
        // 4,000 rows of 4,096 bytes are over the threshold, which makes two bands even with one
        // thread. The returned list is not needed; the counts in seen are what the test looks at.
        bandsOf(4000, 4096, seen);
        return seen;
    });
    job.waitForFinished();
    const std::vector<int> seen = job.result();
    QCOMPARE(int(seen.size()), 4000);
    QVERIFY(std::all_of(seen.begin(), seen.end(), [](int times) { return times == 1; }));
}

void tst_ParallelBands::atMostThePoolsThreadsWork_data()
{
    QTest::addColumn<int>("poolThreads");
    QTest::newRow("one: the caller alone") << 1;
    QTest::newRow("three: the caller and two helpers") << 3;
}

// The calling thread counts among the pool's threads: a pool of n threads has n threads take
// bands, not n helpers beside the caller.
void tst_ParallelBands::atMostThePoolsThreadsWork()
{
    QFETCH(int, poolThreads);
    QThreadPool *pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    pool->setMaxThreadCount(poolThreads);
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(previousMax); });

    std::mutex mutex;
    std::vector<QThread *> threads;
    // 64 items in 64 bands, one item each, so there are far more bands than threads and each
    // helper has a chance to take one.
    ParallelBands::inBands(64, 64, [&](qint64, qint64) {
        QThread::usleep(500); // long enough for every helper to start
        const std::lock_guard lock(mutex);
        if (std::find(threads.begin(), threads.end(), QThread::currentThread()) == threads.end())
            threads.push_back(QThread::currentThread());
    });
    QVERIFY(std::find(threads.begin(), threads.end(), QThread::currentThread()) != threads.end());
    // This is an upper bound and not an equality, because a helper may start too late to get a
    // band.
    QVERIFY2(int(threads.size()) <= poolThreads, qPrintable(QString::number(threads.size())));
}

void tst_ParallelBands::exceptionsKeepTheirType_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("inline, one band") << 10;
    QTest::newRow("on the pool, many bands") << 4000;
}

void tst_ParallelBands::exceptionsKeepTheirType()
{
    QFETCH(int, rows);
    try {
        // Only the band that starts at row 0 throws. That band exists in both data rows, whether
        // the work is one inline band or many.
        parallelBands(rows, 4096, [](int top, int) {
            if (top == 0)
                throw RasterError(RasterError::tooLarge);
        });
        QFAIL("the band's error was lost");
    } catch (const RasterError &e) {
        QCOMPARE(e.kind, RasterError::tooLarge);
    }
    try {
        // With 4,000 items only item 1 throws. With 10 every item does, so the caller must get one
        // of several possible errors, still with its type and text.
        ParallelBands::forEach(rows, [rows](qint64 index) {
            if (index == 1 || rows == 10)
                throw std::out_of_range("item");
        });
        QFAIL("the item's error was lost");
    } catch (const std::out_of_range &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("item"));
    }
}

void tst_ParallelBands::raisedStopEndsTheBandsPartWay()
{
    // Band 20 of 1,000 raises the stop: the bands begun by then finish, the rest never begin, and
    // every band (on whichever thread) and the band work nested in it run under the caller's stop.
    // The bands after 20 that begin before the raise wait for it, so that on a busy machine the
    // other threads cannot have begun every band while band 20 waits for its nested work.
    std::atomic<bool> stop = false;
    std::atomic<int> begun = 0;
    std::atomic<int> otherFlag = 0;
    // The argument selects both whether band 20 raises the stop and which flag every band must
    // see: the guard's, or none. Mismatches are counted and compared later on the test's own
    // thread, because a failing QCOMPARE in here would only return from the lambda.
    const auto work = [&](bool raise) {
        ParallelBands::inBands(1000, 1000, [&](qint64 first, qint64) {
            ++begun;
            if (RenderStop::current() != (raise ? &stop : nullptr))
                ++otherFlag;
            // The time limit keeps a broken run from hanging: if band 20 never raised the stop,
            // the waiting bands would otherwise spin forever.
            const QDeadlineTimer patience(30'000);
            while (raise && first > 20 && !stop && !patience.hasExpired())
                QThread::yieldCurrentThread();
            ParallelBands::forEach(2, [&](qint64) {
                if (RenderStop::current() != (raise ? &stop : nullptr))
                    ++otherFlag;
            });
            // Raised only after the nested forEach, so that band 20's own inner work is not cut
            // short by it.
            if (raise && first == 20)
                stop = true;
        });
    };
    {
        const RenderStop guard(&stop);
        QVERIFY_THROWS_EXCEPTION(CancellationError, work(true));
        // The stop is still raised, so even a single small band on the calling thread must be
        // refused.
        QVERIFY_THROWS_EXCEPTION(CancellationError, parallelBands(1, 1, [](int, int) {})); // one band, inline
    }
    QVERIFY(begun >= 21);
    // Bands 0 to 20 are 21. The margin allows for those the other threads had begun by the time of
    // the raise: with 8 threads, at most 37 of the 1,000.
    QVERIFY2(begun <= 21 + 2 * QThread::idealThreadCount(), qPrintable(QString::number(begun)));
    QCOMPARE(otherFlag.load(), 0);

    // Outside the guard the raised flag is not looked at, on this thread or on the pool's.
    QCOMPARE(RenderStop::current(), nullptr);
    // The flag itself stays true from here on. Only the guard has gone, so a full count of 1,000
    // shows that bands follow the current guard and not the flag's last value.
    begun = 0;
    work(false);
    QCOMPARE(begun.load(), 1000);
    QCOMPARE(otherFlag.load(), 0);
}

void tst_ParallelBands::chunksStartAtMultiplesOfTheirHeight()
{
    // 4 KiB rows: chunks of 256 rows (1 MiB); 1,000 rows give chunks at 0, 256, 512 and 768.
    std::mutex mutex;
    std::vector<Band> chunks;
    parallelChunks(1000, 4096, [&](int top, int count) {
        const std::lock_guard lock(mutex);
        chunks.push_back({top, count});
    });
    std::sort(chunks.begin(), chunks.end());
    QCOMPARE(int(chunks.size()), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(chunks[size_t(i)].top, 256 * i);
        // The last chunk gets what is left, 1000 - 768 = 232 rows. These numbers hold on every
        // machine, so chunk bounds must not depend on the thread count.
        QCOMPARE(chunks[size_t(i)].count, i < 3 ? 256 : 232);
    }
}

void tst_ParallelBands::bandedPaintingMatchesOnePainter()
{
    QImage source(300, 200, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, 255));
    // Bands may call this at the same time, each with its own painter, so it must only read what
    // it captures.
    const auto paint = [&](QPainter &p) {
        p.fillRect(QRectF(10, 20, 900, 700), QColor(0, 0, 200, 128));
        p.drawImage(QRectF(100, 50, 600, 400), source);
    };
    // The banded run sets these on the outer painter only, so a match requires opacity and
    // composition mode to be carried over to whatever paints the bands.
    const auto setUp = [](QPainter &p) {
        p.setOpacity(0.75);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    // 1000 × 800 pixels of 4 bytes are 3,200,000 bytes, enough to be split. Both images start with
    // the same background because the translucent fill blends with what lies under it.
    QImage one(1000, 800, QImage::Format_RGBA8888_Premultiplied);
    one.fill(qRgba(20, 40, 60, 255));
    QImage banded = one.copy();
    const QTransform shift = QTransform::fromTranslate(3, 5);
    {
        QPainter p(&one);
        setUp(p);
        // Here the painter applies the shift itself, while paintInBands is given it as an
        // argument. Each painter lives in its own block so that it has finished before the images
        // are compared.
        p.setWorldTransform(shift);
        paint(p);
    }
    {
        QPainter p(&banded);
        setUp(p);
        QVERIFY(paintInBands(p, banded.rect(), shift, paint));
    }
    QCOMPARE(banded, one);
}

void tst_ParallelBands::paintingIsNotBandedWhenItCannot()
{
    const auto paint = [](QPainter &p) { p.fillRect(QRect(0, 0, 10, 10), Qt::red); };
    QImage small(100, 100, QImage::Format_RGBA8888_Premultiplied);
    QPainter smallPainter(&small);
    QVERIFY(!paintInBands(smallPainter, small.rect(), QTransform(), paint)); // one band's worth

    QImage large(1000, 1000, QImage::Format_RGBA8888_Premultiplied);
    QPainter clipped(&large);
    clipped.setClipRect(0, 0, 10, 10);
    // 1000 × 1000 × 4 bytes would be enough for several bands, so the clip is the only thing here
    // that can lead to the refusal.
    QVERIFY(!paintInBands(clipped, large.rect(), QTransform(), paint));
}

QTEST_GUILESS_MAIN(tst_ParallelBands)
#include "tst_ParallelBands.moc"
