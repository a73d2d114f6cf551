// The type tool's plain stand-in on the canvas until the on-canvas text editor exists: a click
// commits the open draft or begins one (on the text layer under the point, else new point text),
// keys type into the draft, and the draft's raster is drawn at its place.
#include "canvas/widgets/CanvasView.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QKeyEvent>
#include <QPainter>

// Runs a small text editing loop whose only state is the session's textDraft; the view keeps
// nothing of its own. A press toggles that draft, so the click that finishes one text does not
// start the next. Each key edits a copy and hands it back through setTextDraft, and painting reads
// the draft afresh.
CanvasView::ToolInput CanvasView::draftTextInput()
{
    ToolInput input;
    input.press = &CanvasView::draftTextPress;
    return input;
}

void CanvasView::draftTextPress(QPointF point, Qt::KeyboardModifiers, int)
{
    if (session.textDraft)
        session.finishText();
    else
        session.beginText(documentPoint(point), false);
    setFocus(Qt::MouseFocusReason);
    update();
}

// Returns true when the key is used up, even if the text stays the same, and false when the caller
// may still act on it.
bool CanvasView::typeIntoDraft(const QKeyEvent &event)
{
    if (!session.textDraft)
        return false;
    TextDraft draft = *session.textDraft;
    LayerTextStyle &style = draft.style;
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((enter && (mods & Qt::ControlModifier)) || key == Qt::Key_Escape) {
        if (key == Qt::Key_Escape)
            session.cancelText();
        else
            session.finishText();
        update();
        return true;
    }
    // The caret stays at the end of the text.
    const qint64 end = style.content.size();
    // Stays empty when Control, Alt or Meta is held without Enter, so shortcuts fall through to
    // the final return false.
    QString typed;
    if (enter)
        typed = QStringLiteral("\n");
    else if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        typed = event.text();
    if (key == Qt::Key_Backspace) {
        if (end == 0)
            return true;
        // A character outside the basic plane takes two UTF-16 units: with size 5 and a pair at 3
        // and 4, the span is {3, 2}. Removing one unit would leave half a pair.
        const qint64 removed = style.content.at(end - 1).isLowSurrogate() && end > 1 ? 2 : 1;
        // The span counts in the old text, so this comes before the chop.
        style.replaceCharacters(TextSpan{end - removed, removed}, 0);
        style.content.chop(removed);
    } else if (!typed.isEmpty() && (enter || typed.at(0).isPrint())) {
        style.replaceCharacters(TextSpan{end, 0}, typed.size());
        style.content += typed;
    } else {
        return false;
    }
    draft.selection = TextSpan{style.content.size(), 0};
    // An invalid style drops the copy and leaves the session's draft untouched.
    if (style.isValid())
        session.setTextDraft(std::move(draft));
    update();
    return true;
}

void CanvasView::drawTextDraft(QPainter &painter)
{
    if (!session.textDraft || !session.document)
        return;
    const TextDraft &draft = *session.textDraft;
    if (draft.style.content.isEmpty())
        return;
    try {
        const QImage image = EditorSession::textImage(draft.style);
        const QSizeF documentSize(session.document->width, session.document->height);
        const QPointF topLeft = session.viewport.viewPoint(draft.origin, documentSize);
        // One image pixel covers one document pixel, so mapping both corners makes the text follow
        // the zoom.
        const QPointF bottomRight = session.viewport.viewPoint(
            draft.origin + QPointF(image.width(), image.height()), documentSize);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(topLeft, bottomRight), image);
        painter.restore();
    } catch (const std::exception &error) {
        qCWarning(lcRendering) << "the text being typed could not be drawn:" << error.what();
    }
}
