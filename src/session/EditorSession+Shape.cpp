// The shape tool: a rectangle, ellipse or line dragged out on the canvas becomes a new layer that
// keeps its description and is drawn again from it after a resize, as long as its pixels stay
// the ones drawn from it.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "tools/DragBox.h"
#include "tools/ShapeRaster.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Shapes and redraws cover at most this many pixels.
constexpr double kShapePixelLimit = double(DocumentLimits::maxSurfacePixels);
// Larger shapes render in a background job.
constexpr double kBackgroundShapePixels = 16'000'000;
// A rounded rectangle is previewed at most this long on its longer side while it is resized.
constexpr double kPreviewSide = 2048;

// Keeps NaN and infinity out of the draft, where they would spread into its rectangle and line
// end.
bool isFinitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

// Draws from its arguments alone, so finishShape can run it in a job. For a line, start and end
// are fractions of size; other kinds pass nullopt. Callers must handle RasterError.
QImage EditorSession::shapeImage(ShapeKind kind, QSizeF size, const PaletteColor &color, double cornerRadius,
                                 double lineWidth, std::optional<QPointF> start, std::optional<QPointF> end)
{
    return ShapeRaster::image(kind, size, color, cornerRadius, lineWidth, start, end);
}

// Starts a draft of zero size at the nearest whole pixel. dragShape updates it and finishShape or
// cancelShape ends it.
void EditorSession::beginShape(QPointF point)
{
    if (tool != NavigationTool::shape || !canEditLayers() || !isFinitePoint(point))
        return;
    ShapeDraft draft;
    draft.kind = currentShapeKind;
    draft.start = QPointF(std::round(point.x()), std::round(point.y()));
    draft.rect = QRectF(draft.start, QSizeF(0, 0));
    // The radius is fixed here for the whole drag, while the line width is read when the shape is
    // finished.
    draft.cornerRadius = currentShapeKind == ShapeKind::rectangle ? shapeCornerRadius : 0;
    shapeDraft = draft;
    Q_EMIT changed();
}

void EditorSession::dragShape(QPointF point, bool square, bool fromCenter)
{
    if (!shapeDraft || !isFinitePoint(point))
        return;
    ShapeDraft &draft = *shapeDraft;
    if (draft.kind == ShapeKind::line) {
        // Turns the line to the nearest multiple of 45 degrees and keeps its length. A drag of
        // (10, 4) lies at about 22 degrees, so it becomes horizontal and about 10.8 long.
        if (square) {
            const QPointF d = point - draft.start;
            const double step = std::numbers::pi / 4;
            const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
            const double length = std::hypot(d.x(), d.y());
            point = draft.start + QPointF(std::cos(angle), std::sin(angle)) * length;
            // The constraint is already met by the angle; passing it on would also force the
            // line's box to be square.
            square = false;
        }
        draft.lineEnd = point;
    }
    draft.rect = DragBox::rect(draft.start, point, square, fromCenter);
    Q_EMIT changed();
}

