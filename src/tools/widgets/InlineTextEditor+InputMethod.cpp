// Text from the platform input method: commits, the preedit shown inside the text while the
// user composes, replacement ranges, and the answers to the input method's queries.
#include "tools/widgets/InlineTextEditor.h"

#include "tools/TextLayout.h"

#include <QTextCharFormat>

#include <algorithm>

namespace {

// Counted in UTF-16 units, with the committed text and the preedit both included.
constexpr qsizetype maxContentLength = 100'000;

} // namespace

// Works on local copies first: the old preedit is taken out, the selection and the replacement
// range are removed, the commit goes in, and a new preedit is laid over the result. The steps list
// mirrors these changes for publish, which replays them on the style runs and records the undoable
// ones.
void InlineTextEditor::inputMethod(const QInputMethodEvent &event)
{
    if (!style)
        return;
    const QString commit = event.commitString();
    const QString preedit = event.preeditString();
    const int rs = event.replacementStart();
    const int rl = event.replacementLength();

    QString text = style->content;
    int a = anchor;
    int c = cursor;
    std::vector<Step> steps;
    QString oldPreedit;
    int s0 = -1;
    const bool wasComposing = composing.has_value();
    if (composing) {
        oldPreedit = text.mid(composing->start, composing->end - composing->start);
        s0 = composing->start;
        text.remove(composing->start, composing->end - composing->start);
        // The preedit leaves the style runs but is not recorded, because undo entries describe
        // text without any preedit. From here a and c are positions in that plain text.
        steps.push_back(Step{composing->start, composing->end, 0, true, false});
        a = composing->anchor;
        c = composing->start;
    }

    const auto selectionAttribute = [&event]() -> const QInputMethodEvent::Attribute * {
        for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
            if (attribute.type == QInputMethodEvent::Selection)
                return &attribute;
        }
        return nullptr;
    }();

    const TextRange plainSelection = spanning(a, c);
    bool removed = false;
    int p = a;
    bool unchanged = false;
    const auto removeSelection = [&] {
        if (plainSelection.start == plainSelection.end) {
            p = a;
            return;
        }
        removed = true;
        p = plainSelection.start;
    };
    if (!commit.isEmpty()) {
        removeSelection();
    } else if (preedit == oldPreedit && rl <= 0) {
        if (!wasComposing && !selectionAttribute)
            return;
        unchanged = true;
        p = std::min(a, c);
    } else {
        removeSelection();
    }
    QString working = text;
    if (removed)
        working.remove(plainSelection.start, plainSelection.end - plainSelection.start);

    // The replacement start is relative to p, the caret once the selection is gone. A range
    // running past the end of the text is dropped, leaving an empty range at q.
    const int q = std::clamp(p + rs, 0, int(working.size()));
    TextRange replaced{q, q};
    if (rl > 0 && q + rl <= working.size())
        replaced = TextRange{q, q + rl};
    // Only removed characters that lie before the caret pull it back. With p = 10, a start of -3
    // and a length of 5, the text 7..12 goes and the caret moves by 3 to 7.
    int caretWithoutCommit = p;
    if (rs <= 0)
        caretWithoutCommit = p - std::min(rl, -rs);

    // Returning here rejects the whole event; no member has been changed yet, so a running
    // composition stays as it was.
    if (working.size() - (replaced.end - replaced.start) + commit.size() + preedit.size() > maxContentLength)
        return;

    // Undo returns to the state before the composition began, not to a text with half-composed
    // characters in it.
    Snapshot before = wasComposing ? composing->before : Snapshot{style->content, anchor, cursor, {}};
    const bool edited = replaced.start != replaced.end || removed || !commit.isEmpty();
    const std::size_t removalStep = steps.size();
    if (removed)
        steps.push_back(Step{plainSelection.start, plainSelection.end, 0, true, true});
    if (edited) {
        if (lastEdit != Edit::typing)
            undoStack.push_back(before);
        redoStack.clear();
        lastEdit = Edit::typing;
        working.replace(replaced.start, replaced.end - replaced.start, commit);
        // A commit over a selection becomes one replacement rather than a removal and an
        // insertion: "xy" over 2..5 turns the removal step into 2..5 with count 2.
        if (removed && q == p && replaced.start == replaced.end)
            steps[removalStep].count = int(commit.size());
        else if (replaced.start != replaced.end || !commit.isEmpty())
            steps.push_back(Step{q, replaced.end, int(commit.size()), true, true});
    }
    int caret = !commit.isEmpty() ? q + int(commit.size()) : std::clamp(caretWithoutCommit, 0, int(working.size()));
    int newAnchor = unchanged ? a : caret;
    // These positions refer to the text with the commit in it and without the new preedit.
    // Resetting lastEdit makes the next edit open its own undo entry.
    if (selectionAttribute) {
        caret = std::clamp(selectionAttribute->start + selectionAttribute->length, 0, int(working.size()));
        newAnchor = selectionAttribute->length != 0 ? std::clamp(selectionAttribute->start, 0, int(working.size()))
                                                    : caret;
        lastEdit.reset();
    }
    composing.reset();
    if (!preedit.isEmpty()) {
        // After an edit the undo stack already holds the earlier state, so the new composition
        // starts from the edited text.
        const Snapshot composeBefore = edited ? Snapshot{working, newAnchor, caret, {}} : before;
        const std::size_t insertion = steps.size();
        compose(preedit, event.attributes(), composeBefore, newAnchor, working, steps, caret);
        // The preedit takes the selection's place in a single run step. The removal step stays in
        // the list only to be recorded for undo.
        if (removed && commit.isEmpty() && replaced.start == replaced.end && caret == p) {
            steps[removalStep].runs = false;
            steps[insertion] = Step{caret, plainSelection.end, int(preedit.size()), true, false};
        }
    } else {
        cursor = caret;
        anchor = newAnchor;
    }
    // When the new text lands exactly where the old preedit stood, one step swaps them in the
    // style runs: a preedit at 5..7 growing to three characters gives 5..7 with count 3. The later
    // steps no longer run but keep their record flag, so undo still sees the commit.
    if (wasComposing && !removed && replaced.start == replaced.end && q == s0
        && (preedit.isEmpty() || caret == s0 + commit.size())) {
        steps[0].count = int(commit.size() + preedit.size());
        for (std::size_t k = 1; k < steps.size(); ++k)
            steps[k].runs = false;
    }
    publish(working, steps);
}

