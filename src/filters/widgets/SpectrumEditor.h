#pragma once

#include "document/HueSaturationSettings.h"

#include <QWidget>

#include <functional>

class QLabel;

// The band editor of the Hue/Saturation sheet: the hues before, the four handles of the current
// range's band, the hues after the current shifts, and the handles' degrees. A press on the
// handle strip picks the nearest handle and moves it; moves keep moving it until the next press.
// It reads the settings through `current` and hands changes to `apply`; it repaints on
// synchronize.
class SpectrumEditor : public QWidget
{
public:
    SpectrumEditor(std::function<HueSaturationSettings()> current,
                   std::function<void(const HueSaturationSettings &)> apply, QWidget *parent);

    void synchronize();
    // A press (pressed) or move at x on a strip of the width.
    void drag(double x, double width, bool pressed);

private:
    std::function<HueSaturationSettings()> current;
    std::function<void(const HueSaturationSettings &)> apply;
    int handle = 0;
    bool dragging = false;
    QWidget *handles = nullptr;
    QWidget *after = nullptr;
    QLabel *readout = nullptr;
};
