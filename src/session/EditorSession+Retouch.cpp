// The retouching brushes of the session: the clone stamp's source and offsets, the blur brush's
// blurred sample, and the smudge and liquify warps with their commit.
#include "session/EditorSession.h"

#include "document/LayerMask.h"
#include "document/ProjectError.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"
#include "tools/BlurTool.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// --- Clone stamp ---

void EditorSession::setCloneSource(QPointF point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    cloneSource = point;
    // The old offset belongs to the old source; without this an aligned stroke would go on
    // sampling relative to it.
    cloneOffset.reset();
    Q_EMIT changed();
}

void EditorSession::setCloneSettings(const CloneSettings &settings)
{
    cloneSettings = settings;
    Q_EMIT changed();
}

// The offset leads from the painted point to the sampled one. With the source at (100, 50) and a
// stroke starting at (130.4, 50) it is (-30, 0), whole pixels so that copied pixels are not
// resampled by a fractional shift. Aligned strokes reuse the stored offset, and others measure
// afresh from their own start.
std::optional<QPointF> EditorSession::cloneStrokeOffset(QPointF start) const
{
    if (!cloneSource)
        return std::nullopt;
    if (cloneSettings.aligned && cloneOffset)
        return cloneOffset;
    // std::round rounds halves away from zero.
    return QPointF(std::round(cloneSource->x() - start.x()), std::round(cloneSource->y() - start.y()));
}

std::optional<QPointF> EditorSession::cloneSamplePoint(QPointF pointer) const
{
    if (!cloneSource)
        return std::nullopt;
    // With an offset of (-30, 0) a pointer at (140, 60) samples (110, 60). Between unaligned
    // strokes the point rests on the source, since the next stroke will start there again.
    if (cloneOffset && (cloneSettings.aligned || brushStroke))
        return pointer + *cloneOffset;
    return cloneSource;
}

// Samples either the stroke's own layer or the composite of the whole document, as the allLayers
// setting says. An empty result means there is nothing to sample or that making the sample failed,
// and the latter is logged.
std::optional<BrushStroke::Clone> EditorSession::cloneSample(const CanvasDocument &document,
                                                             const BrushStroke &stroke, QSizeF offset) const
{
    try {
        if (!cloneSettings.allLayers) {
            if (!stroke.layer.image)
                return std::nullopt;
            BrushStroke::Clone clone;
            clone.rect = stroke.gridRect(stroke.tileGrid.layerRect, offset);
            clone.gridSpace = true;
            if (std::shared_ptr<const RasterSnapshot> snapshot = stroke.layer.image->snapshot) {
                // A tiled layer is never flattened: each tile's piece is drawn from its cells.
                clone.size = QSize(snapshot->width, snapshot->height);
                // The closure shares ownership of the snapshot, so the cells outlive this call.
                // Drawing at the negated corner brings the wanted part to the origin: for a piece
                // at (256, 512) the snapshot is drawn at (-256, -512).
                clone.region = [snapshot](const QRect &wanted) {
                    QImage piece = BrushRaster::context(wanted.width(), wanted.height(), false);
                    QPainter painter(&piece);
                    snapshot->draw(QRectF(-wanted.x(), -wanted.y(), snapshot->width, snapshot->height), painter);
                    // Ended by hand, or the painter would still be active on the image while it is
                    // returned.
                    painter.end();
                    return piece;
                };
                return clone;
            }
            clone.image = stroke.layer.image->image();
            if (clone.image.isNull())
                throw RasterError(RasterError::renderFailed);
            return clone;
        }
        QImage composite = BrushRaster::context(document.width, document.height, false);
        {
            // The inner scope ends the painter before the composite is moved into the clone.
            QPainter painter(&composite);
            drawLiveComposite(document, painter, false);
        }
        BrushStroke::Clone clone;
        clone.image = std::move(composite);
        // Shifting the composite by the negated offset puts the sampled pixel under the brush:
        // with an offset of (-30, 0) it starts at x = 30, so column 100 lies at x = 130.
        clone.rect = QRectF(-offset.width(), -offset.height(), document.width, document.height);
        clone.gridSpace = false;
        return clone;
    } catch (const RasterError &e) {
        qCWarning(lcApp) << "Clone Stamp cannot sample the canvas:" << e.what();
    } catch (const std::bad_alloc &) {
        qCWarning(lcApp) << "Clone Stamp cannot sample the canvas: out of memory";
    }
    return std::nullopt;
}

// --- Blur brush ---

