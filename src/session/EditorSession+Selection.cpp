// The selection model's edits and the whole-selection commands of the Select menu: every change
// goes through setSelection under one undo title, and a change that leaves the selection equal
// makes no history entry.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "tools/SelectionGrowth.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

// Outlines with more elements than this are resized through their pixels in a job: stroking and
// uniting them as paths takes seconds to minutes.
constexpr int kPathResizeLimit = 500;
// Outlines with more elements than this together are added or subtracted through their pixels
// in a job: uniting paths of hundreds of thousands of elements takes seconds.
constexpr int kPathCombineLimit = 4000;
// Largest distance resizeSelection accepts in either direction. confirmSelectionAmount tests it
// too, so 500 passes and 501 leaves the amount prompt open.
constexpr int kMaxResize = 500;
// Used in two ways: featherSelection clamps the accumulated radius to it, and
// confirmSelectionAmount refuses a larger single amount.
constexpr double kMaxFeather = 250;

} // namespace

// A selection move in progress blocks other selection edits, because the move works from the
// outline it started with.
bool EditorSession::canEditSelection() const
{
    return canEditLayers() && !selectionMoveOrigin;
}

// Gives the outline as it looks during an unfinished operation, without writing to the document. A
// pixel move comes first, then a layer transform, then the plain selection.
std::optional<DocumentSelection> EditorSession::displayedSelection() const
{
    if (pixelMove)
        return pixelMove->movedSelection();
    if (transformEdit && document && document->selection) {
        // Without a map the selection does not follow the transform, and control falls through to
        // the unmoved one.
        if (const std::optional<QTransform> map = floatingSelectionTransform(*transformEdit)) {
            const DocumentSelection &current = *document->selection;
            return DocumentSelection(map->map(current.path), current.antialiased, current.feather);
        }
    }
    return selection();
}

// Passing nullopt removes the selection. When editing is refused the call returns silently, so
// callers that do costly work first check canEditSelection themselves.
void EditorSession::setSelection(std::optional<DocumentSelection> value, const QString &title)
{
    if (!document || !canEditSelection())
        return;
    if (document->selection == value)
        return;
    beginEdit(title);
    document->selection = std::move(value);
    endEdit();
}

// Clips the path to the canvas, then combines it with the selection by mode. The result takes the
// session's antialiasing choice and a feather of 0, so adding to a feathered selection drops its
// feather.
void EditorSession::applySelection(const QPainterPath &path, SelectionMode mode, const QString &title)
{
    if (!document || !canEditSelection())
        return;
    QPainterPath canvas;
    canvas.addRect(QRectF(0, 0, document->width, document->height));
    const QPainterPath clipped = path.intersected(canvas);
    // Both outlines count together: 3000 and 1500 elements make 4500, above 4000, and go to the
    // job. The test for an existing selection is also what lets combineInJob dereference it.
    if ((mode == SelectionMode::Add || mode == SelectionMode::Subtract) && document->selection
        && document->selection->path.elementCount() + clipped.elementCount() > kPathCombineLimit) {
        combineInJob(clipped, mode == SelectionMode::Subtract, title);
        return;
    }
    QPainterPath result;
    switch (mode) {
    case SelectionMode::New:
        result = clipped;
        break;
    case SelectionMode::Add:
        // With nothing selected, Add gives the same outline as New.
        result = document->selection ? document->selection->path.united(clipped) : clipped;
        break;
    case SelectionMode::Subtract:
        // Subtracting from no selection leaves it absent, rather than storing an empty one.
        if (!document->selection)
            return;
        result = document->selection->path.subtracted(clipped);
        break;
    default:
        qCWarning(lcApp) << "could not select: unknown selection mode" << int(mode);
        return;
    }
    setSelection(DocumentSelection(result, selectionAntialiased, 0), title);
}

// Requires a document with a selection; applySelection has checked both before it calls this.
void EditorSession::combineInJob(const QPainterPath &path, bool subtract, const QString &title)
{
    // A copy, since the callbacks run after this method returns and the document's selection may
    // have been replaced by then.
    const DocumentSelection current = *document->selection;
    const bool antialiased = selectionAntialiased;
    setIsProjectBusy(true);
    const QUuid documentID = document->id;
    JobEnd end;
    end.name = "combining selections";
    end.holdsProjectBusy = true;
    // The result is worth applying only to the same document with the same selection, as it was
    // computed from that outline.
    end.isCurrent = [this, documentID, current] {
        return document && document->id == documentID && document->selection == current;
    };
    end.showFailure = [title](const QString &message) {
        qCWarning(lcApp).noquote() << title << "could not select:" << message;
    };
    // The work captures copies and no session pointer, so it does not touch the document while it
    // runs. The completion lowers the busy state before setSelection, which would drop the result
    // if canEditSelection refused.
    runJob([base = current.path, path, subtract] { return SelectionGrowth::combined(base, path, subtract); },
           [this, antialiased, title](const QPainterPath &result) {
               setIsProjectBusy(false);
               setSelection(DocumentSelection(result, antialiased, 0), title);
           },
           std::move(end));
}

