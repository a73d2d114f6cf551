// The canvas overlay: where the transform frame, the crop frame and the selection lie in the
// view, what a pointer hits, and the drawing of grid, guides, frames, outlines and snap lines.
#include "canvas/widgets/TransformOverlay.h"

#include "session/EditorSession.h"
#include "tools/LassoDraft.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

// Frames, the knob and the draft grow the drawn area by this many view pixels.
constexpr double kDrawnMargin = 5;
// The selection outline grows the drawn area by this many view pixels.
// Minor grid lines are drawn only this many view pixels apart or more.
constexpr double kMinorGridStep = 4;

// QPen's constructor that takes width, style, cap and join together wants a brush, so the colour
// is wrapped in one. The width is in the painter's logical units, which is why callers that want a
// device-pixel line pass a multiple of devicePixelWidth.
QPen pen(const QColor &colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(colour), width, style, cap, join);
}

// The painter's clip in its logical coordinates, or its whole window without one.
QRectF clipOf(const QPainter &painter)
{
    // clipBoundingRect gives an empty rectangle when no clip is set. Without the test an unclipped
    // painter would look as if nothing needed drawing, and the callers that skip work outside the
    // clip would skip all of it.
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
    // A ratio of 2 gives 0.5. Ratios below 1, zero included, count as 1, so the division cannot
    // blow up and a line is never wider than one view pixel per unit asked for.
    return viewport.devicePixelRatio >= 1 ? 1 / viewport.devicePixelRatio : 1;
}

// A point with both coordinates finite.
bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(const TransformOverlayGeometry &frame)
{
    // The rotation point is not one of the handles, so it is tested on its own. One infinite or
    // NaN coordinate is enough to reject the whole frame.
    return finite(frame.rotationPoint)
        && std::all_of(frame.handles.begin(), frame.handles.end(), [](QPointF p) { return finite(p); });
}

} // namespace

// Only a reference to the session is kept, so the session has to outlive the overlay.
TransformOverlay::TransformOverlay(EditorSession &session)
    : session(session)
{
}

TransformOverlay::~TransformOverlay() = default;

QTransform TransformOverlay::documentToView() const
{
    if (!session.document)
        return {};
    const CanvasViewport &viewport = session.viewport;
    const QPointF origin = viewport.documentRect(documentSize(*session.document)).topLeft();
    const double s = viewport.viewScale();
    // A uniform scale followed by a shift: with a scale of 2 and the document's corner at (30, 10)
    // in the view, document point (5, 5) lands at (40, 20).
    return QTransform(s, 0, 0, s, origin.x(), origin.y());
}

std::optional<TransformOverlayGeometry> TransformOverlay::geometry() const
{
    // The frame is worked out afresh from the session on each call. The pending edit comes first,
    // then the group box, then the active layer; two local functions hold the parts that several
    // of these branches share.
    if (session.tool != NavigationTool::move || !session.document)
        return std::nullopt;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size = documentSize(*session.document);
    const std::optional<TransformEdit> &edit = session.transformEdit;
    std::optional<TransformOverlayGeometry> frame;
    const auto activeFrame = [&]() -> std::optional<TransformOverlayGeometry> {
        // No active layer, a group, or a layer without an image yields no frame here, even while
        // an edit of a single layer is pending, because editFrame comes back through this
        // function.
        const LayerHandle active = session.activeLayer();
        if (!active || !active->image || active->isGroup)
            return std::nullopt;
        // A layer outside any group is shown by its own switch; inside one, the tree decides.
        if (!session.effectivelyVisible(*active))
            return std::nullopt;
        // Corners of the pending edit count only if that edit belongs to the active layer. In all
        // other cases the layer's transform as edited so far gives the frame.
        if (edit && edit->layerID == active->id && edit->corners)
            return TransformOverlayGeometry(*edit->corners, viewport, size);
        return TransformOverlayGeometry(session.editedTransform(*active), viewport, size);
    };
    const auto editFrame = [&]() -> std::optional<TransformOverlayGeometry> {
        // A group edit does not depend on the active layer: its free corners win over its box when
        // both could be used. An edit of a single layer goes through activeFrame, so the
        // visibility test still applies to it.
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
        // With the transform controls switched off, an explicit edit still shows its frame; other
        // edits and mere selection of a layer show none.
        frame = editFrame();
    }
    // A frame with a coordinate that is not a number cannot be drawn or hit.
    if (frame && !finite(*frame))
        return std::nullopt;
    return frame;
}

