// The canvas overlay: where the transform frame, the crop frame and the selection lie in the
// view, what a pointer hits, and the drawing of grid, guides, frames, outlines and snap lines.
#include "canvas/widgets/TransformOverlay.h"

#include "session/EditorSession.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Frames, the knob and the draft grow the drawn area by this many view pixels.
constexpr double kDrawnMargin = 5;
// The selection outline grows the drawn area by this many view pixels.
constexpr double kSelectionMargin = 2;
// Minor grid lines are drawn only this many view pixels apart or more.
constexpr double kMinorGridStep = 4;

QPen pen(const QColor &colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(colour), width, style, cap, join);
}

// The painter's clip in its logical coordinates, or its whole window without one.
QRectF clipOf(const QPainter &painter)
{
    if (painter.hasClipping())
        return painter.clipBoundingRect();
    return QRectF(painter.window());
}

QSizeF documentSize(const CanvasDocument &document)
{
    return QSizeF(document.width, document.height);
}

// One device pixel in view pixels.
double devicePixelWidth(const CanvasViewport &viewport)
{
    return viewport.devicePixelRatio >= 1 ? 1 / viewport.devicePixelRatio : 1;
}

// A point with both coordinates finite.
bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(const TransformOverlayGeometry &frame)
{
    return finite(frame.rotationPoint)
        && std::all_of(frame.handles.begin(), frame.handles.end(), [](QPointF p) { return finite(p); });
}

} // namespace

TransformOverlay::TransformOverlay(EditorSession &session)
    : session(session)
{
}

QTransform TransformOverlay::documentToView() const
{
    if (!session.document)
        return {};
    const CanvasViewport &viewport = session.viewport;
    const QPointF origin = viewport.documentRect(documentSize(*session.document)).topLeft();
    const double s = viewport.viewScale();
    return QTransform(s, 0, 0, s, origin.x(), origin.y());
}

std::optional<TransformOverlayGeometry> TransformOverlay::geometry() const
{
    if (session.tool != NavigationTool::move || !session.document)
        return std::nullopt;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size = documentSize(*session.document);
    const std::optional<TransformEdit> &edit = session.transformEdit;
    std::optional<TransformOverlayGeometry> frame;
    const auto activeFrame = [&]() -> std::optional<TransformOverlayGeometry> {
        const LayerHandle active = session.activeLayer();
        if (!active || !active->image || active->isGroup
            || !session.document->effectiveVisibleIDs().contains(active->id))
            return std::nullopt;
        if (edit && edit->layerID == active->id && edit->corners)
            return TransformOverlayGeometry(*edit->corners, viewport, size);
        return TransformOverlayGeometry(session.editedTransform(*active), viewport, size);
    };
    const auto editFrame = [&]() -> std::optional<TransformOverlayGeometry> {
        if (edit->group) {
            if (edit->corners)
                return TransformOverlayGeometry(*edit->corners, viewport, size);
            return TransformOverlayGeometry(edit->box, viewport, size);
        }
        return activeFrame();
    };
    if (session.showsTransformControls) {
        if (edit) {
            frame = editFrame();
        } else if (session.transformsAsGroup()) {
            if (const std::optional<LayerTransform> box = session.groupTransformBox())
                frame = TransformOverlayGeometry(*box, viewport, size);
        } else {
            frame = activeFrame();
        }
    } else if (edit && edit->isExplicit) {
        frame = editFrame();
    }
    // A frame with a coordinate that is not a number cannot be drawn or hit.
    if (frame && !finite(*frame))
        return std::nullopt;
    return frame;
}

QRect TransformOverlay::selectionRect(const QRect &widgetRect) const
{
    // seam: the displayed selection (with a moved outline) once make-selections shows it; the
    // document's selection until then.
    const std::optional<DocumentSelection> selection = session.selection();
    if (!selection || selection->isEmpty() || !session.document)
        return {};
    const QRectF bounds = documentToView().map(selection->path).boundingRect();
    return bounds.adjusted(-kSelectionMargin, -kSelectionMargin, kSelectionMargin, kSelectionMargin)
        .toAlignedRect()
        .intersected(widgetRect);
}

std::optional<QRectF> TransformOverlay::cropViewRect() const
{
    const std::optional<QRectF> crop = session.visibleCropRect();
    if (!crop || !session.document)
        return std::nullopt;
    const CanvasViewport &viewport = session.viewport;
    const QPointF topLeft = viewport.viewPoint(crop->topLeft(), documentSize(*session.document));
    return QRectF(topLeft, crop->size() * viewport.viewScale());
}