void EditorSession::setLassoKind(LassoKind kind)
{
    lassoKind = kind;
    Q_EMIT changed();
}

void EditorSession::setMarqueeKind(LassoKind kind)
{
    marqueeKind = kind;
    Q_EMIT changed();
}

void EditorSession::setSelectionModeChoice(SelectionMode mode)
{
    selectionModeChoice = mode;
    Q_EMIT changed();
}

// Takes effect with the next applySelection. The existing selection keeps the flag stored in it.
void EditorSession::setSelectionAntialiased(bool antialiased)
{
    selectionAntialiased = antialiased;
    Q_EMIT changed();
}

// Stores the amount unchecked; confirmSelectionAmount tests the range before it calls this.
void EditorSession::setSelectionExpandAmount(int amount)
{
    selectionExpandAmount = amount;
    Q_EMIT changed();
}

void EditorSession::setSelectionContractAmount(int amount)
{
    selectionContractAmount = amount;
    Q_EMIT changed();
}

void EditorSession::setSelectionFeatherAmount(int amount)
{
    selectionFeatherAmount = amount;
    Q_EMIT changed();
}

// An empty selection counts as nothing to modify, and an open lasso draft blocks the commands as
// well.
bool EditorSession::canModifySelection() const
{
    return document && document->selection && !document->selection->isEmpty() && canEditSelection()
        && !lassoDraft;
}

// Uses antialiasing and no feather whatever the session's options are. The permission check is
// left to setSelection.
void EditorSession::selectAll()
{
    if (!document)
        return;
    QPainterPath whole;
    whole.addRect(QRectF(0, 0, document->width, document->height));
    setSelection(DocumentSelection(whole, true, 0), QStringLiteral("Select All"));
}

void EditorSession::deselect()
{
    if (!document || !document->selection)
        return;
    setSelection(std::nullopt, QStringLiteral("Deselect"));
}

// Subtracts the outline from the canvas rectangle and keeps its antialiasing and feather. An empty
// remainder is stored as no selection, so inverting Select All deselects.
void EditorSession::invertSelection()
{
    if (!document || !document->selection)
        return;
    const DocumentSelection &current = *document->selection;
    QPainterPath whole;
    whole.addRect(QRectF(0, 0, document->width, document->height));
    if (current.path.elementCount() > kPathCombineLimit) {
        // Through the pixels, in a job: subtracting a large outline as a path takes seconds.
        if (!canEditSelection())
            return;
        // The permission check has to come before this point, because the one in setSelection
        // would run only after the whole job.
        setIsProjectBusy(true);
        const QUuid documentID = document->id;
        // A copy is needed because current refers into the document and must not be used once this
        // method has returned.
        const DocumentSelection original = current;
        JobEnd end;
        end.name = "inverting the selection";
        end.holdsProjectBusy = true;
        end.isCurrent = [this, documentID, original] {
            return document && document->id == documentID && document->selection == original;
        };
        // The canvas is the base here and the outline is taken away from it, whereas combineInJob
        // uses the current outline as the base.
        runJob([whole, path = current.path] { return SelectionGrowth::combined(whole, path, true); },
               [this, original](const QPainterPath &result) {
                   setIsProjectBusy(false);
                   DocumentSelection inverted(result, original.antialiased, original.feather);
                   if (inverted.isEmpty())
                       setSelection(std::nullopt, QStringLiteral("Inverse"));
                   else
                       setSelection(std::move(inverted), QStringLiteral("Inverse"));
               },
               std::move(end));
        return;
    }
    DocumentSelection inverted(whole.subtracted(current.path), current.antialiased, current.feather);
    if (inverted.isEmpty())
        setSelection(std::nullopt, QStringLiteral("Inverse"));
    else
        setSelection(std::move(inverted), QStringLiteral("Inverse"));
}

