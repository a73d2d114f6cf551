#include "render/DownsampleCache.h"

#include "render/RasterMemory.h"
#include "tools/BrushRaster.h"
#include "tools/PoolCourtesy.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

struct Target
{
    uchar *bits;
    qsizetype bytesPerLine;
    int width;
};

struct Band
{
    int first; // first target row
    int last;  // the row after the band
    float *rows; // ring of 12 horizontally filtered rows
    float *sum;  // one accumulator row
    float *line; // one source row as floats
};

constexpr int taps = 12;

// Lanczos-3, L(x) = sinc(x) sinc(x / 3), at 0.25, 0.75, ..., 2.75 output pixels (0.5 ... 5.5
// source pixels) on both sides, scaled to sum to 1.
struct Kernel
{
    static constexpr float weights[taps] = {0.0036891354f, 0.015056143f, -0.03399863f, -0.066637315f,
                                            0.13550529f,   0.44638538f,  0.44638538f,  0.13550529f,
                                            -0.066637315f, -0.03399863f, 0.015056143f, 0.0036891354f};
};

const Kernel &kernel()
{
    static const Kernel table;
    return table;
}

// seam: replaced by rgba_clamp_premultiplied of the filter pixel kernels.
// Clamps each colour byte of count premultiplied RGBA8888 pixels to the pixel's alpha, in place.
void clamp_premultiplied(uchar *pixels, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        uchar *pixel = pixels + i * 4;
        const uchar alpha = pixel[3];
        for (int c = 0; c < 3; ++c)
            pixel[c] = std::min(pixel[c], alpha);
    }
}

uchar toByte(float value)
{
    return uchar(std::clamp(int(value + 0.5f), 0, 255));
}

// Filters target rows band.first .. band.last - 1 of a canvas twice the target's size: output
// column x (row y) takes canvas columns (rows) 2x - 5 ... 2x + 6, clamped to the canvas.
template<int Channels>
void filterBand(const QImage &canvas, const Target &target, const Band &band)
{
    const float *weights = kernel().weights;
    const int canvasWidth = canvas.width();
    const int canvasHeight = canvas.height();
    const int rowFloats = Channels * target.width;
    int tags[taps];
    std::fill(std::begin(tags), std::end(tags), -1);

    const auto filterRow = [&](int canvasRow, float *out) {
        const uchar *source = canvas.constScanLine(canvasRow);
        const float *samples = nullptr;
        if constexpr (Channels == 4) {
            for (int i = 0; i < Channels * canvasWidth; ++i)
                band.line[i] = source[i];
            samples = band.line;
        }
        for (int x = 0; x < target.width; ++x) {
            const int start = 2 * x - 5;
            float acc[Channels] = {};
            if (start >= 0 && start + taps <= canvasWidth) {
                for (int t = 0; t < taps; ++t)
                    for (int c = 0; c < Channels; ++c) {
                        const int index = (start + t) * Channels + c;
                        acc[c] += weights[t] * (Channels == 4 ? samples[index] : float(source[index]));
                    }
            } else {
                for (int t = 0; t < taps; ++t) {
                    const int column = std::clamp(start + t, 0, canvasWidth - 1);
                    for (int c = 0; c < Channels; ++c) {
                        const int index = column * Channels + c;
                        acc[c] += weights[t] * (Channels == 4 ? samples[index] : float(source[index]));
                    }
                }
            }
            for (int c = 0; c < Channels; ++c)
                out[x * Channels + c] = acc[c];
        }
    };

    for (int y = band.first; y < band.last; ++y) {
        const float *ring[taps];
        for (int t = 0; t < taps; ++t) {
            const int row = std::clamp(2 * y - 5 + t, 0, canvasHeight - 1);
            const int slot = row % taps;
            float *slotRow = band.rows + qsizetype(slot) * rowFloats;
            if (tags[slot] != row) {
                filterRow(row, slotRow);
                tags[slot] = row;
            }
            ring[t] = slotRow;
        }
        std::fill(band.sum, band.sum + rowFloats, 0.0f);
        for (int t = 0; t < taps; ++t) {
            const float weight = weights[t];
            const float *row = ring[t];
            for (int i = 0; i < rowFloats; ++i)
                band.sum[i] += weight * row[i];
        }
        uchar *out = target.bits + qsizetype(y) * target.bytesPerLine;
        for (int i = 0; i < rowFloats; ++i)
            out[i] = toByte(band.sum[i]);
    }
}

// Filters the canvas into the target in bands; false when a band's scratch memory ran out.
bool lanczosHalve(const QImage &canvas, QImage &target, int channels, bool parallel)
{
    const int height = target.height();
    const int bands = parallel ? std::clamp(height / 32, 1, QThreadPool::globalInstance()->maxThreadCount()) : 1;
    const Target out{target.bits(), target.bytesPerLine(), target.width()};
    const size_t scratchFloats = size_t(13) * channels * out.width + size_t(channels) * canvas.width();
    std::atomic<bool> failed = false;

    const auto runBand = [&](int i) {
        try {
            std::vector<float> scratch(scratchFloats, 0.0f);
            const size_t rowFloats = size_t(channels) * out.width;
            const Band band{int(qint64(i) * height / bands), int(qint64(i + 1) * height / bands), scratch.data(),
                            scratch.data() + 12 * rowFloats, scratch.data() + 13 * rowFloats};
            if (channels == 1)
                filterBand<1>(canvas, out, band);
            else
                filterBand<4>(canvas, out, band);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
    };

    if (!parallel) {
        runBand(0);
    } else {
        std::vector<int> indices(static_cast<size_t>(bands));
        std::iota(indices.begin(), indices.end(), 0);
        const PoolCourtesy courtesy;
        QtConcurrent::blockingMap(indices, runBand);
    }
    return !failed;
}

} // namespace

