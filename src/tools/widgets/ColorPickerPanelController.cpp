/*
 * Builds a new sheet for each picker shown and puts it in one reused floating panel; the sheet's
 * buttons and the panel's close handler lead to the same session call.
 */
#include "tools/widgets/ColorPickerPanelController.h"

#include "session/EditorSession.h"
#include "tools/widgets/ColorPickerSheet.h"

ColorPickerPanelController::ColorPickerPanelController(QWidget &anchor)
    : m_panel(QStringLiteral("colorPickerPanel"), anchor)
{
}

void ColorPickerPanelController::show(const ColorPickerState &state, EditorSession &session)
{
    // Holds the session by reference, so the session must outlive this handler.
    m_panel.onClose = [&session] { session.closeColorPicker(false); };
    auto *sheet = new ColorPickerSheet(session, [&session](bool apply) { session.closeColorPicker(apply); }, nullptr);
    m_panel.show(state.target.title(), sheet, nullptr);
}

void ColorPickerPanelController::close()
{
    m_panel.close();
}

void ColorPickerPanelController::refocus()
{
    FloatingPanel::refocus(QStringLiteral("colorPickerPanel"));
}
