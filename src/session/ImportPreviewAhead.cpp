#include "session/ImportPreviewAhead.h"

#include "raster/DocumentLimits.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// The longest the full decode waits for the quick look to be painted.
constexpr std::chrono::seconds kMostWaitForPaint{1};

struct Begun
{
    QString path;
    QFuture<ImportPreviewAhead::Result> decode;
};

std::optional<Begun> &begun()
{
    static std::optional<Begun> slot;
    return slot;
}

// Whether a picture has been painted yet, for decodes waiting on pool threads.
struct PaintGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool painted = false;
};

PaintGate &gate()
{
    static PaintGate shared;
    return shared;
}

} // namespace

void ImportPreviewAhead::start(const QString &path, QSize fitIn)
{
    begun().reset();
    // Only an image file has a quick look; a project folder or a missing name opens its own way.
    if (path.isEmpty() || fitIn.isEmpty() || !QFileInfo(path).isFile())
        return;
    // An empty session's whole budget: the file opens into a fresh tab.
    begun() = Begun{path, QtConcurrent::run([path, fitIn] {
                        return ImageImporter::previewJPEG(path, fitIn, DocumentLimits::documentPixelBudget());
                    })};
}

std::optional<QFuture<ImportPreviewAhead::Result>> ImportPreviewAhead::take(const QString &path)
{
    std::optional<Begun> &slot = begun();
    if (!slot || slot->path != path)
        return std::nullopt;
    QFuture<Result> decode = std::move(slot->decode);
    slot.reset();
    return decode;
}

void ImportPreviewAhead::waitUntilShown(QFuture<Result> decode)
{
    decode.waitForFinished();
    if (!decode.result())
        return; // nothing to show: the full decode is all there will be
    PaintGate &shared = gate();
    std::unique_lock lock(shared.mutex);
    shared.changed.wait_for(lock, kMostWaitForPaint, [&] { return shared.painted; });
}

void ImportPreviewAhead::painted()
{
    PaintGate &shared = gate();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.painted)
            return;
        shared.painted = true;
    }
    shared.changed.notify_all();
}
