/*
 * Brackets document changes into history entries and steps through them. A change runs between
 * beginEdit and endEdit, which each hand the document and active layer to the history. Undo and
 * redo refuse while a bracket is open, then pass the snapshot they get to restore, which swaps it
 * in and emits changed().
 */
#include "session/EditorSession.h"

#include "raster/Logging.h"

void EditorSession::beginEdit(const QString &title)
{
    history.begin(title, document, activeLayerID);
    Q_EMIT changed();
}

void EditorSession::endEdit()
{
    history.end(document, activeLayerID);
    Q_EMIT changed();
}

void EditorSession::undo()
{
    // Undo with a gradient pending drops the gradient instead of stepping back.
    if (gradientEdit) {
        if (!isProjectBusy)
            cancelGradient();
        return;
    }
    if (!canUseHistory() || history.depth() != 0 || history.undoEntries().empty())
        return;
    if (const std::optional<DocumentHistory::Snapshot> snapshot = history.undo())
        restore(*snapshot);
}

void EditorSession::redo()
{
    if (!canUseHistory() || history.depth() != 0 || history.redoEntries().empty())
        return;
    if (const std::optional<DocumentHistory::Snapshot> snapshot = history.redo())
        restore(*snapshot);
}

void EditorSession::restore(const DocumentHistory::Snapshot &snapshot)
{
    cancelCrop();
    cancelGradient();

    const std::optional<CanvasDocument> &next = snapshot.document;
    bool fit = false;
    // The view is refitted only when another document or canvas size arrives, so undoing a paint
    // stroke keeps the zoom.
    if (!document)
        fit = next.has_value();
    else if (next)
        fit = document->id != next->id || document->width != next->width
            || document->height != next->height;
    // Must be read before setActiveLayerID below overwrites the layer it compares with.
    const bool keepsMaskTarget = isMaskSelected && snapshot.activeLayerID == activeLayerID;

    document = next;
    setActiveLayerID(snapshot.activeLayerID);
    const LayerHandle layer = activeLayer();
    setIsMaskSelected(keepsMaskTarget && layer && layer->mask);
    if (fit && document)
        viewport.fit(QSizeF(document->width, document->height));

    qCInfo(lcApp) << "restored a history snapshot of" << (document ? document->layers.size() : 0)
                  << "layers";
    Q_EMIT changed();
}
