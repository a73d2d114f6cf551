// The type tool on the canvas: presses go to the on-canvas text editor, open the text layer
// under the pointer, or begin new text by a click or by a drag that outlines a box; the text being
// typed is drawn live in its layer's place.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "document/ProjectError.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "tools/DragBox.h"
#include "tools/widgets/InlineTextEditor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QStyleHints>

#include <cmath>
#include <stdexcept>

namespace {

// The topmost effectively visible text layer whose placement holds the document point.
std::optional<QUuid> textLayerAt(const CanvasDocument &document, QPointF point)
{
    // Walks from the last layer down to the first, so the first hit is the topmost. The decrement
    // sits in the test because the index is unsigned: three layers give 2, 1, 0, and an empty
    // document gives no pass.
    const QSet<QUuid> visible = document.effectiveVisibleIDs();
    for (size_t k = document.layers.size(); k-- > 0;) {
        const ImageLayer &layer = document.layers[k];
        if (visible.contains(layer.id) && layer.transform.contains(point) && layer.liveText())
            return layer.id;
    }
    return std::nullopt;
}

// The two extra pixels hold the outline's pen and its antialiased edge, which lie partly outside
// the rectangle. A rectangle of zero width and height gives an empty area, but one that is flat in
// only one direction is still grown.
QRect grownRect(const QRectF &rect)
{
    return rect.isEmpty() && rect.isNull() ? QRect() : rect.adjusted(-2, -2, 2, 2).toAlignedRect();
}

} // namespace

CanvasView::ToolInput CanvasView::typeInput()
{
    ToolInput input;
    input.press = &CanvasView::typePress;
    input.move = &CanvasView::typeMove;
    input.release = &CanvasView::typeRelease;
    input.doubleClick = &CanvasView::typeDoubleClick;
    input.focusLost = &CanvasView::typeFocusLost;
    return input;
}

// --- The editor's life ---

void CanvasView::synchronizeInlineText()
{
    // Brings the on-canvas editor in line with the session: it exists while there is a text draft
    // and is removed when the draft is gone. Call it after a change to the draft, as the methods
    // that open a layer's text do before they use inlineEditor.
    if (session.textDraft) {
        bool created = false;
        // A draft with a new id repaints the whole view, since the earlier text may have been
        // drawn elsewhere, but an editor that already exists is kept and moved to the new draft.
        if (!inlineEditor || inlineEditor->draftId != session.textDraft->id) {
            update();
            if (!inlineEditor) {
                inlineEditor = std::make_unique<InlineTextEditor>(session, *this);
                created = true;
            }
        }
        // The drawn area is taken before and after the update and both are repainted; repainting
        // only the new one would leave remains where the text shrank or moved.
        const QRectF before = inlineEditor->drawnRect();
        inlineEditor->synchronize(*session.textDraft);
        const QRectF after = inlineEditor->drawnRect();
        const QRectF both = before.isNull() ? after : (after.isNull() ? before : before.united(after));
        if (!both.isNull())
            update(both.toAlignedRect());
        // Only a fresh editor needs the current focus and input method support; an existing one
        // has had both since it was made.
        if (created) {
            inlineEditor->setFocused(hasFocus());
            setAttribute(Qt::WA_InputMethodEnabled, true);
        }
        return;
    }
    if (inlineEditor) {
        update();
        inlineEditor.reset();
        setAttribute(Qt::WA_InputMethodEnabled, false);
    }
}

void CanvasView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!inlineEditor) {
        QWidget::inputMethodEvent(event);
        return;
    }
    runLogged("an input method event", [&] { inlineEditor->inputMethod(*event); });
    event->accept();
}

QVariant CanvasView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!inlineEditor)
        return QWidget::inputMethodQuery(query);
    return inlineEditor->inputMethodQuery(query);
}

// --- Presses and gestures ---

void CanvasView::typePress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    // Qt reports a third quick click as a plain press after the double click. It counts as a
    // triple click when typeDoubleClick armed it and it comes soon and close enough.
    int clicks = clickCount;
    if (clickCount == 1 && textClickArmed) {
        const QPointF d = point - textClickPoint;
        // Distance is the sum of both offsets, as in Qt's drag test: 3 across and 4 down make 7,
        // which is near when the drag distance is 10.
        const bool near = std::abs(d.x()) + std::abs(d.y()) < QApplication::startDragDistance();
        // The order is tested first because the times are unsigned: a press time earlier than the
        // click's would wrap to a huge difference.
        const bool soon = pressTime >= textClickTime
            && pressTime - textClickTime <= quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        if (near && soon)
            clicks = 3;
    }
    // Any press disarms, so a fourth quick click starts again from one.
    textClickArmed = false;
    runLogged("a type tool press", [&] { pressTextTool(point, modifiers, clicks); });
}

bool CanvasView::typeDoubleClick(QPointF point, Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    runLogged("a type tool double click", [&] { pressTextTool(point, modifiers, 2); });
    // Armed only after the press has been handled, with its time and place, for typePress to judge
    // the next click.
    textClickArmed = true;
    textClickTime = pressTime;
    textClickPoint = point;
    return true;
}