long long DownsampleCache::Entry::pixels() const
{
    long long total = 0;
    for (const QImage &level : levels)
        total += qint64(level.width()) * level.height();
    return total;
}

DownsampleCache &DownsampleCache::shared()
{
    static DownsampleCache cache(sharedBudget);
    return cache;
}

DownsampleCache::DownsampleCache(long long budget)
    : budget(budget)
{
}

int DownsampleCache::level(double scale)
{
    if (!std::isfinite(scale) || scale <= 0 || scale >= 0.5)
        return 0;
    return int(std::min<double>(maxLevel, std::floor(std::log2(1.0 / scale))));
}

ReducedImage DownsampleCache::imageAtLevel(const QImage &image, int wanted)
{
    if (wanted < 1 || (image.width() < 2 && image.height() <= 1))
        return {image, 0};

    const long long key = image.cacheKey();
    std::vector<QImage> levels;
    {
        const std::lock_guard lock(mutex);
        ++clock;
        const auto found = entries.find(key);
        if (found != entries.end() && !found->second.levels.empty())
            levels = found->second.levels;
    }

    while (int(levels.size()) < wanted) {
        const QImage &last = levels.empty() ? image : levels.back();
        if (last.width() <= 1 && last.height() <= 1)
            break;
        std::optional<QImage> half = halve(last, true);
        if (!half)
            break;
        levels.push_back(std::move(*half));
    }
    if (levels.empty())
        return {image, 0};

    {
        const std::lock_guard lock(mutex);
        const auto found = entries.find(key);
        if (found != entries.end() && found->second.levels.size() >= levels.size()) {
            found->second.used = clock;
        } else {
            entries[key] = Entry{image, levels, clock};
        }
        evict(key);
    }

    const int reached = std::min(int(levels.size()), wanted);
    return {levels[size_t(reached) - 1], reached};
}

QImage DownsampleCache::imageDrawnAt(const QImage &image, double scale)
{
    return imageAtLevel(image, level(scale)).image;
}

void DownsampleCache::evict(long long keep)
{
    long long total = 0;
    for (const auto &[key, entry] : entries)
        total += entry.pixels();
    while (total > budget) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first != keep && (oldest == entries.end() || it->second.used < oldest->second.used))
                oldest = it;
        }
        if (oldest == entries.end())
            return;
        total -= oldest->second.pixels();
        entries.erase(oldest);
    }
}

std::optional<QImage> DownsampleCache::halve(const QImage &image, bool parallel)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const int ow = (w + 1) / 2;
    const int oh = (h + 1) / 2;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const int offset = grey ? 0 : 8;
    const int channels = grey ? 1 : 4;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;

    // Fresh rasters from RasterMemory are already zero: the canvas border is transparent.
    QImage canvas = RasterMemory::allocate(2 * ow + 2 * offset, 2 * oh + 2 * offset, format);
    QImage target = RasterMemory::allocate(ow + offset, oh + offset, format);
    if (canvas.isNull() || target.isNull())
        return std::nullopt;
    {
        QPainter painter(&canvas);
        BrushRaster::draw(image, QRectF(offset, offset, w, h), painter);
    }
    if (grey) {
        // Repeat the edge into the padding column and row so the filter sees no dark seam.
        if (w % 2 == 1)
            for (int y = 0; y < h; ++y) {
                uchar *row = canvas.scanLine(y);
                row[w] = row[w - 1];
            }
        if (h % 2 == 1)
            std::memcpy(canvas.scanLine(h), canvas.constScanLine(h - 1), size_t(canvas.width()));
    }

    if (!lanczosHalve(canvas, target, channels, parallel))
        return std::nullopt;
    if (grey)
        return target;

    // The negative lobes can push a colour byte above its alpha; premultiplied pixels cannot hold that.
    for (int y = 0; y < target.height(); ++y)
        clamp_premultiplied(target.scanLine(y), target.width());
    QImage result = target.copy(QRect(4, 4, ow, oh));
    if (result.isNull())
        return std::nullopt;
    return result;
}

size_t DownsampleCache::entryCount() const
{
    const std::lock_guard lock(mutex);
    return entries.size();
}

long long DownsampleCache::cachedPixels() const
{
    const std::lock_guard lock(mutex);
    long long total = 0;
    for (const auto &[key, entry] : entries)
        total += entry.pixels();
    return total;
}

bool DownsampleCache::contains(qint64 cacheKey) const
{
    const std::lock_guard lock(mutex);
    return entries.count(cacheKey) != 0;
}
