#include "filters/FilterEdit.h"

#include "document/ProjectError.h"
#include "filters/PixelFilter.h"
#include "filters/ReducedPreview.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// The longest side a reduced preview raster has.
constexpr int previewSide = 2048;
// The limits of a grown working raster.
constexpr qint64 grownSideLimit = 30'000;
constexpr qint64 grownPixelLimit = 200'000'000;

// The kinds whose previews need every pixel: noise, dither, scanlines, background removal,
// content-aware fill and grain.
bool previewsAtFullResolution(FilterKind kind)
{
    switch (kind) {
    case FilterKind::addNoise:
    case FilterKind::dither:
    case FilterKind::scanlines:
    case FilterKind::removeBackground:
    case FilterKind::contentAwareFill:
    case FilterKind::grain:
        return true;
    default:
        return false;
    }
}

// Paints the raster of image into target, through its snapshot when it has one.
void drawImage(const ImportedImage &image, const QRectF &target, QPainter &painter)
{
    if (image.snapshot)
        image.snapshot->draw(target, painter);
    else
        BrushRaster::draw(image.fullImage, target, painter);
}

} // namespace

FilterEdit::FilterEdit(FilterKind kind, const ImageLayer &layer, std::optional<SelectionClip> clip,
                       const FilterSettings &settings, std::optional<QRectF> cover)
    : id(QUuid::createUuid()), kind(kind), layerID(layer.id),
      source(layer.image ? *layer.image : throw ProjectError(ProjectError::invalidProject)),
      transform(layer.transform), clip(std::move(clip)), settings(settings.normalized()),
      noiseSeed(QRandomGenerator::global()->generate())
{
    prepare(transform, std::nullopt);
    if (cover) {
        const QRectF pixels = sourceToDocument.inverted().mapRect(*cover);
        const QRectF outwards(QPointF(std::floor(pixels.left()), std::floor(pixels.top())),
                              QPointF(std::ceil(pixels.right()), std::ceil(pixels.bottom())));
        grow(outwards);
    }
    growForBlur();
}

void FilterEdit::prepare(const LayerTransform &placement, std::optional<QRect> grown)
{
    const QSize layerSize = source.size();
    const int w = grown ? grown->width() : layerSize.width();
    const int h = grown ? grown->height() : layerSize.height();
    const QTransform toDocument = BrushRaster::pixelToDocument(placement, w, h);
    if (previewsAtFullResolution(kind) || std::max(w, h) <= previewSide) {
        QImage working = grown ? grownRaster(source, *grown) : source.image();
        grownSource = grown ? std::optional<QImage>(working) : std::nullopt;
        previewSource = std::move(working);
        previewScale = 1;
        sourceToDocument = toDocument;
        previewToDocument = toDocument;
        return;
    }
    const double s = double(previewSide) / std::max(w, h);
    const int sw = std::max(1, int(std::floor(w * s)));
    const int sh = std::max(1, int(std::floor(h * s)));
    QImage reduced = BrushRaster::context(sw, sh, false);
    {
        // The layer raster's place inside the working raster, scaled down with it.
        const double kx = double(sw) / w;
        const double ky = double(sh) / h;
        const QRectF target(grown ? -grown->left() * kx : 0, grown ? -grown->top() * ky : 0,
                            layerSize.width() * kx, layerSize.height() * ky);
        QPainter painter(&reduced);
        drawImage(source, target, painter);
    }
    grownSource.reset();
    previewSource = std::move(reduced);
    previewScale = double(sw) / w;
    sourceToDocument = toDocument;
    previewToDocument = BrushRaster::pixelToDocument(placement, sw, sh);
}

void FilterEdit::grow(const QRectF &rect)
{
    const QSize size = source.size();
    const QRectF u = QRectF(0, 0, size.width(), size.height()).united(rect);
    const double left = std::floor(u.left());
    const double top = std::floor(u.top());
    const double right = std::ceil(u.right());
    const double bottom = std::ceil(u.bottom());
    const double width = right - left;
    const double height = bottom - top;
    if (left == 0 && top == 0 && width == size.width() && height == size.height())
        return;
    if (!(width <= grownSideLimit && height <= grownSideLimit && width * height <= grownPixelLimit))
        throw ProjectError(ProjectError::overLimits);
    const QRect grown{int(left), int(top), int(width), int(height)};

    LayerTransform placement = transform;
    placement.width = transform.width * width / size.width();
    placement.height = transform.height * height / size.height();
    const QPointF centre = BrushRaster::pixelToDocument(transform, size.width(), size.height())
                               .map(QPointF(left + width / 2, top + height / 2));
    placement.x = centre.x() - placement.width / 2;
    placement.y = centre.y() - placement.height / 2;

    // Made before anything is stored, so a failure keeps the raster the edit had.
    FilterEdit next = *this;
    next.prepare(placement, grown);
    next.grownRect = grown;
    next.grownTransform = placement;
    next.grownMargin = std::min({-left, -top, right - size.width(), bottom - size.height()});
    *this = std::move(next);
}

