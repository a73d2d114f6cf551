// The editor's pointer input: caret placement and selection by characters, words and
// paragraphs, and resizing the text box by its eight handles.
#include "tools/widgets/InlineTextEditor.h"

#include "session/EditorSession.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Margin between the box edge and the text, in style units. It has to equal the inset used for
// layout and drawing, or clicks would miss the characters they point at.
constexpr double frameInset = 12;

} // namespace

// Handles come first, since their grab zones also cover part of the box and would otherwise place
// the caret. A press in the margin around the text is taken but moves nothing, and one outside
// returns false.
bool InlineTextEditor::press(QPointF point, Qt::KeyboardModifiers modifiers, int clicks)
{
    release();
    if (const std::optional<int> handle = handleAt(point)) {
        // Settled before beginResize copies the session's draft, which would otherwise still hold
        // the unfinished composition.
        land();
        beginResize(*handle, point);
        return true;
    }
    bool invertible = false;
    const QPointF at = boxTransform().inverted(&invertible).map(point);
    if (!invertible || at.x() < 0 || at.y() < 0 || at.x() > frameSize.width() || at.y() > frameSize.height())
        return false;
    const QRectF area(frameInset, frameInset, frameSize.width() - 2 * frameInset, frameSize.height() - 2 * frameInset);
    if (area.contains(at))
        pressText(point, modifiers, clicks);
    return true;
}

void InlineTextEditor::pressText(QPointF point, Qt::KeyboardModifiers modifiers, int clicks)
{
    land();
    selecting = true;
    if (clicks == 1 && modifiers.testFlag(Qt::ShiftModifier)) {
        // The last pointer selection is extended only while anchor and cursor are still as it left
        // them. After a double click on 4..9 a Shift-click goes on by whole words; after a caret
        // move by key it starts from the plain anchor.
        if (!pressed || pressed->anchor != anchor || pressed->cursor != cursor)
            pressed = PressOrigin{TextRange{anchor, anchor}, 1, anchor, cursor};
        drag(point);
        return;
    }
    if (clicks == 1) {
        const int p = positionAt(point, false);
        anchor = p;
        moveTo(p, true, false);
        pressed = PressOrigin{TextRange{p, p}, 1, anchor, cursor};
        return;
    }
    const TextRange unit = unitAt(positionAt(point, true), clicks);
    anchor = unit.start;
    moveTo(unit.end, true, false);
    pressed = PressOrigin{unit, clicks, anchor, cursor};
}

bool InlineTextEditor::drag(QPointF point)
{
    if (resizing) {
        resizeTo(point);
        return true;
    }
    if (!selecting || !pressed)
        return false;
    TextRange unit;
    if (pressed->clicks == 1) {
        const int p = positionAt(point, false);
        unit = TextRange{p, p};
    } else {
        unit = unitAt(positionAt(point, true), pressed->clicks);
    }
    // The pressed unit stays selected in both directions. With 4..9 pressed, reaching 0..3 sets
    // anchor 9 and cursor 0, and reaching 10..15 sets anchor 4 and cursor 15.
    if (unit.start < pressed->unit.start) {
        anchor = pressed->unit.end;
        moveTo(unit.start, true, false);
    } else {
        anchor = pressed->unit.start;
        moveTo(unit.end, true, false);
    }
    // moveTo may bring a new draft back through synchronize, which keeps `pressed` for an
    // unchanged style.
    if (pressed) {
        pressed->anchor = anchor;
        pressed->cursor = cursor;
    }
    return true;
}

// Leaves `pressed` alone, since a later Shift-click extends from it.
void InlineTextEditor::release()
{
    resizing.reset();
    selecting = false;
}

// Asks the input method to commit and, if the composition is still open afterwards, commits the
// same characters itself through inputMethod, so the preedit is kept as text.
void InlineTextEditor::land()
{
    if (!composing)
        return;
    QGuiApplication::inputMethod()->commit();
    if (!composing || !style)
        return;
    const QString preedit = style->content.mid(composing->start, composing->end - composing->start);
    QInputMethodEvent event;
    event.setCommitString(preedit);
    inputMethod(event);
}