// A box drag has priority over a text selection drag. Returns true when either of them took the
// move.
bool CanvasView::typeMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    if (textGestureStart) {
        if (buttons.testFlag(Qt::LeftButton))
            dragTextGesture(point);
        else
            endTextGesture();
        return true;
    }
    if (inlineEditor && buttons.testFlag(Qt::LeftButton)) {
        bool taken = false;
        runLogged("a text drag", [&] { taken = inlineEditor->drag(point); });
        if (taken) {
            updateCursor();
            return true;
        }
    }
    return false;
}

bool CanvasView::typeRelease(QPointF point, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(point);
    Q_UNUSED(modifiers);
    // Text is begun here, at the end of the gesture, and not at the press; only now is it known
    // whether it was a click or a box.
    if (textGestureStart) {
        runLogged("the end of a text box drag", [&] { finishTextGesture(); });
        return true;
    }
    if (inlineEditor)
        inlineEditor->release();
    return false;
}

// Losing the focus abandons an unfinished box without beginning text. Text already being edited is
// left as it is.
void CanvasView::typeFocusLost()
{
    if (textGestureStart)
        endTextGesture();
}

// The common way in for single, double and triple clicks. A leftover box gesture is dropped first,
// then the open editor may take the press, and only a press it declines starts something new.
void CanvasView::pressTextTool(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clicks)
{
    if (textGestureStart)
        endTextGesture();
    if (inlineEditor && inlineEditor->press(viewPoint, modifiers, clicks)) {
        updateCursor();
        return;
    }
    beginTextGesture(viewPoint, modifiers, clicks);
}

void CanvasView::beginTextGesture(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clicks)
{
    // Text being edited is finished first, and if that fails the press does nothing more. The
    // order matters: the layer lookup below must see the document as it is after finishing.
    if (!session.finishText())
        return;
    if (!session.document)
        return;
    const QPointF point = documentPoint(viewPoint);
    // A press on existing text opens that layer and is then passed to the new editor, so the same
    // click also places the caret or selects. The editor has to be made by synchronizeInlineText
    // before it can take the press.
    if (const std::optional<QUuid> layer = textLayerAt(*session.document, point)) {
        session.selectLayer(*layer);
        session.editActiveText();
        synchronizeInlineText();
        if (inlineEditor)
            inlineEditor->pressText(viewPoint, modifiers, clicks);
        return;
    }
    // Empty canvas: only the start and a zero-sized box are noted. The start stays fixed in
    // document coordinates while the drag moves the opposite corner.
    textGestureStart = point;
    textBoxDraft = QRectF(point, QSizeF(0, 0));
}

// Opens the text layer under the pointer, if there is one. False means that nothing was touched
// and the press is free for other use; unlike beginTextGesture, a miss never finishes open text or
// starts a box.
bool CanvasView::beginLiveTextEdit(QPointF viewPoint)
{
    if (!session.document || !session.canEditLayers())
        return false;
    const std::optional<QUuid> layer = textLayerAt(*session.document, documentPoint(viewPoint));
    if (!layer)
        return false;
    // The press did hit a text layer, so it counts as taken even when the open text could not be
    // finished.
    if (!session.finishText())
        return true;
    session.selectLayer(*layer);
    session.editActiveText();
    synchronizeInlineText();
    if (inlineEditor)
        inlineEditor->pressText(viewPoint, {}, 1);
    return true;
}

void CanvasView::dragTextGesture(QPointF viewPoint)
{
    if (!session.document || !textGestureStart)
        return;
    // The old outline is read before the draft changes, so that one update both erases it and
    // draws the new one.
    const QRectF old = textBoxDraftRect();
    textBoxDraft = DragBox::rect(*textGestureStart, documentPoint(viewPoint), false, false);
    update(grownRect(old.united(textBoxDraftRect())));
}

void CanvasView::endTextGesture()
{
    // Must come before the resets: the area to erase is worked out from the box draft.
    update(grownRect(textBoxDraftRect()));
    textGestureStart.reset();
    textBoxDraft.reset();
}

void CanvasView::finishTextGesture()
{
    // Copied first, because endTextGesture clears the draft.
    const std::optional<QRectF> rect = textBoxDraft;
    endTextGesture();
    if (!rect)
        return;
    // Measured in document units, and both sides must be small: 3 by 3 is a click and begins text
    // at a point, while 3 by 40 is still a box.
    if (rect->width() < 4 && rect->height() < 4)
        session.beginText(rect->topLeft(), true);
    else
        session.beginText(*rect);
}

// The box in view coordinates: its corner goes through the viewport and its size is scaled. Null
// without a draft or document, which grownRect turns into an empty update.
QRectF CanvasView::textBoxDraftRect() const
{
    if (!textBoxDraft || !session.document)
        return QRectF();
    const QPointF topLeft =
        session.viewport.viewPoint(textBoxDraft->topLeft(), QSizeF(session.document->width, session.document->height));
    const double s = session.viewport.viewScale();
    return QRectF(topLeft, QSizeF(textBoxDraft->width() * s, textBoxDraft->height() * s));
}

