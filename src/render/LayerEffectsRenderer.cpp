/*
 * Turns a layer raster, its optional mask and its effects into a padded raster with the effects
 * drawn, and works out where that raster sits in the document. cached picks the working size, maps
 * the effects into its pixels and looks for an entry with the same inputs; on a miss, render sizes
 * the border with margins, draws the masked layer inside it and calls LayerEffectsKernel. The
 * returned margins must stay with the image, because placed needs them. The cache list and its
 * byte total are process-wide and share one mutex.
 */
#include "render/LayerEffectsRenderer.h"

#include "document/ProjectError.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "render/LayerEffectsKernel.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>

namespace {

constexpr long long kLargestPadded = 200'000'000;

// Reach to margin: whole pixels, two to spare.
int side(double reach)
{
    // Taking off 1e-6 keeps rounding noise from adding a pixel: 6.0000001 gives 6 + 2 = 8, while
    // 4.5 gives 5 + 2 = 7. A negative reach counts as 0.
    return int(std::ceil(std::max(0.0, reach) - 1e-6)) + 2;
}

bool anyVisible(const LayerEffects &v)
{
    return v.stroke || v.shadow || v.colorOverlay || v.innerShadow || v.outerGlow || v.innerGlow;
}

// The images, mapped effects and working size form the key. The entry holds its own image
// references, so a caller writing to its copy detaches from this one and gets a new cacheKey.
struct Entry
{
    QImage image;
    std::optional<QImage> mask;
    LayerEffects effects; // mapped
    QSize working;
    LayerEffectsRenderer::Rendered rendered;
    long long bytes = 0;
};

QMutex lock;
std::list<Entry> entries; // least recently used first
long long totalBytes = 0;

// The offset goes through the inverse as a vector and is then split into distance and angle again,
// which takes in rotation, flips and uneven scaling. At a plain scale of 2, (-6, 8) becomes (-3,
// 4): distance 5, angle about 53 degrees.
template <typename Effect>
void mapShadow(std::optional<Effect> &effect, const QTransform &inverse, double scale)
{
    if (!effect)
        return;
    const QPointF offset = inverse.map(effect->offset());
    const double distance = std::hypot(offset.x(), offset.y());
    effect->distance = std::min(distance, LayerEffects::maxDistance);
    // Angle 0 means an offset towards negative x, hence the minus. Using the unclamped vector
    // keeps the direction when distance is capped.
    effect->angle = distance > 0 ? std::atan2(offset.y(), -offset.x()) * 180 / std::numbers::pi : 0;
    effect->blur = std::min(effect->blur / scale, LayerEffects::maxBlur);
}

template <typename Effect>
void mapSize(std::optional<Effect> &effect, double scale)
{
    if (effect)
        effect->size = std::min(effect->size / scale, LayerEffects::maxSize);
}

} // namespace

LayerEffectsRenderer::Margins LayerEffectsRenderer::margins(const LayerEffects &effects)
{
    const LayerEffects v = effects.visible();
    double left = 0, top = 0, right = 0, bottom = 0;
    const auto all = [&](double reach) {
        left = std::max(left, reach);
        top = std::max(top, reach);
        right = std::max(right, reach);
        bottom = std::max(bottom, reach);
    };
    if (v.stroke && !v.stroke->inside && v.stroke->size > 0)
        all(v.stroke->size);
    if (v.outerGlow)
        all(std::round(1.5 * v.outerGlow->size));
    // An offset adds reach on one side and takes it from the other. Blur 4 with offset (10, 0) has
    // reach 6: left stays 0 instead of -4, right is 16, top and bottom are 6, so the margins come
    // to 2, 18, 8 and 8.
    if (v.shadow) {
        const double reach = std::round(1.5 * v.shadow->blur);
        const QPointF offset = v.shadow->offset();
        left = std::max(left, reach - offset.x());
        right = std::max(right, reach + offset.x());
        top = std::max(top, reach - offset.y());
        bottom = std::max(bottom, reach + offset.y());
    }
    return Margins{side(left), side(top), side(right), side(bottom)};
}