std::vector<TransformOverlay::CropRegion> TransformOverlay::cropResizeRegions() const
{
    const std::optional<QRectF> frame = cropViewRect();
    if (!frame)
        return {};
    const double x = frame->x(), y = frame->y(), w = frame->width(), h = frame->height();
    const auto at = [&](int handle) {
        const QPointF unit = LayerTransform::handles[size_t(handle)];
        return QPointF(x + unit.x() * w, y + unit.y() * h);
    };
    std::vector<CropRegion> regions;
    regions.reserve(8);
    for (const int corner : {0, 2, 4, 6}) {
        const QPointF p = at(corner);
        regions.push_back({corner, QRectF(p.x() - 10, p.y() - 10, 20, 20)});
    }
    // A frame under 20 pixels leaves its edges no room between the corner squares: no width
    // (a negative one would count as its mirror image in a containment test).
    for (const int edge : {1, 5}) {
        const QPointF p = at(edge);
        regions.push_back({edge, QRectF(x + 10, p.y() - 10, std::max(0.0, w - 20), 20)});
    }
    for (const int edge : {3, 7}) {
        const QPointF p = at(edge);
        regions.push_back({edge, QRectF(p.x() - 10, y + 10, 20, std::max(0.0, h - 20))});
    }
    return regions;
}

std::optional<std::pair<QPointF, QPointF>> TransformOverlay::gradientLine() const
{
    // seam: the pending GradientEdit of gradients-and-shapes; until it exists none is pending.
    return std::nullopt;
}

