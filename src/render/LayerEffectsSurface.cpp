/*
 * Keeps one layer's effects raster current while the layer or its mask is painted, redoing only
 * the area a change can reach. make allocates the padded raster; update compares the patches with
 * those last drawn, and compose renders a window of the layer through LayerEffectsKernel and
 * copies the affected part into image. Rectangles are in layer coordinates, whose origin is the
 * unpadded corner, so they shift by the margins when written to the raster. On success shown
 * shares image's pixels and seen records the patches.
 */
#include "render/LayerEffectsSurface.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"
#include "render/LayerEffectsKernel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Compares to about 12 significant digits: 1000 and 1000.0000000005 match. Next to zero a relative
// test would demand exact equality, so a fixed tolerance applies.
bool fuzzyEqual(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The rectangle grown by e on every side, out to whole pixels, cut to the bounds.
QRectF grownWhole(const QRectF &rect, double e, const QRectF &bounds)
{
    // Edges must be whole because window turns the size into int. With e = 3, an extent of 10.2 to
    // 20.5 becomes 7 to 24.
    const double left = std::floor(rect.left() - e);
    const double top = std::floor(rect.top() - e);
    const double right = std::ceil(rect.right() + e);
    const double bottom = std::ceil(rect.bottom() + e);
    return QRectF(left, top, right - left, bottom - top).intersected(bounds);
}

// The layer's pixels drawn into its placement, from their snapshot when they have one.
void drawPixels(const ImportedImage &pixels, const QRectF &placement, QPainter &painter)
{
    if (pixels.snapshot)
        pixels.snapshot->draw(placement, painter);
    else
        BrushRaster::draw(pixels.image(), placement, painter);
}

} // namespace

// Returns null with a warning when the raster is over budget or cannot be allocated. The effects
// must already be in raster pixels, since they reach margins and the kernel unmapped.
std::unique_ptr<LayerEffectsSurface> LayerEffectsSurface::make(const QUuid &layer, const LayerEffects &effects,
                                                               QSizeF size, QRectF placement)
{
    const LayerEffectsRenderer::Margins m = LayerEffectsRenderer::margins(effects);
    const long long width = (long long)(size.width() + m.left + m.right);
    const long long height = (long long)(size.height() + m.top + m.bottom);
    if (width * height > budget) {
        qCWarning(lcRendering).noquote() << "an effects surface passes its pixel budget:"
                                         << QStringLiteral("%1 x %2").arg(width).arg(height);
        return nullptr;
    }
    QImage raster;
    try {
        raster = BrushRaster::context(int(width), int(height), false);
    } catch (const RasterError &error) {
        qCWarning(lcRendering) << "an effects surface could not be allocated:" << error.what();
        return nullptr;
    }
    return std::make_unique<LayerEffectsSurface>(layer, effects, size, placement, m, std::move(raster));
}

LayerEffectsSurface::LayerEffectsSurface(const QUuid &layer, const LayerEffects &effects, QSizeF size,
                                         QRectF placement, const LayerEffectsRenderer::Margins &margins,
                                         QImage image)
    : layer(layer)
    , size(size)
    , placement(placement)
    , margins(margins)
    , effects(effects)
    , image(std::move(image))
{
}

// Layer and effects must be equal; the geometry need only agree within fuzzyEqual, so tiny
// differences from recomputed doubles still match.
bool LayerEffectsSurface::matches(const QUuid &otherLayer, const LayerEffects &otherEffects, QSizeF otherSize,
                                  QRectF otherPlacement) const
{
    return layer == otherLayer && effects == otherEffects && fuzzyEqual(size.width(), otherSize.width())
        && fuzzyEqual(size.height(), otherSize.height()) && fuzzyEqual(placement.x(), otherPlacement.x())
        && fuzzyEqual(placement.y(), otherPlacement.y()) && fuzzyEqual(placement.width(), otherPlacement.width())
        && fuzzyEqual(placement.height(), otherPlacement.height());
}

// How far a changed pixel is taken to alter the result: the largest single effect, not the sum. A
// shadow with blur 10 and distance 20 gives 3 x 10 + 20 + 2 = 52. Inner effects count here, though
// not in the margins, because they recolour pixels inside the layer.
double LayerEffectsSurface::reachOf(const LayerEffects &effects)
{
    double reach = 1;
    if (effects.stroke)
        reach = std::max(2 + effects.stroke->size, reach);
    if (effects.shadow)
        reach = std::max(3 * effects.shadow->blur + effects.shadow->distance + 2, reach);
    if (effects.innerShadow)
        reach = std::max(3 * effects.innerShadow->blur + effects.innerShadow->distance + 2, reach);
    if (effects.outerGlow)
        reach = std::max(3 * effects.outerGlow->size + 2, reach);
    if (effects.innerGlow)
        reach = std::max(3 * effects.innerGlow->size + 2, reach);
    return reach;
}

double LayerEffectsSurface::reach() const
{
    return reachOf(effects);
}

QRectF LayerEffectsSurface::bounds() const
{
    return QRectF(-margins.left, -margins.top, double(image.width()), double(image.height()));
}