LayerEffects LayerEffectsRenderer::mapped(const LayerEffects &effects, const LayerTransform &placement, int width,
                                          int height)
{
    LayerEffects v = effects.visible();
    const QTransform toDocument = BrushRaster::pixelToDocument(placement, width, height);
    // Without the translation, moving a layer leaves its mapped effects equal, so its cached
    // raster still matches.
    const QTransform linear(toDocument.m11(), toDocument.m12(), toDocument.m21(), toDocument.m22(), 0, 0);
    bool invertible = false;
    const QTransform inverse = linear.inverted(&invertible);
    // The geometric mean of the two axis scales: 2 across and 0.5 down gives 1, leaving sizes and
    // blurs unchanged.
    const double scale = std::sqrt(std::abs(linear.determinant()));
    if (!invertible || !(scale > 0) || !std::isfinite(scale))
        return v;
    mapShadow(v.shadow, inverse, scale);
    mapShadow(v.innerShadow, inverse, scale);
    mapSize(v.stroke, scale);
    mapSize(v.outerGlow, scale);
    mapSize(v.innerGlow, scale);
    return v;
}

QSize LayerEffectsRenderer::workingSize(const QSize &raster, const LayerTransform &placement)
{
    if (raster.isEmpty())
        return raster;
    // One factor shrinks both sides, keeping the raster's own proportions: 1000 x 1000 placed at
    // 1000 x 250 gives sqrt(1 x 0.25) = 0.5, so 500 x 500.
    const double scale = std::sqrt(std::abs(placement.width / raster.width() * placement.height / raster.height()));
    if (!(scale < 1) || !(scale > 0))
        return raster;
    return QSize(std::max(1, int(std::lround(raster.width() * scale))),
                 std::max(1, int(std::lround(raster.height() * scale))));
}

LayerEffectsRenderer::Rendered LayerEffectsRenderer::render(const QImage &image, const std::optional<QImage> &mask,
                                                            const LayerEffects &effects,
                                                            const LayerTransform &placement)
{
    if (!effects.visible().isValid())
        throw ProjectError(ProjectError::invalidProject);
    const QSize working = workingSize(image.size(), placement);
    const LayerEffects v = mapped(effects, placement, working.width(), working.height());
    if (!v.isValid())
        throw ProjectError(ProjectError::invalidProject);
    const Margins m = margins(v);
    // Worked in 64 bits so that a huge raster fails the limit test instead of overflowing int; the
    // int casts below rely on that test.
    const long long width = (long long)working.width() + m.left + m.right;
    const long long height = (long long)working.height() + m.top + m.bottom;
    if (working.isEmpty() || width <= 0 || height <= 0 || width * height > kLargestPadded)
        throw ProjectError(ProjectError::overLimits);

    // The layer at its working size, cut by its mask.
    const QRectF box(0, 0, working.width(), working.height());
    QImage source;
    if (working != image.size() || mask) {
        source = BrushRaster::context(working.width(), working.height(), false);
        QPainter painter(&source);
        if (!painter.isActive())
            throw RasterError(RasterError::renderFailed);
        if (working == image.size()) {
            BrushRaster::draw(image, box, painter);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(box, image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
        }
        // DestinationIn multiplies what is already drawn by the mask's alpha, so the layer has to
        // be drawn first.
        if (mask) {
            const QImage alpha = BrushRaster::alphaView(*mask);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.drawImage(box, alpha, QRectF(alpha.rect()));
        }
    } else {
        source = image;
    }

    QImage padded = BrushRaster::context(int(width), int(height), false);
    {
        QPainter painter(&padded);
        if (!painter.isActive())
            throw RasterError(RasterError::renderFailed);
        BrushRaster::draw(source, QRectF(m.left, m.top, working.width(), working.height()), painter);
    }
    // Drops any scaled or masked copy before the kernel allocates its planes, which lowers peak
    // memory.
    source = QImage();
    return Rendered{LayerEffectsKernel::render(padded, v), m};
}

std::optional<LayerEffectsRenderer::Rendered> LayerEffectsRenderer::cached(const QImage &image,
                                                                          const std::optional<QImage> &mask,
                                                                          const std::optional<LayerEffects> &effects,
                                                                          const LayerTransform &placement, bool strict)
{
    const LayerEffects visible = effects.value_or(LayerEffects()).visible();
    if (!anyVisible(visible) || !visible.isValid())
        return std::nullopt;
    const QSize working = workingSize(image.size(), placement);
    const LayerEffects v = mapped(visible, placement, working.width(), working.height());
    const auto matches = [&](const Entry &entry) {
        return entry.image.cacheKey() == image.cacheKey() && entry.mask.has_value() == mask.has_value()
               && (!mask || entry.mask->cacheKey() == mask->cacheKey()) && entry.working == working
               && entry.effects == v;
    };
    {
        // Held for the lookup only, so rendering does not block other threads. Two threads missing
        // on the same inputs each render and each add an entry.
        const QMutexLocker locker(&lock);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (matches(*it)) {
                entries.splice(entries.end(), entries, it); // most recently used last
                return entries.back().rendered;
            }
        }
    }

    Rendered rendered;
    try {
        rendered = render(image, mask, visible, placement);
    } catch (const ProjectError &error) {
        if (strict)
            throw;
        qCWarning(lcRendering) << "a layer's effects could not be made:" << error.what();
        return std::nullopt;
    } catch (const RasterError &error) {
        if (strict)
            throw;
        qCWarning(lcRendering) << "a layer's effects could not be made:" << error.what();
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        if (strict)
            throw RasterError(RasterError::renderFailed);
        qCWarning(lcRendering) << "a layer's effects could not be made:"
                               << RasterError::messageOf(RasterError::renderFailed).c_str();
        return std::nullopt;
    }

    Entry entry{image, mask, v, working, rendered, 0};
    // The layer raster and mask count too, because the entry keeps them alive, even if another
    // entry shares them.
    entry.bytes = rendered.image.sizeInBytes() + image.sizeInBytes() + (mask ? mask->sizeInBytes() : 0);
    if (entry.bytes > cacheBudget)
        return rendered;
    const QMutexLocker locker(&lock);
    totalBytes += entry.bytes;
    entries.push_back(std::move(entry));
    // The new entry is at the back and fits the budget by itself, so eviction from the front ends
    // before reaching it.
    while (totalBytes > cacheBudget && !entries.empty()) {
        totalBytes -= entries.front().bytes;
        entries.pop_front();
    }
    return rendered;
}

