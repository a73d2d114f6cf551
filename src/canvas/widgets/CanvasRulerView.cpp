// The rulers beside the canvas: ticks and labels in document pixels, and guides dragged out of
// them.
#include "canvas/widgets/CanvasRulerView.h"

#include "app/RunLogged.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Must stay ascending: majorStep takes the first entry that is large enough.
const std::array<double, 18> kNiceSteps{1,    2,    5,    10,   20,    25,    50,    100,   200,
                                        250,  500,  1000, 2000, 2500,  5000,  10000, 20000, 25000};
// Ticks one ruler paint draws at most; a scale that asks for more draws only the background.
constexpr double kMaxTicks = 100000;

QColor background() { return QColor::fromRgbF(0.2, 0.2, 0.2, 1); }
QColor tickColour() { return QColor::fromRgbF(0.62, 0.62, 0.62, 1); }
QColor labelColour() { return QColor::fromRgbF(0.78, 0.78, 0.78, 1); }
QColor edgeColour() { return QColor::fromRgbF(0.08, 0.08, 0.08, 1); }

} // namespace

// The ruler keeps references to the session and the canvas, so both must outlive it.
CanvasRulerView::CanvasRulerView(EditorSession &session, CanvasGuide::Axis axis, CanvasView &canvas,
                                 QWidget *parent)
    : QWidget(parent)
    , session(session)
    , axis(axis)
    , canvas(canvas)
{
    const bool vertical = axis == CanvasGuide::vertical;
    setAccessibleName(vertical ? QStringLiteral("Vertical ruler") : QStringLiteral("Horizontal ruler"));
    setCursor(vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    if (vertical)
        setFixedWidth(18);
    else
        setFixedHeight(18);
    // Each change of the session repaints the whole ruler, as paintEvent reads the document and
    // the viewport afresh and caches nothing.
    connect(&session, &EditorSession::changed, this, qOverload<>(&QWidget::update));
}

// Picks the distance between labels so that they stand at least 70 view pixels apart: scale 2
// wants 35 and gets 50, which is 100 pixels on screen. When no table entry is large enough, below
// a scale of 0.0028, the answer is 50000, and below 0.0014 the labels come closer than 70. The
// first branch keeps a zero or tiny scale out of the division.
double CanvasRulerView::majorStep(double scale)
{
    const double wanted = scale < 0.0001 ? 700000 : 70 / scale;
    for (const double step : kNiceSteps) {
        if (step >= wanted)
            return step;
    }
    return 50000;
}

QString CanvasRulerView::label(double value)
{
    // Rounding to a whole number loses nothing at the labelled ticks, as each major step is a
    // whole number of pixels.
    return QString::number(std::llround(value));
}

// The ruler and the canvas are separate widgets, so the point goes through global coordinates. The
// result may lie outside the canvas, as it does for a point on the ruler itself.
QPointF CanvasRulerView::inCanvas(QPointF rulerPoint) const
{
    return canvas.mapFromGlobal(mapToGlobal(rulerPoint));
}

std::optional<double> CanvasRulerView::documentPosition(QPointF rulerPoint) const
{
    return canvas.documentPosition(axis, inCanvas(rulerPoint));
}

// Starts a new guide on this ruler's axis. The later moves and the release reach this widget too,
// even over the canvas, because Qt keeps sending mouse events to the widget where the button went
// down.
void CanvasRulerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    runLogged("a ruler press", [&] {
        // Focus moves to the canvas on each left press, even when no guide can be started.
        canvas.setFocus(Qt::MouseFocusReason);
        const std::optional<double> position = documentPosition(event->position());
        if (session.canEditGuides() && position)
            session.beginGuideCreation(axis, *position);
    });
}

void CanvasRulerView::mouseMoveEvent(QMouseEvent *event)
{
    runLogged("a ruler drag", [&] {
        // The drag's state lives in the session, so a press that started nothing, or a drag ended
        // elsewhere, leaves nothing to move here.
        if (!session.guideDrag)
            return;
        if (const std::optional<double> position = documentPosition(event->position()))
            session.moveGuideDrag(*position);
    });
}

void CanvasRulerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    runLogged("a ruler release", [&] {
        // The session is told whether the pointer was let go over a ruler; the point is converted
        // first because isOverRuler is asked in canvas coordinates.
        if (session.guideDrag)
            session.finishGuideDrag(canvas.isOverRuler(inCanvas(event->position())));
    });
}

void CanvasRulerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Filled before any early return, so the ruler has its background even without a document or
    // with an unusable scale.
    painter.fillRect(rect(), background());
    runLogged("painting a ruler", [&] {
        if (!session.document)
            return;
        const bool vertical = axis == CanvasGuide::vertical;
        const CanvasViewport &viewport = session.viewport;
        const QSizeF documentSize(session.document->width, session.document->height);
        const double scale = viewport.viewScale();
        const double major = majorStep(scale);
        const double minor = major / 10;
        const double ratio = devicePixelRatioF();
        // The line width is one device pixel: 0.5 at a ratio of 2. Ratios below 1 keep a width of
        // 1.
        const double lw = ratio >= 1 ? 1 / ratio : 1;

        const QPointF origin = inCanvas(QPointF(0, 0));
        // The document range under the ruler comes from its two opposite corners; only the
        // coordinate along the ruler is used.
        const QPointF a = viewport.documentPoint(origin, documentSize);
        const QPointF b = viewport.documentPoint(origin + QPointF(width(), height()), documentSize);
        const double lo = vertical ? std::min(a.y(), b.y()) : std::min(a.x(), b.x());
        const double hi = vertical ? std::max(a.y(), b.y()) : std::max(a.x(), b.x());
        // The range is widened to whole minor steps, so ticks sit on multiples of the step and do
        // not slide with the scrolling: with a minor step of 5, a start of -13 becomes -15.
        const double first = std::floor(lo / minor) * minor;
        const double last = std::ceil(hi / minor) * minor;
        // Checked before the count is converted to an integer and the loop starts, as a broken or
        // extreme viewport could give an endless or undefined range.
        if (!(minor > 0) || !std::isfinite(first) || !std::isfinite(last) || (last - first) / minor > kMaxTicks)
            return;

        QFont font = painter.font();
        font.setPixelSize(8);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const double rulerWidth = width();
        const double rulerHeight = height();
        const double originAlong = vertical ? origin.y() : origin.x();
        const double half = major / 2;

        const long long count = std::llround((last - first) / minor);
        for (long long i = 0; i <= count + 1; ++i) {
            const double v = first + double(i) * minor;
            if (v > last + 0.001)
                break;
            // v serves as both coordinates, so one call suits either axis; the unused one is
            // ignored below. Subtracting originAlong turns the canvas position into a ruler
            // position.
            const QPointF at = viewport.viewPoint(QPointF(v, v), documentSize);
            const double p = (vertical ? at.y() : at.x()) - originAlong;
            // remainder measures from the nearest multiple, so a value slightly under or over a
            // major step is near 0 either way. The 0.001 absorbs rounding error from steps such as
            // 0.1. With a major step of 50, 50 is major, 25 is half and 5 is neither.
            const double r1 = std::remainder(v, major);
            const bool isMajor = std::abs(r1) < 0.001 || std::abs(std::abs(r1) - major) < 0.001;
            const bool isHalf = !isMajor && std::abs(std::remainder(v, half)) < 0.001;
            const double length = isMajor ? 8 : isHalf ? 5 : 3;
            if (vertical)
                painter.fillRect(QRectF(rulerWidth - length, p - lw / 2, length, lw), tickColour());
            else
                painter.fillRect(QRectF(p - lw / 2, rulerHeight - length, lw, length), tickColour());
            if (!isMajor)
                continue;
            const QString text = label(v);
            const QSize size = metrics.size(Qt::TextSingleLine, text);
            painter.setPen(labelColour());
            if (vertical) {
                // The turned painter belongs to this label only; without the restore the next
                // ticks would be drawn rotated. After the turn the text reads upwards, and its box
                // from -width to 0 lies just below the tick, ending 2 pixels from it.
                painter.save();
                painter.translate(1, p + 2);
                painter.rotate(-90);
                painter.drawText(QRectF(-size.width(), 0, size.width(), size.height()),
                                 Qt::AlignLeft | Qt::AlignTop, text);
                painter.restore();
            } else {
                painter.drawText(QRectF(p + 2, 0, size.width(), size.height()), Qt::AlignLeft | Qt::AlignTop, text);
            }
        }
        // Drawn last, so the dark edge covers the ends of the ticks on the canvas side.
        if (vertical)
            painter.fillRect(QRectF(rulerWidth - lw, 0, lw, rulerHeight), edgeColour());
        else
            painter.fillRect(QRectF(0, rulerHeight - lw, rulerWidth, lw), edgeColour());
    });
}
