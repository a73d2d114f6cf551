#pragma once

#include "document/PaletteColor.h"

#include <QAbstractButton>

#include <functional>

// The colour button of every sheet and bar: a rounded fill in the getter's colour, an optional
// white ring inside and a thin black outline. It reads the colour at every paint and repaints
// only when asked (update()), so its owner repaints it after the colour changed. Clicks arrive
// through clicked().
class SwatchButton : public QAbstractButton
{
    Q_OBJECT

public:
    // ringWidth 0 draws no ring; outlineAlpha is 0 to 1.
    SwatchButton(std::function<PaletteColor()> color, double cornerRadius, double ringWidth,
                 double outlineAlpha, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<PaletteColor()> m_color;
    double m_cornerRadius;
    double m_ringWidth;
    double m_outlineAlpha;
};