long long LayerEffectsRenderer::cachedBytes()
{
    const QMutexLocker locker(&lock);
    return totalBytes;
}

LayerTransform LayerEffectsRenderer::placed(const LayerTransform &placement, const QImage &effects,
                                            const Margins &margins)
{
    const int width = effects.width();
    const int height = effects.height();
    const int innerWidth = width - margins.left - margins.right;
    const int innerHeight = height - margins.top - margins.bottom;
    if (innerWidth <= 0 || innerHeight <= 0)
        return placement;
    const QTransform toDocument = BrushRaster::pixelToDocument(placement, innerWidth, innerHeight);
    // Unequal margins move the centre. With an inner width of 100, margins of 2 and 18 and a
    // placement 200 wide, the padded centre is at 60 - 2 = 58, which is 8 raster pixels or 16
    // document pixels from the layer's middle, and the width becomes 200 x 120 / 100 = 240. The
    // transform turns that shift with the layer.
    const QPointF centre = toDocument.map(QPointF(width / 2.0 - margins.left, height / 2.0 - margins.top));
    LayerTransform result = placement;
    result.width = placement.width * width / innerWidth;
    result.height = placement.height * height / innerHeight;
    result.x = centre.x() - result.width / 2;
    result.y = centre.y() - result.height / 2;
    return result;
}

LayerTransform LayerEffectsRenderer::placed(const LayerTransform &placement, const QImage &effects, double margin)
{
    const double width = effects.width();
    const double height = effects.height();
    if (!(width > 2 * margin) || !(height > 2 * margin))
        return placement;
    // Equal margins leave the centre in place: a raster 104 wide with margin 2 and a placement 50
    // wide gives 50 x 104 / 100 = 52.
    const QPointF centre = placement.center();
    LayerTransform result = placement;
    result.width = placement.width * width / (width - 2 * margin);
    result.height = placement.height * height / (height - 2 * margin);
    result.x = centre.x() - result.width / 2;
    result.y = centre.y() - result.height / 2;
    return result;
}