std::optional<QRectF> TransformOverlay::cropViewRect() const
{
    const std::optional<QRectF> crop = session.visibleCropRect();
    if (!crop || !session.document)
        return std::nullopt;
    const CanvasViewport &viewport = session.viewport;
    // The corner goes through the viewport's mapping, which includes the document's position in
    // the view. The size needs only the scale, as a size has no position.
    const QPointF topLeft = viewport.viewPoint(crop->topLeft(), documentSize(*session.document));
    return QRectF(topLeft, crop->size() * viewport.viewScale());
}

std::vector<TransformOverlay::CropRegion> TransformOverlay::cropResizeRegions() const
{
    const std::optional<QRectF> frame = cropViewRect();
    if (!frame)
        return {};
    const double x = frame->x(), y = frame->y(), w = frame->width(), h = frame->height();
    // The handles are fractions of the frame: a unit of (0.5, 0) in a frame 80 wide at x = 100
    // gives x = 140 on its top edge.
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
        // The region starts where the left corner square ends and stops where the right one
        // begins. A frame 100 wide leaves 80 for the edge, one 15 wide leaves 0. Only the handle's
        // y is used; x comes from the frame.
        regions.push_back({edge, QRectF(x + 10, p.y() - 10, std::max(0.0, w - 20), 20)});
    }
    for (const int edge : {3, 7}) {
        const QPointF p = at(edge);
        // The same as above turned by a quarter: the handle gives x, and the frame's height less
        // the two corner squares gives the length.
        regions.push_back({edge, QRectF(p.x() - 10, y + 10, 20, std::max(0.0, h - 20))});
    }
    return regions;
}

std::optional<std::pair<QPointF, QPointF>> TransformOverlay::gradientLine() const
{
    // An edit that is not fillable counts as no line at all, which makes draw fall through to the
    // transform handles.
    if (!session.gradientEdit || !session.document || !session.gradientEdit->fillable())
        return std::nullopt;
    const QTransform toView = documentToView();
    return std::make_pair(toView.map(session.gradientEdit->start), toView.map(session.gradientEdit->end));
}

QRect TransformOverlay::drawnRect(const QRect &widgetRect) const
{
    // A caller that already holds the result of geometry() can use the other overload and save
    // working it out twice.
    return drawnRect(widgetRect, geometry());
}

