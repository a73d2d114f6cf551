/*
 * Paints a picture in a fixed-size scroll area, either fitted to the view (m_zoom empty) or at an
 * explicit zoom with scrolling and dragging. At an explicit zoom the layout follows m_size, not
 * the pixel count of m_image, so a coarser picture still covers the same area. The scroll bars
 * hold the position: a change of size or zoom first updates their ranges and then scrolls, since a
 * bar clamps its value to its range. Painting derives everything from this state.
 */
#include "io/widgets/JPEGPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Must stay in ascending order: step() takes the first match from the front when zooming in and
// from the back when zooming out.
constexpr std::array<double, 6> zoomLevels{0.25, 0.5, 1, 2, 4, 8};

int roundedHalfAway(double value)
{
    return int(std::lround(value)); // halves away from zero
}

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

} // namespace

JPEGPreview::JPEGPreview(std::function<void()> zoomChanged, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_zoomChanged(std::move(zoomChanged))
{
    setFixedSize(viewWidth, viewHeight);
    setFrameShape(QFrame::NoFrame);
    // The paint fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Drag or scroll to move around; double-click switches between Fit and 100%"));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// At zoom 1 one picture pixel covers one device pixel, so the size is divided by the ratio first.
// 2000 x 1000 at ratio 2 is 1000 x 500 points; a 500 x 400 view then gives min(0.5, 0.8) = 0.5.
double JPEGPreview::fitZoom(int width, int height, QSizeF view, double ratio)
{
    const double r = std::max(ratio, 1.0);
    return std::min(view.width() / (width / r), view.height() / (height / r));
}

// The next level above the zoom for a direction of 1 or more, below it otherwise; none past either
// end. The 0.1 % margin keeps a zoom that is almost on a level from stepping to that same level:
// 0.9995 goes up to 2, not to 1.
std::optional<double> JPEGPreview::step(double zoom, int direction)
{
    if (direction >= 1) {
        const double z = zoom * 1.001;
        for (const double level : zoomLevels) {
            if (level > z)
                return level;
        }
        return std::nullopt;
    }
    const double z = zoom * 0.999;
    for (auto level = zoomLevels.rbegin(); level != zoomLevels.rend(); ++level) {
        if (*level < z)
            return *level;
    }
    return std::nullopt;
}

QPixmap JPEGPreview::checkerboard(double ratio)
{
    const int side = roundedHalfAway(20 * ratio);
    QPixmap tile(side, side);
    // Set before the painter opens, so that the squares below are laid out in points: at ratio 1.5
    // the tile has 30 pixels a side but still measures 20 points.
    tile.setDevicePixelRatio(ratio);
    tile.fill(grey(0.30));
    QPainter painter(&tile);
    painter.fillRect(QRectF(0, 0, 10, 10), grey(0.35));
    painter.fillRect(QRectF(10, 10, 10, 10), grey(0.35));
    return tile;
}

double JPEGPreview::ratio() const
{
    return std::max(devicePixelRatioF(), 1.0);
}

double JPEGPreview::shownZoom() const
{
    if (m_zoom)
        return *m_zoom;
    // Measured against the constant view size rather than the viewport, which shrinks while scroll
    // bars are showing.
    return fitZoom(m_size.width(), m_size.height(), QSizeF(viewWidth, viewHeight), ratio());
}

QSizeF JPEGPreview::shownSize(double zoom) const
{
    const double r = ratio();
    return QSizeF(m_size.width() / r * zoom, m_size.height() / r * zoom);
}

// Brings the point at that fraction of the picture to the middle of the view, as far as the edges
// allow. With 1000 points shown in a 400 point view, 0.5 scrolls to 500 - 200 = 300, and 1 is held
// at 600. The ranges must already match the zoom.
void JPEGPreview::scrollTo(QPointF fraction)
{
    if (!m_zoom)
        return;
    const QSizeF shown = shownSize(*m_zoom);
    const QSizeF view = viewport()->size();
    const double x = std::clamp(shown.width() * fraction.x() - view.width() * 0.5, 0.0,
                                std::max(0.0, shown.width() - view.width()));
    const double y = std::clamp(shown.height() * fraction.y() - view.height() * 0.5, 0.0,
                                std::max(0.0, shown.height() - view.height()));
    horizontalScrollBar()->setValue(roundedHalfAway(x));
    verticalScrollBar()->setValue(roundedHalfAway(y));
}

void JPEGPreview::updateRanges()
{
    // Fit counts as an empty picture, which makes both ranges zero and lets the bars disappear.
    const QSizeF shown = m_zoom ? shownSize(*m_zoom) : QSizeF(0, 0);
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(shown.width() - view.width()))));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(shown.height() - view.height()))));
    verticalScrollBar()->setPageStep(view.height());
}

void JPEGPreview::setImage(const QImage &image, QSize size, bool busy)
{
    // The paint compares the cached scaling by size alone, so a new picture of the same size would
    // otherwise still show the old one.
    if (image.cacheKey() != m_image.cacheKey())
        m_scaled = QImage();
    m_image = image;
    m_busy = busy;
    if (size != m_size) {
        const bool wasValid = m_size.width() >= 1 && m_size.height() >= 1;
        m_size = size;
        updateRanges();
        // A zoom chosen before there was a picture had nothing to centre on, so the first real
        // size does it. Later sizes keep the scroll position, within the new ranges.
        if (!wasValid && m_zoom)
            scrollTo(QPointF(0.5, 0.5));
    }
    viewport()->update();
}

