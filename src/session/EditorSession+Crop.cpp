// The crop tool's session side: the ratio choice, reshaping the rectangle to it, and the commit,
// which resizes the canvas to the rectangle in a background job and installs one "Crop" step.
#include "session/EditorSession.h"

#include "canvas/CropGeometry.h"
#include "project/CanvasResizer.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "session/CommitChecks.h"

#include <QMetaObject>

#include <new>

using CommitChecks::renderFailedMessage;

std::optional<double> EditorSession::cropRatio() const
{
    const QString &choice = cropRatioChoice;
    // Ratios are width over height. Original follows the document's present size, so its value
    // changes when the canvas does.
    if (choice == QLatin1String("Original")) {
        if (!document || document->height <= 0)
            return std::nullopt;
        return double(document->width) / double(document->height);
    }
    if (choice == QLatin1String("1:1"))
        return 1.0;
    if (choice == QLatin1String("4:3"))
        return 4.0 / 3.0;
    if (choice == QLatin1String("3:4"))
        return 0.75;
    if (choice == QLatin1String("16:9"))
        return 16.0 / 9.0;
    if (choice == QLatin1String("9:16"))
        return 0.5625;
    // Any other choice means no fixed ratio, and changeCropRatio then leaves the rectangle alone.
    return std::nullopt;
}

void EditorSession::changeCropRatio()
{
    const std::optional<QRectF> r = visibleCropRect();
    const std::optional<double> ratio = cropRatio();
    // Written as a negation so that NaN is refused along with zero, which a document of no width
    // would give.
    if (!r || !ratio || !(*ratio > 0))
        return;
    // The width is kept and the height changes about the middle. A 400 x 400 rectangle at y 0
    // becomes 225 high at 16:9, with y = 200 - 112.5 = 87.5 before snapping.
    const double height = r->width() / *ratio;
    const double y = r->y() + 0.5 * r->height() - 0.5 * height;
    const QRectF reshaped = CropGeometry::snapped(QRectF(r->x(), y, r->width(), height));
    // If the reshaped rectangle is not valid, the old one stays.
    if (CropGeometry::valid(reshaped))
        setCropRect(reshaped);
}

void EditorSession::commitCrop(std::function<void()> completion)
{
    // The completion of a refused or failed start runs after this call has returned.
    const auto post = [this](std::function<void()> call) {
        if (call)
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    // Tells the handler below whether this call raised the busy flag, so it never clears one it
    // did not set.
    bool madeBusy = false;
    try {
        if (!canStartProjectOperation() || !cropRect || !CropGeometry::valid(*cropRect)) {
            post(std::move(completion));
            return;
        }
        // A rectangle dragged up or left can have negative sides. Normalizing makes them positive,
        // with x and y at the top left.
        const QRectF n = cropRect->normalized();
        std::optional<ProjectSnapshot> snapshot = projectSnapshot();
        if (!snapshot) {
            post(std::move(completion));
            return;
        }
        CanvasSizeOptions request;
        request.width = qint64(n.width());
        request.height = qint64(n.height());
        request.anchor = 4;
        // Moves the content so that the crop's corner lands on the origin: a crop at (120, 80)
        // shifts everything by (-120, -80).
        request.explicitOffset = QPointF(-n.x(), -n.y());

        JobEnd end;
        end.name = "the crop";
        end.holdsProjectBusy = true;
        end.showFailure = [this](const QString &message) { setCropError(message); };
        // Rethrowing is the way to see what an exception_ptr holds. The detail goes to the log,
        // and the user gets one fixed message.
        end.otherFailure = [](const std::exception_ptr &failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::bad_alloc &) {
                qCWarning(lcApp) << "the crop ran out of memory";
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "the crop failed:" << error.what();
            } catch (...) {
                qCWarning(lcApp) << "the crop failed";
            }
            return renderFailedMessage();
        };
        // Copied, not moved: if starting the job runs out of memory, the handler below still needs
        // the completion.
        end.settle = [post, completion]() mutable { post(std::move(completion)); };

        setIsProjectBusy(true);
        madeBusy = true;
        // The worker resizes the snapshot it owns, and the document changes only in
        // finishCropCommit.
        runJob([snapshot = std::move(*snapshot), request]() { return CanvasResizer::resize(snapshot, request); },
               [this](const ProjectSnapshot &cropped) { finishCropCommit(cropped); }, std::move(end));
    } catch (const std::bad_alloc &) {
        // The job never started: nothing else will clear the flag or run the completion.
        setCropError(renderFailedMessage());
        if (madeBusy)
            setIsProjectBusy(false);
        post(std::move(completion));
    }
}

void EditorSession::finishCropCommit(const ProjectSnapshot &cropped)
{
    applyDocumentSize(cropped, QStringLiteral("Crop"));
    // The busy flag clearing after this emits the change.
    cropRect.reset();
}