// Inserts the preedit into text at the plain caret position and makes it the current composition.
// The caret sits inside the preedit, at its end unless a Cursor attribute says otherwise, while
// record.anchor keeps the plain selection's other end.
void InlineTextEditor::compose(const QString &preedit, const QList<QInputMethodEvent::Attribute> &attributes,
                               const Snapshot &before, int newAnchor, QString &text, std::vector<Step> &steps, int at)
{
    Composing record;
    record.start = at;
    record.end = at + int(preedit.size());
    record.anchor = newAnchor;
    const int length = int(preedit.size());
    int k = length;
    for (const QInputMethodEvent::Attribute &attribute : attributes) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            k = std::clamp(attribute.start, 0, length);
            record.caretHidden = attribute.length == 0;
            // The type must be exactly QColor, since canConvert alone also accepts strings.
            if (attribute.value.canConvert<QColor>() && attribute.value.metaType().id() == QMetaType::QColor)
                record.caretColor = attribute.value.value<QColor>();
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (!format.isCharFormat())
                continue;
            QTextLayout::FormatRange range;
            // Format ranges count from the start of the preedit and are cut to it: start 2 and
            // length 5 on a preedit of 4 become start 2 and length 2.
            range.start = std::clamp(attribute.start, 0, length);
            range.length = std::clamp(attribute.start + attribute.length, range.start, length) - range.start;
            range.format = format;
            record.formats.append(range);
        }
    }
    text.insert(at, preedit);
    steps.push_back(Step{at, at, length, true, false});
    anchor = cursor = at + k;
    record.before = before;
    composing = std::move(record);
}

// Text and positions are answered from plain(), so the input method never gets its own preedit
// back as surrounding text. The cursor rectangle uses the live caret instead, which moves within
// the preedit.
QVariant InlineTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const Snapshot p = plain();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        std::optional<QRectF> caret = lines ? lines->caret(cursor) : std::nullopt;
        const QRectF rect = caret ? caret->translated(12, 12) : QRectF(12, 12, 1, lineHeight());
        return textTransform().mapRect(rect);
    }
    case Qt::ImFont:
        return style ? TextLayout::font(*style) : QVariant();
    case Qt::ImCursorPosition:
        return p.cursor;
    case Qt::ImSurroundingText:
        return p.text;
    case Qt::ImCurrentSelection: {
        const TextRange range = spanning(p.anchor, p.cursor);
        return p.text.mid(range.start, range.end - range.start);
    }
    case Qt::ImAnchorPosition:
        return p.anchor;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QVariant();
    }
}