// Turns the draft into a layer: it measures the box, checks the limits, then renders at once or in
// a job. Boxes with a side below 1 are dropped without a message, while oversized ones set an
// error.
void EditorSession::finishShape()
{
    if (!shapeDraft)
        return;
    // The draft is copied and cleared before the checks, so every early return leaves the canvas
    // without one.
    const ShapeDraft draft = *shapeDraft;
    shapeDraft.reset();
    Q_EMIT changed();

    const double lw = shapeLineWidth;
    const bool line = draft.kind == ShapeKind::line;
    const QPointF s = draft.start;
    const QPointF e = draft.lineEnd.value_or(s);
    // A line's box is widened by half the line width on each side, so the stroke fits. From (10,
    // 10) to (50, 10) with width 4, it starts at (8, 8) and measures 44 by 4.
    const QRectF box = line ? QRectF(std::min(s.x(), e.x()) - lw / 2, std::min(s.y(), e.y()) - lw / 2,
                                     std::abs(e.x() - s.x()) + lw, std::abs(e.y() - s.y()) + lw)
                            : draft.rect;
    // Written as a negated comparison so that a NaN side is refused too.
    if (!canEditLayers() || !document || !(box.width() >= 1 && box.height() >= 1))
        return;
    if (std::trunc(box.width()) * std::trunc(box.height()) > kShapePixelLimit) {
        setBrushError(QStringLiteral("That shape is too large. A shape can cover up to %1 megapixels.")
                          .arg(DocumentLimits::maxSurfaceMegapixels()));
        return;
    }
    // A layer side past the stored limit would make a project that cannot be saved.
    if (box.width() > DocumentLimits::maxSide || box.height() > DocumentLimits::maxSide) {
        setBrushError(QString::fromUtf8(ProjectError(ProjectError::overLimits).what()));
        return;
    }
    std::optional<QPointF> start;
    std::optional<QPointF> end;
    if (line) {
        const QPointF origin = box.topLeft();
        // Ends are stored as fractions of the box, which lets redrawShape use them at any size. In
        // a 44 by 4 box, an end 2 pixels in from the left and top becomes about (0.045, 0.5). Both
        // sides are at least 1 here, so the division is sound.
        start = QPointF((s.x() - origin.x()) / box.width(), (s.y() - origin.y()) / box.height());
        end = QPointF((e.x() - origin.x()) / box.width(), (e.y() - origin.y()) / box.height());
    }
    const PaletteColor color = foregroundColor();
    LayerShapeStyle style;
    style.kind = draft.kind;
    style.red = color.red;
    style.green = color.green;
    style.blue = color.blue;
    style.cornerRadius = draft.cornerRadius;
    if (line) {
        style.lineWidth = lw;
        style.start = start;
        style.end = end;
    }
    // The name is picked when the layer is added, not when the job starts, so it avoids names
    // taken in between.
    const auto add = [this, kind = draft.kind, topLeft = box.topLeft(), style](const QImage &image) {
        addPixelLayer(image, topLeft, nextShapeName(kind), rawValue(kind), false, style, std::nullopt);
    };
    // Captures values and no session pointer, so the same closure serves the direct call and the
    // job.
    const auto render = [kind = draft.kind, size = box.size(), color, radius = draft.cornerRadius, lw, start, end] {
        return shapeImage(kind, size, color, radius, lw, start, end);
    };
    // Exactly 16 million pixels, such as 4000 by 4000, still renders directly.
    if (box.width() * box.height() <= kBackgroundShapePixels) {
        QImage image;
        try {
            image = render();
        } catch (const RasterError &error) {
            setBrushError(QString::fromUtf8(error.what()));
            return;
        }
        add(image);
        return;
    }
    // A large shape renders on the pool; its draft stays on the canvas until the layer lands.
    shapeDraft = draft;
    setIsProjectBusy(true);
    JobEnd job;
    job.name = "a shape";
    job.holdsProjectBusy = true;
    // Just the document has to be the same; a new layer does not depend on what else changed in
    // it.
    job.isCurrent = [this, documentID = document->id] { return document && document->id == documentID; };
    // Takes away the draft that was put back above for the duration of the job.
    job.settle = [this] { cancelShape(); };
    runJob(render, add, std::move(job));
}

// Does nothing and emits nothing without a draft, so it can be called freely, as toggleShapeKind
// does.
void EditorSession::cancelShape()
{
    if (!shapeDraft)
        return;
    shapeDraft.reset();
    Q_EMIT changed();
}

// Steps to the next kind and wraps after the last. The draft is dropped first because its kind was
// fixed when it began.
void EditorSession::toggleShapeKind()
{
    cancelShape();
    const auto at = std::find(allShapeKinds.begin(), allShapeKinds.end(), currentShapeKind);
    const size_t index = at == allShapeKinds.end() ? 0 : size_t(at - allShapeKinds.begin());
    setShapeKind(allShapeKinds[(index + 1) % allShapeKinds.size()]);
}

// Empty until a line has been dragged, since beginShape sets no line end.
std::optional<std::pair<QPointF, QPointF>> EditorSession::shapeLineEnds() const
{
    if (!shapeDraft || !shapeDraft->lineEnd)
        return std::nullopt;
    return std::make_pair(shapeDraft->start, *shapeDraft->lineEnd);
}

void EditorSession::setShapeKind(ShapeKind kind)
{
    currentShapeKind = kind;
    Q_EMIT changed();
}

void EditorSession::setShapeCornerRadius(double radius)
{
    shapeCornerRadius = radius;
    Q_EMIT changed();
}

void EditorSession::setShapeLineWidth(double width)
{
    shapeLineWidth = width;
    Q_EMIT changed();
}