QRect TransformOverlay::drawnRect(const QRect &widgetRect) const
{
    if (!session.snapGuides.isEmpty())
        return widgetRect;
    QRect united;
    const auto unite = [&united](const QRectF &rect) {
        const QRect aligned = rect.toAlignedRect();
        united = united.isNull() ? aligned : united.united(aligned);
    };
    if (const std::optional<TransformOverlayGeometry> frame = geometry()) {
        QPolygonF points(frame->handles.begin(), frame->handles.end());
        points << frame->rotationPoint;
        unite(points.boundingRect().adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    }
    if (const std::optional<QRectF> crop = cropViewRect())
        unite(crop->adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    if (const QRect selection = selectionRect(widgetRect); !selection.isNull())
        united = united.isNull() ? selection : united.united(selection);
    // seam: the session's LassoDraft (make-selections) joins this area once it exists.
    if (united.isNull())
        return {};
    return united.intersected(widgetRect);
}

void TransformOverlay::draw(QPainter &painter, const QPalette &palette) const
{
    drawLayoutGrid(painter);
    drawGuides(painter);
    if (session.tool == NavigationTool::crop) {
        drawCrop(painter);
    } else if (const std::optional<std::pair<QPointF, QPointF>> line = gradientLine()) {
        // seam: the gradient shape and its two stop colours (gradientColors) of
        // gradients-and-shapes; a linear black-to-white line until then.
        drawGradientLine(painter, line->first, line->second, false, Qt::black, Qt::white);
    } else {
        drawTransformHandles(painter, palette);
    }
    drawSelection(painter);
    // seam: drawLassoDraft with the session's LassoDraft once make-selections keeps one.
    drawSnapGuides(painter, palette);
}

void TransformOverlay::drawLayoutGrid(QPainter &painter) const
{
    if (!session.showsGrid || !session.document)
        return;
    const CanvasDocument &document = *session.document;
    const CanvasViewport &viewport = session.viewport;
    const QTransform toView = documentToView();
    const QRectF documentView = toView.mapRect(QRectF(0, 0, document.width, document.height));
    const double width = devicePixelWidth(viewport);
    // What lies within a pixel of the clip; lines elsewhere are skipped.
    const QRectF area = documentView.intersected(clipOf(painter).adjusted(-1, -1, 1, 1));
    if (area.isEmpty())
        return;
    const LayoutGrid &grid = session.layoutGrid;
    const GridAppearance &appearance = session.gridAppearance;
    const PaletteColor colour = appearance.color();
    const double majorAlpha = appearance.majorAlpha();
    const std::vector<double> xs = grid.lines(document.width);
    const std::vector<double> ys = grid.lines(document.height);

    const auto gridPen = [&](double alpha, const std::vector<double> &dashes) {
        QPen result = pen(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(alpha)),
                          width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        if (!dashes.empty()) {
            QList<qreal> pattern;
            for (const double dash : dashes)
                pattern << dash / width;
            result.setDashPattern(pattern);
        }
        return result;
    };
    // The lines of one kind, each cut to the area; a dashed line starts at a whole dash period
    // from the document's edge, so its dashes fall where the whole line's would.
    const auto linesPath = [&](bool major, double period) {
        QPainterPath path;
        const auto start = [period](double edge, double from) {
            return period > 0 ? edge + std::floor((from - edge) / period) * period : from;
        };
        const double top = std::max(documentView.top(), start(documentView.top(), area.top()));
        const double left = std::max(documentView.left(), start(documentView.left(), area.left()));
        for (const double x : xs) {
            if (grid.isMajor(x) != major)
                continue;
            const double vx = toView.map(QPointF(x, 0)).x();
            if (vx < area.left() - 1 || vx > area.right() + 1)
                continue;
            path.moveTo(vx, top);
            path.lineTo(vx, area.bottom());
        }
        for (const double y : ys) {
            if (grid.isMajor(y) != major)
                continue;
            const double vy = toView.map(QPointF(0, y)).y();
            if (vy < area.top() - 1 || vy > area.bottom() + 1)
                continue;
            path.moveTo(left, vy);
            path.lineTo(area.right(), vy);
        }
        return path;
    };
    const double sum = [](const std::vector<double> &dashes) {
        double total = 0;
        for (const double dash : dashes)
            total += dash;
        return total;
    }(dashes(appearance.style));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const double minorStep = double(grid.spacing) / grid.subdivisions * viewport.viewScale();
    if (minorStep >= kMinorGridStep) {
        painter.setPen(gridPen(majorAlpha * 28 / 45, {1, 2}));
        painter.drawPath(linesPath(false, 3));
    }
    painter.setPen(gridPen(majorAlpha, dashes(appearance.style)));
    painter.drawPath(linesPath(true, sum));
    painter.restore();
}

void TransformOverlay::drawGuides(QPainter &painter) const
{
    if (!session.showsGuides || !session.document)
        return;
    const std::vector<CanvasGuide> guides = session.displayedGuides();
    if (guides.empty())
        return;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size = documentSize(*session.document);
    const QRectF clip = clipOf(painter).adjusted(-1, -1, 1, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(EditorSession::guideColor, devicePixelWidth(viewport), Qt::SolidLine, Qt::FlatCap,
                       Qt::BevelJoin));
    for (const CanvasGuide &guide : guides) {
        const QPointF p = viewport.viewPoint(QPointF(guide.position, guide.position), size);
        if (guide.axis == CanvasGuide::vertical) {
            if (p.x() >= clip.left() && p.x() <= clip.right())
                painter.drawLine(QPointF(p.x(), 0), QPointF(p.x(), viewport.viewHeight));
        } else if (p.y() >= clip.top() && p.y() <= clip.bottom()) {
            painter.drawLine(QPointF(0, p.y()), QPointF(viewport.viewWidth, p.y()));
        }
    }
    painter.restore();
}

void TransformOverlay::drawCrop(QPainter &painter) const
{
    const std::optional<QRectF> frame = cropViewRect();
    if (!frame)
        return;
    const QRectF r = *frame;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shade;
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(QRectF(painter.window()));
    shade.addRect(r);
    painter.fillPath(shade, QColor::fromRgbF(0, 0, 0, 0.6f));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRect(r);

    QPainterPath thirds;
    for (const double t : {1.0 / 3, 2.0 / 3}) {
        thirds.moveTo(r.x() + t * r.width(), r.y());
        thirds.lineTo(r.x() + t * r.width(), r.y() + r.height());
        thirds.moveTo(r.x(), r.y() + t * r.height());
        thirds.lineTo(r.x() + r.width(), r.y() + t * r.height());
    }
    painter.setPen(pen(QColor::fromRgbF(1, 1, 1, 0.4f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(thirds);

    painter.setPen(pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::white);
    for (const QPointF &unit : LayerTransform::handles) {
        const QPointF p(r.x() + unit.x() * r.width(), r.y() + unit.y() * r.height());
        painter.drawRect(QRectF(p.x() - 4, p.y() - 4, 8, 8));
    }
    painter.restore();
}

void TransformOverlay::drawGradientLine(QPainter &painter, QPointF start, QPointF end, bool radial,
                                        const QColor &startColor, const QColor &endColor)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    if (radial) {
        const double r = std::hypot(end.x() - start.x(), end.y() - start.y());
        const QRectF circle(start.x() - r, start.y() - r, 2 * r, 2 * r);
        QPen under = pen(QColor(0, 0, 0, 128), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        under.setDashPattern({2, 2});
        painter.setPen(under);
        painter.drawEllipse(circle);
        QPen over = pen(QColor(255, 255, 255, 204), 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        over.setDashPattern({4, 4});
        painter.setPen(over);
        painter.drawEllipse(circle);
    }
    painter.setPen(pen(QColor(0, 0, 0, 179), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(start, end);
    painter.setPen(pen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(start, end);
    const std::pair<QPointF, QColor> ends[2] = {{start, startColor}, {end, endColor}};
    for (const auto &[p, colour] : ends) {
        painter.setPen(pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(p.x() - 6, p.y() - 6, 12, 12));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1));
        painter.drawEllipse(QRectF(p.x() - 3.5, p.y() - 3.5, 7, 7));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(p.x() - 3.5, p.y() - 3.5, 7, 7));
    }
    painter.restore();
}

void TransformOverlay::drawTransformHandles(QPainter &painter, const QPalette &palette) const
{
    const std::optional<TransformOverlayGeometry> frame = geometry();
    if (!frame)
        return;
    QPolygonF points(frame->handles.begin(), frame->handles.end());
    points << frame->rotationPoint;
    const QRectF reach = points.boundingRect().adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin);
    if (!reach.intersects(clipOf(painter)))
        return;
    const std::array<QPointF, 8> &h = frame->handles;
    QPainterPath path;
    path.moveTo(h[0]);
    path.lineTo(h[2]);
    path.lineTo(h[4]);
    path.lineTo(h[6]);
    path.closeSubpath();
    if (frame->rotates) {
        path.moveTo(h[1]);
        path.lineTo(frame->rotationPoint);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(palette.brush(QPalette::Current, QPalette::Highlight).color(), 1, Qt::SolidLine,
                       Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(path);
    painter.setBrush(Qt::white);
    for (const QPointF &p : h)
        painter.drawRect(QRectF(p.x() - 3.5, p.y() - 3.5, 7, 7));
    if (frame->rotates) {
        const QPointF r = frame->rotationPoint;
        painter.drawEllipse(QRectF(r.x() - 4, r.y() - 4, 8, 8));
    }
    painter.restore();
}

void TransformOverlay::drawSelection(QPainter &painter) const
{
    // seam: the displayed selection (with a moved outline) once make-selections shows it.
    const std::optional<DocumentSelection> selection = session.selection();
    if (!selection || selection->isEmpty() || !session.document)
        return;
    // seam: antsOutline(path, ratio) of the marching ants once it exists; the path itself until
    // then.
    const QPainterPath outline = documentToView().map(selection->path);
    if (!outline.boundingRect().adjusted(-1, -1, 1, 1).intersects(clipOf(painter)))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outline);
    QPen ants = pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    ants.setDashPattern({4, 4});
    ants.setDashOffset(antsPhase);
    painter.setPen(ants);
    painter.drawPath(outline);
    painter.restore();
}

void TransformOverlay::drawLassoDraft(QPainter &painter, const QTransform &toView,
                                      const std::vector<QPointF> &points, std::optional<QPointF> cursor,
                                      LassoKind kind)
{
    if (points.empty())
        return;
    QPolygonF mapped;
    mapped.reserve(qsizetype(points.size()) + 1);
    for (const QPointF &p : points)
        mapped << toView.map(p);
    if (kind == LassoKind::Polygonal && cursor)
        mapped << toView.map(*cursor);
    QPainterPath path;
    if (kind == LassoKind::Ellipse && points.size() == 4) {
        QPolygonF corners;
        for (const QPointF &p : points)
            corners << toView.map(p);
        path.addEllipse(corners.boundingRect());
    } else {
        path.moveTo(mapped.first());
        for (qsizetype i = 1; i < mapped.size(); ++i)
            path.lineTo(mapped[i]);
        if (kind == LassoKind::Rectangle)
            path.closeSubpath();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(QColor(0, 0, 0, 204), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawPath(path);
    painter.setPen(pen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawPath(path);
    if (kind == LassoKind::Polygonal) {
        const QPointF f = mapped.first();
        const QRectF marker(f.x() - 4, f.y() - 4, 8, 8);
        painter.fillRect(marker, Qt::white);
        painter.setPen(pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(marker);
    }
    painter.restore();
}

void TransformOverlay::drawSnapGuides(QPainter &painter, const QPalette &palette) const
{
    const SnapGuides &lines = session.snapGuides;
    if (lines.isEmpty() || !session.document)
        return;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size = documentSize(*session.document);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(palette.brush(QPalette::Current, QPalette::Highlight).color(), 1, Qt::SolidLine,
                       Qt::SquareCap, Qt::BevelJoin));
    for (const double x : lines.x)
        painter.drawLine(viewport.viewPoint(QPointF(x, 0), size), viewport.viewPoint(QPointF(x, size.height()), size));
    for (const double y : lines.y)
        painter.drawLine(viewport.viewPoint(QPointF(0, y), size), viewport.viewPoint(QPointF(size.width(), y), size));
    painter.restore();
}
