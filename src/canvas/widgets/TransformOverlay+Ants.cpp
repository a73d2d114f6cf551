// The selection's outline over the canvas: its widget area, the marching ants, the lasso or
// marquee draft, and the cache of simplified outlines for large selections shown below document
// resolution.
#include "canvas/widgets/TransformOverlay.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "tools/MagicWand.h"
#include "tools/MagicWandError.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <vector>

namespace {

// Paths with more elements are simplified when shown below document resolution.
constexpr int kAntsElementLimit = 20000;
// About this many one-byte pixels are rasterised for a trace, unless the level needs more.
constexpr double kTraceRasterPixels = 40000000;
constexpr double kMinLevel = 1.0 / 4096; // 2^-12

QPen antsPen(const QColor &colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(colour), width, style, cap, join);
}

} // namespace

QRect TransformOverlay::selectionRect(const QRect &widgetRect) const
{
    const std::optional<DocumentSelection> shown = session.displayedSelection();
    if (!shown || shown->isEmpty() || !session.document)
        return QRect();
    // The margin of 2 leaves room for the line's width and for the shift onto pixel centres in
    // drawSelection(). Rounding then goes outwards, so no partly covered pixel is lost.
    const QRectF bounds = documentToView().map(shown->path).boundingRect().adjusted(-2, -2, 2, 2);
    return bounds.toAlignedRect().intersected(widgetRect);
}

void TransformOverlay::drawSelection(QPainter &painter) const
{
    if (!session.document)
        return;
    const std::optional<DocumentSelection> shown = session.displayedSelection();
    if (!shown || shown->isEmpty())
        return;
    double deviceRatio = 1;
    if (QPaintDevice *device = painter.device())
        deviceRatio = device->devicePixelRatioF();
    // Nothing is drawn while the first trace of a large selection is still running; `outlineReady`
    // is called when it ends.
    const std::optional<QPainterPath> outline = antsOutline(shown->path, deviceRatio);
    if (!outline)
        return;
    QPainterPath mapped = documentToView().map(*outline);
    // On the middle of device pixels, so that the 1-pixel lines stay crisp over the picture.
    for (int i = 0; i < mapped.elementCount(); ++i) {
        // With a device ratio of 2, x = 10.3 is 20.6 device pixels, goes to 20.5 and comes back as
        // 10.25. `mapped` is a separate path, so the cached outline keeps its exact positions.
        const QPainterPath::Element element = mapped.elementAt(i);
        mapped.setElementPositionAt(i, (std::floor(element.x * deviceRatio) + 0.5) / deviceRatio,
                                    (std::floor(element.y * deviceRatio) + 0.5) / deviceRatio);
    }
    painter.save();
    // Aliased: the outline lies on device pixel centres, and thin aliased lines stroke several
    // times faster, which the ants' step needs on outlines of many thousand corners.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(antsPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(mapped);
    // Black dashes over the solid white line: 4 on and 4 off, with the white showing in the gaps.
    // Flat caps keep the dashes from growing into the gaps, and changing `antsPhase` moves them,
    // repeating every 8.
    QPen over = antsPen(Qt::black, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::BevelJoin);
    over.setDashPattern({4, 4});
    over.setDashOffset(antsPhase);
    painter.setPen(over);
    painter.drawPath(mapped);
    painter.restore();
}

QPainterPath TransformOverlay::lassoDraftPath(const LassoDraft &draft, const QTransform &documentToView)
{
    std::vector<QPointF> points;
    points.reserve(draft.points.size() + 1);
    for (const QPointF &point : draft.points)
        points.push_back(documentToView.map(point));
    // The last segment of an unfinished polygon follows the cursor.
    if (draft.kind == LassoKind::Polygonal && draft.cursor)
        points.push_back(documentToView.map(*draft.cursor));
    QPainterPath path;
    if (points.empty())
        return path;
    // The ellipse fills the bounding box of its four mapped points, whatever their order. With any
    // other number of points the draft is drawn as an open line.
    if (draft.kind == LassoKind::Ellipse && points.size() == 4) {
        double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
        for (const QPointF &p : points) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        path.addEllipse(QRectF(QPointF(left, top), QPointF(right, bottom)));
        return path;
    }
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    // Only the marquee is closed; freehand and polygonal drafts stay open while they are drawn.
    if (draft.kind == LassoKind::Rectangle)
        path.closeSubpath();
    return path;
}