std::optional<BrushStroke::Clone> EditorSession::blurSample(const BrushStroke &stroke) const
{
    const ImageLayer &layer = stroke.layer;
    // The conditional yields a temporary, which this const reference keeps alive to the end of the
    // function.
    const std::optional<ImportedImage> &source = stroke.onMask
        ? (layer.mask ? std::optional<ImportedImage>(layer.mask->image) : std::nullopt)
        : layer.image;
    if (!source || !document)
        return std::nullopt;
    try {
        const QTransform &m = stroke.tileGrid.toDocument;
        // The root of the determinant is the mean scale from layer to document. The radius is set
        // in document pixels, so on a layer shown at twice its size a radius of 10 becomes 5. The
        // lower bound on the divisor guards against a collapsed transform.
        const double scale = std::sqrt(std::abs(m.m11() * m.m22() - m.m21() * m.m12()));
        const QRectF &layerRect = stroke.tileGrid.layerRect;
        double radius = std::clamp(brushSettings.blurRadius, 0.5, 50.0) / std::max(scale, 1e-6);
        radius = std::min(radius, std::max(layerRect.width(), layerRect.height()) / 2);
        // Three radii of room on each side let the blur run out past the layer's edge instead of
        // being cut there; a radius of 5 gives 15.
        const double margin = std::ceil(3 * radius);
        double width = layerRect.width() + 2 * margin;
        double height = layerRect.height() + 2 * margin;
        const double budget = std::clamp(4.0 * document->width * document->height, 16e6, 200e6);
        // The root is taken because both sides shrink by the factor: 8000 by 8000 against a budget
        // of 16 million gives 0.5, so the sample is 4000 by 4000. A small sample is never
        // enlarged.
        double factor = std::sqrt(budget / (width * height));
        if (factor < 1) {
            width *= factor;
            height *= factor;
        } else {
            factor = 1;
        }
        QImage sample = BrushRaster::context(std::max(1, int(std::ceil(width))), std::max(1, int(std::ceil(height))),
                                             stroke.onMask);
        // The margin around a mask takes the mask's background value, so that blurring near the
        // edge does not mix in a foreign grey.
        if (stroke.onMask)
            std::memset(sample.bits(), int(std::lround(LayerMask::background(source->thumbnail) * 255)),
                        size_t(sample.sizeInBytes()));
        {
            const QImage pixels = source->image();
            QPainter painter(&sample);
            BrushRaster::draw(pixels, QRectF(margin * factor, margin * factor, layerRect.width() * factor,
                                             layerRect.height() * factor),
                              painter);
        }
        BrushStroke::Clone clone;
        clone.image = sample;
        // The rectangle keeps its full size even when the sample was reduced, so the sample is
        // stretched back over the layer. The radius below is reduced by the same factor to keep
        // the blur equally wide.
        clone.rect = layerRect.adjusted(-margin, -margin, margin, margin);
        clone.gridSpace = true;
        clone.region = softened(sample, radius * factor, stroke.onMask);
        return clone;
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "the Blur tool cannot sample the layer:" << e.what();
    }
    return std::nullopt;
}

// --- Smudge and liquify ---

void EditorSession::beginWarp(QPointF point)
{
    if (isMaskSelected) {
        setBrushError(QStringLiteral("Smudge and Liquify work on a layer's pixels, not its mask."));
        return;
    }
    const LayerHandle active = activeLayer();
    if (!document || !canPaint() || !active || !active->image) {
        setBrushError(paintRefusal());
        return;
    }
    finishOpacityEdit();
    const ImageLayer layer = *active;
    try {
        auto warp = std::make_unique<WarpStroke>(layer, layer.image->image(), displayedTransform(layer),
                                                 QSizeF(document->width, document->height), blurMode, brushSettings);
        warp->append(point);
        // Installed only once the first point has been taken, so a failure leaves no half-made
        // warp behind.
        warpStroke = std::move(warp);
    } catch (const RasterError &e) {
        setBrushError(QString::fromUtf8(e.what()));
        return;
    } catch (const std::bad_alloc &) {
        setBrushError(QString::fromUtf8(RasterError(RasterError::renderFailed).what()));
        return;
    }
    lastBrushPoint = SessionJobs::LastBrushPoint{point, layer.id, false};
    ++previewRevision;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::finishWarp()
{
    if (!warpStroke)
        return;
    ++previewRevision;
    // Taken out of the session first, so the warp is over whatever happens below, and it is freed
    // on return.
    const std::unique_ptr<WarpStroke> warp = std::move(warpStroke);
    resumeFileRequests();
    const int index = document ? indexOf(document->layers, warp->layer.id) : -1;
    // The warped pixels were computed from the layer as it was at the start. If its image or
    // transform has changed since, or the layer is gone, committing would overwrite the newer
    // state, so the warp is dropped.
    const bool unchanged = index >= 0 && document->layers[size_t(index)].image && warp->layer.image
        && document->layers[size_t(index)].image->identity() == warp->layer.image->identity()
        && document->layers[size_t(index)].transform == warp->layer.transform;
    if (unchanged && !warp->points.empty()) {
        std::optional<QString> failure;
        try {
            BrushSettings settings = brushSettings;
            // The warp's result is painted back by a hard, opaque brush along the same path. A
            // warp of size 40 is covered by a brush of 44, two more on each side, so its rim is
            // included.
            settings.size = warp->size + 4;
            settings.hardness = 1;
            settings.opacity = 1;
            std::unique_ptr<BrushStroke> stroke = makeRasterEdit(document->layers[size_t(index)], settings, false);
            BrushStroke::Clone clone;
            clone.image = warp->image;
            clone.rect = QRectF(0, 0, warp->image.width(), warp->image.height());
            stroke->setClone(std::move(clone));
            stroke->cloneReplaces = true;
            stroke->editTitle = rawValue(warp->mode);
            for (const QPointF &p : warp->committedPoints())
                stroke->append(p);
            // Flushed before the patches are looked at, so that points still waiting are counted.
            // With no patches nothing is committed.
            stroke->flush();
            if (!stroke->patches().empty())
                commitPaintSnapshot(*stroke);
        } catch (const ProjectError &e) {
            failure = QString::fromUtf8(e.what());
        } catch (const RasterError &e) {
            failure = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc &) {
            failure = QString::fromUtf8(RasterError(RasterError::renderFailed).what());
        }
        if (failure)
            setBrushError(failure);
    }
    Q_EMIT changed();
}
