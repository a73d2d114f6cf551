#pragma once

#include <QToolButton>

#include <functional>

// A small checkable tool button (24 x 20) whose icon a function paints in a colour: the window
// text colour, over a faint highlight while checked. It draws no frame or text of its own.
class SampleButton : public QToolButton
{
    Q_OBJECT

public:
    SampleButton(std::function<void(QPainter &, const QColor &)> paint, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(QPainter &, const QColor &)> paint;
};