void CanvasView::drawTextBoxDraft(QPainter &painter)
{
    if (!textBoxDraft)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Current, QPalette::Highlight), 1.0, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(textBoxDraftRect());
    painter.restore();
}

// --- The text being typed, drawn in its layer's place ---

std::optional<CanvasView::DraftText> CanvasView::draftText()
{
    // Needs both the draft and its editor: the style comes from one and the transform from the
    // other. With either gone, the cached picture is dropped too.
    if (!session.textDraft || !inlineEditor) {
        draftTextCache.reset();
        return std::nullopt;
    }
    const LayerTextStyle &style = session.textDraft->style;
    try {
        // The text is rendered again only when its style differs. Moving or turning it changes
        // just the editor's transform, which is read fresh on each call.
        if (!(draftTextCache && draftTextCache->style == style)) {
            QImage image = EditorSession::textImage(style);
            draftTextCache = DraftTextCache{style, std::move(image)};
            qCDebug(lcRendering) << "typed text remade";
        }
    } catch (const std::runtime_error &error) {
        qCWarning(lcRendering).noquote() << "typed text could not be drawn:" << error.what();
        draftTextCache.reset();
        return std::nullopt;
    }
    return DraftText{draftTextCache->image, inlineEditor->transform};
}

// Draws text that has no layer yet; typed text with a layerID is not drawn here. The drawn flag is
// shared with the caller and keeps the text from being drawn twice in one paint. It is set only
// once there is a picture.
void CanvasView::drawNewText(bool &drawn, double scale, const std::function<QPointF(QPointF)> &mapping,
                             QPainter &painter, const QImage &folderClip)
{
    if (drawn || !session.textDraft || session.textDraft->layerID)
        return;
    const std::optional<DraftText> d = draftText();
    if (!d)
        return;
    drawn = true;
    LayerRenderer::Options options;
    options.scale = scale;
    options.opacity = 1;
    options.blendMode = LayerBlendMode::normal;
    options.folderClip = folderClip;
    LayerRenderer::draw(d->image, d->transform, mapping(d->transform.center()), painter, options);
}

void CanvasView::drawTypedText(const ImageLayer &layer, const LayerRenderer::Options &options,
                               const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    const std::optional<DraftText> d = draftText();
    if (!d)
        return;
    LayerRenderer::Options drawing = options;
    drawing.mask = QImage();
    const LayerEffects visible = layer.effects ? layer.effects->visible() : LayerEffects();
    const bool withEffects = layer.effects && !(visible == LayerEffects()) && visible.isValid();
    if (withEffects) {
        // Equal cache keys mean the same image data, so an unchanged text picture from draftText
        // is recognised without comparing pixels. Effects are rendered again only for new text,
        // other effects or another transform.
        const bool reuse = draftEffects && draftEffects->source.cacheKey() == d->image.cacheKey()
            && draftEffects->effects == visible && draftEffects->transform == d->transform;
        if (!reuse) {
            std::optional<QImage> mask;
            if (layer.mask) {
                // A mask placed by itself is first resampled onto the text picture's own pixels;
                // one without a placement is used as it is.
                if (layer.mask->placement)
                    mask = layer.mask->clipImage(layer.mask->placement, d->transform, d->image.width(),
                                                 d->image.height(), 2048);
                else
                    mask = layer.mask->enabledImage();
            }
            const std::optional<EffectsPreviewCache::Result> r =
                session.effectsPreviewCache.renderNow(d->image, mask, visible, d->transform);
            if (r)
                draftEffects = DraftEffects{d->image, visible, d->transform, r->image, r->margins};
            else
                draftEffects.reset();
            // The layer and style these effects belong to, for handOnDraftEffects to check once
            // typing ends.
            draftEffectsSource = DraftEffectsSource{layer.id, session.textDraft->style};
        }
        if (draftEffects) {
            const LayerTransform t =
                LayerEffectsRenderer::placed(draftEffects->transform, draftEffects->image, draftEffects->margins);
            LayerRenderer::draw(draftEffects->image, t, mapping(t.center()), painter, drawing);
            return;
        }
    }
    LayerRenderer::draw(d->image, d->transform, mapping(d->transform.center()), painter, drawing);
}

// Once typing has ended, passes the last drawn effects to the preview cache, so that the layer
// need not lose them while its own are rendered. Does nothing while a draft is still open.
void CanvasView::handOnDraftEffects(const CanvasDocument &document)
{
    if (session.textDraft || !draftEffects || !draftEffectsSource)
        return;
    const int index = indexOf(document.layers, draftEffectsSource->layer);
    if (index >= 0) {
        const std::optional<LayerTextStyle> live = document.layers[size_t(index)].liveText();
        // Only when the layer's text is exactly what the effects were made for. After a cancelled
        // edit the style differs, and the effects would show text that is gone.
        if (live && *live == draftEffectsSource->style)
            session.effectsPreviewCache.seed(
                draftEffectsSource->layer, draftEffects->image,
                LayerEffectsRenderer::placed(draftEffects->transform, draftEffects->image, draftEffects->margins));
    }
    // Dropped in either case, so the hand-over happens at most once for each edit.
    draftEffects.reset();
    draftEffectsSource.reset();
}
