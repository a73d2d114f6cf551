#include "raster/ParallelBands.h"

#include "raster/PoolCourtesy.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtNumeric>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

qint64 ParallelBands::bandCount(qint64 count, qint64 bytesPerItem, int idealThreads)
{
    if (count <= 0)
        return 0;
    qint64 bytes = 0;
    if (qMulOverflow(count, std::max<qint64>(bytesPerItem, 0), &bytes))
        bytes = std::numeric_limits<qint64>::max();
    if (bytes < bandThresholdBytes)
        return 1;
    return std::min(count, 2 * qint64(std::max(idealThreads, 1)));
}

namespace {

// What the bands of one call share. Helpers on the pool hold it by a shared pointer: one that
// starts after the call has returned (or never starts, when the pool cannot make a thread) finds
// no band left and touches nothing else.
struct BandWork
{
    qint64 count = 0;
    qint64 bands = 0;
    qint64 bandLength = 0;
    const std::function<void(qint64, qint64)> *fn = nullptr;
    const std::atomic<bool> *stop = nullptr; // the caller's render stop, looked at before each band
    std::atomic<qint64> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allDone;
    qint64 done = 0; // under mutex
    std::exception_ptr error; // the first band's exception, under mutex

    // Takes bands until none is left.
    void work()
    {
        const RenderStop guard(stop);
        for (;;) {
            const qint64 band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands)
                return;
            std::exception_ptr thrown;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    RenderStop::check(stop);
                    const qint64 first = band * bandLength;
                    if (first < count)
                        (*fn)(first, std::min(bandLength, count - first));
                } catch (...) {
                    thrown = std::current_exception();
                    failed = true; // the bands not yet begun are skipped
                }
            }
            const std::lock_guard lock(mutex);
            if (thrown && !error)
                error = thrown;
            if (++done == bands)
                allDone.notify_all();
        }
    }
};

} // namespace

void ParallelBands::inBands(qint64 count, qint64 bands, const std::function<void(qint64, qint64)> &fn)
{
    if (count <= 0)
        return;
    bands = std::clamp<qint64>(bands, 1, count);
    const std::atomic<bool> *stop = RenderStop::current();
    if (bands == 1) {
        RenderStop::check(stop);
        fn(0, count);
        return;
    }
    std::shared_ptr<BandWork> work;
    try {
        work = std::make_shared<BandWork>();
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    work->count = count;
    work->bands = bands;
    work->bandLength = (count + bands - 1) / bands;
    work->fn = &fn;
    work->stop = stop;
    // Helpers go only to threads the pool has free now (tryStart queues nothing), and the calling
    // thread takes bands too: the call finishes whatever the pool is busy with, and a helper that
    // starts late finds the bands taken. With the caller, at most the pool's thread count work at
    // once. A pool thread lends its slot meanwhile (PoolCourtesy).
    const PoolCourtesy courtesy;
    QThreadPool *pool = QThreadPool::globalInstance();
    const qint64 helpers = std::min<qint64>(bands - 1, pool->maxThreadCount() - 1);
    for (qint64 i = 0; i < helpers; ++i)
        if (!pool->tryStart([work] { work->work(); }))
            break;
    work->work();
    std::unique_lock lock(work->mutex);
    work->allDone.wait(lock, [&] { return work->done == work->bands; });
    if (work->error)
        std::rethrow_exception(work->error);
}

void ParallelBands::forItems(qint64 count, qint64 bytesPerItem, const std::function<void(qint64, qint64)> &fn)
{
    inBands(count, bandCount(count, bytesPerItem, QThread::idealThreadCount()), fn);
}

void ParallelBands::forEach(qint64 count, const std::function<void(qint64)> &fn)
{
    inBands(count, count, [&](qint64 first, qint64 length) {
        for (qint64 i = first; i < first + length; ++i)
            fn(i);
    });
}

void parallelBands(int rows, qint64 bytesPerRow, const std::function<void(int, int)> &fn)
{
    ParallelBands::forItems(rows, bytesPerRow, [&](qint64 top, qint64 count) { fn(int(top), int(count)); });
}

void parallelChunks(int rows, qint64 bytesPerRow, const std::function<void(int, int)> &fn)
{
    if (rows <= 0)
        return;
    const int chunkRows = int(std::clamp<qint64>(chunkBytes / std::max<qint64>(bytesPerRow, 1), 1, rows));
    const int chunks = (rows - 1) / chunkRows + 1;
    ParallelBands::forItems(chunks, qint64(chunkRows) * bytesPerRow, [&](qint64 first, qint64 count) {
        for (qint64 chunk = first; chunk < first + count; ++chunk) {
            const int top = int(chunk) * chunkRows;
            fn(top, std::min(chunkRows, rows - top));
        }
    });
}

bool paintInBands(QPainter &painter, const QRect &area, const QTransform &toDevice,
                  const std::function<void(QPainter &)> &paint, int weight)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping())
        return false;
    auto *image = static_cast<QImage *>(device);
    // A shared image would detach away from the painter's buffer on the first band's write.
    if (image->isNull() || !image->isDetached())
        return false;
    const QRect rows = area.intersected(image->rect());
    if (rows.isEmpty())
        return false;
    const int width = image->width();
    const QImage::Format format = image->format();
    const qint64 bytesPerRow = qint64(rows.width()) * image->depth() / 8;
    if (ParallelBands::bandCount(rows.height(), bytesPerRow * std::max(weight, 1), QThread::idealThreadCount()) <= 1)
        return false;
    // Read before the bands start: the painter itself is not touched from the pool.
    const double opacity = painter.opacity();
    const QPainter::CompositionMode mode = painter.compositionMode();
    const QPainter::RenderHints hints = painter.renderHints();
    uchar *const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const int top = rows.top();
    parallelBands(rows.height(), bytesPerRow, [&](int first, int count) {
        const int y = top + first;
        QImage view(bits + qsizetype(y) * stride, width, count, stride, format);
        QPainter p(&view);
        p.setRenderHints(hints);
        p.setOpacity(opacity);
        p.setCompositionMode(mode);
        p.setWorldTransform(toDevice * QTransform::fromTranslate(0, -y));
        paint(p);
    });
    return true;
}
