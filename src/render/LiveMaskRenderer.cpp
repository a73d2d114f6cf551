#include "render/LiveMaskRenderer.h"

#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/AlphaKernels.h"
#include "render/CoverKernels.h"
#include "render/LayerRenderer.h"
#include "raster/RasterMemory.h"
#include "raster/RasterScratch.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

// A device-sized surface counted against the frame budget while it lives. Not made (ok() is false)
// when the budget has no room for it or the memory cannot be had.
class LiveMaskRenderer::Surface
{
public:
    // Zero-filled, or, when the caller writes every byte itself, `cleared` false.
    Surface(LiveMaskRenderer &owner, const QPainter &painter, QSize size, QImage::Format format, bool cleared = true)
        : owner(owner)
    {
        const long long wanted = RasterMemory::byteSize(size.width(), size.height(), format);
        if (wanted <= 0 || !owner.reserve(wanted, painter))
            return;
        image = cleared ? RasterScratch::take(size.width(), size.height(), format)
                        : RasterScratch::takeUncleared(size.width(), size.height(), format);
        if (image.isNull()) {
            owner.release(wanted);
            return;
        }
        bytes = wanted;
    }
    // Counts an image made elsewhere (an adjustment's result); not ok when there is no room.
    Surface(LiveMaskRenderer &owner, const QPainter &painter, const QImage &made)
        : owner(owner)
    {
        const long long wanted = made.sizeInBytes();
        if (made.isNull() || !owner.reserve(wanted, painter))
            return;
        image = made;
        bytes = wanted;
    }
    ~Surface()
    {
        image = QImage();
        if (bytes > 0)
            owner.release(bytes);
    }
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    bool ok() const { return !image.isNull(); }
    // Hands the image and its count over to the kept coverages.
    void keepAs(QUuid source, bool ahead = false)
    {
        owner.coverages[source] = Kept{image, bytes, ++owner.clock, 0, ahead};
        bytes = 0;
    }

    QImage image;

private:
    LiveMaskRenderer &owner;
    long long bytes = 0;
};

namespace {

QImage *deviceImage(const QPainter &painter)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage *>(device);
}

// A painter on a device-sized surface that draws the pixels the target painter would.
void beginLike(QPainter &painter, QImage &surface, const QPainter &target)
{
    if (!painter.begin(&surface))
        throw RasterError(RasterError::renderFailed);
    painter.setTransform(target.deviceTransform());
}

void copyPixels(const QImage &from, QImage &to)
{
    const size_t row = size_t(std::min(from.bytesPerLine(), to.bytesPerLine()));
    const uchar *const source = from.constBits();
    uchar *const target = to.bits();
    const qsizetype fromStride = from.bytesPerLine();
    const qsizetype toStride = to.bytesPerLine();
    parallelBands(to.height(), qint64(row) * 2, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y)
            std::memcpy(target + y * toStride, source + y * fromStride, row);
    });
}

// A byte moved from the backdrop v towards the adjusted a by u.
uchar mixByte(uchar a, uchar backdrop, double u)
{
    const double v = backdrop;
    return uchar(std::clamp(std::lround((a - v) * u + v), 0L, 255L));
}

// mixByte for every pair of bytes at one u, made once a run of pixels has shown that u often enough
// to repay the 65,536 entries (a uniform opacity, a mask's flat areas); byte for byte the same.
class MixTable
{
public:
    // The table of u (adjusted byte × 256 + backdrop byte), or none while u has not repeated enough.
    const uchar *of(double u)
    {
        if (u == tableU)
            return entries.data();
        if (u == lastU) {
            if (++repeats >= enoughRepeats) {
                entries.resize(256 * 256);
                for (int a = 0; a < 256; ++a)
                    for (int v = 0; v < 256; ++v)
                        entries[size_t(a * 256 + v)] = mixByte(uchar(a), uchar(v), u);
                tableU = u;
                return entries.data();
            }
        } else {
            lastU = u;
            repeats = 0;
        }
        return nullptr;
    }

    static constexpr int enoughRepeats = 2048;

private:
    std::vector<uchar> entries;
    double tableU = -1;
    double lastU = -1;
    int repeats = 0;
};

// Keeps a kept coverage from being dropped while it is in use.
class Pin
{
public:
    explicit Pin(int *pins)
        : pins(pins)
    {
        if (pins)
            ++*pins;
    }
    ~Pin()
    {
        if (pins)
            --*pins;
    }
    Pin(const Pin &) = delete;
    Pin &operator=(const Pin &) = delete;

private:
    int *pins;
};

} // namespace

