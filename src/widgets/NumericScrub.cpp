/*
 * Turns mouse events on the target into value changes in two stages: pressed marks a held button,
 * and a set startValue marks a drag under way. During a press the filter also sits on the
 * application, so a release delivered to another widget ends it too. Each value is computed from
 * the press point, not from the previous move, so rounding errors do not add up.
 */
#include "widgets/NumericScrub.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

NumericScrub::NumericScrub(QWidget *target, Options options)
    : QObject(target)
    , target(target)
    , options(std::move(options))
{
    target->setCursor(Qt::SizeHorCursor);
    target->setMouseTracking(true);
    target->installEventFilter(this);
}

NumericScrub::~NumericScrub()
{
    if (pressed)
        QCoreApplication::instance()->removeEventFilter(this);
}

void NumericScrub::reshape(double sensitivity, double minimum, double maximum)
{
    options.sensitivity = sensitivity;
    options.minimum = minimum;
    options.maximum = maximum;
}

void NumericScrub::end()
{
    if (!pressed)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    pressed = false;
    // The state is cleared before the callback, so a nested end() returns at once. A click that
    // never became a drag has no startValue and runs no onEnd.
    if (startValue) {
        startValue.reset();
        if (options.onEnd)
            options.onEnd();
    }
}

bool NumericScrub::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool onTarget = watched == target;

    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!onTarget || mouse->button() != Qt::LeftButton || !target->isEnabled())
            return false;
        pressPosition = mouse->position();
        if (!pressed)
            QCoreApplication::instance()->installEventFilter(this);
        pressed = true;
        return true;
    case QEvent::MouseMove: {
        if (!onTarget || !pressed)
            return false;
        // A move without the left button means its release was never seen, so the drag ends here.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            end();
            return true;
        }
        const double dx = mouse->position().x() - pressPosition.x();
        const double dy = mouse->position().y() - pressPosition.y();
        if (!startValue) {
            if (std::hypot(dx, dy) < 1.0)
                return true;
            startValue = options.current();
            if (options.onStart)
                options.onStart();
        }
        // From 50 with sensitivity 0.5, 13 pixels give 56.5; an increment of 5 rounds that to 55,
        // and a maximum of 52 yields 52. Clamping last lets a bound be reached even when it is no
        // multiple of the increment.
        double value = dx * options.sensitivity + *startValue;
        if (options.increment && *options.increment > 0)
            value = std::round(value / *options.increment) * *options.increment;
        value = std::min(std::max(value, options.minimum), options.maximum);
        options.onChange(value);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (onTarget) {
            if (!pressed)
                return false;
            if (mouse->button() == Qt::LeftButton)
                end();
            return true;
        }
        // The release belongs to another widget, so it ends the drag but is still passed on.
        if (pressed && mouse->button() == Qt::LeftButton)
            end();
        return false;
    default:
        return false;
    }
}
