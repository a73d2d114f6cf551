// The on-canvas text editor: its state, how it follows the session's draft, its geometry and
// its drawing.
#include "tools/widgets/InlineTextEditor.h"

#include "document/ImageLayer.h"
#include "session/EditorSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Taken off on both sides for the layout and added as an offset when drawing, so a box 360 units
// wide leaves 336 for text.
constexpr double inset = 12;

} // namespace

InlineTextEditor::InlineTextEditor(EditorSession &session, QWidget &view)
    : session(session)
    , view(&view)
    , caretTimer(&view)
{
    caretTimer.setObjectName(QStringLiteral("caretBlink"));
    // The flash time covers one whole on and off cycle, so half of it is one phase. Where it is
    // not positive, showCaret leaves the timer stopped and the caret steady.
    caretTimer.setInterval(QGuiApplication::styleHints()->cursorFlashTime() / 2);
    QObject::connect(&caretTimer, &QTimer::timeout, &view, [this] {
        caretShown = !caretShown;
        repaint();
    });
}

TextRange InlineTextEditor::spanning(int a, int b)
{
    return TextRange{std::min(a, b), std::max(a, b)};
}

// U+2028 is left out because it breaks a line within a paragraph, so paragraph selection runs
// across it.
bool InlineTextEditor::separates(QChar c)
{
    return c == QChar(0x0D) || c == QChar(0x0A) || c == QChar(0x2029);
}

// A leading of 0 or less means automatic spacing, so a font size of 20 gives 24. The 1 for a
// missing style keeps the division in positionAt defined.
double InlineTextEditor::lineHeight() const
{
    if (!style)
        return 1;
    return style->leading > 0 ? style->leading : 1.2 * style->fontSize;
}

// The steps depend on one another: frame size, then transform, then handleSize from both, and
// after them the layout for style and box.
void InlineTextEditor::synchronize(const TextDraft &draft)
{
    // History and composition belong to one text, so a new draft id drops them.
    const bool fresh = draft.id != draftId;
    if (fresh) {
        undoStack.clear();
        redoStack.clear();
        lastEdit.reset();
        composing.reset();
    }
    draftId = draft.id;

    if (draft.style.boxSize) {
        frameSize = *draft.style.boxSize;
    } else {
        // Measured again only when the style differs, so caret moves and placement changes reuse
        // the size.
        if (!(measuredStyle && *measuredStyle == draft.style)) {
            measuredSize = EditorSession::textBoxSize(draft.style);
            measuredStyle = draft.style;
        }
        frameSize = measuredSize;
    }

    if (draft.placement) {
        transform = *draft.placement;
    } else {
        transform = LayerTransform{draft.origin.x(), draft.origin.y(), frameSize.width(), frameSize.height(),
                                   0, false, false, LayerSampling::highQuality};
    }

    // Point text of a scaled layer: the box shows at the layer's scale in each direction.
    if (draft.layerID && !draft.style.boxSize && draft.placement && session.document) {
        const int index = indexOf(session.document->layers, draft.layerID);
        if (index >= 0) {
            const ImageLayer &layer = session.document->layers[size_t(index)];
            const QSize pixels = layer.image ? layer.image->size() : QSize();
            if (pixels.width() > 0 && pixels.height() > 0) {
                // The rotation centre moves with the size, so the top left corner is noted here
                // and put back below.
                const QPointF corner = transform.point(QPointF(0, 0));
                // A layer image 200 pixels wide placed at 400 has scale 2, so a frame of 230 units
                // becomes 460 document pixels wide.
                transform.width = frameSize.width() * draft.placement->width / pixels.width();
                transform.height = frameSize.height() * draft.placement->height / pixels.height();
                const QPointF moved = corner - transform.point(QPointF(0, 0));
                transform.x += moved.x();
                transform.y += moved.y();
            }
        }
    }

    const double scale = session.viewport.viewScale() * transform.width / std::max(frameSize.width(), 1e-9);
    // Makes a handle six view pixels wide: 3 units at scale 2. The floor of 2 units takes over
    // above scale 3, and tiny or zero scales give 600 instead of dividing.
    handleSize = scale > 0.01 ? std::max(6 / scale, 2.0) : 600;

    // Changed content can be shorter than the old caret positions, and the pressed unit refers to
    // the old text. During a composition this is skipped, so anchor and cursor stay untouched
    // here.
    if ((!style || !(*style == draft.style)) && !composing) {
        const int length = int(draft.style.content.size());
        anchor = std::min(anchor, length);
        cursor = std::min(cursor, length);
        pressed.reset();
        selecting = false;
    }
    style = draft.style;

    const QSizeF area(std::max(frameSize.width() - 2 * inset, 1.0), std::max(frameSize.height() - 2 * inset, 1.0));
    // An unchanged style in an unchanged box keeps its layout (caret moves, selections).
    if (!lines || !laidStyle || !(*laidStyle == *style) || laidSize != area) {
        lines.reset();
        lines = std::make_unique<TextLines>(*style, area);
        laidStyle = style;
        laidSize = area;
    }
    updateInputMethod();

    if (!fresh)
        return;
    const QPointer<QWidget> guarded(view);
    EditorSession *owner = &session;
    const QUuid id = draft.id;
    // Text opened from a layer starts with the caret at its end, unless the caret has already left
    // 0 when the queued call runs.
    const bool editsLayer = draft.layerID.has_value();
    QMetaObject::invokeMethod(
        view,
        [guarded, owner, id, editsLayer, this] {
            // By the time the queued call runs, the view may be gone or another draft open. The
            // view is tested first, before `owner` or `this` is touched.
            if (!guarded || !owner->textDraft || owner->textDraft->id != id)
                return;
            // A line edit that has the focus keeps it, and the caret then stays where it is as
            // well.
            if (!qobject_cast<QLineEdit *>(QApplication::focusWidget()))
                guarded->setFocus(Qt::OtherFocusReason);
            else
                return;
            // The editor belongs to the view and lives while the draft does.
            if (editsLayer && draftId == id && anchor == 0 && cursor == 0 && style)
                moveTo(int(style->content.size()), false, false);
        },
        Qt::QueuedConnection);
}

