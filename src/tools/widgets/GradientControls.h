#pragma once

#include "widgets/ToolHeaderBar.h"

#include <QWidget>

class EditorSession;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class SelectionAmountField;

// The colour pair of the gradient as a horizontal ramp over a checkerboard.
class GradientSwatch : public QWidget
{
public:
    GradientSwatch(const EditorSession &session, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const EditorSession &m_session;
};

// The gradient tool's options bar: shape, colour pair, style, Reverse and opacity, with Cancel and
// Apply while a gradient is pending. It keeps no settings: each control writes one member through
// EditorSession::setGradientSettings and synchronize() re-reads everything.
class GradientControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    GradientControls(EditorSession &session, QWidget *parent);

    // A checkable shape button of the bar in its group, choosing Radial when radial is set.
    QToolButton *shape(const QString &objectName, const QString &text, bool radial);
    // The slot of the session's changed().
    void synchronize();

private:
    EditorSession &m_session;
    QButtonGroup *m_shapes = nullptr;
    QToolButton *m_linear = nullptr;
    QToolButton *m_radial = nullptr;
    GradientSwatch *m_swatch = nullptr;
    QComboBox *m_style = nullptr;
    QCheckBox *m_reverse = nullptr;
    QSlider *m_opacitySlider = nullptr;
    SelectionAmountField *m_opacity = nullptr;
    QLabel *m_maskNote = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
};
