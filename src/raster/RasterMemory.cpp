#include "raster/RasterMemory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace {

constexpr qint64 kHugePage = qint64(2) << 20;

struct Mapping
{
    void *base;
    size_t length;
};

void releaseMapping(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    munmap(mapping->base, mapping->length);
    delete mapping;
}

qint64 rowBytes(int width, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    qint64 bits = 0;
    if (qMulOverflow(qint64(width), qint64(depth), &bits))
        return -1;
    return ((bits + 31) / 32) * 4; // QImage rows are 32-bit aligned
}

// Physical memory plus swap: no single raster larger than this can ever be backed, whatever the
// kernel's overcommit policy.
qint64 backableBytes()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return std::numeric_limits<qint64>::max();
    const double total = (double(info.totalram) + double(info.totalswap)) * double(info.mem_unit);
    return total >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(total);
}

} // namespace

qint64 RasterMemory::byteSize(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return -1;
    const qint64 perLine = rowBytes(width, format);
    qint64 total = 0;
    if (perLine <= 0 || perLine > std::numeric_limits<int>::max() || qMulOverflow(perLine, qint64(height), &total))
        return -1;
    return total;
}

QImage RasterMemory::allocate(int width, int height, QImage::Format format)
{
    const qint64 total = byteSize(width, height, format);
    if (total <= 0)
        return {};
    if (total < kHugePageThreshold) {
        QImage image(width, height, format);
        if (!image.isNull())
            std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
        return image;
    }

    // Over-allocate by one huge page so the rows can start on a 2 MiB boundary.
    if (total > backableBytes() - kHugePage)
        return {};
    const size_t length = size_t(total + kHugePage);
    // Without MAP_NORESERVE the kernel accounts for the mapping now, so a request the machine
    // cannot back fails here, where the caller can report it, rather than killing the process
    // when the pages are first touched.
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return {};
    const auto address = reinterpret_cast<quintptr>(base);
    const quintptr aligned = (address + quintptr(kHugePage) - 1) & ~quintptr(kHugePage - 1);
    madvise(reinterpret_cast<void *>(aligned), size_t(total), MADV_HUGEPAGE);

    auto *mapping = new (std::nothrow) Mapping{base, length};
    if (!mapping) {
        munmap(base, length);
        return {};
    }
    // Fresh anonymous pages read as zero, so the image starts transparent black without a fill.
    QImage image(reinterpret_cast<uchar *>(aligned), width, height, qsizetype(rowBytes(width, format)), format,
                 releaseMapping, mapping);
    if (image.isNull())
        releaseMapping(mapping);
    return image;
}

namespace {

// Has the kernel populate the pages of [begin, begin + bytes) with the given advice; madvise
// wants a page-aligned start, and the pages around the range belong to the same mapping.
void populate(const uchar *begin, qint64 bytes, int advice)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (bytes <= 0 || page <= 0)
        return;
    const auto start = reinterpret_cast<quintptr>(begin) & ~quintptr(page - 1);
    const quintptr end = reinterpret_cast<quintptr>(begin) + quintptr(bytes);
    madvise(reinterpret_cast<void *>(start), size_t(end - start), advice);
}

} // namespace

void RasterMemory::prefault(uchar *begin, qint64 bytes)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it (EINVAL)
#endif
    populate(begin, bytes, MADV_POPULATE_WRITE);
}

void RasterMemory::prefaultRead(const uchar *begin, qint64 bytes)
{
#ifndef MADV_POPULATE_READ
    constexpr int MADV_POPULATE_READ = 22; // Linux 5.14; older kernels refuse it (EINVAL)
#endif
    populate(begin, bytes, MADV_POPULATE_READ);
}

void RasterMemory::discard(const void *begin, qint64 bytes)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (bytes <= 0 || page <= 0)
        return;
    const auto start = (reinterpret_cast<quintptr>(begin) + quintptr(page) - 1) & ~quintptr(page - 1);
    const quintptr end = (reinterpret_cast<quintptr>(begin) + quintptr(bytes)) & ~quintptr(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), size_t(end - start), MADV_DONTNEED);
}

void RasterMemory::adviseHugePages(uchar *begin, qint64 bytes)
{
    if (bytes < kHugePage)
        return;
    const auto start = (reinterpret_cast<quintptr>(begin) + quintptr(kHugePage) - 1) & ~quintptr(kHugePage - 1);
    const quintptr end = (reinterpret_cast<quintptr>(begin) + quintptr(bytes)) & ~quintptr(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), size_t(end - start), MADV_HUGEPAGE);
}
