// The Camera Raw Filter's panel on the session: its view state and the automatic white balance.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "session/AdjustmentSession.h"

#include <new>
#include <stdexcept>

namespace {

// The balance of the layer image; none, with a log line, when measuring fails. Runs on the pool.
std::optional<CameraRawSettings::Balance> measureBalance(const ImportedImage &layer)
{
    try {
        return CameraRawSettings::autoBalance(layer.image());
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto found no memory:" << error.what();
    } catch (const std::bad_alloc &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto found no memory:" << error.what();
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed";
    }
    return std::nullopt;
}

} // namespace

void EditorSession::setCameraRawPanel(const CameraRawPanel &panel)
{
    if (!filterEdit)
        return;
    filterEdit->cameraRawPanel = panel;
    Q_EMIT changed();
}

void EditorSession::applyCameraRawAutoWhiteBalance(std::function<void()> done)
{
    const auto finish = [this, done] {
        if (done)
            AdjustmentSession::post(this, done);
    };
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw || filterEdit->isCommitting) {
        finish();
        return;
    }
    FilterSettings settings = filterEdit->settings;
    settings.cameraRaw.whiteBalance = 1;
    updateFilter(settings, filterEdit->showsPreview);

    const QUuid editID = filterEdit->id;
    JobEnd end;
    end.name = "Camera Raw's Auto";
    end.showFailure = [](const QString &message) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed:" << message;
    };
    end.settle = finish;
    runJob([layer = filterEdit->source] { return measureBalance(layer); },
           [this, editID](const std::optional<CameraRawSettings::Balance> &balance) {
               if (!balance || !filterEdit || filterEdit->id != editID || filterEdit->isCommitting
                   || filterEdit->settings.cameraRaw.whiteBalance != 1)
                   return;
               FilterSettings next = filterEdit->settings;
               next.cameraRaw.temperature = balance->temperature;
               next.cameraRaw.tint = balance->tint;
               updateFilter(next, filterEdit->showsPreview);
           },
           std::move(end));
}