// QTransform applies the last added operation first: style units are scaled to document pixels,
// centred, rotated and moved into place, then mapped to the view.
QTransform InlineTextEditor::boxTransform() const
{
    QTransform document;
    const QPointF centre = transform.center();
    document.translate(centre.x(), centre.y());
    document.rotate(transform.angle);
    document.translate(-transform.width / 2, -transform.height / 2);
    document.scale(transform.width / std::max(frameSize.width(), 1e-9),
                   transform.height / std::max(frameSize.height(), 1e-9));
    QTransform toView;
    if (session.document) {
        const QRectF rect =
            session.viewport.documentRect(QSizeF(session.document->width, session.document->height));
        toView.translate(rect.left(), rect.top());
    }
    const double s = session.viewport.viewScale();
    toView.scale(s, s);
    return document * toView;
}

// Mirrors about the middle of the frame before the box mapping, so the text flips while frame and
// handles do not. With flipX and a width of 360, x 12 goes to 348.
QTransform InlineTextEditor::textTransform() const
{
    QTransform mirror;
    mirror.translate(frameSize.width() / 2, frameSize.height() / 2);
    mirror.scale(transform.flipX ? -1 : 1, transform.flipY ? -1 : 1);
    mirror.translate(-frameSize.width() / 2, -frameSize.height() / 2);
    return mirror * boxTransform();
}

// Handles and glyphs can reach beyond the frame, hence the padding; the last two view pixels allow
// for antialiased edges.
QRectF InlineTextEditor::drawnRect() const
{
    if (!lines || !style)
        return QRectF();
    const double pad = handleSize + std::max(lineHeight(), style->fontSize);
    const QRectF box(-pad, -pad, frameSize.width() + 2 * pad, frameSize.height() + 2 * pad);
    return boxTransform().mapRect(box).adjusted(-2, -2, 2, 2);
}

