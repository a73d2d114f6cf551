/*
 * Paints the scope of the open edit from the session's panel state and lets a context menu change
 * its mode. A paint compares that state with what the cached image was drawn from, redraws the
 * image through draw() when they differ, then copies it to the widget. The menu writes the mode
 * only to the panel, so the next paint finds the difference and redraws. The clipping triangles
 * are painted separately and share none of this state.
 */
#include "filters/widgets/ScopeGraph.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawPage.h"
#include "session/EditorSession.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ScopeGraph::ScopeGraph(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    setFixedHeight(110);
}

void ScopeGraph::mode(CameraRawScopeMode mode)
{
    CameraRawPage::panel(session, [mode](CameraRawPanel &p) { p.scopeMode = mode; });
}

QRectF ScopeGraph::cell(int column, int row, QSizeF size)
{
    // In a graph of 300 × 110 with 64 cells a side, side is 110, step about 1.72 and left 95, so
    // cell (0, 0) has its top at about 108.3 and ends on the bottom edge.
    const double side = std::min(size.width(), size.height());
    const double step = side / CameraRawScope::vectorscopeSide;
    const double left = (size.width() - side) / 2;
    return QRectF(left + column * step, size.height() - (row + 1) * step, step, step);
}

void ScopeGraph::paintEvent(QPaintEvent *)
{
    const CameraRawPanel *panel = session.filterEdit ? &session.filterEdit->cameraRawPanel : nullptr;
    // An empty optional for the reference below to bind to, so a paint without an edit needs no
    // special case and no paint copies the scope just to compare it.
    const std::optional<CameraRawScope> none;
    const std::optional<CameraRawScope> &scope = panel ? panel->scope : none;
    const CameraRawScopeMode mode = panel ? panel->scopeMode : CameraRawScopeMode::histogram;
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The ratio is compared as well as the pixel size, because draw() works in logical units. The
    // first paint always gets here, as a null image has no size.
    if (drawn.size() != pixels || drawn.devicePixelRatio() != ratio || drawnMode != mode || drawnScope != scope) {
        drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Must be set before the painter opens, so that draw() can use widget coordinates.
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter canvas(&drawn);
        draw(canvas, panel);
        drawnScope = scope;
        drawnMode = mode;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), drawn);
}

void ScopeGraph::draw(QPainter &painter, const CameraRawPanel *panel) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
    painter.setClipPath(frame);
    painter.fillRect(QRectF(0, 0, w, h), QColor(0, 0, 0, qRound(0.35 * 255)));
    if (!panel || !panel->scope)
        return;
    const CameraRawScope &scope = *panel->scope;
    painter.setPen(Qt::NoPen);

    if (panel->scopeMode == CameraRawScopeMode::histogram) {
        const double peak = scope.peak();
        // Written as a negation so that NaN is turned away along with zero, before the division by
        // peak.
        if (!(peak > 0))
            return;
        const std::array<const std::array<double, 256> *, 3> channels{&scope.red, &scope.green, &scope.blue};
        const std::array<QColor, 3> colours{QColor(255, 66, 69), QColor(48, 209, 88), QColor(0, 145, 255)};
        for (size_t c = 0; c < 3; ++c) {
            QPainterPath path(QPointF(0, h));
            for (int i = 0; i < 256; ++i) {
                const double v = (*channels[c])[size_t(i)] / peak;
                const double f = v <= 0 ? 0 : v >= 1 ? 1 : v;
                // One peak scales all three channels, so their heights stay comparable. Bin 255
                // lands at 255 * w / 256, just short of the right edge.
                path.lineTo(i * w / 256, h - f * h);
            }
            path.lineTo(w, h);
            path.closeSubpath();
            QColor colour = colours[c];
            colour.setAlphaF(0.55f);
            painter.fillPath(path, colour);
        }
        return;
    }
    if (scope.vectorscope.empty())
        return;
    // Needs the empty check above, since the end iterator must not be dereferenced.
    const double max = *std::max_element(scope.vectorscope.begin(), scope.vectorscope.end());
    if (!(max > 0))
        return;
    const int side = CameraRawScope::vectorscopeSide;
    for (size_t i = 0; i < scope.vectorscope.size(); ++i) {
        const double value = scope.vectorscope[i];
        if (!(value > 0))
            continue;
        const double v = value / max;
        // Cells are stored row by row: with a side of 64, index 130 is column 2, row 2.
        const QRectF rect = cell(int(i % size_t(side)), int(i / size_t(side)), QSizeF(w, h));
        // The extra 0.2 overlaps neighbouring cells, hiding the seams antialiasing leaves at
        // fractional edges. Opacity starts at 0.15 so that faint cells still show; half the
        // maximum gives 0.575.
        painter.fillRect(QRectF(rect.topLeft(), rect.size() + QSizeF(0.2, 0.2)),
                         QColor(255, 255, 255, qRound((v < 1 ? 0.85 * v + 0.15 : 1.0) * 255)));
    }
}

void ScopeGraph::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *histogram = menu.addAction(QStringLiteral("Histogram"));
    QAction *vectorscope = menu.addAction(QStringLiteral("Vectorscope"));
    // Blocks until the menu closes and returns null when it is dismissed, which matches neither
    // action and leaves the mode alone.
    QAction *chosen = menu.exec(event->globalPos());
    runLogged("choosing the scope", [&] {
        if (chosen == histogram)
            mode(CameraRawScopeMode::histogram);
        else if (chosen == vectorscope)
            mode(CameraRawScopeMode::vectorscope);
    });
}

ClipButton::ClipButton(bool shadows, QWidget *parent)
    : QToolButton(parent)
    , shadows(shadows)
{
}

// The base class is not called, so no button frame or icon appears. Assigning the plain field on
// does not schedule a repaint by itself.
void ClipButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor colour = on ? (shadows ? QColor(0, 145, 255) : QColor(255, 66, 69)) : QColor(255, 255, 255);
    if (!on)
        colour.setAlphaF(0.55f);
    painter.setBrush(colour);
    const QPointF triangle[3] = {QPointF(7, 3), QPointF(12, 11), QPointF(2, 11)};
    painter.drawPolygon(triangle, 3);
}
