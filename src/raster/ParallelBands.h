#pragma once

#include <QRect>
#include <QTransform>
#include <QtGlobal>

#include <functional>

class QPainter;

// The program's one band dispatch. Work over count items (rows, pixels, tiles) is cut into
// contiguous bands that helpers on the global thread pool and the calling thread take in turn;
// the call returns when every band is done.
//
// The size rule: work of fewer than bandThresholdBytes bytes runs as one band, inline on the
// calling thread (waking the pool costs more than it saves). Larger work is cut into
// 2 × QThread::idealThreadCount() bands (never more than there are items), each
// ceil(count / bands) items long; on up to eight threads that keeps every band at about 64 KiB
// or more. Tail bands left empty by the rounding are skipped. bytesPerItem counts the bytes one
// item of the work reads and writes.
//
// The calling thread works too, so a call finishes even when the pool has no free thread or
// cannot make one; with it, at most the pool's maxThreadCount() threads take bands (one, the
// caller alone, on a pool of one thread). On a thread of the global pool the call lends the caller's slot to the pool
// while it runs (PoolCourtesy), so nested band work from a pool job neither starves the pool
// nor stays on one core.
//
// fn must be safe to run concurrently on disjoint bands. An exception thrown by fn reaches the
// caller with its own type (the first one, when several bands throw); bands not yet begun are
// then skipped. Callable from any thread.
//
// Under a RenderStop guard, each band first looks at the guard's flag (a raised one ends the call
// with CancellationError, as a band's own exception would), and the threads that take the bands
// run them under the same flag.
namespace ParallelBands {

// One band below this many bytes of work.
inline constexpr qint64 bandThresholdBytes = 1'000'000;

// How many bands the size rule gives count items of bytesPerItem bytes with the ideal thread
// count given.
qint64 bandCount(qint64 count, qint64 bytesPerItem, int idealThreads);

// Runs fn(first, length) over the items 0 .. count - 1 cut into `bands` bands of
// ceil(count / bands) items; one band runs inline.
void inBands(qint64 count, qint64 bands, const std::function<void(qint64 first, qint64 length)> &fn);

// The size rule applied to count items of bytesPerItem bytes: fn(first, length) over the items.
void forItems(qint64 count, qint64 bytesPerItem, const std::function<void(qint64 first, qint64 length)> &fn);

// fn(index) for each of count items already cut to size (tiles, pieces, prepared bands of
// uneven cost), one item per band so that the pool balances them; one item runs inline.
void forEach(qint64 count, const std::function<void(qint64 index)> &fn);

} // namespace ParallelBands

// fn(top, count) over the rows 0 .. rows - 1 in bands by the size rule above, bytesPerRow being
// the bytes one row of the work touches.
void parallelBands(int rows, qint64 bytesPerRow, const std::function<void(int top, int count)> &fn);

// As parallelBands, but fn is handed the rows in chunks of about chunkBytes (at least one row),
// chunks starting at multiples of the chunk height, a band's chunks one after another: for work
// that goes through a scratch buffer of one chunk, which then stays in cache.
inline constexpr qint64 chunkBytes = qint64(1) << 20;
void parallelChunks(int rows, qint64 bytesPerRow, const std::function<void(int top, int count)> &fn);

// Paints the device rows `area` of the painter's image in row bands in parallel: each band gets
// its own painter on a view of its rows, set up like this one (opacity, composition mode, render
// hints) with its world transform toDevice moved to the band's rows. QPainter fills one call on
// one thread; bands of the same call fill on all of them.
// Only a painter on a detached image of its own, without a clip, can be banded, and only when the
// size rule gives more than one band; otherwise this returns false having drawn nothing, and the
// caller paints the usual way. The painter itself is not touched from the pool. `weight` scales
// the bytes a row counts in the size rule, for paints that cost more per pixel than a copy.
bool paintInBands(QPainter &painter, const QRect &area, const QTransform &toDevice,
                  const std::function<void(QPainter &band)> &paint, int weight = 1);