LiveMaskRenderer::LiveMaskRenderer(std::function<std::optional<QUuid>(QUuid)> maskSource,
                                   std::function<void(QUuid, QPainter &, const QImage &)> drawLayer,
                                   long long budget)
    : adjustment([](QUuid) { return std::optional<LayerAdjustment>(); })
    , adjustmentOpacity([](QUuid) { return 1.0; })
    , adjustmentClip([](QUuid, const QPainter &, QImage &) {})
    , applyAdjustment([](const LayerAdjustment &, const QImage &image, std::optional<QRectF>, double) {
        return image;
    })
    , applyAdjustmentInPlace([](const LayerAdjustment &, uchar *, int, int, qsizetype) { return false; })
    , adjustmentClipped([](QUuid) { return false; })
    , maskSource(std::move(maskSource))
    , drawLayer(std::move(drawLayer))
    , budget(budget)
{
}

bool LiveMaskRenderer::fits(const QPainter &painter) const
{
    const QSize size = LayerRenderer::deviceSize(painter);
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= budget;
}

bool LiveMaskRenderer::reserve(long long bytes, const QPainter &painter)
{
    const QSize size = LayerRenderer::deviceSize(painter);
    const long long limit = frameBytesPerPixel * qint64(std::max(0, size.width())) * std::max(0, size.height());
    while (held + bytes > limit) {
        // Coverages already asked for go first, least recently used first; those made ahead for
        // later layers last.
        const auto before = [](const Kept &a, const Kept &b) {
            return a.ahead != b.ahead ? !a.ahead : a.used < b.used;
        };
        auto oldest = coverages.end();
        for (auto it = coverages.begin(); it != coverages.end(); ++it) {
            if (it->second.pins == 0 && (oldest == coverages.end() || before(it->second, oldest->second)))
                oldest = it;
        }
        if (oldest == coverages.end())
            return false;
        held -= oldest->second.bytes;
        coverages.erase(oldest);
    }
    held += bytes;
    peak = std::max(peak, held);
    return true;
}

void LiveMaskRenderer::release(long long bytes)
{
    held -= bytes;
}

std::optional<QImage> LiveMaskRenderer::kept(QUuid source, bool consume)
{
    const auto found = coverages.find(source);
    if (found == coverages.end())
        return std::nullopt;
    found->second.used = ++clock;
    if (consume)
        found->second.ahead = false;
    return found->second.image;
}

std::vector<bool> LiveMaskRenderer::levelsToKeep(const std::vector<QUuid> &chain, size_t start, QSize size) const
{
    std::vector<bool> keep(start, false);
    std::vector<size_t> wanted; // levels a later layer will ask for, nearest first
    for (size_t k = 1; k < start; ++k) {
        const auto found = pending.find(chain[k]);
        if (found != pending.end() && found->second > 0)
            wanted.push_back(k);
    }
    if (wanted.empty())
        return keep;
    // Room left in the frame budget, in coverages, once this chain's working surfaces are made:
    // what is held apart from coverages that could be dropped for it.
    const long long alpha = RasterMemory::byteSize(size.width(), size.height(), QImage::Format_Alpha8);
    const long long colour = RasterMemory::byteSize(size.width(), size.height(), QImage::Format_RGBA8888_Premultiplied);
    if (alpha <= 0 || colour <= 0)
        return keep;
    long long droppable = 0;
    for (const auto &entry : coverages) {
        if (!entry.second.ahead && entry.second.pins == 0)
            droppable += entry.second.bytes;
    }
    const long long limit = frameBytesPerPixel * qint64(size.width()) * size.height();
    const long long room = std::max(1LL, (limit - (held - droppable) - colour - 2 * alpha) / alpha);
    if (qint64(wanted.size()) <= room) {
        for (size_t k : wanted)
            keep[k] = true;
        return keep;
    }
    // A third of the room for the levels asked for next, the rest for checkpoints spread evenly
    // over the others: a later request then makes only the levels between it and a checkpoint.
    const size_t nearCount = size_t((room + 2) / 3);
    const size_t checkpoints = size_t(room) - nearCount;
    for (size_t i = 0; i < nearCount; ++i)
        keep[wanted[i]] = true;
    const size_t rest = wanted.size() - nearCount;
    if (checkpoints > 0) {
        const size_t step = (rest + checkpoints - 1) / checkpoints;
        for (size_t i = nearCount + step - 1; i < wanted.size(); i += step)
            keep[wanted[i]] = true;
    }
    return keep;
}

