/*
 * Turns a left press on a horizontal slider's groove into a jump of the handle followed by an
 * ordinary drag. An application-wide event filter asks the slider's style where groove and handle
 * lie, sets the value that brings the handle under the pointer, then sends the slider a second
 * press placed on the moved handle. That press meets the same filter, which lets it through
 * because it hits the handle, and the slider itself carries on the drag.
 */
#include "app/widgets/SliderSnap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

// QSlider::initStyleOption is protected: the option is built here the way a horizontal slider
// builds its own.
QStyleOptionSlider sliderOption(const QSlider &slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.tickPosition = slider.tickPosition();
    option.tickInterval = slider.tickInterval();
    // Must read the direction before the next line resets it: a right-to-left slider without
    // inverted appearance gives false != true, so upsideDown is true and its minimum lies on the
    // right.
    option.upsideDown = slider.invertedAppearance() != (option.direction == Qt::RightToLeft);
    option.direction = Qt::LeftToRight;
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    return option;
}

class Snap : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto *slider = qobject_cast<QSlider *>(watched);
        if (!slider)
            return false;
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() != Qt::LeftButton || slider->orientation() != Qt::Horizontal
            || !slider->isEnabled() || slider->maximum() <= slider->minimum())
            return false;

        QStyleOptionSlider option = sliderOption(*slider);
        QStyle *style = slider->style();
        const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QPointF position = press->position();
        const QPoint p(int(std::lround(position.x())), int(std::lround(position.y())));
        if (handle.contains(p))
            return false;
        // With no room for the handle to travel, a position maps to no value, so the slider
        // handles the press itself.
        if (handle.isEmpty() || handle.right() - handle.left() >= groove.right() - groove.left())
            return false;

        // Set before the value changes, so slots run by the change already see the slider as held
        // down.
        slider->setSliderDown(true);
        const int handleWidth = handle.right() - handle.left() + 1;
        // The travel is the groove width less the handle width: a groove from 0 to 99 and a
        // 10-pixel handle give 90, and a press at x 50 lies 45 along it, halfway through the
        // range.
        const int span = (groove.right() - groove.left()) - (handle.right() - handle.left());
        const int along = p.x() - groove.left() - handleWidth / 2;
        slider->setValue(QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), along, span,
                                                         option.upsideDown));

        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QRect moved = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        if (moved.isEmpty()) {
            // No handle to move the press onto: keep the jump, end the press here.
            slider->setSliderDown(false);
            return true;
        }
        const QPoint q(std::clamp(p.x(), moved.left(), moved.right()),
                       std::clamp(p.y(), moved.top(), moved.bottom()));
        const QPointF d = QPointF(q - p);
        QMouseEvent onHandle(QEvent::MouseButtonPress, QPointF(q), press->scenePosition() + d,
                             press->globalPosition() + d, Qt::LeftButton, Qt::LeftButton,
                             press->modifiers(), QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(slider, &onHandle);
        return true;
    }
};

} // namespace

void SliderSnap::install()
{
    // The static's initialiser runs once; the application owns the filter as its child.
    static const bool installed = [] {
        QCoreApplication *application = QCoreApplication::instance();
        application->installEventFilter(new Snap(application));
        return true;
    }();
    Q_UNUSED(installed);
}
