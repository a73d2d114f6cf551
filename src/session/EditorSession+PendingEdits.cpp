// Edits in progress and the commands that change, write or close the document: what such a
// command settles first and what keeps it off meanwhile.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "tools/FloatingTransform.h"

bool EditorSession::holdsUnsettledEdit() const
{
    return dragUnderWay() || textDraft || showsPreviewSheet();
}

bool EditorSession::dragUnderWay() const
{
    return brushStroke || warpStroke || pixelMove || selectionMoveOrigin;
}

bool EditorSession::showsPreviewSheet() const
{
    return filterEdit || levels || hueSaturationEdit || adjustmentEditingID || colorRange;
}

bool EditorSession::holdsPendingEdit() const
{
    if (gradientEdit || (textDraft && textDraftChangesDocument(*textDraft)) || (pixelMove && !pixelMove->offset.isNull()))
        return true;
    if (!transformEdit)
        return false;
    // A transform opened and not yet moved changes nothing when applied.
    const TransformEdit &edit = *transformEdit;
    if (edit.corners || edit.group || edit.targetsMask)
        return true;
    if (edit.floating)
        return edit.box != edit.floating->placement;
    const LayerHandle layer = activeLayer();
    return !layer || layer->id != edit.layerID || layer->transform != edit.box;
}

bool EditorSession::canStartOnceSettled(Settling purpose) const
{
    const bool importing = isImporting && purpose != Settling::closingWindow;
    const bool free = !isProjectBusy && !importing && !brushStroke && !warpStroke && !showsNewDocument
        && !showsImporter && !renamingLayerID && !importError;
    // A close lands pixels being moved and keeps what the sheets preview until it is agreed.
    if (purpose == Settling::closing || purpose == Settling::closingWindow)
        return free;
    return free && !dragUnderWay() && !selectionAmountOperation && !showsPreviewSheet();
}

QString EditorSession::settleRefusal(Settling purpose) const
{
    const bool closing = purpose == Settling::closing || purpose == Settling::closingWindow;
    if (brushStroke || warpStroke || selectionMoveOrigin || (pixelMove && !closing))
        return QStringLiteral("A drag is under way: release the mouse button first.");
    if (!closing) {
        const auto previewing = [](const QString &what) {
            return QStringLiteral("%1 is open and previews its changes: click OK or Cancel first.").arg(what);
        };
        if (filterEdit)
            return previewing(rawValue(filterEdit->kind));
        if (levels)
            return previewing(QStringLiteral("Levels"));
        if (hueSaturationEdit)
            return previewing(QStringLiteral("Hue/Saturation"));
        if (adjustmentEditingID)
            return previewing(QStringLiteral("The adjustment"));
        if (colorRange)
            return previewing(QStringLiteral("Color Range"));
    }
    if (purpose != Settling::command)
        return {};
    // A command that changes layers waits for these to be finished by hand.
    if (textDraft)
        return QStringLiteral("Text is being typed: Ctrl+Return finishes it, Escape cancels it.");
    if (gradientEdit)
        return QStringLiteral("A gradient is being placed: Return applies it, Escape cancels it.");
    if (transformEdit)
        return QStringLiteral("A transform is open: Return applies it, Escape cancels it.");
    return {};
}

void EditorSession::cancelPreviews()
{
    cancelFilter(); // also closes the adjustment sheet, undoing what it previewed
    if (adjustmentEditingID)
        setAdjustmentEditingID(std::nullopt); // a sheet still opening is withdrawn
    cancelHueSaturation();
    cancelLevels();
    cancelColorRange();
    if (selectionAmountOperation)
        setSelectionAmountOperation(std::nullopt);
    closeColorPicker(false);
}

void EditorSession::settlePendingEdits(std::function<void()> then, Settling purpose, std::function<void()> refused)
{
    const auto refuse = [this, &refused](const QString &reason) {
        if (!reason.isEmpty()) {
            qCInfo(lcApp).noquote() << "the edit in progress is kept:" << reason;
            Q_EMIT settleRefused(reason);
        }
        postQueued(std::move(refused));
    };
    // Each commit that is a job comes back here, so that what it left is settled in turn. A commit
    // that should have changed the document and did not failed: its message shows.
    const auto afterCommit = [this, &then, purpose, &refused](bool changes) {
        const QUuid before = history.revision();
        return [this, then = std::move(then), purpose, refused = std::move(refused), changes, before]() mutable {
            if (changes && history.revision() == before) {
                qCWarning(lcApp) << "a pending edit was not committed; what waited for it does not run";
                postQueued(std::move(refused));
                return;
            }
            settlePendingEdits(std::move(then), purpose, std::move(refused));
        };
    };
    // A write is of what the canvas shows: not while a sheet previews other pixels or a drag
    // moves them. A command does not run beside a drag either: the drag would go on over what the
    // command changed. A close leaves the sheets as they are: they are dropped once it is agreed,
    // so that Cancel on its question changes nothing.
    if ((purpose == Settling::writing && showsPreviewSheet())
        || ((purpose == Settling::writing || purpose == Settling::command) && dragUnderWay())) {
        refuse(settleRefusal(purpose));
        return;
    }
    // An import under way holds its own history entry open: an edit in progress cannot land
    // beside it, and the gate that follows refuses unless the window is closing. What leaves no
    // history step of its own still ends.
    if (isImporting) {
        if (holdsPendingEdit()) {
            refuse(QStringLiteral("Images are being imported: apply or cancel the edit in progress once they are in."));
            return;
        }
        endTransientEdits();
        if (then)
            then();
        return;
    }
    if (!finishText()) {
        refuse(QStringLiteral("The text being typed could not be applied."));
        return;
    }
    // The gradient is written onto the layer it was drawn on before anything else changes it.
    const bool landsPixelMove = pixelMove && purpose != Settling::command;
    if ((gradientEdit || landsPixelMove) && isProjectBusy && purpose != Settling::command) {
        // Its commit is a job, which cannot start while the project is busy.
        refuse(QStringLiteral("The project is busy: the edit in progress is applied once it is free."));
        return;
    }
    if (gradientEdit && !isProjectBusy) {
        commitGradient(afterCommit(gradientEdit->fillable()));
        return;
    }
    if (landsPixelMove && !isProjectBusy) {
        finishPixelMove(afterCommit(!pixelMove->offset.isNull()));
        return;
    }
    commitTransform();
    if (then)
        then();
}

namespace {

// Where a settle asked for by settledAtOnce stands when its continuation runs.
enum class SettleStage { settling, settledAtOnce, waiting };

} // namespace

bool EditorSession::settledAtOnce(std::function<void()> resume, std::function<void()> refused)
{
    const auto stage = std::make_shared<SettleStage>(SettleStage::settling);
    settlePendingEdits(
        [stage, resume = std::move(resume)] {
            if (*stage != SettleStage::waiting)
                *stage = SettleStage::settledAtOnce;
            else if (resume)
                resume();
        },
        Settling::command, std::move(refused));
    if (*stage == SettleStage::settledAtOnce)
        return true;
    *stage = SettleStage::waiting;
    return false;
}
