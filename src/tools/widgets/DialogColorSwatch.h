#pragma once

#include "document/PaletteColor.h"
#include "tools/widgets/SwatchButton.h"

#include <QString>

#include <functional>
#include <optional>

class EditorSession;

// The colour control of sheets that are not painting tools (canvas size, grid, export...). The
// sheet owns the value: the swatch shows it through the getter and changes it through the
// setter. A click opens the session's picker on the value, titled "Color Picker (<title>)";
// while it is open each new picked colour reaches the setter once, so the sheet previews it.
// Hiding the swatch (its sheet closing, not a minimise) closes the picker and keeps the colour.
class DialogColorSwatch : public SwatchButton
{
    Q_OBJECT

public:
    // Both the getter and the setter are required. The session outlives every sheet.
    DialogColorSwatch(const QString &title, std::function<PaletteColor()> color,
                      std::function<void(const PaletteColor &)> setColor, EditorSession &session,
                      QWidget *parent);

    // Applies and closes the open picker when it serves a dialog swatch; otherwise nothing.
    // Sheets call it from their destructors and their own handlers.
    static void closePicker(EditorSession &session);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void preview();

    EditorSession &m_session;
    std::optional<PaletteColor> m_previewed; // the colour last passed on for preview
};