// Finds the lowest free number, so a gap is filled: with 1 and 3 taken, the result ends in 2. The
// loop ends because the document holds finitely many names.
QString EditorSession::nextShapeName(ShapeKind kind) const
{
    QSet<QString> names;
    if (document) {
        for (const ImageLayer &layer : document->layers)
            names.insert(layer.name);
    }
    const QString base = rawValue(kind);
    for (qint64 n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(base).arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

// Renders a shape layer again at its current transform size, rounded to whole pixels. It opens no
// edit of its own, so undo is up to the caller.
void EditorSession::redrawShape(int index)
{
    if (!document || index < 0 || size_t(index) >= document->layers.size())
        return;
    const ImageLayer &current = document->layers[size_t(index)];
    // Without a live shape the pixels no longer follow from the description, and redrawing would
    // overwrite them.
    const std::optional<LayerShape> shape = current.liveShape();
    if (!shape)
        return;
    const double w = std::round(current.transform.width);
    const double h = std::round(current.transform.height);
    if (QSize(int(w), int(h)) == current.image->size())
        return;
    // Past the limits the layer keeps its pixels, scaled like any layer.
    if (!(w >= 1 && h >= 1) || w > DocumentLimits::maxSide || h > DocumentLimits::maxSide
        || w * h > kShapePixelLimit)
        return;
    const LayerShapeStyle &style = shape->style;
    QImage image;
    QImage thumbnail;
    try {
        // Image and thumbnail are made in locals before the layer is touched, so a failure leaves
        // it as it was.
        image = shapeImage(style.kind, QSizeF(w, h), PaletteColor{style.red, style.green, style.blue},
                           style.cornerRadius, style.lineWidth.value_or(0), style.start, style.end);
        thumbnail = PixelAdjust::thumbnail(image);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "a shape could not be drawn at its new size:" << error.what();
        return;
    }
    const QString name = current.image->name;
    ImageLayer &layer = document->layers.edit(size_t(index));
    // The mask no longer matches the new pixel size; it stays where it is.
    if (layer.mask && !layer.mask->placement)
        layer.mask->placement = layer.maskTransform();
    const ImportedImage pixels(std::move(image), std::move(thumbnail), name);
    layer.image = pixels;
    // Ties the description to the identity of the new pixels in place of the replaced ones.
    layer.shape = LayerShape{style, pixels.identity()};
}

// Stretched pixels would distort round corners, so a rounded rectangle is drawn afresh while it is
// transformed. A null image means there is no preview to show.
QImage EditorSession::shapeTransformPreview(const ImageLayer &layer, const LayerTransform &transform) const
{
    if (!transformEdit) {
        // Previews belong to one transform edit, and the cache is emptied once none is active.
        if (!shapePreviews.empty())
            shapePreviews.clear();
        return {};
    }
    const std::optional<LayerShape> shape = layer.liveShape();
    if (!shape || shape->style.kind != ShapeKind::rectangle || !(shape->style.cornerRadius > 0))
        return {};
    double w = transform.width;
    double h = transform.height;
    const QSize pixels = layer.image->size();
    // Within half a pixel of the stored size on both axes, the layer's own pixels serve.
    if (!(w >= 1 && h >= 1) || (std::abs(w - pixels.width()) < 0.5 && std::abs(h - pixels.height()) < 0.5))
        return {};
    // A 4096 by 1024 shape gives a factor of 0.5 and is drawn at 2048 by 512. The corner radius is
    // scaled by the same factor, so its proportion holds.
    double f = kPreviewSide / std::max(w, h);
    if (f < 1) {
        w *= f;
        h *= f;
    } else {
        f = 1;
    }
    const QSizeF size(std::max(std::round(w), 1.0), std::max(std::round(h), 1.0));
    // One preview is kept per layer and reused while the rounded size is unchanged. Sides are at
    // least 1, which matters because qFuzzyCompare is unreliable near zero.
    if (const auto found = shapePreviews.find(layer.id);
        found != shapePreviews.end() && qFuzzyCompare(found->second.size.width(), size.width())
        && qFuzzyCompare(found->second.size.height(), size.height()))
        return found->second.image;
    const LayerShapeStyle &style = shape->style;
    QImage image;
    try {
        image = shapeImage(ShapeKind::rectangle, size, PaletteColor{style.red, style.green, style.blue},
                           style.cornerRadius * f, 0, std::nullopt, std::nullopt);
    } catch (const RasterError &error) {
        qCWarning(lcRendering) << "no rounded preview for a resized shape:" << error.what();
        return {};
    }
    shapePreviews[layer.id] = ShapePreview{size, image};
    return image;
}
