#pragma once

#include "filters/CameraRawOptics.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class CameraRawRow;
class CameraRawSlider;
class EditorSession;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The Optics section of the camera-raw panel: chromatic aberration, the generic lens profile,
// manual distortion, purple and green defringe with their hue ranges and eyedropper, and lens
// vignetting. Keeps no settings of its own: edits go to EditorSession::updateFilter and it redraws
// on every changed(). The eyedropper only arms the defringe sampling of the panel state; the canvas
// does the sampling. GUI thread only.
class CameraRawOpticsControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawOpticsControls(EditorSession &session, QWidget *parent);
    ~CameraRawOpticsControls() override;

    void synchronize();

private:
    using Field = double CameraRawOpticsSettings::*;
    using HueRange = std::array<double, 2> CameraRawOpticsSettings::*;

    // Appends a row over minimum..maximum bound to the field. Slider moves are rounded to whole
    // numbers only on rows that cannot go below 0.
    void row(QVBoxLayout *layout, const QString &key, const QString &label, Field field, double minimum,
             double maximum, double defaultValue, const QString &toolTip);
    // A parentless widget with the Low and High sliders (0..360, whole degrees) of a hue range.
    QWidget *hueRange(const QString &key, const QString &label, HueRange range, const QString &toolTip);
    void update(const std::function<void(CameraRawOpticsSettings &)> &change);

    struct HueSlider
    {
        CameraRawSlider *slider;
        HueRange range;
        int end; // 0 low, 1 high
    };

    EditorSession &session;
    QList<CameraRawRow *> rows;
    QList<HueSlider> hueSliders;
    QCheckBox *chromaticAberration = nullptr;
    QCheckBox *lensProfile = nullptr;
    QWidget *profile = nullptr;
    QToolButton *defringeSampler = nullptr;
    QLabel *defringeHint = nullptr;
};