QRect TransformOverlay::drawnRect(const QRect &widgetRect, const std::optional<TransformOverlayGeometry> &frame) const
{
    // Snap lines run from one edge of the document to the other, so no tighter box is built from
    // them. This has to be tested before the boxes below, which leave snap lines out.
    if (!session.snapGuides.isEmpty())
        return widgetRect;
    // Stays null until something is added, which is how the end of the method tells that nothing
    // shows.
    QRect united;
    const auto unite = [&united](const QRectF &rect) {
        // toAlignedRect rounds outwards to whole pixels, so partly covered pixels at the border
        // are kept. Plain rounding could cut them off and leave traces after a repaint.
        const QRect aligned = rect.toAlignedRect();
        united = united.isNull() ? aligned : united.united(aligned);
    };
    if (frame) {
        QPolygonF points(frame->handles.begin(), frame->handles.end());
        points << frame->rotationPoint;
        // The margin has to cover what is drawn round the points: a handle reaches 3.5 plus half a
        // pen, 4 pixels, and the knob 4 plus half a pen, 4.5, both within 5. If the drawing grows,
        // kDrawnMargin must grow with it. The rotation point is counted even when the frame does
        // not rotate.
        unite(points.boundingRect().adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    }
    if (const std::optional<QRectF> crop = cropViewRect())
        unite(crop->adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    // This rectangle comes already grown and cut to the widget, so it is joined without a further
    // margin.
    if (const QRect selection = selectionRect(widgetRect); !selection.isNull())
        united = united.isNull() ? selection : united.united(selection);
    if (session.lassoDraft && session.document)
        unite(lassoDraftPath(*session.lassoDraft, documentToView())
                  .boundingRect()
                  .adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    // A line running up or to the left makes a rectangle of negative size, and the margin would
    // then shrink it; normalized puts the corners in order first. A level line has no height, and
    // the margin gives it 10 pixels.
    for (const QLineF &line : cameraRawGuideLines())
        unite(QRectF(line.p1(), line.p2()).normalized().adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin));
    if (united.isNull())
        return {};
    return united.intersected(widgetRect);
}

void TransformOverlay::draw(QPainter &painter, const QPalette &palette) const
{
    drawLayoutGrid(painter);
    drawGuides(painter);
    drawCameraRawGuides(painter);
    // Crop frame, gradient line and transform frame exclude one another here, in that order of
    // preference: with the crop tool chosen, a pending gradient line is not drawn.
    if (session.tool == NavigationTool::crop) {
        drawCrop(painter);
    } else if (const std::optional<std::pair<QPointF, QPointF>> line = gradientLine()) {
        const std::array<QColor, 2> colors = session.gradientColors(false);
        drawGradientLine(painter, line->first, line->second, session.gradientSettings.shape == GradientShape::radial,
                         colors[0], colors[1]);
    } else {
        drawTransformHandles(painter, palette);
    }
    drawSelection(painter);
    drawLassoDraft(painter);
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
    // Lines are one device pixel wide at any zoom, as the painter works in view coordinates and is
    // not scaled to the document.
    const double width = devicePixelWidth(viewport);
    // What lies within a pixel of the clip; lines elsewhere are skipped.
    const QRectF area = documentView.intersected(clipOf(painter).adjusted(-1, -1, 1, 1));
    if (area.isEmpty())
        return;
    const LayoutGrid &grid = session.layoutGrid;
    const GridAppearance &appearance = session.gridAppearance;
    const PaletteColor colour = appearance.color();
    const double majorAlpha = appearance.majorAlpha();
    const std::vector<double> majorDashes = dashes(appearance.style);
    double majorPeriod = 0;
    for (const double dash : majorDashes)
        majorPeriod += dash;
    const bool minors = double(grid.spacing) / grid.subdivisions * viewport.viewScale() >= kMinorGridStep;

    const auto gridPen = [&](double alpha, const std::vector<double> &dashes) {
        QPen result = pen(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(alpha)),
                          width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        if (!dashes.empty()) {
            QList<qreal> pattern;
            // QPen counts dashes in pen widths, not pixels. With a width of 0.5 a dash of 2 view
            // pixels must be given as 4, or it would shrink on dense screens.
            for (const double dash : dashes)
                pattern << dash / width;
            result.setDashPattern(pattern);
        }
        return result;
    };
    const QPen minorPen = gridPen(majorAlpha * 28 / 45, {1, 2});
    const QPen majorPen = gridPen(majorAlpha, majorDashes);
    // This must stay the sum of the dashes given to minorPen above, 1 + 2. The tiles and the line
    // starts rely on it, and a different value would break the dashes at each seam.
    constexpr double minorPeriod = 3;

    // The lines' view positions in the area, by kind.
    std::vector<double> minorXs, majorXs, minorYs, majorYs;
    // Positions are tested in the view, with a pixel to spare beyond the area. Minor lines too
    // dense to draw are dropped here, so an empty list later means that there is nothing of that
    // kind to paint.
    for (const double x : grid.lines(document.width)) {
        const double vx = toView.map(QPointF(x, 0)).x();
        if (vx < area.left() - 1 || vx > area.right() + 1)
            continue;
        if (grid.isMajor(x))
            majorXs.push_back(vx);
        else if (minors)
            minorXs.push_back(vx);
    }
    for (const double y : grid.lines(document.height)) {
        const double vy = toView.map(QPointF(0, y)).y();
        if (vy < area.top() - 1 || vy > area.bottom() + 1)
            continue;
        if (grid.isMajor(y))
            majorYs.push_back(vy);
        else if (minors)
            minorYs.push_back(vy);
    }

    // Dashed lines are cut to the area at a whole number of periods from the document's edge, so
    // their dashes fall where the whole line's would.
    const auto alignedStart = [](double edge, double from, double period) {
        // With the edge at 10, a start of 101 and a period of 3, 30 whole periods fit and the line
        // starts at 100. Solid lines have period 0 and may start anywhere, so they keep the given
        // start.
        return period > 0 ? edge + std::floor((from - edge) / period) * period : from;
    };
    // Both kinds of line share one strip, so it must repeat for both: a minor period of 3 and a
    // major one of 8 give 24. A kind that has no dashes or no lines counts as 1.
    const double period = (minorXs.empty() ? 1 : minorPeriod) * (majorPeriod > 0 ? majorPeriod : 1);
    const double top = std::max(documentView.top(), alignedStart(documentView.top(), area.top(), period));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);

    // Vertical lines: QPainter fills one-pixel-wide spans a row at a time, so they are drawn
    // once into a strip a whole number of dash periods (and device pixels) tall and tiled down
    // the area.
    const double ratio = std::max(1.0, painter.device()->devicePixelRatioF());
    int tileRows = 0;
    // Looks for the fewest periods that fill whole device rows. A period of 3 at a ratio of 1.5 is
    // 4.5 rows, so two periods are taken, 9 rows. If 16 periods do not come out even, tileRows
    // stays 0 and the lines are drawn directly.
    for (int k = 1; k <= 16 && tileRows == 0; ++k) {
        const double rows = k * period * ratio;
        if (std::abs(rows - std::round(rows)) < 1e-6)
            tileRows = int(std::round(rows));
    }
    // Snapped down to a device pixel, so that strip pixels fall on screen pixels and are not
    // resampled: at a ratio of 2, a left of 10.3 becomes 10.
    const double stripLeft = std::floor(area.left() * ratio) / ratio;
    const double stripTop = std::floor(top * ratio) / ratio;
    const int stripWidth = int(std::ceil((area.right() + 1 - stripLeft) * ratio)) + 1;
    // The strip is as wide as the area, so its size is capped; 16 million pixels at 4 bytes each
    // are 64 MB. The product is taken in 64 bits because it could overflow an int. Without
    // vertical lines the direct path is chosen, and it then draws nothing.
    const bool tiled = tileRows > 0 && tileRows <= 256 && qint64(stripWidth) * tileRows <= 16'000'000
        && (!minorXs.empty() || !majorXs.empty());
    // Minor lines go first, so major ones lie on top. The dashes begin anew at each moveTo, so
    // `from` sets their phase and has to be a whole number of periods from the document's edge.
    const auto verticals = [&](QPainter &target, double from, double to) {
        for (const auto &[positions, linePen] : {std::pair(&minorXs, &minorPen), std::pair(&majorXs, &majorPen)}) {
            if (positions->empty())
                continue;
            QPainterPath path;
            for (const double vx : *positions) {
                path.moveTo(vx, from);
                path.lineTo(vx, to);
            }
            target.setPen(*linePen);
            target.drawPath(path);
        }
    };
    if (tiled) {
        QImage strip(stripWidth, tileRows, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before anything is blended
        // into it.
        strip.fill(Qt::transparent);
        const double stripHeight = tileRows / ratio;
        {
            // The inner scope ends this painter before the image is handed to the brush.
            QPainter stripPainter(&strip);
            stripPainter.setRenderHint(QPainter::Antialiasing, true);
            stripPainter.scale(ratio, ratio);
            // After the scale, this shift is in view units: a view position v lands at (v -
            // origin) * ratio in the strip, so verticals can use the same view coordinates for
            // both targets.
            stripPainter.translate(-stripLeft, -stripTop);
            // From a whole number of periods above the strip to below it: the strip repeats.
            verticals(stripPainter, top - stripHeight, stripTop + 2 * stripHeight);
        }
        QBrush tile(strip);
        QTransform placement;
        placement.translate(stripLeft, stripTop);
        // Qt applies the later call first: a strip pixel is scaled down to view units and then
        // moved into place. At a ratio of 2, row 6 lies 3 view pixels below stripTop.
        placement.scale(1 / ratio, 1 / ratio);
        tile.setTransform(placement);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        // Both ends are rounded to device pixels and kept within the document, since the strip
        // itself has no ends and would run past the document's edges.
        const double fillTop = std::round(std::max(documentView.top(), area.top() - 1) * ratio) / ratio;
        const double fillBottom = std::round(std::min(documentView.bottom(), area.bottom() + 1) * ratio) / ratio;
        // Antialiasing is already in the strip's pixels. Left on, it would blend the border of the
        // fill a second time.
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (fillBottom > fillTop)
            painter.drawRect(QRectF(stripLeft, fillTop, area.right() + 1 - stripLeft, fillBottom - fillTop));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
    } else {
        // Here the painter strokes the lines itself, from the same aligned top, so the dashes fall
        // where the strip would have put them.
        verticals(painter, top, area.bottom());
    }

    // Horizontal lines. A solid one is one span a row and is drawn as it is, leaving out where a
    // vertical line of its kind crosses it, so that crossings are covered once, as by one path.
    // A dashed one is drawn once into a tile a whole number of periods wide (per offset of the
    // line within its device rows) and tiled along its rows.
    const double left = std::max(documentView.left(), alignedStart(documentView.left(), area.left(), period));
    // Builds each line from the gaps between crossings. From 0 to 30 with a width of 1 and
    // crossings at 10 and 20, the pieces are 0 to 9.5, 10.5 to 19.5 and 20.5 to 30. `from` only
    // moves right, so the crossings must be in ascending order. An empty list gives unbroken
    // lines.
    const auto solidHorizontals = [&](const std::vector<double> &ys, const std::vector<double> &crossing,
                                      const QPen &linePen) {
        QPainterPath path;
        for (const double vy : ys) {
            double from = left;
            for (const double vx : crossing) {
                if (vx - width / 2 > from) {
                    path.moveTo(from, vy);
                    path.lineTo(vx - width / 2, vy);
                }
                // The maximum keeps the start in place when a crossing lies left of it, as can
                // happen at the edge of the area.
                from = std::max(from, vx + width / 2);
            }
            if (area.right() > from) {
                path.moveTo(from, vy);
                path.lineTo(area.right(), vy);
            }
        }
        painter.setPen(linePen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    const auto dashedHorizontals = [&](const std::vector<double> &ys, const QPen &linePen, double linePeriod) {
        int tileColumns = 0;
        // The same search as for the strip, in columns and with the period of this one kind of
        // line, as each kind has its own tiles.
        for (int k = 1; k <= 16 && tileColumns == 0; ++k) {
            const double columns = k * linePeriod * ratio;
            if (std::abs(columns - std::round(columns)) < 1e-6)
                tileColumns = int(std::round(columns));
        }
        // Without a usable tile the lines are stroked directly. The pen keeps its dash pattern, so
        // they are still dashed despite the name of the function called. With no width to cover,
        // that function adds nothing to its path.
        if (tileColumns == 0 || tileColumns > 256 || !(area.right() > left)) {
            solidHorizontals(ys, {}, linePen);
            return;
        }
        // Tiles are copied a tile's width at a time: a few hundred columns, not a dash's three.
        tileColumns *= (256 + tileColumns - 1) / tileColumns;
        const double tileLeft = std::floor(left * ratio) / ratio;
        // Still a whole number of periods after the widening: a dash of 3 columns is repeated 86
        // times, making 258.
        const double tileWidth = tileColumns / ratio;
        const double reach = width / 2 * ratio + 1; // device rows the line touches beside its centre
        // Lines at the same offset within their device row share a tile, so many lines often need
        // just a few. The map lives for one call, so no tile outlasts the zoom or the pen it was
        // made for.
        std::map<std::pair<int, int>, QPixmap> tiles;
        // Whole device pixels, where the tiles are copied rather than blended through coverage.
        const double from = std::round(left * ratio) / ratio;
        const double to = std::round(area.right() * ratio) / ratio;
        for (const double vy : ys) {
            const double deviceY = vy * ratio;
            // A centre at device row 100.5 with a reach of 1.5 starts at row 99 and takes 3 rows;
            // the offset is then 1.5 * 1024 = 1536.
            const double rowTop = std::floor(deviceY - reach);
            const int rows = int(std::ceil(deviceY + reach) - rowTop);
            // Rounding to 1/1024 of a device pixel turns nearly equal positions into one key. The
            // tile is drawn at this rounded offset, so it fits each line that finds it.
            const int offset = int(std::lround((deviceY - rowTop) * 1024));
            auto found = tiles.find({offset, rows});
            if (found == tiles.end()) {
                QImage tile(tileColumns, rows, QImage::Format_ARGB32_Premultiplied);
                tile.fill(Qt::transparent);
                {
                    QPainter tilePainter(&tile);
                    tilePainter.setRenderHint(QPainter::Antialiasing, true);
                    tilePainter.scale(ratio, ratio);
                    tilePainter.setPen(linePen);
                    const double y = offset / 1024.0 / ratio;
                    const double phase = left - tileLeft; // where a dash begins, in the tile
                    // The line starts one tile width, a whole number of periods, before the phase
                    // point and ends well past the tile, so the dashes run on without a break
                    // where tiles meet.
                    tilePainter.drawLine(QPointF(phase - tileWidth, y), QPointF(phase + 2 * tileWidth, y));
                }
                // Set after painting because tilePainter was scaled by hand; a ratio set earlier
                // would have scaled the drawing twice. From here on it tells the painter how large
                // the tile is in view units.
                tile.setDevicePixelRatio(ratio);
                found = tiles.emplace(std::pair(offset, rows), QPixmap::fromImage(tile)).first;
            }
            // The offset picks the tile column that belongs at `from`. Without it the tile would
            // begin at its own left edge and the dashes would shift as the clip changes.
            painter.drawTiledPixmap(QRectF(from, rowTop / ratio, to - from, rows / ratio), found->second,
                                    QPointF(from - tileLeft, 0));
        }
    };
    if (!minorYs.empty())
        dashedHorizontals(minorYs, minorPen, minorPeriod);
    if (!majorYs.empty()) {
        // Solid major lines are cut at the vertical major ones, as a translucent colour laid twice
        // would show darker or lighter dots at the crossings. Dashed ones are not cut.
        if (majorDashes.empty())
            solidHorizontals(majorYs, majorXs, majorPen);
        else
            dashedHorizontals(majorYs, majorPen, majorPeriod);
    }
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
    // The extra pixel keeps a guide whose centre lies just outside the clip but whose stroke still
    // touches it.
    const QRectF clip = clipOf(painter).adjusted(-1, -1, 1, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(EditorSession::guideColor, devicePixelWidth(viewport), Qt::SolidLine, Qt::FlatCap,
                       Qt::BevelJoin));
    for (const CanvasGuide &guide : guides) {
        // The position goes in as both coordinates, so one mapping serves both axes; the branches
        // below read the one that counts. Guides then cross the whole viewport, not just the
        // document.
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

// Three mappings are joined, and Qt applies the leftmost first: fractions become preview pixels,
// then document pixels, then view positions. In a preview of 800 by 600, (0.5, 0.5) is pixel (400,
// 300). drawnRect uses the same lines, so the repainted area matches what is drawn.
std::vector<QLineF> TransformOverlay::cameraRawGuideLines() const
{
    if (!session.filterEdit || !session.document)
        return {};
    const FilterEdit &edit = *session.filterEdit;
    const CameraRawPanel &panel = edit.cameraRawPanel;
    // Guide ends are fractions of the raster previews are rendered from.
    const QTransform toView = QTransform::fromScale(edit.previewSource.width(), edit.previewSource.height())
        * edit.previewToDocument * documentToView();
    std::vector<QLineF> lines;
    if (panel.drawingGuides) {
        for (const CameraRawGeometryGuide &guide : edit.settings.cameraRaw.geometry.guides)
            lines.push_back(toView.map(QLineF(guide.start, guide.end)));
    }
    // The guide being drawn is added whether or not the kept ones are shown.
    if (panel.pendingGuide)
        lines.push_back(toView.map(QLineF(panel.pendingGuide->first, panel.pendingGuide->second)));
    return lines;
}

void TransformOverlay::drawCameraRawGuides(QPainter &painter) const
{
    const std::vector<QLineF> lines = cameraRawGuideLines();
    if (lines.empty())
        return;
    const double width = devicePixelWidth(session.viewport);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // 3 device pixels of dark under 1.5 of light leave a rim of 0.75 on each side. All dark lines
    // are drawn before the first light one, so where two guides cross, no rim cuts through the
    // other's light line.
    painter.setPen(pen(QColor(0, 0, 0, 160), 3 * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF &line : lines)
        painter.drawLine(line);
    painter.setPen(pen(QColor(255, 214, 10), 1.5 * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF &line : lines)
        painter.drawLine(line);
    painter.restore();
}

void TransformOverlay::drawCrop(QPainter &painter) const
{
    const std::optional<QRectF> frame = cropViewRect();
    if (!frame)
        return;
    const QRectF r = *frame;
    const QRectF clip = clipOf(painter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The shade: the window minus the frame, as the four strips round it, each cut to the clip.
    const QRectF window(painter.window());
    // The upper and lower strips take the full width of the window, the side ones only the height
    // of the frame. They must not overlap: 0.6 laid twice would darken the corners to 0.84.
    const QRectF strips[4] = {
        QRectF(QPointF(window.left(), window.top()), QPointF(window.right(), r.top())),
        QRectF(QPointF(window.left(), r.bottom()), QPointF(window.right(), window.bottom())),
        QRectF(QPointF(window.left(), r.top()), QPointF(r.left(), r.bottom())),
        QRectF(QPointF(r.right(), r.top()), QPointF(window.right(), r.bottom())),
    };
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.6f);
    for (const QRectF &strip : strips) {
        const QRectF part = strip.intersected(clip.adjusted(-1, -1, 1, 1));
        if (part.width() > 0 && part.height() > 0)
            painter.fillRect(part, shade);
    }
    // The frame, its thirds and handles reach a pixel beyond it, the handles 4.5.
    if (!r.adjusted(-5, -5, 5, 5).intersects(clip)) {
        // This early way out has to undo the save above itself, or the painter's state stack would
        // be left one level too deep for the steps drawn next.
        painter.restore();
        return;
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawRect(r);

    // All four lines go into one path, so the translucent white is laid once where they cross. The
    // ends are cut to the clip, as only that part can show.
    QPainterPath thirds;
    for (const double t : {1.0 / 3, 2.0 / 3}) {
        const double x = r.x() + t * r.width();
        const double y = r.y() + t * r.height();
        if (x >= clip.left() - 1 && x <= clip.right() + 1) {
            thirds.moveTo(x, std::max(r.top(), clip.top() - 1));
            thirds.lineTo(x, std::min(r.bottom(), clip.bottom() + 1));
        }
        if (y >= clip.top() - 1 && y <= clip.bottom() + 1) {
            thirds.moveTo(std::max(r.left(), clip.left() - 1), y);
            thirds.lineTo(std::min(r.right(), clip.right() + 1), y);
        }
    }
    painter.setPen(pen(QColor::fromRgbF(1, 1, 1, 0.4f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(thirds);

    painter.setPen(pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::white);
    for (const QPointF &unit : LayerTransform::handles) {
        const QPointF p(r.x() + unit.x() * r.width(), r.y() + unit.y() * r.height());
        const QRectF square(p.x() - 4, p.y() - 4, 8, 8);
        // The square is grown by a pixel because its outline reaches half a pen beyond it.
        if (square.adjusted(-1, -1, 1, 1).intersects(clip))
            painter.drawRect(square);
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
        // The ring goes through the end point: a line of 30 across and 40 down gives a radius of
        // 50.
        const double r = std::hypot(end.x() - start.x(), end.y() - start.y());
        const QRectF circle(start.x() - r, start.y() - r, 2 * r, 2 * r);
        QPen under = pen(QColor(0, 0, 0, 128), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        under.setDashPattern({2, 2});
        painter.setPen(under);
        painter.drawEllipse(circle);
        QPen over = pen(QColor(255, 255, 255, 204), 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        // Dashes count in pen widths, so {4, 4} at width 1 and {2, 2} at width 2 both make 4
        // pixels on and 4 off. The light dashes therefore lie on the dark ones; changing one width
        // means changing its pattern too.
        over.setDashPattern({4, 4});
        painter.setPen(over);
        painter.drawEllipse(circle);
    }
    // The dark line is 3 wide and the white one over it 1, which leaves a dark pixel on each side,
    // so the line shows on light and dark pictures alike.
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
        // An opaque grey goes under the stop's colour, so a translucent stop blends with the same
        // grey wherever it lies and not with the picture below.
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
    // The same nine points and margin as in drawnRect; the two have to change together. The test
    // comes before the save, so returning here leaves nothing to restore.
    const QRectF reach = points.boundingRect().adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin);
    if (!reach.intersects(clipOf(painter)))
        return;
    const std::array<QPointF, 8> &h = frame->handles;
    QPainterPath path;
    // The even handles are the corners in order round the frame, so joining them gives the outline
    // even when it is rotated or distorted. Handle 1 carries the stem to the knob.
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
    // Filled after the outline is stroked, so the squares cover the line beneath them. The white
    // brush also serves the knob.
    painter.setBrush(Qt::white);
    for (const QPointF &p : h)
        painter.drawRect(QRectF(p.x() - 3.5, p.y() - 3.5, 7, 7));
    if (frame->rotates) {
        const QPointF r = frame->rotationPoint;
        painter.drawEllipse(QRectF(r.x() - 4, r.y() - 4, 8, 8));
    }
    painter.restore();
}

void TransformOverlay::drawSnapGuides(QPainter &painter, const QPalette &palette) const
{
    const SnapGuides &lines = session.snapGuides;
    // Snap positions are in document pixels, so there is nothing to map them with when no document
    // is open.
    if (lines.isEmpty() || !session.document)
        return;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size = documentSize(*session.document);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(palette.brush(QPalette::Current, QPalette::Highlight).color(), 1, Qt::SolidLine,
                       Qt::SquareCap, Qt::BevelJoin));
    // Unlike the guides, these lines end at the document's edges: both ends are mapped from the
    // document's own height or width.
    for (const double x : lines.x)
        painter.drawLine(viewport.viewPoint(QPointF(x, 0), size), viewport.viewPoint(QPointF(x, size.height()), size));
    for (const double y : lines.y)
        painter.drawLine(viewport.viewPoint(QPointF(0, y), size), viewport.viewPoint(QPointF(size.width(), y), size));
    painter.restore();
}