void InlineTextEditor::beginResize(int handle, QPointF point)
{
    if (!session.textDraft || !session.document)
        return;
    TextDraft draft = *session.textDraft;
    // Text without a fixed box takes its current frame as one, because resizeTo does nothing for a
    // draft that has no boxSize.
    if (!draft.style.boxSize) {
        draft.style.boxSize = frameSize;
        draft.placement = transform;
        session.setTextDraft(draft);
        if (!session.textDraft)
            return;
    }
    const QPointF documentPoint =
        session.viewport.documentPoint(point, QSizeF(session.document->width, session.document->height));
    resizing = ResizeGesture{handle, draft, transform, documentPoint};
}

// Works from the state at the press on every move, so the rounding of one move never feeds into
// the next.
void InlineTextEditor::resizeTo(QPointF point)
{
    if (!resizing || !session.document || !resizing->draft.style.boxSize)
        return;
    const ResizeGesture &gesture = *resizing;
    const LayerTransform &t0 = gesture.startTransform;
    const QSizeF box = *gesture.draft.style.boxSize;
    const QPointF unit = LayerTransform::handles[size_t(gesture.handle)];
    const QPointF q =
        session.viewport.documentPoint(point, QSizeF(session.document->width, session.document->height));
    const double a = t0.radians();
    const double mx = q.x() - gesture.pressPoint.x();
    const double my = q.y() - gesture.pressPoint.y();
    // Turns the motion into the box's own axes: at 90 degrees a document motion of (0, 10) gives
    // dx 10 and dy 0.
    const double dx = mx * std::cos(a) + my * std::sin(a);
    const double dy = my * std::cos(a) - mx * std::sin(a);
    // A side keeps at least 16 style units, here in document pixels: a box 200 units wide shown
    // 400 pixels wide stops at 32.
    const double mw = 16 * t0.width / box.width();
    const double mh = 16 * t0.height / box.height();
    // Fraction 0 moves the near edge, 1 the far edge, and other values neither. With size 100 and
    // minimum 16, a near edge dragged by 200 stops at shift 84.
    const auto side = [](double fraction, double d, double size, double minimum, double &shift, double &extent) {
        shift = 0;
        extent = size;
        if (fraction == 0)
            shift = std::min(size - minimum, d);
        else if (fraction == 1)
            extent = std::max(size + d, minimum);
    };
    double sx = 0;
    double w = 0;
    double sy = 0;
    double h = 0;
    side(unit.x(), dx, t0.width, mw, sx, w);
    side(unit.y(), dy, t0.height, mh, sy, h);
    const QSizeF newBox(std::round((w - sx) * box.width() / t0.width), std::round((h - sy) * box.height() / t0.height));
    LayerTextStyle sized = gesture.draft.style;
    sized.boxSize = newBox;
    if (!sized.boxIsValid())
        return;
    LayerTransform t = t0;
    t.width = newBox.width() * t0.width / box.width();
    t.height = newBox.height() * t0.height / box.height();
    // Rotation turns about the centre, so the new size alone would shift the corners. This puts
    // the top left corner back where the dragged edges place it.
    const QPointF moved = t0.point(QPointF(sx / t0.width, sy / t0.height)) - t.point(QPointF(0, 0));
    t.x += moved.x();
    t.y += moved.y();
    if (!t.isValid())
        return;
    TextDraft draft = gesture.draft;
    draft.placement = t;
    draft.style.boxSize = newBox;
    // `gesture` refers into `resizing`, so it has to be copied before setTextDraft can cause that
    // to be cleared.
    ResizeGesture kept = gesture;
    session.setTextDraft(std::move(draft));
    // The new draft's synchronisation ends no gesture, but keep it whole across the round trip.
    if (!resizing)
        resizing = std::move(kept);
}

