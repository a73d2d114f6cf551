/*
 * Derives a resized snapshot from an existing one, which it only reads. The request is checked
 * first, then reduced to one offset that shifts guides, layers and mask placements alike. When a
 * colour is given and a side grows, a filled raster layer goes in underneath at the end. The
 * result is built in a local object, so an exception at any step leaves the caller's document as
 * it was.
 */
#include "project/CanvasResizer.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "document/UuidString.h"
#include "raster/ImportedImage.h"
#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The NaN test is needed because a comparison with NaN is false and would let it pass; infinities
// fail the comparison.
bool beyondOffsetLimit(double value)
{
    return std::isnan(value) || std::abs(value) > LayerTransform::maxOffset;
}

// The opaque premultiplied pixel of the colour, as the bytes lie in memory (RGBA).
quint32 opaquePixel(const CanvasExtensionColor &color)
{
    // Needs channels already checked by inRange, since a value above 1 would wrap in the uchar.
    // 0.5 gives 127.5, which rounds to 128. With alpha 255 the premultiplied and plain channels
    // are equal.
    const auto channel = [](double v) { return uchar(std::lround(v * 255)); };
    const uchar bytes[4] = {channel(color.red), channel(color.green), channel(color.blue), 255};
    // Copying the bytes keeps the RGBA order in memory on either endianness, which shifting them
    // into an integer would not.
    quint32 pixel = 0;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

// Whether the colour has every channel in 0 to 1 (a NaN fails).
bool inRange(const CanvasExtensionColor &color)
{
    for (const double v : {color.red, color.green, color.blue}) {
        if (!(v >= 0 && v <= 1))
            return false;
    }
    return true;
}

// The bottom layer "Canvas Extension": the colour over the new canvas except the old canvas's
// rectangle (dx, dy, old size), which stays clear. The raster starts zeroed, so only the added
// bands are written; the thumbnail is worked out from the same rectangle, never scaled down
// from the whole raster.
void addExtension(ProjectSnapshot &result, const ProjectSnapshot &snapshot, const CanvasSizeOptions &options,
                  double dx, double dy)
{
    const ProjectManifest &old = snapshot.manifest;
    // The new raster has to fit in what the existing layer images leave of the pixel budget. The
    // product cannot overflow, as resized() has already bounded both sides.
    qint64 used = 0;
    for (const auto &[id, image] : snapshot.images)
        used += qint64(image.size().width()) * image.size().height();
    if (options.width * options.height > DocumentLimits::documentPixelBudget() - used)
        throw ProjectError(ProjectError::overLimits);
    // Leaves room for the layer added here, which makes 10,000 at most.
    if (old.layers.size() > 9999)
        throw ProjectError(ProjectError::overLimits);
    if (!inRange(*options.extensionColor))
        throw ProjectError(ProjectError::invalidProject);

    const int width = int(options.width);
    const int height = int(options.height);
    QImage image = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    const quint32 pixel = opaquePixel(*options.extensionColor);
    // The old canvas in whole pixels of the new one, cut to it: [holeLeft, holeRight) across,
    // [holeTop, holeBottom) down.
    const auto clampTo = [](double v, int limit) { return int(std::clamp(std::round(v), 0.0, double(limit))); };
    // Growing from 100 to 200 pixels wide about the centre gives dx 50 and a hole from 50 to 150.
    // If the width shrinks from 200 to 100 while the height grows, dx is -50 and the hole is
    // clamped to 0 to 100, so only the bands above and below are filled.
    const int holeLeft = clampTo(dx, width);
    const int holeRight = clampTo(dx + double(old.width), width);
    const int holeTop = clampTo(dy, height);
    const int holeBottom = clampTo(dy + double(old.height), height);
    const qsizetype stride = image.bytesPerLine();
    uchar *bits = image.bits(); // a fresh image: writing does not detach
    const auto fillRun = [&](int y, int from, int to) {
        auto *row = reinterpret_cast<quint32 *>(bits + stride * y);
        std::fill(row + from, row + to, pixel);
    };
    // A call writes only the rows it was given and just reads the hole's limits, so bands need no
    // locking.
    parallelBands(height, qint64(width) * 4, [&](int top, int count) {
        for (int y = top; y < top + count; ++y) {
            if (y < holeTop || y >= holeBottom || holeLeft >= holeRight) {
                fillRun(y, 0, width);
            } else {
                fillRun(y, 0, holeLeft);
                fillRun(y, holeRight, width);
            }
        }
    });

    // The longer side becomes at most 96 pixels and small canvases are not enlarged: 1920 x 1080
    // gives 96 x 54. The lower bound of 1 keeps a very long, thin canvas from getting an empty
    // thumbnail.
    const double scale = std::min(96.0 / double(std::max(width, height)), 1.0);
    const int thumbWidth = std::max(int(double(width) * scale), 1);
    const int thumbHeight = std::max(int(double(height) * scale), 1);
    QImage thumbnail(thumbWidth, thumbHeight, QImage::Format_RGBA8888_Premultiplied);
    if (thumbnail.isNull())
        throw RasterError(RasterError::renderFailed);
    for (int ty = 0; ty < thumbHeight; ++ty) {
        auto *row = reinterpret_cast<quint32 *>(thumbnail.scanLine(ty));
        // Samples the canvas at the centre of the thumbnail pixel: with 1080 rows shown in 54, row
        // 0 reads canvas row 10.
        const int y = std::min(int((ty + 0.5) * height / thumbHeight), height - 1);
        for (int tx = 0; tx < thumbWidth; ++tx) {
            const int x = std::min(int((tx + 0.5) * width / thumbWidth), width - 1);
            const bool hole = x >= holeLeft && x < holeRight && y >= holeTop && y < holeBottom;
            // QImage leaves its pixels uninitialised, so the clear ones have to be written too.
            row[tx] = hole ? 0 : pixel;
        }
    }

    const QUuid id = QUuid::createUuid();
    const QString name = QStringLiteral("Canvas Extension");
    // The image is stored under the same id that the record below carries; that id links the two.
    result.images.insert_or_assign(id, ImportedImage(std::move(image), std::move(thumbnail), name));
    ProjectLayerRecord record;
    record.id = id;
    record.name = name;
    record.isVisible = true;
    // Already in coordinates of the new canvas, so the offset is not added.
    record.transform = LayerTransform{0, 0, double(width), double(height), 0, false, false, LayerSampling::highQuality};
    record.imageFile = uuidString(id) + QStringLiteral(".png");
    // The front of the list is the bottom of the stack.
    result.manifest.layers.insert(result.manifest.layers.begin(), std::move(record));
}

ProjectSnapshot resized(const ProjectSnapshot &snapshot, const CanvasSizeOptions &options)
{
    // Comes before any arithmetic: the anchor is split into column and row, and the sides are
    // later narrowed to int.
    if (options.width < 1 || options.width > DocumentLimits::maxSide || options.height < 1
        || options.height > DocumentLimits::maxSide || options.anchor < 0 || options.anchor > 8)
        throw ProjectError(ProjectError::overLimits);
    const ProjectManifest &old = snapshot.manifest;
    const QPointF offset = options.offset(old.width, old.height);
    const double dx = offset.x();
    const double dy = offset.y();
    if (beyondOffsetLimit(dx) || beyondOffsetLimit(dy))
        throw ProjectError(ProjectError::invalidProject);
    // An explicit offset at an unchanged size still has to move the layers, so equal sides alone
    // are not enough to return early.
    if (options.width == old.width && options.height == old.height && std::abs(dx) <= 1e-12
        && std::abs(dy) <= 1e-12)
        return snapshot;

    ProjectSnapshot result;
    result.manifest = old.rewritten(options.width, options.height);
    ProjectManifest &manifest = result.manifest;
    if (old.guides) {
        manifest.guides = old.guides;
        // A vertical guide is placed by its x position and so takes dx; the others take dy.
        for (CanvasGuide &guide : *manifest.guides)
            guide.position += guide.axis == CanvasGuide::vertical ? dx : dy;
    }
    manifest.layers.reserve(old.layers.size());
    for (const ProjectLayerRecord &record : old.layers) {
        ProjectLayerRecord moved = record;
        moved.transform.x += dx;
        moved.transform.y += dy;
        // Checked after the shift, because an offset within its own limit can still push a layer
        // that is already far out beyond the allowed range.
        if (!moved.transform.isValid())
            throw ProjectError(ProjectError::overLimits);
        if (moved.maskPlacement) {
            moved.maskPlacement->x += dx;
            moved.maskPlacement->y += dy;
        }
        manifest.layers.push_back(std::move(moved));
    }
    // Has to precede addExtension, which adds its raster to this map; assigning afterwards would
    // drop it.
    result.images = snapshot.images;
    result.masks = snapshot.masks;
    // One growing side is enough. If neither grows, the colour is ignored and not even checked.
    if (options.extensionColor && (options.width > old.width || options.height > old.height))
        addExtension(result, snapshot, options, dx, dy);
    qCInfo(lcIO).noquote() << "canvas" << old.width << "x" << old.height << "becomes" << options.width << "x"
                           << options.height;
    return result;
}

} // namespace

ProjectSnapshot CanvasResizer::resize(const ProjectSnapshot &snapshot, const CanvasSizeOptions &options)
{
    // Only running out of memory is translated; ProjectError and RasterError pass through as
    // thrown.
    try {
        return resized(snapshot, options);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}
