#pragma once

#include <QImage>

// Allocation of large rasters. Fresh memory costs far more to first touch on 4 KiB pages than
// on transparent huge pages, so every large raster of the program is allocated here: rows live
// in a 2 MiB-aligned anonymous mapping advised for huge pages, already zero, owned by the QImage
// through its cleanup function. Small rasters use QImage's own allocator.
class RasterMemory
{
public:
    // A zero-filled image (transparent black, or grey 0) of the given size and format, or a null
    // QImage when the size is empty, overflows, or the memory cannot be had. Memory is committed
    // when the image is made: a request the machine cannot back gives a null image at once, never
    // a mapping that kills the process when it is written. Thread-safe.
    static QImage allocate(int width, int height, QImage::Format format);

    // Has the kernel back `bytes` bytes of a raster from allocate, from `begin`, with writable
    // pages now (their first-touch zeroing done here) without changing a byte: another thread
    // may be writing the same rows meanwhile. Does nothing where the kernel cannot do that.
    static void prefault(uchar *begin, qint64 bytes);

    // Advises the whole 2 MiB pages within `bytes` bytes from `begin` (part of any large buffer,
    // not only a raster) for transparent huge pages, so that their first touches fault 2 MiB at a
    // time. Changes no byte; does nothing where the kernel cannot do that.
    static void adviseHugePages(uchar *begin, qint64 bytes);

    // Has the kernel map `bytes` bytes of a mapping read from `begin` (a file mapped for reading)
    // now, in one call, rather than a fault per page as they are read. Does nothing where the
    // kernel cannot do that.
    static void prefaultRead(const uchar *begin, qint64 bytes);

    // Gives the whole pages within `bytes` bytes from `begin` (part of any large buffer) back to
    // the kernel: a buffer read for the last time hands its memory on while the work goes on,
    // rather than all at once when it is freed. Those pages read as zero afterwards, so nothing
    // may read them again; the buffer is still freed as usual. Pages shared with bytes outside
    // the range are kept. Does nothing where the kernel cannot do that.
    static void discard(const void *begin, qint64 bytes);

    // Byte size of the rows of such an image (rows 4-byte aligned), or -1 on overflow.
    static qint64 byteSize(int width, int height, QImage::Format format);

    // Below this many bytes the ordinary allocator is used.
    static constexpr qint64 kHugePageThreshold = qint64(1) << 20;
};
