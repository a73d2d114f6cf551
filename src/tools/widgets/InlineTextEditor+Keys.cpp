// The editor's keys: caret and selection motion, deletion, typing, the spacing keys, the typing
// history and the clipboard. Every edit ends in publish, which rewrites the session's draft.
#include "tools/widgets/InlineTextEditor.h"

#include "session/EditorSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The longest content an edit may leave.
constexpr qsizetype maxContent = 100'000;

// The first strongly directional character decides; text with none, such as digits or spaces,
// counts as left to right.
bool rightToLeftText(const QString &text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

// Looks at the event alone, not at the editor's state, so Copy is claimed even when nothing is
// selected. Backspace is claimed with any modifiers.
bool InlineTextEditor::claims(const QKeyEvent &event)
{
    return event.matches(QKeySequence::SelectAll) || event.matches(QKeySequence::Copy)
        || event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Paste)
        || event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo)
        || event.key() == Qt::Key_Backspace;
}

// Returns true when the key was consumed, even if it changed nothing. The order of the tests
// matters, because several combinations would match more than one branch.
bool InlineTextEditor::keyPress(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        session.cancelText();
        return true;
    }
    // Tested before move, since Alt with an arrow is also a standard word motion on some
    // platforms. Shift raises the step from 1 to 10.
    if (mods.testFlag(Qt::AltModifier)
        && (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)) {
        changeSpacing(key, mods.testFlag(Qt::ShiftModifier) ? 10 : 1);
        return true;
    }
    if (enter && mods.testFlag(Qt::ControlModifier)) {
        session.finishText();
        return true;
    }
    // Comes before Undo so that Alt+Backspace, an undo key on some platforms, deletes a word here.
    if (erase(event))
        return true;
    if (event.matches(QKeySequence::Undo)) {
        undo();
        return true;
    }
    if (event.matches(QKeySequence::Redo)) {
        redo();
        return true;
    }
    if (event.matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (event.matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (event.matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (event.matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (move(event))
        return true;
    // Return is inserted as a line feed explicitly, because the event's own text is a carriage
    // return.
    if (enter) {
        replace(selection(), QString(QChar(0x0A)), Edit::typing);
        return true;
    }
    if (key == Qt::Key_Tab && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        replace(selection(), QString(QChar(0x09)), Edit::typing);
        return true;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    // Format characters such as the zero-width joiner skip the checks below: they don't count as
    // printable, and some layouts type them with Ctrl held.
    if (first.category() != QChar::Other_Format) {
        const Qt::KeyboardModifiers held = mods & ~Qt::KeypadModifier;
        // Ctrl alone or with Shift marks a shortcut, not typing. Ctrl+Alt is let through because
        // AltGr can arrive as that pair.
        if (held == Qt::ControlModifier || held == (Qt::ControlModifier | Qt::ShiftModifier))
            return false;
        // A character outside the basic plane comes as two surrogates, and neither half is
        // printable by itself, so the pair is recognized as a whole.
        const bool pair = first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
        if (!(first.category() == QChar::Other_PrivateUse || first.isPrint() || pair))
            return false;
    }
    replace(selection(), text, Edit::typing);
    return true;
}

// Looks the event up in a table of standard keys, works out the new position and hands it to
// moveTo. Left and right are visual directions, so in a right-to-left paragraph they swap their
// logical targets.
bool InlineTextEditor::move(const QKeyEvent &event)
{
    const bool rtl = rightToLeft();
    const TextRange selected = selection();
    const bool hasSelection = selected.start != selected.end;
    struct Row
    {
        QKeySequence::StandardKey moveKey;
        QKeySequence::StandardKey selectKey;
    };
    // The row number is the index into rows below, so the cases and the table must keep the same
    // order.
    const auto target = [&](int row, bool selecting) -> int {
        switch (row) {
        case 0: // rightward
            // An unextended arrow collapses the selection to its edge instead of stepping: with
            // 3..7 selected, Right in left-to-right text lands on 7.
            if (!selecting && hasSelection)
                return rtl ? selected.start : selected.end;
            return rtl ? previousCharacter(cursor) : nextCharacter(cursor);
        case 1: // leftward
            if (!selecting && hasSelection)
                return rtl ? selected.end : selected.start;
            return rtl ? nextCharacter(cursor) : previousCharacter(cursor);
        case 2:
            return rtl ? previousWordStart(cursor) : nextWordEnd(cursor);
        case 3:
            return rtl ? nextWordEnd(cursor) : previousWordStart(cursor);
        case 4:
            return verticalTarget(1);
        case 5:
            return verticalTarget(-1);
        case 6:
            return lineBound(false);
        case 7:
            return lineBound(true);
        case 8:
            return 0;
        default:
            return style ? int(style->content.size()) : 0;
        }
    };
    static const Row rows[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (int row = 0; row < int(std::size(rows)); ++row) {
        // Rows 4 and 5 are the line-down and line-up motions, which must keep goalX between
        // presses.
        const bool keepGoal = row == 4 || row == 5;
        if (event.matches(rows[row].moveKey)) {
            // The target is computed only for the matching row, because verticalTarget also sets
            // goalX.
            const int to = target(row, false);
            moveTo(to, false, keepGoal);
            return true;
        }
        if (event.matches(rows[row].selectKey)) {
            const int to = target(row, true);
            moveTo(to, true, keepGoal);
            return true;
        }
    }
    return false;
}

// Deletes the selection if there is one, otherwise from the caret to a boundary chosen by the
// modifier: Alt a word, Ctrl to the line's start or end, none a character. Shift and the keypad
// flag are ignored; other combinations are left to the caller.
bool InlineTextEditor::erase(const QKeyEvent &event)
{
    const int key = event.key();
    if (key != Qt::Key_Backspace && key != Qt::Key_Delete)
        return false;
    const Qt::KeyboardModifiers m = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const bool word = m == Qt::AltModifier;
    if ((m & ~Qt::ControlModifier) && !word)
        return false;
    // Shift+Delete is Cut on some platforms, so it goes on to the Cut branch of keyPress.
    if (key == Qt::Key_Delete && event.matches(QKeySequence::Cut))
        return false;
    const TextRange selected = selection();
    if (selected.start != selected.end) {
        replace(selected, QString(), Edit::erasing);
        return true;
    }
    const bool back = key == Qt::Key_Backspace;
    int other = 0;
    if (word)
        other = back ? previousWordStart(cursor) : nextWordEnd(cursor);
    else if (m == Qt::ControlModifier)
        other = lineBound(!back);
    else
        other = back ? previousCharacter(cursor) : nextCharacter(cursor);
    // Nothing lies in that direction, as with Backspace at the start of the text. The key is still
    // consumed, and no undo entry is made.
    if (other == cursor)
        return true;
    replace(spanning(cursor, other), QString(), Edit::erasing);
    return true;
}

// Places the caret and, unless extending, brings the anchor along. Moving ends the current typing
// or erasing group, so the next edit gets its own undo entry.
void InlineTextEditor::moveTo(int position, bool extend, bool keepGoal)
{
    cursor = position;
    if (!extend)
        anchor = position;
    if (!keepGoal)
        goalX.reset();
    lastEdit.reset();
    showCaret();
    updateInputMethod();
    noteSelection();
}

// Steps over a whole grapheme, so a letter with its combining accent counts as one stop and is
// never split. The finder returns -1 when there is no further boundary, which becomes the end of
// the text.
int InlineTextEditor::nextCharacter(int position) const
{
    const QString text = style ? style->content : QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(std::clamp(position, 0, int(text.size())));
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? int(text.size()) : int(next);
}

int InlineTextEditor::previousCharacter(int position) const
{
    const QString text = style ? style->content : QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(std::clamp(position, 0, int(text.size())));
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : int(previous);
}

// Skips boundaries that do not close a word: in "ab cd", position 2 leads to 5, not to 3. Without
// a further word the end of the text is returned.
int InlineTextEditor::nextWordEnd(int position) const
{
    const QString text = style ? style->content : QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(std::clamp(position, 0, int(text.size())));
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem))
            return int(at);
    }
    return int(text.size());
}

// The mirror of nextWordEnd, stopping where a word begins: in "ab cd", position 4 leads to 3 and
// position 3 to 0.
int InlineTextEditor::previousWordStart(int position) const
{
    const QString text = style ? style->content : QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(std::clamp(position, 0, int(text.size())));
    for (qsizetype at = finder.toPreviousBoundary(); at >= 0; at = finder.toPreviousBoundary()) {
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            return int(at);
    }
    return 0;
}

// Falls back to the bounds of the whole text when there is no layout or the caret is on no line.
int InlineTextEditor::lineBound(bool end) const
{
    const std::optional<int> line = lines ? lines->lineOf(cursor) : std::nullopt;
    if (!line)
        return end ? (style ? int(style->content.size()) : 0) : 0;
    return end ? lines->lineEnd(*line) : lines->lineStart(*line);
}

// Moves by lines while aiming at a remembered x. The first vertical move stores the caret's x in
// goalX and later ones reuse it, so passing through a short line does not lose the column. Above
// the first line the target is 0, below the last it is the end of the text.
int InlineTextEditor::verticalTarget(int delta)
{
    const std::optional<int> line = lines ? lines->lineOf(cursor) : std::nullopt;
    if (!line)
        return cursor;
    double x = 0;
    if (goalX) {
        x = *goalX;
    } else {
        const std::optional<QRectF> caret = lines->caret(cursor);
        x = caret ? caret->left() : 0;
    }
    goalX = x;
    const int target = *line + delta;
    if (target < 0)
        return 0;
    if (target >= int(lines->lines.size()))
        return style ? int(style->content.size()) : 0;
    return lines->position(target, x);
}

// Judges only the paragraph around the caret, widening from it both ways to the nearest
// separators, so paragraphs of different direction each get matching arrow keys.
bool InlineTextEditor::rightToLeft() const
{
    if (!style)
        return false;
    const QString &text = style->content;
    int start = std::clamp(cursor, 0, int(text.size()));
    while (start > 0 && !separates(text.at(start - 1)))
        --start;
    int end = std::clamp(cursor, 0, int(text.size()));
    while (end < text.size() && !separates(text.at(end)))
        ++end;
    return rightToLeftText(text.mid(start, end - start));
}

// Positions refer to the content with any preedit in it. During a composition anchor and cursor
// normally coincide inside the preedit; plain() gives the selection underneath.
TextRange InlineTextEditor::selection() const
{
    return spanning(anchor, cursor);
}

// The selection to draw, in positions of the content with the preedit. The ends of the plain
// selection are shifted past the preedit where they lie behind it: with a preedit at 5..8, a plain
// 5..9 is shown as 8..12, while a plain 2..5 stays as it is.
TextRange InlineTextEditor::shownSelection() const
{
    if (!composing)
        return selection();
    const TextRange plainRange = spanning(composing->anchor, composing->start);
    if (plainRange.start == plainRange.end)
        return TextRange{};
    const int length = composing->end - composing->start;
    TextRange shown = plainRange;
    if (shown.start >= composing->start)
        shown.start += length;
    if (shown.end > composing->start)
        shown.end += length;
    return shown;
}

// The text, anchor and caret as they would be without the composition; the caret is then where the
// preedit starts.
InlineTextEditor::Snapshot InlineTextEditor::plain() const
{
    const QString content = style ? style->content : QString();
    if (!composing)
        return Snapshot{content, anchor, cursor, {}};
    QString text = content;
    text.remove(composing->start, composing->end - composing->start);
    return Snapshot{text, composing->anchor, composing->start, {}};
}

void InlineTextEditor::changeSpacing(int key, double amount)
{
    release();
    session.changeTextStyle([key, amount](LayerTextStyle &s) {
        // A leading of zero or less stands for 1.2 times the font size, so the first change starts
        // from there: size 20 gives 24, and Up by 1 makes it 23. Up never goes below 1.
        const double leading = s.leading > 0 ? s.leading : 1.2 * s.fontSize;
        switch (key) {
        case Qt::Key_Left:
            s.tracking -= amount;
            break;
        case Qt::Key_Right:
            s.tracking += amount;
            break;
        case Qt::Key_Up:
            s.leading = std::max(leading - amount, 1.0);
            break;
        case Qt::Key_Down:
            s.leading = leading + amount;
            break;
        default:
            break;
        }
    });
}

// Replaces a range of the content as it stands, preedit included, and ends any composition by
// keeping its characters as ordinary text. Consecutive edits of the same kind share one undo
// entry; without a kind, a new entry is always pushed.
void InlineTextEditor::replace(TextRange range, const QString &text, std::optional<Edit> edit)
{
    if (!style)
        return;
    const QString content = style->content;
    // Checked before any member changes, so an edit that is too long is dropped whole.
    if (content.size() + text.size() - (range.end - range.start) > maxContent)
        return;
    std::vector<Step> steps;
    // The style runs already cover the preedit, so this step doesn't run. It is recorded because
    // the preedit now becomes lasting text that undo has to take out again.
    if (composing)
        steps.push_back(Step{composing->start, composing->start, composing->end - composing->start, false, true});
    if (!(edit && lastEdit == edit))
        undoStack.push_back(composing ? composing->before : Snapshot{content, anchor, cursor, {}});
    redoStack.clear();
    lastEdit = edit;
    composing.reset();
    anchor = cursor = range.start + int(text.size());
    steps.push_back(Step{range.start, range.end, int(text.size()), true, true});
    QString next = content;
    next.replace(range.start, range.end - range.start, text);
    publish(next, steps);
}

// The edit behind cut and paste. Unlike replace, it works on the plain text and lets settle put a
// running preedit back, so the composition survives. It always opens its own undo entry.
void InlineTextEditor::change(const QString &text)
{
    if (!style)
        return;
    const Snapshot p = plain();
    const TextRange range = spanning(p.anchor, p.cursor);
    // Uses the length with the preedit, since settle inserts that again.
    if (style->content.size() + text.size() - (range.end - range.start) > maxContent)
        return;
    undoStack.push_back(p);
    redoStack.clear();
    lastEdit.reset();
    std::vector<Step> steps;
    if (composing)
        steps.push_back(Step{composing->start, composing->end, 0, true, false});
    steps.push_back(Step{range.start, range.end, int(text.size()), true, true});
    QString next = p.text;
    next.replace(range.start, range.end - range.start, text);
    const int caret = range.start + int(text.size());
    settle(next, caret, caret, std::move(steps));
}

// Publishes new plain text and, during a composition, moves the preedit to the new caret. The
// steps passed in must already take the old preedit out of the style runs. A preedit at 5..8 with
// the caret at 7, settled at 2, ends up at 2..5 with the caret at 4.
void InlineTextEditor::settle(QString text, int newAnchor, int newCursor, std::vector<Step> steps)
{
    if (!composing || !style) {
        anchor = newAnchor;
        cursor = newCursor;
        publish(text, steps);
        return;
    }
    const int length = composing->end - composing->start;
    const QString preedit = style->content.mid(composing->start, length);
    const int offset = std::clamp(cursor - composing->start, 0, length);
    // The composition's starting state becomes the changed text, so an undo entry taken from it
    // later does not lose this change.
    composing->before = Snapshot{text, newAnchor, newCursor, {}};
    composing->anchor = newAnchor;
    composing->start = newCursor;
    composing->end = newCursor + length;
    text.insert(newCursor, preedit);
    steps.push_back(Step{newCursor, newCursor, length, true, false});
    cursor = anchor = newCursor + offset;
    publish(text, steps);
}

// Writes the result to the session's draft, replaying the steps so that the style runs follow the
// text. Anchor and cursor must be set beforehand, because the draft's selection is read from them,
// and an undo entry must be pushed before any recorded step is published.
void InlineTextEditor::publish(const QString &text, const std::vector<Step> &steps)
{
    release();
    if (!session.textDraft)
        return;
    TextDraft draft = *session.textDraft;
    QString working = draft.style.content;
    for (const Step &step : steps) {
        if (step.runs) {
            // A step's positions refer to the text left by the steps before it, so the content is
            // brought to that state first. Spaces stand in for inserted characters until the final
            // text is set after the loop.
            draft.style.content = working;
            draft.style.replaceCharacters(TextSpan{step.start, step.end - step.start}, step.count);
            working.replace(step.start, step.end - step.start, QString(step.count, QLatin1Char(' ')));
        }
        // Recorded steps go to the newest undo entry, so a run of typing gathers its steps under
        // one snapshot.
        if (step.record && !undoStack.empty())
            undoStack.back().steps.push_back(step);
    }
    draft.style.content = text;
    goalX.reset();
    showCaret();
    const TextRange selected = selection();
    draft.selection = TextSpan{selected.start, selected.end - selected.start};
    session.setTextDraft(std::move(draft));
}

// Shared by undo and redo: pops a snapshot from one stack, pushes the present state on the other
// and publishes the snapshot. An empty stack changes nothing.
void InlineTextEditor::restore(std::vector<Snapshot> &from, std::vector<Snapshot> &to)
{
    if (from.empty())
        return;
    Snapshot snapshot = std::move(from.back());
    from.pop_back();
    std::vector<Step> steps;
    if (composing)
        steps.push_back(Step{composing->start, composing->end, 0, true, false});
    std::vector<Step> inverse;
    // Steps are undone last first, with old and new lengths swapped: replacing 2..5 by one
    // character is reversed by replacing 2..3 with three.
    for (auto step = snapshot.steps.rbegin(); step != snapshot.steps.rend(); ++step)
        inverse.push_back(Step{step->start, step->start + step->count, step->end - step->start, true, false});
    steps.insert(steps.end(), inverse.begin(), inverse.end());
    // A running composition is dropped, so the state saved for the opposite direction is the one
    // without its preedit.
    Snapshot current = composing ? composing->before : Snapshot{style ? style->content : QString(), anchor, cursor, {}};
    current.steps = inverse;
    for (Step &step : current.steps)
        step.record = true;
    to.push_back(std::move(current));
    // Keeps the next typed character from joining an entry made before the undo or redo.
    lastEdit.reset();
    composing.reset();
    anchor = snapshot.anchor;
    cursor = snapshot.cursor;
    publish(snapshot.text, steps);
}

void InlineTextEditor::undo()
{
    restore(undoStack, redoStack);
}

void InlineTextEditor::redo()
{
    restore(redoStack, undoStack);
}

// Passes a caret or selection change to the session without touching the text. A draft with
// another id is left alone, and an unchanged span causes no write.
void InlineTextEditor::noteSelection()
{
    if (!session.textDraft || session.textDraft->id != draftId)
        return;
    const TextRange selected = selection();
    const TextSpan span{selected.start, selected.end - selected.start};
    if (session.textDraft->selection == span)
        return;
    TextDraft draft = *session.textDraft;
    draft.selection = span;
    session.setTextDraft(std::move(draft));
}

// Takes the plain selection, so preedit characters never reach the clipboard. With nothing
// selected the clipboard keeps its content.
void InlineTextEditor::copy() const
{
    const Snapshot p = plain();
    const TextRange range = spanning(p.anchor, p.cursor);
    if (range.start == range.end)
        return;
    QGuiApplication::clipboard()->setText(p.text.mid(range.start, range.end - range.start), QClipboard::Clipboard);
}

void InlineTextEditor::cut()
{
    const Snapshot p = plain();
    if (p.anchor == p.cursor)
        return;
    // Must come before change, which removes the selected text.
    copy();
    change(QString());
}

void InlineTextEditor::paste()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // A clipboard without text, such as one holding an image, leaves the selection in place
    // instead of deleting it.
    if (!text.isEmpty())
        change(text);
}

void InlineTextEditor::selectAll()
{
    if (!style)
        return;
    if (!composing) {
        anchor = 0;
        moveTo(int(style->content.size()), true, false);
        return;
    }
    // During a composition the plain text is selected from 0 to its end and the preedit moves
    // behind it. The anchor kept in composing means that a later commit replaces the whole
    // selection.
    lastEdit.reset();
    const Snapshot p = plain();
    settle(p.text, 0, int(p.text.size()), {Step{composing->start, composing->end, 0, true, false}});
}
