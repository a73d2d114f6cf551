#include "tools/widgets/SwatchButton.h"

#include "app/RunLogged.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <utility>

SwatchButton::SwatchButton(std::function<PaletteColor()> color, double cornerRadius, double ringWidth,
                           double outlineAlpha, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(std::move(color))
    , m_cornerRadius(cornerRadius)
    , m_ringWidth(ringWidth)
    , m_outlineAlpha(outlineAlpha)
{
    // Reached with Tab in a sheet, never taken by a click: the keyboard stays where the user
    // works (the canvas, after a click on the tool rail's swatches).
    setFocusPolicy(Qt::TabFocus);
}

void SwatchButton::paintEvent(QPaintEvent *)
{
    runLogged("painting a colour swatch", [this] {
        const PaletteColor colour = m_color ? m_color() : PaletteColor{};
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, width(), height());
        // Colours have no alpha, so no checkerboard shows through.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)));
        painter.drawRoundedRect(r, m_cornerRadius, m_cornerRadius);
        painter.setBrush(Qt::NoBrush);
        if (m_ringWidth > 0) {
            const double g = 1 + m_ringWidth / 2;
            painter.setPen(QPen(Qt::white, m_ringWidth));
            painter.drawRoundedRect(QRectF(g, g, width() - 2 * g, height() - 2 * g), m_cornerRadius - g,
                                    m_cornerRadius - g);
        }
        QColor outline(Qt::black);
        outline.setAlphaF(float(m_outlineAlpha));
        painter.setPen(QPen(outline, 1));
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), m_cornerRadius - 0.5,
                                m_cornerRadius - 0.5);
    });
}