void TransformOverlay::drawLassoDraft(QPainter &painter) const
{
    if (!session.lassoDraft || !session.document)
        return;
    drawLassoDraft(painter, documentToView(), *session.lassoDraft);
}

void TransformOverlay::drawLassoDraft(QPainter &painter, const QTransform &mapping, const LassoDraft &draft)
{
    // The marker below reads the first point, so an empty draft has to leave here.
    if (draft.points.empty())
        return;
    const QPainterPath path = lassoDraftPath(draft, mapping);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // A darker, wider line under the white one keeps the draft visible on light and dark pictures
    // alike.
    painter.setPen(antsPen(QColor(0, 0, 0, 204), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawPath(path);
    painter.setPen(antsPen(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    painter.drawPath(path);
    if (draft.kind == LassoKind::Polygonal) {
        // An 8 x 8 square, centred on the polygon's first point, marks where it began. Its size is
        // in view units and so does not change with the zoom.
        const QPointF first = mapping.map(draft.points.front());
        const QRectF marker(first.x() - 4, first.y() - 4, 8, 8);
        painter.fillRect(marker, Qt::white);
        painter.setPen(antsPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(marker);
    }
    painter.restore();
}

double TransformOverlay::antsLevel(double g)
{
    // The negated test sends NaN, zero and negative scales to the smallest level, before log2 sees
    // them.
    if (!(g >= kMinLevel))
        return kMinLevel;
    // Rounds up to a power of two, so that a range of zooms shares one trace and the trace is not
    // coarser than the display: 0.3 gives 0.5, while 0.25 stays 0.25.
    return std::min(1.0, std::exp2(std::ceil(std::log2(g))));
}

// Gives the path itself when it is small or shown at document resolution or above, otherwise a
// simplified outline from the cache. When the cache has none for this path, it starts a trace and
// returns nullopt. The painting code calls this again and again, so a call must not start a trace
// that is already pending.
std::optional<QPainterPath> TransformOverlay::antsOutline(const QPainterPath &path, double deviceRatio) const
{
    // `pendingLevel` is cleared here because the abandoned job, finding a newer generation, will
    // not clear it.
    if (!antsSource || *antsSource != path) {
        antsSource = path;
        ++traceGeneration; // an unfinished trace is abandoned, not cancelled
        tracedOutline.reset();
        pendingLevel.reset();
        antsNeedsTrace = path.elementCount() > kAntsElementLimit;
    }
    if (!antsNeedsTrace || !session.document)
        return path;
    // Device pixels per document pixel on the painted device: zoom 0.5 with both ratios at 2 gives
    // 0.5.
    const double g = session.viewport.zoom / session.viewport.devicePixelRatio * deviceRatio;
    if (g >= 1)
        return path;
    const double level = antsLevel(g);
    // Also covers a wanted level still being traced, when the outline of another level is shown
    // meanwhile. Levels are exact powers of two, so comparing them with == is reliable.
    if (tracedOutline && (tracedOutline->level == level || pendingLevel == level))
        return tracedOutline->outline;
    if (!tracedOutline && pendingLevel == level)
        return std::nullopt;

    pendingLevel = level;
    const int generation = ++traceGeneration;
    // Lets the callbacks find out whether the overlay still exists before they read any of its
    // members.
    const std::weak_ptr<int> overlayAlive = alive;
    const QRectF bounds(0, 0, session.document->width, session.document->height);
    EditorSession::JobEnd end;
    end.name = "tracing the ants' outline";
    // The result belongs to the overlay as it was: gone or moved on to another trace, it is dropped.
    end.isCurrent = [this, overlayAlive, generation] {
        return !overlayAlive.expired() && traceGeneration == generation;
    };
    end.showFailure = [](const QString &message) {
        qCWarning(lcRendering).noquote() << "the ants' outline could not be traced:" << message;
    };
    end.otherFailure = [](const std::exception_ptr &) { return QStringLiteral("the trace failed"); };
    // An outdated job leaves `pendingLevel` alone, as it may belong to a newer trace. The current
    // one clears it after a failure too, so that a later call can try again.
    end.settle = [this, overlayAlive, generation] {
        if (overlayAlive.expired() || traceGeneration != generation)
            return;
        pendingLevel.reset();
        if (outlineReady)
            outlineReady();
    };
    // The job works on copies of the path, bounds and level and reads nothing from the overlay.
    session.runJob([path, bounds, level] { return traceOutline(path, bounds, level); },
                   [this, level](const std::optional<QPainterPath> &outline) {
                       if (outline)
                           tracedOutline = TracedOutline{*outline, level};
                   },
                   std::move(end));
    // An outline of another level is still in document coordinates, so it lies in the right place
    // and differs only in detail.
    if (tracedOutline)
        return tracedOutline->outline;
    return std::nullopt;
}

// Fills the path into a grey raster, reduces that to the level, turns it into a mask and traces
// the mask's edge. The result is in document coordinates; nullopt means there is nothing to trace
// or a step failed.
std::optional<QPainterPath> TransformOverlay::traceOutline(const QPainterPath &path, QRectF bounds, double level)
{
    const QRectF r = path.boundingRect().intersected(bounds);
    if (!(r.width() > 0) || !(r.height() > 0) || !(level > 0))
        return std::nullopt;
    // Widened to whole document pixels: x from 10.4 to 15.6 gives left 10 and width 6.
    const double left = std::floor(r.x());
    const double top = std::floor(r.y());
    const double width = std::ceil(r.x() + r.width()) - left;
    const double height = std::ceil(r.y() + r.height()) - top;
    if (width < 1 || height < 1)
        return std::nullopt;
    // A 20000 x 10000 area at level 0.25 gets scale 0.447, about 40 million pixels; at level 0.5
    // the level wins. The scale is never below the level, so the later step only reduces, and
    // never above 1.
    double scale = std::max(std::sqrt(kTraceRasterPixels / (width * height)), level);
    if (scale >= 1)
        scale = 1;
    const double rasterWidth = std::max(1.0, std::ceil(width * scale));
    const double rasterHeight = std::max(1.0, std::ceil(height * scale));
    // Checked before the conversion to int, which is undefined for values out of range.
    if (rasterWidth > 1e6 || rasterHeight > 1e6)
        return std::nullopt;
    QImage raster(int(rasterWidth), int(rasterHeight), QImage::Format_Grayscale8);
    if (raster.isNull())
        return std::nullopt;
    raster.fill(0);
    {
        // The block ends the painter before the raster is read.
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(QTransform(scale, 0, 0, scale, -left * scale, -top * scale));
        painter.fillPath(path, Qt::white);
    }
    const int u = int(std::max(1.0, std::ceil(width * level)));
    const int v = int(std::max(1.0, std::ceil(height * level)));
    const QImage scaled = raster.scaled(u, v, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
    if (scaled.isNull())
        return std::nullopt;
    std::vector<unsigned char> mask(size_t(u) * size_t(v));
    for (int y = 0; y < v; ++y) {
        // Image rows are padded to 4 bytes while the mask is packed at `u` bytes a row, so rows
        // are fetched one by one.
        const uchar *row = scaled.constScanLine(y);
        unsigned char *out = mask.data() + size_t(y) * size_t(u);
        // Any coverage at all counts as selected, so thin parts that fade in the reduction are
        // kept.
        for (int x = 0; x < u; ++x)
            out[x] = row[x] ? 255 : 0;
    }
    std::optional<QPainterPath> traced;
    // The exception ends here, so a failed trace is logged and answered like an empty one.
    try {
        traced = MagicWand::outline(mask, u, v);
    } catch (const MagicWandError &error) {
        qCWarning(lcRendering).noquote() << "the ants' outline could not be traced:" << QString::fromUtf8(error.what());
        return std::nullopt;
    }
    if (!traced)
        return std::nullopt;
    // Undoes the reduction and the offset: at level 0.25 with left 100, mask column 3 becomes x =
    // 112.
    return QTransform(1 / level, 0, 0, 1 / level, left, top).map(*traced);
}
