#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"

#include <exception>

namespace {

// Waiting requests run from the event loop, where an exception must not arrive.
void runGuarded(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "a waiting request failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp) << "a waiting request failed";
    }
}

} // namespace

void EditorSession::setIsProjectBusy(bool busy)
{
    isProjectBusy = busy;
    if (!busy) {
        // Each waiter runs on a later turn of the event loop, never inside this call, and only
        // if nothing made the project busy in between; otherwise it waits again.
        const std::vector<std::function<void()>> waiters = std::exchange(projectAccessWaiters, {});
        for (const std::function<void()> &waiter : waiters) {
            QMetaObject::invokeMethod(
                this, [this, waiter] { runGuarded([&] { waitForProjectAccess(waiter); }); },
                Qt::QueuedConnection);
        }
    }
    resumeFileRequests();
    updateBusyIndicator();
    Q_EMIT changed();
}

bool EditorSession::canStartProjectOperation() const
{
    return !isProjectBusy && !isImporting && !brushStroke && !warpStroke && !showsNewDocument && !showsImporter
        && !renamingLayerID && !importError && !adjustmentEditingID && !selectionAmountOperation && !textDraft
        && !colorRange && !levels;
}

void EditorSession::waitForProjectAccess(std::function<void()> request)
{
    if (!request)
        return;
    if (!isProjectBusy)
        request();
    else
        projectAccessWaiters.push_back(std::move(request));
}

void EditorSession::waitForFileRequest(std::function<void()> request)
{
    if (!request)
        return;
    if (canStartProjectOperation())
        request();
    else
        fileRequests.push_back(std::move(request));
}

void EditorSession::resumeFileRequests()
{
    if (!canStartProjectOperation())
        return;
    // The first request that starts a project operation closes the gate again; the ones posted
    // after it then go back into the queue in their order.
    const std::vector<std::function<void()>> requests = std::exchange(fileRequests, {});
    for (const std::function<void()> &request : requests) {
        QMetaObject::invokeMethod(
            this, [this, request] { runGuarded([&] { waitForFileRequest(request); }); },
            Qt::QueuedConnection);
    }
}

void EditorSession::updateBusyIndicator()
{
    if (isProjectBusy) {
        if (!busyIndicatorTimer.isActive() && !showsBusyIndicator)
            busyIndicatorTimer.start();
        return;
    }
    busyIndicatorTimer.stop();
    showsBusyIndicator = false;
}

qint64 EditorSession::remainingPixels() const
{
    qint64 remaining = DocumentLimits::documentPixelBudget();
    if (!document)
        return remaining;
    // Only the rasters layers hold count: groups, masks and live text or shape data add nothing
    // beyond them.
    for (const ImageLayer &layer : document->layers) {
        if (layer.image) {
            const QSize size = layer.image->size();
            remaining -= qint64(size.width()) * qint64(size.height());
        }
    }
    return remaining;
}
