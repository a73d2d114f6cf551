#pragma once

#include "document/PaletteColor.h"
#include "widgets/ToolHeaderBar.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class EditorSession;
class PickerField;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class SelectionAmountField;
class QSlider;
class QToolButton;
class SwatchButton;

// The options bar of the four brush-family tools (brush and eraser, spot healing, clone stamp,
// smear): modes, clone options, size, hardness, opacity or strength, blur radius, smoothing,
// mask paint and colour. Every control is built once; synchronize() shows, hides, enables and
// refills them from the session and writes only what differs. The bar keeps no settings: each
// user action goes to the session at once.
class BrushControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    BrushControls(EditorSession &session, QWidget *parent);

    // The slot of the session's changed().
    void synchronize();

    // A checkable tool button of the bar in the group (automatic id) calling back on clicks.
    QToolButton *choice(QButtonGroup *group, const QString &objectName, const QString &text,
                        const QString &toolTip, const std::function<void()> &callback);
    // A horizontal slider of the bar, 100 pixels wide, calling back on every value change.
    QSlider *slider(const QString &objectName, int minimum, int maximum, const std::function<void(int)> &callback);

    // A pixel radius with one decimal, the decimal dropped when it is zero, no group separators:
    // 5 is "5", 2.5 is "2.5", 12.04 is "12".
    static QString oneDecimal(double value, QLocale locale = QLocale());

private:
    EditorSession &m_session;
    QButtonGroup *m_modeGroup = nullptr;
    QToolButton *m_paint = nullptr;
    QToolButton *m_erase = nullptr;
    QButtonGroup *m_blurGroup = nullptr;
    QButtonGroup *m_healGroup = nullptr;
    QCheckBox *m_aligned = nullptr;
    QButtonGroup *m_sampleGroup = nullptr;
    QToolButton *m_thisLayer = nullptr;
    QToolButton *m_allLayers = nullptr;
    SelectionAmountField *m_size = nullptr;
    QSlider *m_hardnessSlider = nullptr;
    SelectionAmountField *m_hardness = nullptr;
    QLabel *m_opacityLabel = nullptr;
    QSlider *m_opacitySlider = nullptr;
    SelectionAmountField *m_opacity = nullptr;
    QLabel *m_radiusLabel = nullptr;
    QSlider *m_radiusSlider = nullptr;
    PickerField *m_radius = nullptr;
    QLabel *m_radiusUnit = nullptr;
    QLabel *m_smoothingLabel = nullptr;
    QSlider *m_smoothingSlider = nullptr;
    SelectionAmountField *m_smoothing = nullptr;
    QLabel *m_maskPaintLabel = nullptr;
    QComboBox *m_maskPaint = nullptr;
    QLabel *m_colorLabel = nullptr;
    SwatchButton *m_color = nullptr;
    QLabel *m_cloneNote = nullptr;
    QLabel *m_maskNote = nullptr;
    std::optional<PaletteColor> m_shownColor; // the colour the swatch last painted
};