void FilterEdit::growForBlur()
{
    const double margin = blurMargin(kind, settings);
    if (!(margin > grownMargin))
        return;
    const QSize size = source.size();
    grow(QRectF(-margin, -margin, size.width() + 2 * margin, size.height() + 2 * margin));
}

double FilterEdit::blurMargin(FilterKind kind, const FilterSettings &settings)
{
    switch (kind) {
    case FilterKind::gaussianBlur:
        return 3 * settings.blurRadius + 2;
    case FilterKind::motionBlur:
        return 0.5 * settings.motionDistance + 2;
    case FilterKind::bloomGlow:
        return 3 * settings.bloomRadius + 2;
    default:
        return 0;
    }
}

FilterSettings FilterEdit::renderSettings() const
{
    FilterSettings out = settings;
    // A group switched off with its eye button drops out of the preview and the commit alike.
    if (kind == FilterKind::cameraRaw)
        out.cameraRaw = out.cameraRaw.applying(cameraRawPanel.groups);
    return out;
}

FilterJob FilterEdit::previewJob() const
{
    FilterJob job;
    job.kind = kind;
    job.source = previewSource;
    job.settings = renderSettings();
    job.scale = previewScale;
    job.clip = clip;
    job.transform = previewToDocument;
    job.seed = noiseSeed;
    job.area = area;
    if (kind == FilterKind::cameraRaw) {
        const CameraRawSettings &develop = job.settings.cameraRaw;
        job.pointColor = cameraRawPanel.pointColorVisualizeIndex(develop);
        job.cameraRawClipping = cameraRawPanel.clippingPreview;
        job.sharpenMask = cameraRawPanel.detailMaskPreview;
        job.shadowClipping = cameraRawPanel.showShadowClipping;
        job.highlightClipping = cameraRawPanel.showHighlightClipping;
        if (develop.contrast != 0 || develop.highlights != 0 || develop.shadows != 0)
            job.brightness = previewBrightness();
    }
    return job;
}

FilterJob FilterEdit::viewJob(double zoom, std::optional<QRectF> region) const
{
    if (previewsAtFullResolution(kind) || isAutomatic(kind) || kind == FilterKind::cameraRaw)
        return previewJob();
    const int level = ReducedPreview::reducingLevel(source, transform, zoom, previewSource.size());
    if (level == 0)
        return previewJob();
    FilterJob job = previewJob();
    job.source = source.image();
    job.scale = 1;
    job.transform = sourceToDocument;
    job.level = level;
    job.grown = grownRect;
    job.region = region;
    return job;
}

namespace {

// A job's level placed in the frame of the working raster.
struct PlacedLevel
{
    QImage level;   // the layer raster at the job's level
    QSize size;     // the placed raster
    QRectF target;  // where the level lies on it
    double kx = 1;  // the placed raster's pixels per working raster pixel, across and down
    double ky = 1;
    bool drawn = false; // whether the level is drawn onto a raster of `size`, or is that raster
};

PlacedLevel placedLevel(const FilterJob &job)
{
    const QSize layerSize = job.source.size();
    const ReducedPreview reduced = ReducedPreview::atLevel(job.source, QTransform(), job.level);
    const QRect frame = job.grown.value_or(QRect(QPoint(0, 0), layerSize));
    const double step = std::ldexp(1.0, job.level);
    const int w = std::max(1, int(std::ceil(frame.width() / step)));
    const int h = std::max(1, int(std::ceil(frame.height() / step)));
    const double kx = double(w) / frame.width();
    const double ky = double(h) / frame.height();
    return PlacedLevel{reduced.image, QSize(w, h),
                       QRectF(-frame.left() * kx, -frame.top() * ky, layerSize.width() * kx, layerSize.height() * ky),
                       kx, ky, job.grown || reduced.image.size() != QSize(w, h)};
}

// The placed raster, drawn (when it is drawn) only over the rows of `part` and from the left edge
// to part's right: a smooth draw steps each row from where it starts, so a row started elsewhere
// could differ in the last bit. Bands of rows are drawn in parallel, each through a view of the
// whole raster clipped to its rows, so that every row is drawn as one painter would draw it.
QImage placedRaster(const PlacedLevel &placed, QRect part)
{
    if (!placed.drawn)
        return placed.level;
    // The layer's level drawn where the layer lies in the working raster, scaled with it.
    QImage canvas = BrushRaster::context(placed.size.width(), placed.size.height(), false);
    if (part.isEmpty())
        return canvas;
    uchar *bits = canvas.bits();
    const qsizetype line = canvas.bytesPerLine();
    const QImage::Format format = canvas.format();
    parallelBands(part.height(), qint64(part.right() + 1) * 8, [&](int top, int count) {
        QImage view(bits, placed.size.width(), placed.size.height(), line, format);
        const QImage level = placed.level;
        QPainter painter(&view);
        painter.setClipRect(QRect(0, part.top() + top, part.right() + 1, count));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placed.target, level);
    });
    return canvas;
}

