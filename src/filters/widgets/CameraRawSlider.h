#pragma once

#include "filters/widgets/CameraRawSliderTrack.h"

#include <QSlider>

#include <functional>

// A horizontal slider of 1000 steps over [minimum, maximum] whose groove is painted with a
// track's colours (the ordinary groove when the track has none). Minimum width 60, fixed height
// 22; the text is its tooltip and accessible name. Moving it calls onChange with
// minimum + position * (maximum - minimum) / 1000; a left double-click on the knob calls onReset.
// Callbacks run inside event handlers: what they throw is logged and dropped. GUI thread only.
class CameraRawSlider : public QSlider
{
    Q_OBJECT

public:
    CameraRawSlider(double minimum, double maximum, CameraRawSliderTrack track, const QString &text,
                    std::function<void(double)> onChange, std::function<void()> onReset, QWidget *parent);

    // New range and track, and the value shown (position rounded, signals blocked; the position
    // is left alone while the user holds the knob). Repaints.
    void reshape(double minimum, double maximum, CameraRawSliderTrack track, double value);
    // Shows the value without calling onChange: the position is (value - minimum) / span × 1000
    // rounded half away from zero and clamped to 0..1000. Nothing while the user holds the knob.
    void display(double value);
    // The value the current position stands for.
    double shown() const { return valueAt(value()); }
    // Whether the point lies on the knob or within 2 pixels of it.
    bool isOnKnob(QPoint point) const;

    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    const CameraRawSliderTrack &track() const { return m_track; }
    // The value of a position under the current range.
    double valueAt(int position) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    double m_minimum;
    double m_maximum;
    CameraRawSliderTrack m_track;
    std::function<void(double)> m_onChange;
    std::function<void()> m_onReset;
};