std::optional<int> InlineTextEditor::handleAt(QPointF point) const
{
    bool invertible = false;
    const QPointF at = boxTransform().inverted(&invertible).map(point);
    if (!invertible)
        return std::nullopt;
    const double w = frameSize.width();
    const double h = frameSize.height();
    // Ten view pixels while handleSize stands for six, but at most a third of the shorter side, so
    // the middle stays free for text.
    const double t = std::min(std::min(w, h) / 3, 10 * handleSize / 6);
    const double x = at.x();
    const double y = at.y();
    if (x < -t || y < -t || x > w + t || y > h + t)
        return std::nullopt;
    // Corners are tested before sides, whose looser tests would accept the same points.
    if (x <= t && y <= t)
        return 0;
    if (x >= w - t && y <= t)
        return 2;
    if (x >= w - t && y >= h - t)
        return 4;
    if (x <= t && y >= h - t)
        return 6;
    if (y <= t)
        return 1;
    if (x >= w - t)
        return 3;
    if (y >= h - t)
        return 5;
    if (x <= t)
        return 7;
    return std::nullopt;
}

std::optional<QCursor> InlineTextEditor::cursorAt(QPointF point) const
{
    const std::optional<int> handle = resizing ? std::optional<int>(resizing->handle) : handleAt(point);
    if (!handle)
        return std::nullopt;
    int r = 0;
    // Rotation in steps of 45 degrees, with negatives wrapped into 0..7. At 90 degrees r is 2, so
    // handle 0 takes shapes[2].
    if (session.textDraft && session.textDraft->placement)
        r = int(std::lround(std::fmod(session.textDraft->placement->angle, 360) / 45)) & 7;
    static constexpr std::array<int, 8> positions{0, 1, 2, 3, 0, 1, 2, 3};
    static const std::array<Qt::CursorShape, 4> shapes{Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                       Qt::SizeHorCursor};
    return QCursor(shapes[size_t((r + positions[size_t(*handle)]) % 4)]);
}

// Maps through textTransform, so mirrored text is hit where it shows. Points above the text give 0
// and points below it the end of the last line.
int InlineTextEditor::positionAt(QPointF point, bool character) const
{
    if (!lines || lines->lines.empty())
        return 0;
    bool invertible = false;
    const QPointF at = textTransform().inverted(&invertible).map(point);
    if (!invertible)
        return 0;
    const double y = at.y() - frameInset;
    const double x = at.x() - frameInset;
    if (y < 0)
        return 0;
    const int line = int(std::floor(y / lineHeight()));
    if (line >= int(lines->lines.size()))
        return lines->lineEnd(int(lines->lines.size()) - 1);
    return character ? lines->character(line, x) : lines->position(line, x);
}

TextRange InlineTextEditor::unitAt(int position, int clicks) const
{
    const QString text = style ? style->content : QString();
    const int length = int(text.size());
    position = std::clamp(position, 0, length);
    if (clicks == 2) {
        if (length == 0)
            return TextRange{position, position};
        const QChar last = text.at(length - 1);
        // Behind a final break lies an empty line, which has no word to select.
        if (position == length && (last == QChar(0x2028) || separates(last)))
            return TextRange{position, position};
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        finder.setPosition(std::min(position, length - 1));
        if (!finder.isAtBoundary())
            finder.toPreviousBoundary();
        const int start = int(std::max<qsizetype>(finder.position(), 0));
        const qsizetype next = finder.toNextBoundary();
        return TextRange{start, next < 0 ? length : int(next)};
    }
    // A paragraph includes the break that ends it: in "ab", line feed, "cd", position 1 gives
    // 0..3.
    int start = position;
    while (start > 0 && !separates(text.at(start - 1)))
        --start;
    int end = position;
    while (end < length && !separates(text.at(end)))
        ++end;
    if (end < length) {
        // CR LF counts as one break, so the pair is not split.
        if (text.at(end) == QChar(0x0D) && end + 1 < length && text.at(end + 1) == QChar(0x0A))
            end += 2;
        else
            end += 1;
    }
    return TextRange{start, end};
}
