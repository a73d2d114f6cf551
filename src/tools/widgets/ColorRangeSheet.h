#pragma once

#include <QWidget>

#include <array>

class EditorSession;
class PickerField;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class SampleButton;

// The grey picture of what colour range mode selects: black, the latest preview stretched over
// it, and a faint white frame.
class RangePreview : public QWidget
{
public:
    RangePreview(const EditorSession &session, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const EditorSession &m_session;
};

// The panel of colour range mode: the sample buttons, the preview, a caption, Fuzziness, Invert,
// the error of the latest computation, Cancel and OK. Every control writes to the session and
// synchronize() copies the session's mode back; it keeps no state of its own.
class ColorRangeSheet : public QWidget
{
    Q_OBJECT

public:
    ColorRangeSheet(EditorSession &session, QWidget *parent);
    ~ColorRangeSheet() override;

    // Refreshes the controls from the session's colour range mode; nothing while it is off.
    void synchronize();

private:
    void commitField();

    EditorSession &m_session;
    std::array<SampleButton *, 3> m_samplers{};
    RangePreview *m_preview = nullptr;
    QLabel *m_caption = nullptr;
    QSlider *m_slider = nullptr;
    PickerField *m_field = nullptr;
    QCheckBox *m_invert = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_ok = nullptr;
};