void JPEGPreview::showCursor(bool dragging)
{
    if (!m_zoom)
        viewport()->setCursor(Qt::ArrowCursor);
    else
        viewport()->setCursor(dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void JPEGPreview::setZoom(std::optional<double> zoom)
{
    if (zoom == m_zoom)
        return;
    // The fraction of the picture now in the middle of the view, the inverse of scrollTo(). It has
    // to be read before the zoom and ranges change. Scrolled to 300 of 1000 points in a 400 point
    // view it is (200 + 300) / 1000 = 0.5; a side smaller than the view also gives 0.5.
    QPointF keep(0.5, 0.5);
    if (m_zoom) {
        const QSizeF shown = shownSize(*m_zoom);
        const QSizeF view = viewport()->size();
        if (shown.width() > 0 && shown.height() > 0) {
            keep = QPointF((0.5 * std::min(shown.width(), view.width()) + horizontalScrollBar()->value()) / shown.width(),
                           (0.5 * std::min(shown.height(), view.height()) + verticalScrollBar()->value()) /
                               shown.height());
        }
    }
    m_zoom = zoom;
    updateRanges();
    if (m_zoom)
        scrollTo(keep);
    m_drag.reset();
    showCursor(false);
    viewport()->update();
    // Called last, so the callback sees the new zoom, ranges and scroll position.
    if (m_zoomChanged)
        m_zoomChanged();
}

void JPEGPreview::zoomBy(int direction)
{
    if (const std::optional<double> level = step(shownZoom(), direction))
        setZoom(*level);
}

void JPEGPreview::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_zoom)
        return;
    // Keeps the pointer and scroll positions at the press. Moves are measured from there instead
    // of being added up, so returning the pointer to its start restores the view even after
    // running into an edge.
    m_drag = std::pair(event->position().toPoint(),
                       QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void JPEGPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag)
        return;
    const QPoint at = event->position().toPoint();
    horizontalScrollBar()->setValue(m_drag->second.x() - (at.x() - m_drag->first.x()));
    verticalScrollBar()->setValue(m_drag->second.y() - (at.y() - m_drag->first.y()));
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void JPEGPreview::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.reset();
    showCursor(false);
}

void JPEGPreview::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setZoom(m_zoom ? std::nullopt : std::optional<double>(1.0));
}

void JPEGPreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A scroll bar that appears or hides resizes the viewport although the widget's own size is
    // fixed.
    updateRanges();
}

void JPEGPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), grey(0.12));
    const QSizeF view = viewport()->size();

    if (!m_image.isNull() && m_size.width() >= 1 && m_size.height() >= 1) {
        QRectF target;
        if (m_zoom) {
            const QSizeF shown = shownSize(*m_zoom);
            const double x = view.width() > shown.width() ? (view.width() - shown.width()) * 0.5
                                                          : -double(horizontalScrollBar()->value());
            const double y = view.height() > shown.height() ? (view.height() - shown.height()) * 0.5
                                                            : -double(verticalScrollBar()->value());
            target = QRectF(QPointF(x, y), shown);
        } else {
            // Fit uses the picture's own proportions and enlarges a small one too.
            const QSizeF fitted = QSizeF(m_image.size()).scaled(view, Qt::KeepAspectRatio);
            target = QRectF(QPointF((view.width() - fitted.width()) * 0.5, (view.height() - fitted.height()) * 0.5),
                            fitted);
        }

        // An opaque picture (a JPEG's or a PDF's) hides the checkerboard entirely.
        if (m_image.hasAlphaChannel()) {
            painter.save();
            // Ties the pattern to the picture's corner, so the squares move with it when
            // scrolling.
            painter.setBrushOrigin(target.topLeft());
            if (m_tile.isNull() || m_tile.devicePixelRatio() != devicePixelRatioF())
                m_tile = checkerboard(devicePixelRatioF());
            painter.fillRect(target, QBrush(m_tile));
            painter.restore();
        }

        // From 100 % up the picture is drawn directly, without smoothing, so enlarged pixels keep
        // hard edges. Smaller zooms, and fit at any scale, use a smooth copy made in device pixels
        // and kept until the size or picture changes: 300 points at ratio 2 need 600 pixels.
        if (m_zoom && *m_zoom >= 1) {
            painter.drawImage(target, m_image);
        } else {
            const double p = devicePixelRatioF();
            const QSize device(std::max(1, roundedHalfAway(target.width() * p)), std::max(1, roundedHalfAway(target.height() * p)));
            if (m_scaled.size() != device)
                m_scaled = m_image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(target, m_scaled);
        }
    }

    if (m_busy) {
        QColor backdrop = palette().color(QPalette::Window);
        backdrop.setAlphaF(0.85f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdrop);
        painter.drawRoundedRect(QRectF((view.width() - 64) * 0.5, (view.height() - 64) * 0.5, 64, 64), 8, 8,
                                Qt::AbsoluteSize);
    }
}
