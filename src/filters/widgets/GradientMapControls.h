#pragma once

#include "document/GradientMapSettings.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;

// The Gradient Map editor: the painted gradient, the Shadows and Highlights swatches and the
// Reverse box. It keeps no value: it reads the settings through `current` at every synchronize
// and paint, and hands every change to `change`. A swatch click asks `pick` for the picker of
// that colour (true for highlights). GUI thread only.
class GradientMapControls : public QWidget
{
    Q_OBJECT

public:
    GradientMapControls(std::function<GradientMapSettings()> current,
                        std::function<void(const GradientMapSettings &)> change, std::function<void(bool)> pick,
                        QWidget *parent);

    // Sets the Reverse box (without calling back) and repaints the bar and the swatches.
    void synchronize();

private:
    QWidget *swatch(const QString &title, bool highlights, const std::function<void(bool)> &pick);

    std::function<GradientMapSettings()> current;
    std::function<void(const GradientMapSettings &)> change;
    QWidget *bar = nullptr;
    QCheckBox *reverseBox = nullptr;
    std::vector<QWidget *> swatches;
};