FilterJob placedJob(FilterJob job, const PlacedLevel &placed, QImage raster)
{
    job.source = std::move(raster);
    job.transform = QTransform::fromScale(1 / placed.kx, 1 / placed.ky) * job.transform;
    job.scale = placed.kx;
    job.level = 0;
    job.grown.reset();
    job.region.reset();
    return job;
}

// No margin counts more than this: past it the part is the whole raster anyway.
constexpr double largestReach = 1e8;

int reachOf(double pixels)
{
    return int(std::ceil(std::clamp(pixels, 0.0, largestReach)));
}

} // namespace

FilterJob FilterEdit::atLevel(FilterJob job)
{
    if (job.level <= 0)
        return job;
    const PlacedLevel placed = placedLevel(job);
    return placedJob(std::move(job), placed, placedRaster(placed, QRect(QPoint(0, 0), placed.size)));
}

QImage FilterEdit::renderedAtLevel(const FilterJob &job, const std::function<QImage(const FilterJob &)> &render)
{
    if (job.level <= 0)
        return render(job);
    const PlacedLevel placed = placedLevel(job);
    const QTransform toDocument = QTransform::fromScale(1 / placed.kx, 1 / placed.ky) * job.transform;
    const std::optional<int> margin = reach(job.kind, job.settings, placed.kx);
    const QRect part = margin ? ReducedPreview::covering(placed.size, toDocument, job.region, *margin + ReducedPreview::smoothedMargin)
                              : QRect(QPoint(0, 0), placed.size);
    const FilterJob whole = placedJob(job, placed, placedRaster(placed, part));
    return ReducedPreview::renderedPart(whole.source, whole.transform, part,
                                        [&](const QImage &pixels, const QTransform &partToDocument) {
                                            FilterJob piece = whole;
                                            piece.source = pixels;
                                            piece.transform = partToDocument;
                                            // The Vignette keeps the whole raster's frame.
                                            if (part.topLeft() != QPoint(0, 0) || part.size() != placed.size)
                                                piece.frame = QRectF(-part.x(), -part.y(), placed.size.width(),
                                                                     placed.size.height());
                                            return render(piece);
                                        });
}

std::optional<int> FilterEdit::reach(FilterKind kind, const FilterSettings &settings, double scale)
{
    const FilterSettings s = settings.normalized();
    switch (kind) {
    case FilterKind::gaussianBlur:
        return reachOf(3.0 * (s.blurRadius * scale));
    case FilterKind::bloomGlow:
        return reachOf(3.0 * (s.bloomRadius * scale));
    case FilterKind::tonalContrast:
        return reachOf(3.0 * (s.tonalRadius * scale));
    case FilterKind::motionBlur:
        // Three sigma along the streak, each tap read bilinearly: one pixel more.
        return reachOf(3.0 * (s.motionDistance * scale * PixelFilter::motionSigmaPerDistance)) + 1;
    case FilterKind::vignette:
    case FilterKind::curves:
    case FilterKind::exposure:
    case FilterKind::gradientMap:
    case FilterKind::blackWhite:
    case FilterKind::colorBalance:
        return 0;
    default:
        return std::nullopt;
    }
}

CameraRawTables::Brightness FilterEdit::previewBrightness() const
{
    const qint64 key = previewSource.cacheKey();
    if (!measuredBrightness || measuredBrightness->first != key)
        measuredBrightness = std::pair(key, CameraRawTables::brightness(previewSource));
    return measuredBrightness->second;
}

std::optional<QImage> FilterEdit::previewImage(const QUuid &id) const
{
    if (!showsPreview || id != layerID)
        return std::nullopt;
    return preview;
}

QImage FilterEdit::workingRaster() const
{
    if (grownSource)
        return *grownSource;
    if (grownRect)
        return grownRaster(source, *grownRect);
    return source.image();
}

QImage FilterEdit::grownRaster(const ImportedImage &source, const QRect &grown)
{
    QImage canvas = BrushRaster::context(grown.width(), grown.height(), false);
    const QSize size = source.size();
    QPainter painter(&canvas);
    drawImage(source, QRectF(-grown.left(), -grown.top(), size.width(), size.height()), painter);
    return canvas;
}
