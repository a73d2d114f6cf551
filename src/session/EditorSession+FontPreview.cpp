// The font picker's live preview on the text being typed: every hovered face is applied to the
// style the draft had before the first one, and a preview not kept is rolled back.
#include "session/EditorSession.h"

#include <utility>

void EditorSession::previewFont(const QString &name)
{
    if (!textDraft)
        return;
    if (!fontPreviewOriginal)
        fontPreviewOriginal = textDraft->style;
    LayerTextStyle style = *fontPreviewOriginal;
    style.setFont(name, textDraft->selection);
    if (!style.isValid() || style == textDraft->style)
        return;
    TextDraft draft = *textDraft;
    draft.style = std::move(style);
    setTextDraft(std::move(draft));
}

void EditorSession::keepFontPreview()
{
    fontPreviewOriginal.reset();
}

void EditorSession::endFontPreview()
{
    if (!fontPreviewOriginal)
        return;
    LayerTextStyle saved = std::move(*fontPreviewOriginal);
    fontPreviewOriginal.reset();
    if (!textDraft || textDraft->style == saved)
        return;
    TextDraft draft = *textDraft;
    draft.style = std::move(saved);
    setTextDraft(std::move(draft));
}
