#pragma once

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QWidget;

// Changes a number by dragging sideways on a widget: a left-button drag reports
// start value + horizontal distance x sensitivity, rounded to whole increments when one is set,
// then clamped to the bounds. The drag starts once the pointer is 1 pixel from the press point;
// a click without a drag reports nothing. It lives as long as its widget (its parent).
class NumericScrub : public QObject
{
public:
    struct Options
    {
        double sensitivity = 1; // value units per pixel
        double minimum = 0;
        double maximum = 0;
        std::optional<double> increment; // ignored unless greater than 0
        std::function<double()> current; // read once, when a drag starts; required
        std::function<void(double)> onChange; // required
        std::function<void()> onStart = [] {};
        std::function<void()> onEnd = [] {};
    };

    NumericScrub(QWidget *target, Options options);
    ~NumericScrub() override;

    // New sensitivity and bounds; a drag in progress uses them from its next move.
    void reshape(double sensitivity, double minimum, double maximum);
    // Ends a press or drag in progress (onEnd once when a drag had started).
    void end();

    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *const target;
    Options options;
    QPointF pressPosition;
    bool pressed = false;
    std::optional<double> startValue;
};
