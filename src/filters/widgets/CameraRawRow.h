#pragma once

#include "filters/widgets/CameraRawSliderTrack.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CameraRawSlider;
class NumericScrub;
class PickerField;
class QLabel;

// One labelled line of a camera-raw page: a label, a painted slider and, when its description asks, a
// numeric field and a drag-to-scrub label, all bound to one setting through callbacks. The row
// never reads or writes settings itself; its owner calls synchronize() after every change of the
// model. GUI thread only; callbacks run inside event handlers and what they throw is logged.
class CameraRawRow : public QWidget
{
    Q_OBJECT

public:
    struct Spec
    {
        QString key;     // object names: key + "Slider", key + "Field"
        QString label;
        QString toolTip;
        double minimum = 0;
        double maximum = 0;
        int decimals = 0; // digits the field shows
        CameraRawSliderTrack track;
        int labelWidth = 0;
        bool fixedLabelWidth = false; // the width is fixed rather than a minimum
        int fieldWidth = 0;           // 0 or less: no numeric field
        bool resetOnLabelDoubleClick = false;
        std::optional<double> scrubSensitivity; // value per pixel of a drag on the label
    };

    // value reads the setting; sliderChange gets every slider move; entryChange gets typed and
    // scrubbed values (unclamped); reset restores the default.
    CameraRawRow(Spec spec, std::function<double()> value, std::function<void(double)> sliderChange,
                 std::function<void(double)> entryChange, std::function<void()> reset, QWidget *parent);
    ~CameraRawRow() override;

    // Shows the model's value in the slider, and in the field unless the user is typing in it.
    void synchronize();
    // The value as the field shows it: fixed with `decimals` digits, then trailing zeros and a
    // trailing decimal point dropped (5, 5.5, 10, 0.13 for 5, 5.5, 10, 0.126 at two decimals).
    static QString format(double value, int decimals, const QLocale &locale);

    const Spec &spec() const { return m_spec; }
    CameraRawSlider *slider() const { return m_slider; }
    PickerField *field() const { return m_field; }
    QLabel *label() const { return m_label; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitField();

    Spec m_spec;
    std::function<double()> m_value;
    std::function<void(double)> m_entryChange;
    std::function<void()> m_reset;
    QLabel *m_label = nullptr;
    CameraRawSlider *m_slider = nullptr;
    PickerField *m_field = nullptr;
    NumericScrub *m_scrub = nullptr;
};