void InlineTextEditor::repaint() const
{
    const QRectF rect = drawnRect();
    if (!rect.isEmpty())
        view->update(rect.toAlignedRect());
}

// Starting a running timer restarts its interval, so the caret stays lit for a full phase after
// each call.
void InlineTextEditor::showCaret()
{
    caretShown = true;
    if (focused && caretTimer.interval() > 0)
        caretTimer.start();
    else
        caretTimer.stop();
    repaint();
}

void InlineTextEditor::setFocused(bool hasFocus)
{
    focused = hasFocus;
    showCaret();
}

void InlineTextEditor::updateInputMethod() const
{
    // The input method serves the focus object, so without focus this editor must not prompt it.
    if (QGuiApplication::focusObject() != view)
        return;
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImSurroundingText
                                           | Qt::ImCurrentSelection | Qt::ImAnchorPosition
                                           | Qt::ImAnchorRectangle);
}

void InlineTextEditor::draw(QPainter &painter) const
{
    if (!lines || !style)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor highlight = view->palette().color(QPalette::Current, QPalette::Highlight);
    painter.setTransform(boxTransform(), true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(highlight, handleSize / 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Half the pen width, which keeps the whole stroke inside the box.
    const double frameInset = handleSize / 12;
    painter.drawRect(QRectF(frameInset, frameInset, frameSize.width() - 2 * frameInset,
                            frameSize.height() - 2 * frameInset));

    painter.setPen(QPen(highlight, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    for (const QPointF &unit : LayerTransform::handles) {
        const QPointF at(unit.x() * frameSize.width(), unit.y() * frameSize.height());
        const QRectF square(at.x() - handleSize / 2, at.y() - handleSize / 2, handleSize, handleSize);
        painter.fillRect(square, Qt::white);
        painter.drawRect(square);
    }
    // Text that does not fit is marked by a plus inside the bottom right handle.
    if (lines->overflows) {
        painter.setPen(QPen(Qt::black, handleSize / 6, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        const QPointF corner(frameSize.width(), frameSize.height());
        const double reach = 0.42 * handleSize;
        painter.drawLine(corner - QPointF(reach, 0), corner + QPointF(reach, 0));
        painter.drawLine(corner - QPointF(0, reach), corner + QPointF(0, reach));
    }

    // The transforms combine with the painter's current one, so the box transform has to be undone
    // before the text transform is set.
    painter.restore();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(textTransform(), true);
    painter.setPen(QColor(0, 0, 0, 0));
    QColor selectionColor =
        view->palette().color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    selectionColor.setAlphaF(0.45f);
    const QColor styleColor = QColor::fromRgbF(float(style->baseColor.red), float(style->baseColor.green),
                                               float(style->baseColor.blue));
    QList<QTextLayout::FormatRange> formats;
    if (composing) {
        for (QTextLayout::FormatRange range : composing->formats) {
            // Formats count from the preedit's start: 3 becomes 13 for a composition at 10.
            range.start += composing->start;
            if (!range.format.hasProperty(QTextFormat::TextUnderlineColor))
                range.format.setUnderlineColor(styleColor);
            formats.append(range);
        }
        if (composing->formats.isEmpty() && composing->end > composing->start) {
            QTextLayout::FormatRange range;
            range.start = composing->start;
            range.length = composing->end - composing->start;
            range.format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            range.format.setUnderlineColor(styleColor);
            formats.append(range);
        }
    }
    lines->draw(painter, QPointF(inset, inset), shownSelection(), formats, selectionColor);

    const std::optional<QRectF> caret = lines->caret(cursor);
    const TextRange selected = selection();
    if (caret && focused && caretShown && selected.start == selected.end && !(composing && composing->caretHidden)) {
        QColor colour;
        if (composing && composing->caretColor) {
            colour = *composing->caretColor;
        } else {
            // The caret takes the colour of the character before it, or of the first one at
            // position 0.
            const PaletteColor c = style->color(std::max(cursor - 1, 0));
            colour = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
        }
        painter.fillRect(caret->translated(inset, inset), colour);
    }
    painter.restore();
}
