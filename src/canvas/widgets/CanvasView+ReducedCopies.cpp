// Reduced copies of large rasters are made off the GUI thread: a paint draws what the downsample
// cache already holds (or a quick placeholder) and hands the missing levels to a background job,
// whose end repaints the canvas with the real ones.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QPointer>

#include <atomic>
#include <memory>

void CanvasView::buildReducedCopies(std::vector<DownsampleCache::Request> requests) noexcept
{
    if (requests.empty())
        return;
    auto pending = std::make_shared<std::vector<DownsampleCache::Request>>(std::move(requests));
    auto started = std::make_shared<std::atomic<bool>>(false);
    const bool handed = runLogged("starting the reduced copies", [&] {
        QPointer<CanvasView> self(this);
        EditorSession::JobEnd end;
        end.name = "the canvas's reduced copies";
        end.showFailure = [](const QString &message) {
            qCWarning(lcRendering).noquote() << "reduced copies could not be made:" << message;
        };
        // A job that never ran leaves its levels to be noted again by the next paint.
        end.settle = [pending, started] {
            if (!started->load())
                DownsampleCache::shared().finishBuilds(*pending);
        };
        session.runJob(
            [pending, started] {
                started->store(true);
                return DownsampleCache::shared().build(*pending);
            },
            [self](int) {
                if (self)
                    self->update();
            },
            std::move(end));
    });
    if (!handed)
        DownsampleCache::shared().finishBuilds(*pending);
}
