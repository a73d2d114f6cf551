/*
 * Keeps the state of the brush cursor, paints it and tells the caller which part of the view to
 * repaint. Each update compares the new values with the stored ones and answers a visible change
 * with the footprints of the old and new shapes. Those footprints must cover whatever draw paints,
 * so its pen widths and arm lengths are tied to the margins here.
 */
#include "canvas/BrushCursorOverlay.h"

#include "render/AdjustmentSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace {

constexpr long long kPreviewBudget = 200'000'000;

// Qt's fuzzy equality of one coordinate; exact zeros compare within 1e-12.
bool same(double a, double b)
{
    // A relative tolerance shrinks to nothing beside zero, so zero gets an absolute one.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    // At 1000, a difference of 1e-10 gives 100 and counts as equal; 1e-8 gives 10,000 and does
    // not.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool same(const QRectF &a, const QRectF &b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width()) && same(a.height(), b.height());
}

bool same(QPointF a, QPointF b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

QRect grownFootprint(const QRectF &r)
{
    // The white ring reaches 1.25 pixels outside the outline; 3 leaves room for antialiasing too.
    return r.adjusted(-3, -3, 3, 3).toAlignedRect();
}

QRect markerFootprint(QPointF p)
{
    // The cross has arms of 7 pixels, and the white pen's round cap adds 1.5, so 8.5 stays within
    // 10.
    return QRectF(p.x() - 10, p.y() - 10, 20, 20).toAlignedRect();
}

// The ellipse inscribed in the rectangle, a white 2.5 px ring under a black 1 px one; dashed in
// 4-pixel dashes and 3-pixel gaps that line up in both passes.
void stroked(QPainter &painter, const QRectF &rectangle, bool dashed)
{
    for (const auto &[colour, width] : {std::pair{QColor(Qt::white), 2.5}, std::pair{QColor(Qt::black), 1.0}}) {
        QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        // Dash lengths count in pen widths, hence the division: 4 pixels are 1.6 widths of the
        // white pen and 4 of the black.
        if (dashed)
            pen.setDashPattern({4 / width, 3 / width});
        painter.setPen(pen);
        painter.drawEllipse(rectangle);
    }
}

} // namespace

QRegion BrushCursorOverlay::update(std::optional<QPointF> centre, double diameter, std::optional<double> hardness,
                                   std::optional<QPointF> marker, const QImage &preview, double previewOpacity,
                                   const QImage &previewMask)
{
    QRegion region;
    std::optional<QRectF> next;
    if (centre)
        next = QRectF(centre->x() - diameter / 2, centre->y() - diameter / 2, diameter, diameter);
    const bool sameLook = preview.cacheKey() == this->preview.cacheKey() && previewOpacity == this->previewOpacity
        && previewMask.cacheKey() == this->previewMask.cacheKey() && hardness == this->hardness;
    const auto store = [&] {
        this->preview = preview;
        this->previewOpacity = previewOpacity;
        this->previewMask = previewMask;
        this->hardness = hardness;
    };
    // A move within the tolerance is not stored, so slow drift is measured from the last stored
    // outline and shows once it adds up.
    if (outline && next && same(*outline, *next) && sameLook) {
        // Nothing visible changed.
    } else if (!outline && !next) {
        // No outline is shown, so the new look is stored without a repaint.
        if (!sameLook)
            store();
    } else {
        // The old footprint has to be taken before the outline is overwritten, or the old ring
        // would stay on screen.
        if (outline)
            region += grownFootprint(*outline);
        outline = next;
        store();
        if (outline)
            region += grownFootprint(*outline);
    }

    const bool sameMarker = (!this->marker && !marker) || (this->marker && marker && same(*this->marker, *marker));
    if (!sameMarker) {
        if (this->marker)
            region += markerFootprint(*this->marker);
        this->marker = marker;
        if (marker)
            region += markerFootprint(*marker);
    }
    return region;
}

void BrushCursorOverlay::draw(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    if (outline) {
        if (!preview.isNull()) {
            painter.save();
            QPainterPath ellipse;
            ellipse.addEllipse(*outline);
            painter.setClipPath(ellipse, Qt::IntersectClip);
            painter.setOpacity(painter.opacity() * previewOpacity);
            const QRectF target = *outline;
            AdjustmentSurface::draw(
                painter,
                [&](QPainter &p) {
                    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    p.drawImage(target, preview, QRectF(preview.rect()));
                    // DestinationIn scales what p has already painted by the mask's alpha, so the
                    // preview must be drawn before the mask.
                    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                    p.drawImage(target, previewMask, QRectF(previewMask.rect()));
                },
                0, kPreviewBudget);
            painter.restore();
        }
        stroked(painter, *outline, false);
        if (hardness) {
            // At hardness 0.75 a 40-pixel outline is inset by 0.25 * 40 * 0.5 = 5 on each side,
            // leaving a ring 30 across.
            const double d = (1 - *hardness) * outline->width() * 0.5;
            stroked(painter, outline->adjusted(d, d, -d, -d), true);
        }
    }
    if (marker) {
        const QPointF m = *marker;
        QPainterPath cross;
        cross.moveTo(m.x() - 7, m.y());
        cross.lineTo(m.x() + 7, m.y());
        cross.moveTo(m.x(), m.y() - 7);
        cross.lineTo(m.x(), m.y() + 7);
        for (const auto &[colour, width] : {std::pair{QColor(Qt::white), 3.0}, std::pair{QColor(Qt::black), 1.0}}) {
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            painter.drawPath(cross);
        }
    }
    painter.restore();
}
