/*
 * Records the handle's rectangle and the end states at each paint, and drops a later range change
 * that would leave them all the same.
 */
#include "panels/widgets/LayerListScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

LayerListScrollBar::LayerListScrollBar(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

LayerListScrollBar::Look LayerListScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look result;
    result.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    result.atMinimum = value() == minimum();
    result.atMaximum = value() == maximum();
    result.empty = minimum() == maximum();
    return result;
}

void LayerListScrollBar::sliderChange(SliderChange change)
{
    // Before the first paint there is nothing to compare with, so the change goes through. Changes
    // other than of the range are passed on untested.
    if (change == SliderRangeChange && drawn && *drawn == look())
        return;
    QScrollBar::sliderChange(change);
}

void LayerListScrollBar::paintEvent(QPaintEvent *event)
{
    drawn = look();
    QScrollBar::paintEvent(event);
}