void LiveMaskRenderer::prepareStacks(const std::vector<QUuid> &renderOrder,
                                     const std::function<std::optional<QUuid>(QUuid)> &parentOf,
                                     const std::function<LayerBlendMode(QUuid)> &blendModeOf)
{
    for (const QUuid &id : renderOrder) {
        modes[id] = blendModeOf(id);
        if (const std::optional<QUuid> source = maskSource(id))
            ++pending[*source];
    }
    order = renderOrder;
    position.clear();
    for (size_t i = 0; i < order.size(); ++i) {
        if (!position.emplace(order[i], i).second) {
            // A repeated id is drawn each time it is asked for: no layer is drawn ahead.
            order.clear();
            position.clear();
            break;
        }
    }
    for (size_t i = 0; i < renderOrder.size(); ++i) {
        const QUuid base = renderOrder[i];
        if (maskSource(base))
            continue; // a masked layer is never a base
        const std::optional<QUuid> parent = parentOf(base);
        std::vector<QUuid> run;
        for (size_t j = i + 1; j < renderOrder.size(); ++j) {
            const QUuid member = renderOrder[j];
            if (maskSource(member) != base || parentOf(member) != parent)
                break;
            run.push_back(member);
        }
        if (run.empty())
            continue;
        stackModes[base] = blendModeOf(base);
        clipped.insert(run.begin(), run.end());
        stacks[base] = std::move(run);
    }
}

void LiveMaskRenderer::drawComposite(QUuid id, QPainter &painter, const QImage &folderClip)
{
    if (clipped.count(id))
        return; // drawn with its base
    if (drawnAhead.count(id))
        return; // drawn with the run below it
    if (adjustment(id)) {
        if (!maskSource(id))
            adjust(id, painter, folderClip);
        return;
    }
    if (stacks.count(id))
        blendStack(id, painter, folderClip);
    else
        drawMasked(id, painter, folderClip, true);
}

void LiveMaskRenderer::blendStack(QUuid id, QPainter &painter, const QImage &folderClip)
{
    const QSize size = LayerRenderer::deviceSize(painter);
    std::optional<Surface> colour;
    std::optional<Surface> alpha;
    if (fits(painter)) {
        // Cleared below, in bands; the alpha is written whole.
        colour.emplace(*this, painter, size, QImage::Format_RGBA8888_Premultiplied, false);
        alpha.emplace(*this, painter, size, QImage::Format_Grayscale8, false);
        if (!colour->ok() || !alpha->ok())
            qCWarning(lcRendering) << "a clipping stack could not be allocated:" << size;
    }
    if (!colour || !colour->ok() || !alpha->ok()) {
        alpha.reset();
        colour.reset();
        for (const QUuid &member : stacks.at(id))
            clipped.erase(member);
        draw(id, painter, folderClip);
        return;
    }

    QImage &stack = colour->image;
    QImage &shape = alpha->image;
    parallelBands(size.height(), stack.bytesPerLine(), [&](int first, int rows) {
        std::memset(stack.bits() + qsizetype(first) * stack.bytesPerLine(), 0,
                    size_t(rows) * size_t(stack.bytesPerLine()));
    });
    {
        QPainter p;
        beginLike(p, stack, painter);
        drawLayer(id, p, QImage());
    }
    // The members paint over the base as if it were opaque; the base's alpha then cuts them all.
    // Both passes over a band of rows run while the band is in cache.
    parallelBands(size.height(), qint64(size.width()) * 9, [&](int first, int rows) {
        uchar *pixels = stack.bits() + qsizetype(first) * stack.bytesPerLine();
        cover_alpha_rows(shape.bits() + qsizetype(first) * shape.bytesPerLine(), shape.bytesPerLine(), pixels,
                         stack.bytesPerLine(), nullptr, 0, size.width(), rows);
        layer_unpremultiply_opaque(pixels, size_t(stack.bytesPerLine()), size_t(size.width()), size_t(rows));
    });
    {
        QPainter p;
        beginLike(p, stack, painter);
        for (const QUuid &member : stacks.at(id)) {
            if (adjustment(member))
                adjust(member, p, QImage());
            else
                drawLayer(member, p, QImage());
        }
    }
    parallelBands(size.height(), qint64(size.width()) * 9, [&](int first, int rows) {
        layer_restore_alpha(stack.bits() + qsizetype(first) * stack.bytesPerLine(), size_t(stack.bytesPerLine()),
                            shape.constBits() + qsizetype(first) * shape.bytesPerLine(),
                            size_t(shape.bytesPerLine()), size_t(size.width()), size_t(rows));
    });
    alpha.reset();

    LayerRenderer::Options options;
    options.scale = 1;
    options.opacity = painter.opacity();
    options.blendMode = stackModes.at(id);
    options.folderClip = folderClip;
    const QRectF whole(stack.rect());
    LayerRenderer::compositeImage(painter, painter.deviceTransform().inverted(), whole, LayerSampling::nearest,
                                  InterpolationQuality::off, options, QRectF(), stack, whole);
}

