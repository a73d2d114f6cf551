#pragma once

#include "document/HueSaturationSettings.h"

#include <QWidget>

#include <array>
#include <functional>

class CameraRawSlider;
class EditorSession;
class NumericScrub;
class PickerField;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class SampleButton;
class SpectrumEditor;

// The panel of an open Hue/Saturation edit: range, eyedroppers and targeted adjustment, the Hue,
// Saturation and Lightness rows, the band editor, Colorize, Preview, Reset, Cancel and OK. It
// keeps no settings: every change goes to the session, every session change is read back. While
// the commit runs the sheet is disabled and shows its busy indicator.
class HueSaturationSheet : public QWidget
{
    Q_OBJECT

public:
    HueSaturationSheet(EditorSession &editor, QWidget *parent);
    ~HueSaturationSheet() override;

    void synchronize();
    // One row back to its value in fresh settings (Saturation 25 in colorize mode, else 0).
    void reset(unsigned long index);
    // Changes a copy of the current settings and hands it to the session with the preview flag.
    void change(const std::function<void(HueSaturationSettings &)> &edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *row(unsigned long index);
    void commitField(unsigned long index);

    EditorSession &editor;
    QComboBox *rangeMenu = nullptr;
    std::array<SampleButton *, 3> samplers{};
    QFrame *samplerDivider = nullptr;
    SampleButton *targetButton = nullptr;
    std::array<CameraRawSlider *, 3> sliders{};
    std::array<QLabel *, 3> labels{};
    std::array<PickerField *, 3> fields{};
    std::array<NumericScrub *, 3> scrubs{};
    std::array<QWidget *, 3> rowWidgets{};
    SpectrumEditor *spectrum = nullptr;
    QCheckBox *invertBox = nullptr;
    QCheckBox *colorizeBox = nullptr;
    QCheckBox *previewBox = nullptr;
    QPushButton *resetButton = nullptr;
    QLabel *limitedNote = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *okButton = nullptr;
};
