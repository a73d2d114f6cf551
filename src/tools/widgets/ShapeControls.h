#pragma once

#include "document/ShapeKind.h"
#include "widgets/NumericScrub.h"
#include "widgets/ToolHeaderBar.h"

#include <array>

class EditorSession;
class QButtonGroup;
class QSlider;
class QToolButton;
class SwatchButton;
class SelectionAmountField;

// The shape tool's options bar: the kind, the line width (lines), the corner radius
// (rectangles) and the fill swatch, which is the foreground colour. It keeps no state: each
// control writes into the session and synchronize() re-reads everything.
class ShapeControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    ShapeControls(EditorSession &session, QWidget *parent);

    // One checkable kind button in the group: a click drops the draft and picks the kind.
    QToolButton *kind(ShapeKind kind);
    // A row of a label (scrubbing with the options), the slider, the field and "px".
    QWidget *amount(const QString &label, QSlider *slider, SelectionAmountField *field, NumericScrub::Options options);
    // The slot of the session's changed().
    void synchronize();

private:
    EditorSession &m_session;
    QButtonGroup *m_kinds = nullptr;
    std::array<QToolButton *, 3> m_kindButtons{};
    QSlider *m_widthSlider = nullptr;
    SelectionAmountField *m_width = nullptr;
    QWidget *m_widthGroup = nullptr;
    QSlider *m_radiusSlider = nullptr;
    SelectionAmountField *m_radius = nullptr;
    QWidget *m_radiusGroup = nullptr;
    SwatchButton *m_fill = nullptr;
};
