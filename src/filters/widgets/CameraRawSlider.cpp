/*
 * Lays a real-valued range over an integer QSlider, paints a coloured groove and resets on a
 * double-clicked knob. A user's move travels from valueChanged through valueAt() to m_onChange;
 * the model's value comes back through display(), which blocks signals so the two directions do
 * not feed each other. Range and track can be swapped together with reshape().
 */
#include "filters/widgets/CameraRawSlider.h"

#include "app/RunLogged.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Sets the finest move the slider can make: over 0..360 one step is 0.36.
constexpr int steps = 1000;
constexpr double grooveHeight = 6;

} // namespace

CameraRawSlider::CameraRawSlider(double minimum, double maximum, CameraRawSliderTrack track, const QString &text,
                                 std::function<void(double)> onChange, std::function<void()> onReset,
                                 QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_track(std::move(track))
    , m_onChange(std::move(onChange))
    , m_onReset(std::move(onReset))
{
    setRange(0, steps);
    setMinimumWidth(60);
    setFixedHeight(22);
    setToolTip(text);
    setAccessibleName(text);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        runLogged("moving a slider", [&] {
            if (m_onChange)
                m_onChange(valueAt(position));
        });
    });
}

double CameraRawSlider::valueAt(int position) const
{
    // The product is already a double, so nothing is lost to integer division: position 750 over
    // -100..100 gives 50.
    return m_minimum + position * (m_maximum - m_minimum) / steps;
}

void CameraRawSlider::reshape(double minimum, double maximum, CameraRawSliderTrack track, double value)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_track = std::move(track);
    // The new range must be in place first, as display() computes the position from it. The
    // explicit update() afterwards repaints the new track even if the position stays the same.
    display(value);
    update();
}

void CameraRawSlider::display(double value)
{
    // Moving the knob now would pull it away from the pointer in mid-drag.
    if (isSliderDown())
        return;
    const double span = m_maximum - m_minimum;
    const double position = span != 0 ? std::round((value - m_minimum) / span * steps) : 0;
    // Without the blocker, setValue() would send the rounded value back to the model: 100.1 over
    // 0..360 lands on position 278, which reads as 100.08.
    const QSignalBlocker blocker(this);
    // A value outside the range (or not a number) pins the knob to the nearer end.
    setValue(std::isfinite(position) ? int(std::clamp(position, 0.0, double(steps))) : 0);
}

bool CameraRawSlider::isOnKnob(QPoint point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return handle.adjusted(-2, -2, 2, 2).contains(point);
}

void CameraRawSlider::paintEvent(QPaintEvent *event)
{
    // A track of a kind this build does not know paints as an ordinary slider.
    std::vector<QColor> stops;
    // An exception from colors() is logged here and leaves stops empty, which selects the ordinary
    // painting below.
    runLogged("painting a slider's track", [&] { stops = m_track.colors(); });
    if (stops.empty()) {
        QSlider::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The groove spans the knob's travel, so each end colour sits under the knob at that end.
    const double left = handle.width() / 2.0;
    const double right = width() - handle.width() / 2.0;
    // Extended by half the groove height at both ends for the round caps: with width 200 and a
    // 16-pixel knob, the travel is 8..192 and the groove 5..195.
    const QRectF groove(left - grooveHeight / 2, (height() - grooveHeight) / 2,
                        right - left + grooveHeight, grooveHeight);
    QLinearGradient gradient(groove.left(), 0, groove.right(), 0);
    const int count = int(stops.size());
    // A single stop is placed at 0, which avoids dividing by zero; of 13 stops, number 6 sits at
    // 0.5.
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(count > 1 ? double(i) / (count - 1) : 0, stops[size_t(i)]);
    QPainterPath path;
    path.addRoundedRect(groove, grooveHeight / 2, grooveHeight / 2);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.drawPath(path);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The knob on top, drawn by the style alone.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void CameraRawSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF at = event->position();
        if (isOnKnob(QPoint(int(std::round(at.x())), int(std::round(at.y()))))) {
            runLogged("resetting a slider", [&] {
                if (m_onReset)
                    m_onReset();
            });
            // Skipping the base handler keeps this click from counting as a new press, so the
            // slider is not held and display() can move the knob to the reset value.
            event->accept();
            return;
        }
    }
    QSlider::mouseDoubleClickEvent(event);
}
