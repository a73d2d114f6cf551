// Moving the selected pixels: lifted into a stroke over the active layer, shown at every whole
// pixel offset, and committed with the moved selection as one undoable edit.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <cmath>

// Lifts the selected pixels of the active layer and installs them as pixelMove, which movePixels,
// finishPixelMove and cancelPixelMove then work on. False means nothing was installed; a refusal
// by the first test or an empty lift gives no message, while a thrown error is shown as the brush
// error.
bool EditorSession::beginPixelMove(bool duplicate)
{
    const std::optional<DocumentSelection> current = selection();
    const LayerHandle active = activeLayer();
    if (!current || !canPaint() || isMaskSelected || !active || !active->image)
        return false;
    try {
        // The default brush settings only have to be valid: a move paints with none of them.
        std::shared_ptr<BrushStroke> stroke = makeRasterEdit(*active, BrushSettings(), false);
        if (!stroke->liftSelection())
            return false;
        // Reached only after the lift has worked, so a move that fails to start leaves a pending
        // opacity edit alone.
        finishOpacityEdit();
        pixelMove = std::make_unique<PixelMove>(std::move(stroke), *current, duplicate);
    } catch (const ProjectError &error) {
        setBrushError(QString::fromUtf8(error.what()));
        return false;
    } catch (const RasterError &error) {
        setBrushError(QString::fromUtf8(error.what()));
        return false;
    }
    Q_EMIT changed();
    return true;
}

void EditorSession::movePixels(QSizeF offset)
{
    if (!pixelMove)
        return;
    // The offset is the whole distance from where the pixels were lifted, not a step since the
    // last call. Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    const QSizeF rounded(std::round(offset.width()), std::round(offset.height()));
    std::optional<QString> failure;
    try {
        pixelMove->stroke->moveLifted(rounded, pixelMove->duplicate);
    } catch (const ProjectError &error) {
        failure = QString::fromUtf8(error.what());
    } catch (const RasterError &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        cancelPixelMove();
        setBrushError(failure);
        return;
    }
    pixelMove->offset = rounded;
    ++previewRevision;
    Q_EMIT changed();
}

// A nudge is a complete move in one call. If movePixels fails it has already cancelled the move,
// and finishPixelMove then only posts the completion.
void EditorSession::nudgePixels(double dx, double dy, std::function<void()> completion)
{
    if (!beginPixelMove(false)) {
        qCWarning(lcApp) << "no selected pixels to nudge";
        postQueued(std::move(completion));
        return;
    }
    movePixels(QSizeF(dx, dy));
    finishPixelMove(std::move(completion));
}

void EditorSession::finishPixelMove(std::function<void()> completion)
{
    // While the project is busy the move stays installed, so it can still be finished or cancelled
    // later.
    if (!pixelMove || isProjectBusy) {
        postQueued(std::move(completion));
        return;
    }
    // A move back to its start commits nothing and leaves no undo step.
    if (pixelMove->offset.width() == 0 && pixelMove->offset.height() == 0) {
        pixelMove.reset();
        ++previewRevision;
        Q_EMIT changed();
        postQueued(std::move(completion));
        return;
    }
    const DocumentSelection moved = pixelMove->movedSelection();
    const QString title = pixelMove->duplicate ? QStringLiteral("Duplicate Pixels") : QStringLiteral("Move Pixels");
    // Kept only to compare addresses: done must not drop another move installed in the meantime.
    const PixelMove *committing = pixelMove.get();
    auto apply = [this, moved] {
        if (document)
            document->selection = moved;
    };
    // The move stays installed, so its pixels stay shown, until the commit is over.
    auto done = [this, committing, completion = std::move(completion)]() mutable {
        if (pixelMove.get() == committing)
            pixelMove.reset();
        ++previewRevision;
        Q_EMIT changed();
        postQueued(std::move(completion));
    };
    commitRasterEdit(pixelMove->stroke, title, std::move(apply), std::move(done));
}

void EditorSession::cancelPixelMove()
{
    if (!pixelMove)
        return;
    pixelMove.reset();
    ++previewRevision;
    Q_EMIT changed();
}

const BrushStroke *EditorSession::liveStroke() const
{
    if (brushStroke)
        return brushStroke.get();
    if (healingStroke)
        return healingStroke.get();
    return pixelMove ? pixelMove->stroke.get() : nullptr;
}