QImage LayerEffectsSurface::window(const QRectF &rect, const std::optional<ImportedImage> &pixels,
                                   const std::vector<BrushPatch> &patches, const std::optional<QImage> &mask) const
{
    QImage raster = BrushRaster::context(int(rect.width()), int(rect.height()), false);
    QPainter painter(&raster);
    if (!painter.isActive())
        throw RasterError(RasterError::renderFailed);
    painter.translate(-rect.topLeft());
    // During a mask stroke, the stroke supplies the mask for exactly this window, and the patches
    // and mask arguments are not used.
    if (maskStroke) {
        const QImage current = maskStroke->mask(rect);
        const QImage alpha = BrushRaster::alphaView(current);
        if (pixels)
            drawPixels(*pixels, placement, painter);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(rect, alpha, QRectF(alpha.rect()));
        return raster;
    }
    if (pixels)
        drawPixels(*pixels, placement, painter);
    for (const BrushPatch &patch : patches) {
        if (patch.rect.intersects(rect))
            BrushRaster::draw(patch.image, patch.rect, painter);
    }
    // Applied after the patches so that it cuts them as well as the stored pixels.
    if (mask) {
        const QImage alpha = BrushRaster::alphaView(*mask);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(placement, alpha, QRectF(alpha.rect()));
    }
    return raster;
}

void LayerEffectsSurface::compose(const QRectF &dirty, const std::optional<ImportedImage> &pixels,
                                  const std::vector<BrushPatch> &patches, const std::optional<QImage> &mask)
{
    const double e = reach();
    const QRectF b = bounds();
    const QRectF redo = grownWhole(dirty, e, b);
    if (redo.isEmpty())
        return;
    // Grown a second time because redo's pixels depend on neighbours within reach. With a reach of
    // 52, a change from 200 to 210 redoes 148 to 262 and reads 96 to 314, before cutting to the
    // bounds. The outer band lacks some of its own neighbours, so it is not copied back.
    const QRectF source = grownWhole(redo, e, b);
    // The kernel first: a failure there leaves the raster as it was.
    const QImage fx = LayerEffectsKernel::render(window(source, pixels, patches, mask), effects);

    // Written in place unless something else (a caller's copy) holds the raster; `shown` is
    // handed the result again by update.
    const bool heldByShown = shown && shown->cacheKey() == image.cacheKey();
    // Painting on a QImage that shares its data makes Qt copy all of it first; releasing shown's
    // reference avoids that.
    if (heldByShown)
        shown->operator=(QImage());
    QPainter painter(&image);
    if (!painter.isActive()) {
        if (heldByShown)
            shown = image;
        throw RasterError(RasterError::renderFailed);
    }
    // The target is in raster pixels, the last rectangle in fx pixels: with a left margin of 8,
    // redo at 148 and source at 96, the copy reads from 52 and lands at 156.
    BrushRaster::draw(fx, QRectF(redo.x() + margins.left, redo.y() + margins.top, redo.width(), redo.height()),
                      painter, QRectF(redo.x() - source.x(), redo.y() - source.y(), redo.width(), redo.height()));
    painter.end();
    redone = redo;
    worked = source;
}

void LayerEffectsSurface::update(const std::optional<ImportedImage> &pixels, const std::vector<BrushPatch> &patches,
                                 const std::optional<QImage> &mask, std::optional<MaskStroke> incoming)
{
    if (incoming)
        maskStroke = std::move(incoming);
    else
        maskStroke.reset();
    const std::vector<BrushPatch> &scanned = maskStroke ? maskStroke->patches : patches;

    std::map<std::pair<long long, long long>, long long> fresh;
    QRectF changed;
    for (const BrushPatch &patch : scanned) {
        const std::pair<long long, long long> key{(long long)patch.rect.x(), (long long)patch.rect.y()};
        const long long k = patch.image.cacheKey();
        fresh[key] = k;
        // A patch is unchanged when its truncated origin and its image's cacheKey both match the
        // last successful update.
        if (const auto known = seen.find(key); known != seen.end() && known->second == k)
            continue;
        // Mask patches go through the stroke's transform into layer coordinates; the extra pixel
        // on each side leaves room for resampling at the edges.
        const QRectF area = maskStroke ? maskStroke->transform.mapRect(patch.rect).adjusted(-1, -1, 1, 1) : patch.rect;
        changed = changed.united(area);
    }
    if (shown && changed.isEmpty())
        return;
    // With nothing shown yet, the whole bounds are drawn, patches or not.
    const QRectF area = shown ? changed : bounds();
    try {
        compose(area, pixels, patches, mask);
    } catch (const RasterError &error) {
        qCWarning(lcRendering) << "a painted layer's effects could not be redone:" << error.what();
        return;
    } catch (const std::bad_alloc &) {
        qCWarning(lcRendering) << "a painted layer's effects could not be redone:"
                               << RasterError::messageOf(RasterError::renderFailed).c_str();
        return;
    }
    // Stored only after compose succeeds, so a failed area still counts as changed at the next
    // update. Replacing the map whole also forgets patches that are gone.
    seen = std::move(fresh);
    shown = image;
}
