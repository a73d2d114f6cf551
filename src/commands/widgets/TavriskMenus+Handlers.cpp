#include "commands/widgets/TavriskMenus.h"

#include "raster/Logging.h"
#include "canvas/widgets/CanvasView.h"
#include "commands/widgets/KeyboardShortcutsSheet.h"
#include "session/EditorSession.h"
#include "tools/widgets/InlineTextEditor.h"

#include <QLineEdit>

// Undo, Redo, Cut, Copy, Paste and All act on the focused text field first, then on text being
// typed on the canvas, and only then on the document.

namespace {

// The field the edit items act on: the last one focused while it is still shown. A hidden one
// (the closed command palette's search line) never takes Undo or Paste from the document.
QLineEdit *typingIn(const QPointer<QLineEdit> &field)
{
    return field && field->isVisible() ? field.data() : nullptr;
}

} // namespace

void TavriskMenus::undo()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->undo();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->undo();
        return;
    }
    session().undo();
}

void TavriskMenus::redo()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->redo();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->redo();
        return;
    }
    session().redo();
}

void TavriskMenus::cut()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->cut();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->cut();
        return;
    }
    EditorSession &s = session();
    if (s.selection() && s.canCopyPixels()) {
        s.cutSelection({});
        return;
    }
    qCWarning(lcApp) << "nothing to cut";
}

void TavriskMenus::copy()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->copy();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->copy();
        return;
    }
    EditorSession &s = session();
    if (s.canCopyPixels() || s.canCopyLayer()) {
        s.copySelection();
        return;
    }
    qCWarning(lcApp) << "nothing to copy";
}

void TavriskMenus::paste()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->paste();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->paste();
        return;
    }
    if (m_tabs.pasteCopiedLayer && m_tabs.pasteCopiedLayer())
        return;
    EditorSession &s = session();
    if (s.canPaste()) {
        s.paste();
        return;
    }
    qCWarning(lcApp) << "nothing to paste";
}

void TavriskMenus::selectAll()
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        field->selectAll();
        return;
    }
    if (InlineTextEditor *editor = m_focusedCanvas ? m_focusedCanvas->textEditor() : nullptr) {
        editor->selectAll();
        return;
    }
    session().selectAll();
}

// Alt+Backspace and Ctrl+Backspace in a text field delete the word before the cursor or the
// line up to it (or the selected text), as they do in text fields elsewhere.
void TavriskMenus::fill(bool foreground)
{
    if (QLineEdit *field = typingIn(m_focusedField)) {
        if (!field->hasSelectedText()) {
            if (foreground)
                field->cursorWordBackward(true);
            else
                field->home(true);
        }
        field->backspace();
        return;
    }
    session().fillSelection(foreground ? EditorSession::FillSource::foreground : EditorSession::FillSource::background,
                            {});
}

// Ctrl+= and Ctrl+- belong to the text while text is typed, in a field or on the canvas.
void TavriskMenus::zoomKey(int direction)
{
    if (typingIn(m_focusedField))
        return;
    EditorSession &s = session();
    s.zoomKeyboard(direction);
}

void TavriskMenus::toggleCanvasOnly()
{
    if (m_tabs.toggleCanvasOnly)
        m_tabs.toggleCanvasOnly();
}

void TavriskMenus::showShortcuts()
{
    m_shortcutsPanel.show(tr("Keyboard Shortcuts"), new KeyboardShortcutsSheet([this] { m_shortcutsPanel.close(); }),
                          nullptr);
}