void LiveMaskRenderer::draw(QUuid id, QPainter &painter, const QImage &folderClip)
{
    drawMasked(id, painter, folderClip, false);
}

void LiveMaskRenderer::drawMasked(QUuid id, QPainter &painter, const QImage &folderClip, bool ahead)
{
    painter.save();
    const auto restore = qScopeGuard([&] { painter.restore(); });
    const std::optional<QUuid> source = maskSource(id);
    if (!source) {
        drawLayer(id, painter, folderClip);
        return;
    }
    if (ahead && folderClip.isNull() && drawRunAbove(id, painter))
        return;
    const std::optional<QImage> cover = coverage(*source, painter);
    if (const auto asked = pending.find(*source); asked != pending.end() && asked->second > 0)
        --asked->second;
    if (!cover)
        return; // a layer whose mask source has no coverage is not drawn
    const auto found = coverages.find(*source);
    const Pin pin(found == coverages.end() ? nullptr : &found->second.pins);
    if (folderClip.isNull()) {
        // A layer a later layer takes as mask source leaves its own level as it is drawn.
        const auto asks = pending.find(id);
        if (coveringRows && asks != pending.end() && asks->second > 0 && !coverages.count(id)) {
            Surface level(*this, painter, cover->size(), QImage::Format_Alpha8, false);
            if (level.ok()) {
                if (std::function<void(int, int)> rows = coveringRows(id, painter, *cover, level.image)) {
                    drawRun(id, painter, std::move(rows), level, ahead);
                    return;
                }
            }
        }
        drawLayer(id, painter, *cover);
        return;
    }
    // Both cuts multiply.
    Surface both(*this, painter, cover->size(), QImage::Format_Alpha8);
    if (!both.ok())
        throw RasterError(RasterError::renderFailed);
    copyPixels(*cover, both.image);
    {
        QPainter p(&both.image);
        if (!p.isActive())
            throw RasterError(RasterError::renderFailed);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const auto cut = [&](QPainter &q) { q.drawImage(QPoint(0, 0), folderClip); };
        if (!paintInBands(p, both.image.rect(), QTransform(), cut))
            cut(p);
    }
    drawLayer(id, painter, both.image);
}

void LiveMaskRenderer::drawRun(QUuid id, QPainter &painter, std::function<void(int, int)> rows, Surface &level,
                               bool ahead)
{
    // The run: layers that follow in the render order, each masked by the one before it, which
    // alone asks for that one's level (so that two levels, written in turn, serve the whole run).
    // Each leaves a level for a later layer but the last, which may be one that masks nothing.
    std::vector<std::function<void(int, int)>> work;
    work.push_back(std::move(rows));
    std::vector<QUuid> run{id};
    size_t leveled = 1; // the run's first layers that leave a level
    std::optional<Surface> spare;
    QImage *last = &level.image;
    const auto at = position.find(id);
    for (size_t i = at == position.end() ? order.size() : at->second + 1;
         ahead && drawnInOrder && leveled == run.size() && i < order.size(); ++i) {
        const QUuid next = order[i];
        const QUuid below = run.back();
        const auto asksBelow = pending.find(below);
        if (clipped.count(next) || stacks.count(next) || drawnAhead.count(next) || maskSource(next) != below
            || asksBelow == pending.end() || asksBelow->second != 1 || coverageInProgress.count(next)
            || adjustment(next) || !drawnInOrder(next))
            break;
        const auto asksNext = pending.find(next);
        if (asksNext == pending.end() || asksNext->second <= 0) {
            // Masks nothing: the run's last layer.
            if (drawnRows) {
                if (std::function<void(int, int)> drawn = drawnRows(next, painter, *last)) {
                    work.push_back(std::move(drawn));
                    run.push_back(next);
                }
            }
            break;
        }
        if (coverages.count(next))
            break;
        if (!spare) {
            spare.emplace(*this, painter, level.image.size(), QImage::Format_Alpha8, false);
            if (!spare->ok())
                break;
        }
        QImage &into = run.size() % 2 == 1 ? spare->image : level.image;
        std::function<void(int, int)> more = coveringRows(next, painter, *last, into);
        if (!more)
            break;
        work.push_back(std::move(more));
        run.push_back(next);
        last = &into;
        ++leveled;
    }

    // Every band goes through the run, layer after layer; per layer and pixel the device's bytes
    // are read and written, the layer's read, a clip and a level byte.
    const QSize size = level.image.size();
    parallelBands(size.height(), qint64(size.width()) * 14 * qint64(work.size()), [&](int top, int count) {
        for (const std::function<void(int, int)> &layer : work)
            layer(top, count);
    });

    for (size_t k = 1; k < run.size(); ++k) {
        --pending[run[k - 1]];
        drawnAhead.insert(run[k]);
    }
    (leveled % 2 == 1 ? level : *spare).keepAs(run[leveled - 1], true);
}

