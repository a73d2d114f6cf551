#pragma once

#include "document/PaletteColor.h"
#include "document/TextAlignment.h"
#include "widgets/ToolHeaderBar.h"

#include <QString>

#include <array>
#include <optional>

class EditorSession;
class QPushButton;
class QToolButton;
class SwatchButton;
class TextStyleField;
class TypeFontPicker;

// The type tool's bar: the face picker, size, colour, alignment, tracking and leading, and
// "Cancel", "Done" and "Edit Text". It shows EditorSession::currentTextStyle and hands every
// change to EditorSession::changeTextStyle; synchronize() re-reads the session on each change.
class TypeControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    TypeControls(EditorSession &session, QWidget *parent);

    // The slot of the session's changed().
    void synchronize();
    // The face the picker shows: the selection's one face (empty over several), the face before
    // the caret, or the current style's face.
    QString shownFont() const;
    // One checkable alignment button, setting that alignment when clicked.
    QToolButton *alignment(TextAlignment alignment);
    // Draws the alignment buttons' icons in the palette's window-text colour.
    void applyGlyphs();

protected:
    void changeEvent(QEvent *event) override;

private:
    void chooseFont(int index);

    EditorSession &m_session;
    TypeFontPicker *m_font = nullptr;
    TextStyleField *m_size = nullptr;
    SwatchButton *m_color = nullptr;
    std::array<QToolButton *, 3> m_alignments{};
    TextStyleField *m_tracking = nullptr;
    TextStyleField *m_leading = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_edit = nullptr;
    std::optional<PaletteColor> m_pushedColor; // last pushed from the open colour picker
};
