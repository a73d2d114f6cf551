#pragma once

#include "widgets/FloatingPanel.h"

class EditorSession;
struct ColorPickerState;

// Shows the session's open colour picker in the floating panel "colorPickerPanel", anchored on
// the palette swatches, and hides it again. Closing the panel's window cancels the picker.
class ColorPickerPanelController
{
public:
    explicit ColorPickerPanelController(QWidget &anchor);

    // A new sheet for the picker, in the floating window titled by its target.
    void show(const ColorPickerState &state, EditorSession &session);
    // Hides the window.
    void close();
    // Activates the panel's window again (after a sampling click on the canvas).
    static void refocus();

    FloatingPanel &panel() { return m_panel; }

private:
    FloatingPanel m_panel;
};