bool LiveMaskRenderer::drawRunAbove(QUuid id, QPainter &painter)
{
    if (!coveredHeldRows || !drawnHeldRows || !drawnInOrder)
        return false;
    const auto at = position.find(id);
    const auto asked = pending.find(id);
    // A layer that a later one takes as mask source leaves its level as it is drawn (drawRun).
    if (at == position.end() || (asked != pending.end() && asked->second > 0))
        return false;
    // The run: the layer, then each layer next up the render order that the one before it takes
    // as its mask source and nothing else asks for, not drawn yet. Each but the first leaves a
    // level; each but the last is drawn, cut by the level of the one above it.
    std::vector<QUuid> run{id};
    std::vector<LayerRenderer::ClipRows> drawn;
    std::vector<LayerRenderer::LevelRows> levels; // of run[1], run[2], …
    for (size_t i = at->second + 1; i < order.size() && levels.size() < size_t(maxCoverageDepth); ++i) {
        const QUuid below = run.back();
        const QUuid next = order[i];
        const auto asks = pending.find(next);
        if (maskSource(below) != next || asks == pending.end() || asks->second != 1 || clipped.count(next)
            || stacks.count(next) || drawnAhead.count(next) || coverages.count(next) || coverageInProgress.count(next)
            || adjustment(next) || !drawnInOrder(next))
            break;
        LayerRenderer::LevelRows level = coveredHeldRows(next, painter);
        if (!level)
            break;
        LayerRenderer::ClipRows draws = drawnHeldRows(below, painter);
        if (!draws)
            break;
        drawn.push_back(std::move(draws));
        levels.push_back(std::move(level));
        run.push_back(next);
    }
    if (levels.empty())
        return false;

    // The top level is cut by the coverage of the top layer's own mask source, made as usual. A
    // chain that loops, or reaches deeper than coverages may, is left to coverage, which refuses it.
    size_t depth = levels.size();
    for (std::optional<QUuid> further = maskSource(run.back()); further; further = maskSource(*further)) {
        if (++depth >= size_t(maxCoverageDepth))
            return false;
    }
    std::optional<QImage> topClip;
    std::optional<Pin> topPin;
    if (const std::optional<QUuid> topSource = maskSource(run.back())) {
        topClip = coverage(*topSource, painter);
        if (!topClip)
            return false;
        const auto found = coverages.find(*topSource);
        topPin.emplace(found == coverages.end() ? nullptr : &found->second.pins);
    }

    // Each band works through chunks of rows in its own slot of scratch, a level's rows after
    // another's; about a chunk's bytes a slot, however many levels.
    const QSize size = LayerRenderer::deviceSize(painter);
    const size_t count = levels.size();
    const qsizetype levelStride = (qsizetype(size.width()) + 15) & ~qsizetype(15);
    const qint64 rowBytes = qint64(count) * levelStride;
    const int chunkRows = int(std::clamp<qint64>(chunkBytes / rowBytes, 1, size.height()));
    const qint64 chunks = (size.height() - 1) / chunkRows + 1;
    // Per layer and pixel: the level written and read, the layer's pixels read twice, the
    // device's bytes read and written.
    const qint64 bands = ParallelBands::bandCount(chunks, qint64(chunkRows) * qint64(size.width()) * 18 * qint64(count),
                                                  QThread::idealThreadCount());
    const qint64 chunksPerBand = (chunks + bands - 1) / bands;
    const qint64 slotBytes = (qint64(chunkRows) * rowBytes + 63) & ~qint64(63);
    if (slotBytes > std::numeric_limits<int>::max() || !reserve(slotBytes * bands, painter))
        return false;
    const auto settle = qScopeGuard([&] { release(slotBytes * bands); });
    QImage scratch = RasterScratch::takeUncleared(int(slotBytes), int(bands), QImage::Format_Grayscale8);
    if (scratch.isNull())
        return false;

    const uchar *const topBits = topClip ? topClip->constBits() : nullptr;
    const qsizetype topStride = topClip ? topClip->bytesPerLine() : 0;
    ParallelBands::inBands(chunks, bands, [&](qint64 firstChunk, qint64 length) {
        uchar *const slot = scratch.bits() + qsizetype(firstChunk / chunksPerBand) * scratch.bytesPerLine();
        const auto levelRows = [&](size_t k) { return slot + qsizetype(k) * chunkRows * levelStride; };
        for (qint64 chunk = firstChunk; chunk < firstChunk + length; ++chunk) {
            const int top = int(chunk) * chunkRows;
            const int rows = std::min(chunkRows, size.height() - top);
            for (size_t k = count; k-- > 0;) {
                const bool highest = k + 1 == count;
                levels[k](top, rows, highest ? (topBits ? topBits + qsizetype(top) * topStride : nullptr) : levelRows(k + 1),
                          highest ? topStride : levelStride, levelRows(k), levelStride);
            }
            for (size_t k = 0; k < count; ++k)
                drawn[k](top, rows, levelRows(k), levelStride);
        }
    });

    // Every level was asked for once, by the layer below it, now drawn; the top layer is drawn
    // when its turn comes.
    for (size_t k = 1; k < run.size(); ++k) {
        --pending[run[k]];
        if (k + 1 < run.size())
            drawnAhead.insert(run[k]);
    }
    return true;
}

