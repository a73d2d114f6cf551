/*
 * Holds small pieces of session state (mask selection, open panels, imports, error texts, the
 * crop) and reports them through the changed() signal. Where resumeFileRequests() is called, it
 * comes after the new value is stored and before the signal, so both see the same state. Some
 * setters compare first and stay silent when nothing changed, while others emit on every call.
 */
#include "session/EditorSession.h"

void EditorSession::setIsMaskSelected(bool selected)
{
    // No signal goes out from here, even when the mask-alone view is dropped with the selection.
    isMaskSelected = selected;
    if (!selected)
        viewsMaskAlone = false;
}

void EditorSession::setViewsMaskAlone(bool alone)
{
    if (viewsMaskAlone == alone)
        return;
    viewsMaskAlone = alone;
    Q_EMIT changed();
}

void EditorSession::setShowsNewDocument(bool shows)
{
    showsNewDocument = shows;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setShowsImporter(bool shows)
{
    showsImporter = shows;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setIsImporting(bool importing)
{
    isImporting = importing;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setRenamingLayerID(std::optional<QUuid> id)
{
    renamingLayerID = id;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setAdjustmentEditingID(std::optional<QUuid> id)
{
    adjustmentEditingID = id;
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setImportError(std::optional<QString> message)
{
    importError = std::move(message);
    resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::setBrushError(std::optional<QString> message, std::optional<QString> title)
{
    brushError = std::move(message);
    // Tests the stored message, as the parameter has been moved from. Without a message the title
    // is dropped too.
    brushErrorTitle = brushError ? std::move(title) : std::nullopt;
    Q_EMIT changed();
}

void EditorSession::setCropRect(std::optional<QRectF> rect)
{
    // QRectF's == is fuzzy, so a rectangle that moved by rounding noise emits nothing.
    const bool same = cropRect.has_value() == rect.has_value() && (!rect || *cropRect == *rect);
    // Stored even when it compares equal, so the exact coordinates are kept.
    cropRect = rect;
    if (!same)
        Q_EMIT changed();
}

void EditorSession::setCropRatioChoice(const QString &choice)
{
    if (cropRatioChoice == choice)
        return;
    cropRatioChoice = choice;
    Q_EMIT changed();
}

void EditorSession::setCropError(std::optional<QString> message)
{
    if (cropError == message)
        return;
    cropError = std::move(message);
    Q_EMIT changed();
}

void EditorSession::cancelCrop()
{
    setCropRect(std::nullopt);
}