// Positive amounts grow the outline, negative ones shrink it; antialiasing and feather are kept.
// Zero, NaN, infinity and distances beyond kMaxResize change nothing.
void EditorSession::resizeSelection(double amount, const QString &title)
{
    if (!document || !document->selection || !std::isfinite(amount) || amount == 0 || !canModifySelection()
        || std::abs(amount) > kMaxResize)
        return;
    const DocumentSelection current = *document->selection;
    const QRectF canvasRect(0, 0, document->width, document->height);

    if (current.path.elementCount() <= kPathResizeLimit) {
        QPainterPathStroker stroker;
        // The stroke is centred on the outline, so half its width lies on each side. An amount of
        // 10 gives a width of 20, which reaches 10 pixels outwards and 10 inwards.
        stroker.setWidth(2 * std::abs(amount));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath stroke = stroker.createStroke(current.path);
        QPainterPath result;
        if (amount > 0) {
            QPainterPath canvas;
            canvas.addRect(canvasRect);
            // Uniting adds the outer half of the stroke, which can cross the canvas edge and so is
            // clipped. Shrinking removes the inner half and needs no clipping.
            result = current.path.united(stroke).intersected(canvas);
        } else {
            result = current.path.subtracted(stroke);
        }
        setSelection(DocumentSelection(result, current.antialiased, current.feather), title);
        return;
    }

    // A large outline: through its pixels, off the GUI thread, while the project is busy.
    setIsProjectBusy(true);
    const QUuid documentID = document->id;
    JobEnd end;
    end.name = "resizing the selection";
    end.holdsProjectBusy = true;
    end.isCurrent = [this, documentID, current] {
        return document && document->id == documentID && document->selection == current;
    };
    end.otherFailure = [](const std::exception_ptr &) {
        qCWarning(lcApp) << "could not select: the selection could not be resized";
        return genericJobFailureMessage();
    };
    runJob([path = current.path, amount, canvasRect] { return SelectionGrowth::resized(path, amount, canvasRect); },
           [this, current, title](const std::optional<QPainterPath> &result) {
               setIsProjectBusy(false);
               // A missing result becomes an empty path, which leaves a selection that is present
               // but empty.
               setSelection(DocumentSelection(result.value_or(QPainterPath()), current.antialiased, current.feather),
                            title);
           },
           std::move(end));
}

void EditorSession::expandSelection(int amount)
{
    resizeSelection(amount, QStringLiteral("Expand Selection"));
}

void EditorSession::contractSelection(int amount)
{
    // Converted to double before negating, so the sign flip cannot overflow an int.
    resizeSelection(-double(amount), QStringLiteral("Contract Selection"));
}

// Changes the feather value and leaves the outline alone, so repeated feathering does not wear the
// shape down.
void EditorSession::featherSelection(int amount)
{
    if (!canModifySelection() || amount <= 0 || !document->selection)
        return;
    const DocumentSelection &current = *document->selection;
    // Radii add as squares: a feather of 3 followed by 4 gives 5, not 7. Two of 200 would give
    // about 283 and are held at 250. The cast keeps the product out of int arithmetic.
    const double feather = std::min(kMaxFeather, std::sqrt(current.feather * current.feather + double(amount) * amount));
    setSelection(DocumentSelection(current.path, current.antialiased, feather), QStringLiteral("Feather Selection"));
}

void EditorSession::promptSelectionAmount(SelectionAmountOperation operation)
{
    if (canModifySelection())
        setSelectionAmountOperation(operation);
}

// Opens the prompt for an operation, or closes it with nullopt. File requests are resumed on
// either change.
void EditorSession::setSelectionAmountOperation(std::optional<SelectionAmountOperation> value)
{
    selectionAmountOperation = value;
    resumeFileRequests();
    Q_EMIT changed();
}

// An amount that is out of range returns with the operation still set, so the prompt stays open
// for another value.
void EditorSession::confirmSelectionAmount(int amount)
{
    if (!selectionAmountOperation || amount <= 0)
        return;
    // Copied because the member is cleared below, before the Expand or Contract branch is chosen.
    const SelectionAmountOperation operation = *selectionAmountOperation;
    switch (operation) {
    case SelectionAmountOperation::Feather:
        if (amount > kMaxFeather)
            return;
        // The prompt is closed first, then the amount is remembered, then the edit is made.
        setSelectionAmountOperation(std::nullopt);
        setSelectionFeatherAmount(amount);
        featherSelection(amount);
        return;
    case SelectionAmountOperation::Expand:
    case SelectionAmountOperation::Contract:
        if (amount > kMaxResize)
            return;
        setSelectionAmountOperation(std::nullopt);
        if (operation == SelectionAmountOperation::Expand) {
            setSelectionExpandAmount(amount);
            expandSelection(amount);
        } else {
            setSelectionContractAmount(amount);
            contractSelection(amount);
        }
        return;
    }
}