std::optional<QImage> LiveMaskRenderer::coverage(QUuid source, const QPainter &painter)
{
    if (std::optional<QImage> hit = kept(source, true))
        return hit;
    const QSize size = LayerRenderer::deviceSize(painter);
    if (!fits(painter)) {
        qCWarning(lcRendering) << "clip coverage passes its pixel budget:" << size.width() << "x" << size.height();
        return std::nullopt;
    }
    if (coverageInProgress.count(source) || coverageInProgress.size() >= size_t(maxCoverageDepth))
        return std::nullopt;

    // The chain source, its mask source, that one's, ... Each level is drawn cut by the coverage of
    // the level after it, so the levels are made from the far end back, one at a time, instead of
    // nesting (which would keep every level's surfaces alive at once). A level nested 256 deep, or
    // one that returns to a layer already on the chain, is refused: the level before it is not
    // drawn, and every coverage through it is empty.
    std::vector<QUuid> chain{source};
    std::set<QUuid> onChain{source};
    bool refused = false;
    for (;;) {
        const std::optional<QUuid> next = maskSource(chain.back());
        if (!next)
            break;
        if (onChain.count(*next) || coverageInProgress.count(*next)
            || coverageInProgress.size() + chain.size() >= size_t(maxCoverageDepth)) {
            refused = true;
            break;
        }
        chain.push_back(*next);
        onChain.insert(*next);
    }
    coverageInProgress.insert(chain.begin(), chain.end());
    const auto settle = qScopeGuard([&] {
        for (const QUuid &id : chain)
            coverageInProgress.erase(id);
    });

    const auto unallocated = [&] {
        qCWarning(lcRendering) << "clip coverage could not be allocated:" << size;
        return std::nullopt;
    };
    if (refused) {
        Surface empty(*this, painter, size, QImage::Format_Alpha8);
        if (!empty.ok())
            return unallocated();
        const QImage image = empty.image;
        empty.keepAs(source);
        return image;
    }

    // Start from the nearest level whose coverage this frame already made.
    size_t start = chain.size();
    QImage below;
    int *belowPins = nullptr;
    for (size_t k = 1; k < chain.size(); ++k) {
        if (std::optional<QImage> hit = kept(chain[k], false)) {
            start = k;
            below = *hit;
            belowPins = &coverages.at(chain[k]).pins;
            break;
        }
    }
    // The kept coverage the first level is drawn through stays until that level is drawn.
    if (belowPins)
        ++*belowPins;
    const auto unpin = [&belowPins] {
        if (belowPins)
            --*belowPins;
        belowPins = nullptr;
    };
    const auto settlePin = qScopeGuard(unpin);

    const std::vector<bool> keepLevel = levelsToKeep(chain, start, size);
    // A level whose layer lands one to one is cut straight from its pixels' alpha; any other is
    // drawn into the colour surface, made at the first such level, and its alpha taken from there.
    std::unique_ptr<Surface> colour;
    bool colourUsed = false;
    std::unique_ptr<Surface> level;
    for (size_t k = start; k-- > 0;) {
        auto next = std::make_unique<Surface>(*this, painter, size, QImage::Format_Alpha8, false);
        if (!next->ok())
            return unallocated();
        if (!straightCoverage || !straightCoverage(chain[k], painter, below, next->image)) {
            if (!colour) {
                colour = std::make_unique<Surface>(*this, painter, size, QImage::Format_RGBA8888_Premultiplied);
                if (!colour->ok())
                    return unallocated();
            } else if (colourUsed) {
                std::memset(colour->image.bits(), 0, size_t(colour->image.sizeInBytes()));
            }
            {
                QPainter p;
                beginLike(p, colour->image, painter);
                drawLayer(chain[k], p, below);
            }
            colourUsed = true;
            const QImage &from = colour->image;
            QImage &to = next->image;
            parallelBands(size.height(), qint64(size.width()) * 4, [&](int first, int rows) {
                cover_alpha_rows(to.bits() + qsizetype(first) * to.bytesPerLine(), to.bytesPerLine(),
                                 from.constBits() + qsizetype(first) * from.bytesPerLine(), from.bytesPerLine(),
                                 nullptr, 0, size.width(), rows);
            });
        }
        below = QImage();
        level = std::move(next);
        unpin();
        below = level->image;
        if (k > 0 && keepLevel[k]) {
            // Kept for the layer that asks for it later; pinned while the next level is drawn.
            level->keepAs(chain[k], true);
            level.reset();
            belowPins = &coverages.at(chain[k]).pins;
            ++*belowPins;
        }
    }
    level->keepAs(source);
    return below;
}

