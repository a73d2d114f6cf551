#include "filters/FilterEdit.h"

#include "document/ProjectError.h"
#include "filters/ReducedPreview.h"
#include "raster/BrushRaster.h"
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

FilterJob FilterEdit::viewJob(double zoom) const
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
    return job;
}

FilterJob FilterEdit::atLevel(FilterJob job)
{
    if (job.level <= 0)
        return job;
    const QSize layerSize = job.source.size();
    const ReducedPreview reduced = ReducedPreview::atLevel(job.source, QTransform(), job.level);
    const QRect frame = job.grown.value_or(QRect(QPoint(0, 0), layerSize));
    const double step = std::ldexp(1.0, job.level);
    const int w = std::max(1, int(std::ceil(frame.width() / step)));
    const int h = std::max(1, int(std::ceil(frame.height() / step)));
    const double kx = double(w) / frame.width();
    const double ky = double(h) / frame.height();
    if (job.grown || reduced.image.size() != QSize(w, h)) {
        // The layer's level drawn where the layer lies in the working raster, scaled with it.
        QImage canvas = BrushRaster::context(w, h, false);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(-frame.left() * kx, -frame.top() * ky, layerSize.width() * kx, layerSize.height() * ky),
                          reduced.image);
        painter.end();
        job.source = std::move(canvas);
    } else {
        job.source = reduced.image;
    }
    job.transform = QTransform::fromScale(1 / kx, 1 / ky) * job.transform;
    job.scale = kx;
    job.level = 0;
    job.grown.reset();
    return job;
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