void LiveMaskRenderer::adjust(QUuid id, QPainter &painter, const QImage &folderClip)
{
    QImage *device = deviceImage(painter);
    if (!device)
        throw std::logic_error("an adjustment reads a painter on an image");
    if (!fits(painter)) {
        qCWarning(lcRendering) << "an adjustment passes its pixel budget:" << device->size();
        return;
    }
    try {
        applyAdjustmentLayer(id, painter, folderClip);
    } catch (const std::exception &e) {
        // Whatever the adjustment throws (a refused raster, settings its record refuses, memory),
        // the frame goes on with the backdrop as it was.
        qCWarning(lcRendering) << "an adjustment could not be drawn:" << e.what();
    } catch (...) {
        qCWarning(lcRendering) << "an adjustment could not be drawn: an unknown failure";
    }
}

void LiveMaskRenderer::applyAdjustmentLayer(QUuid id, QPainter &painter, const QImage &folderClip)
{
    const std::optional<LayerAdjustment> settings = adjustment(id);
    if (!settings)
        return;
    QImage *device = deviceImage(painter);
    const QSize size = device->size();
    const QRectF shown = painter.deviceTransform().inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const QRectF area = documentRect ? documentRect(shown) : shown;

    const double scale = size.width() * documentScale / shown.width();
    const auto mode = modes.find(id);
    // An unmasked, opaque layer of the normal mode over a plain surface: its result is the adjusted
    // backdrop itself, written over the device's pixels without a copy, a coverage or a mix.
    if (folderClip.isNull() && adjustmentOpacity(id) == 1 && !adjustmentClipped(id)
        && (mode == modes.end() || mode->second == LayerBlendMode::normal)
        && device->format() == QImage::Format_RGBA8888_Premultiplied && device->isDetached() && !painter.hasClipping()) {
        if (applyAdjustmentInPlace(*settings, device->bits(), size.width(), size.height(), device->bytesPerLine()))
            return;
        // Read through a view of the device's pixels, so that nothing shares (and later detaches)
        // the image the painter writes into.
        const QImage input(device->constBits(), size.width(), size.height(), device->bytesPerLine(), device->format());
        const QImage applied = applyAdjustment(*settings, input, area, scale);
        if (applied.cacheKey() == input.cacheKey())
            return;
        if (applied.size() != size || applied.format() != QImage::Format_RGBA8888_Premultiplied)
            throw RasterError(RasterError::renderFailed);
        uchar *bits = device->bits();
        const qsizetype stride = device->bytesPerLine();
        parallelBands(size.height(), qint64(size.width()) * 8, [&](int first, int rows) {
            for (int y = first; y < first + rows; ++y)
                std::memcpy(bits + qsizetype(y) * stride, applied.constScanLine(y), size_t(size.width()) * 4);
        });
        return;
    }

    const auto made = [](const Surface &surface) {
        if (!surface.ok())
            throw RasterError(RasterError::renderFailed);
    };
    Surface backdrop(*this, painter, size, QImage::Format_RGBA8888_Premultiplied);
    made(backdrop);
    if (device->format() == QImage::Format_RGBA8888_Premultiplied) {
        copyPixels(*device, backdrop.image);
    } else {
        const QImage converted = device->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (converted.isNull())
            throw RasterError(RasterError::renderFailed);
        copyPixels(converted, backdrop.image);
    }

    const QImage applied = applyAdjustment(*settings, backdrop.image, area, scale);
    // An adjustment that hands its input back adjusts nothing, and so draws nothing: its blend
    // mode must not combine the backdrop with itself.
    if (applied.cacheKey() == backdrop.image.cacheKey())
        return;
    if (applied.size() != size || applied.format() != QImage::Format_RGBA8888_Premultiplied)
        throw RasterError(RasterError::renderFailed);
    auto result = std::make_unique<Surface>(*this, painter, applied);
    made(*result);

    if (mode != modes.end() && mode->second != LayerBlendMode::normal) {
        // Blend the adjusted pixels over the backdrop as opaque colour, then give back the
        // backdrop's alpha: the mode changes colour, never coverage.
        auto under = std::make_unique<Surface>(*this, painter, size, QImage::Format_RGBA8888_Premultiplied);
        made(*under);
        Surface over(*this, painter, size, QImage::Format_RGBA8888_Premultiplied);
        made(over);
        Surface shape(*this, painter, size, QImage::Format_Grayscale8);
        made(shape);
        copyPixels(backdrop.image, under->image);
        copyPixels(result->image, over.image);
        const size_t w = size_t(size.width());
        const size_t h = size_t(size.height());
        layer_extract_alpha(backdrop.image.constBits(), size_t(backdrop.image.bytesPerLine()), shape.image.bits(),
                            size_t(shape.image.bytesPerLine()), w, h);
        layer_unpremultiply_opaque(under->image.bits(), size_t(under->image.bytesPerLine()), w, h);
        layer_unpremultiply_opaque(over.image.bits(), size_t(over.image.bytesPerLine()), w, h);
        {
            QPainter p(&under->image);
            if (!p.isActive())
                throw RasterError(RasterError::renderFailed);
            LayerRenderer::Options options;
            options.blendMode = mode->second;
            const QRectF whole(under->image.rect());
            LayerRenderer::compositeImage(p, QTransform(), whole, LayerSampling::nearest, InterpolationQuality::off,
                                          options, QRectF(), over.image, whole);
        }
        layer_restore_alpha(under->image.bits(), size_t(under->image.bytesPerLine()), shape.image.constBits(),
                            size_t(shape.image.bytesPerLine()), w, h);
        result = std::move(under);
    }

    Surface cover(*this, painter, size, QImage::Format_Alpha8);
    made(cover);
    std::memset(cover.image.bits(), 255, size_t(cover.image.sizeInBytes()));
    adjustmentClip(id, painter, cover.image);
    const double opacity = adjustmentOpacity(id);

    // The backdrop copy becomes the result: each byte moves towards the adjusted one by
    // u = coverage × opacity (× folder clip).
    QImage &out = backdrop.image;
    const QImage &adjusted = result->image;
    const bool clipped = !folderClip.isNull() && folderClip.size() == size;
    parallelBands(size.height(), qint64(size.width()) * 4, [&](int first, int rows) {
        MixTable table;
        for (int y = first; y < first + rows; ++y) {
            uchar *r = out.scanLine(int(y));
            const uchar *a = adjusted.constScanLine(int(y));
            const uchar *c = cover.image.constScanLine(int(y));
            const uchar *f = clipped ? folderClip.constScanLine(int(y)) : nullptr;
            for (int x = 0; x < size.width(); ++x) {
                double u = c[x] * opacity / 255.0;
                if (f)
                    u *= f[x] / 255.0;
                // The two ends need no arithmetic: u 0 keeps the backdrop, u 1 takes the adjusted
                // pixel (lround((a − v) + v) is a), the whole result of an unmasked opaque layer.
                if (u == 0)
                    continue;
                if (u == 1) {
                    std::memcpy(r + 4 * x, a + 4 * x, 4);
                    continue;
                }
                const uchar *mixed = table.of(u);
                for (int b = 0; b < 4; ++b)
                    r[4 * x + b] = mixed ? mixed[a[4 * x + b] * 256 + r[4 * x + b]] : mixByte(a[4 * x + b], r[4 * x + b], u);
            }
        }
    });

    painter.save();
    const QTransform deviceTransform = painter.deviceTransform();
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(deviceTransform == world ? QTransform() : deviceTransform.inverted() * world);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(out.rect()), out);
    painter.restore();
}
