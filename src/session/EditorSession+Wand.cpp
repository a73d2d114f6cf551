// The magic wand: a sample of the canvas on the GUI thread, the mask and its outline in a job,
// the result applied as "Magic Wand". The object selection shares the request and the ending.
#include "session/EditorSession.h"
#include "session/CommitChecks.h"
#include "session/SelectionCompletion.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "render/AdjustmentSurface.h"
#include "render/FrameComposer.h"
#include "render/LayerRenderer.h"
#include "tools/MagicWand.h"
#include "tools/MagicWandError.h"
#include "tools/ObjectSelection.h"
#include "tools/SubjectRemovalError.h"

#include <QPainter>
#include <QScopeGuard>

#include <cmath>

// The completion is copied into a queued call with the session as its context object, so it runs
// on a later turn of the session's thread and is dropped when the session is destroyed first.
void postSelectionCompletion(QObject *session, const std::function<void()> &completion)
{
    // An empty std::function would throw when called, so nothing is queued for it.
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        session,
        [completion] {
            // The call runs straight from the event loop, where no caller could take an exception,
            // so each one ends here as a log line.
            try {
                completion();
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "a selection completion failed:" << error.what();
            } catch (...) {
                qCWarning(lcApp) << "a selection completion failed";
            }
        },
        Qt::QueuedConnection);
}

namespace {

// What the wand samples, captured on the GUI thread as handles and placements and rendered in
// the job, so that a click holds the GUI thread only for the layer list.
struct SampleSource
{
    // The sample is as large as the document, so the clicked document point serves as a sample
    // point without conversion.
    int width = 0;
    int height = 0;
    bool allLayers = false;
    std::vector<FrameComposer::Layer> layers; // every layer as displayed (all layers)
    std::vector<QUuid> order;                 // the render order
    // One adjustment layer anywhere in the list is enough to set this; render() then draws through
    // the adjustment surface instead of straight into the sample.
    bool adjustments = false;
    std::optional<QImage> layerImage; // the active layer alone
    LayerTransform placement;

    // Throws RasterError when the picture cannot be made.
    QImage render() const
    {
        QImage sample = BrushRaster::context(width, height, false);
        QPainter painter(&sample);
        if (allLayers) {
            FrameComposer::Options options;
            options.budget = 200'000'000;
            const auto pass = [&](QPainter &target) { FrameComposer::draw(layers, order, target, options); };
            if (adjustments)
                AdjustmentSurface::draw(painter, pass, 0, options.budget);
            else
                pass(painter);
        } else if (layerImage) {
            // Without a layer image nothing is drawn, and the sample is returned as it was created
            // rather than treated as a failure.
            LayerRenderer::draw(*layerImage, placement, placement.center(), painter, LayerRenderer::Options{});
        }
        return sample;
    }
};

// How a wand or object selection job ends besides finishWand: failures shown under the
// request's title, and whatever happened the request ends and its completion runs once.
EditorSession::JobEnd wandEnd(EditorSession &session, const char *name)
{
    EditorSession::JobEnd end;
    end.name = name;
    end.holdsProjectBusy = true;
    end.showFailure = [&session](const QString &message) {
        // finishWand takes the request out before it changes the selection, so a failure thrown
        // after that finds none here and falls back to the fixed title.
        const QString title = session.wanding ? session.wanding->title : QStringLiteral("Magic Wand");
        qCWarning(lcApp).noquote() << title << "could not select:" << message;
        session.setBrushError(message);
    };
    end.settle = [&session] {
        // After finishWand the request is already gone and this does nothing. It acts when the job
        // ended without reaching finishWand, for example because no sample could be rendered, and
        // so the completion is posted once on either path.
        if (!session.wanding)
            return;
        const SessionJobs::Wanding request = std::move(*session.wanding);
        session.wanding.reset();
        postSelectionCompletion(&session, request.completion);
    };
    return end;
}

} // namespace

// Only later clicks use the new settings: a running job works on the copy it captured at its
// start.
void EditorSession::setWandSettings(const WandSettings &settings)
{
    wandSettings = settings;
    Q_EMIT changed();
}

void EditorSession::setWandMode(WandMode mode)
{
    wandMode = mode;
    Q_EMIT changed();
}

void EditorSession::setObjectSelectionSettings(const ObjectSelectionSettings &settings)
{
    objectSelectionSettings = settings;
    Q_EMIT changed();
}

// Renders at once on the calling thread, unlike SampleSource, which magicWand hands to its job.
std::optional<QImage> EditorSession::selectionSample(const CanvasDocument &document, bool allLayers) const
{
    try {
        QImage sample = BrushRaster::context(document.width, document.height, false);
        QPainter painter(&sample);
        if (allLayers) {
            drawLiveComposite(document, painter, false);
        } else if (const LayerHandle layer = activeLayer(); layer && !layer->isGroup && layer->image) {
            // The displayed placement includes a transform still being edited, so the sample
            // matches what the user sees and clicks on.
            const LayerTransform placement = displayedTransform(*layer);
            LayerRenderer::draw(layer->image->image(), placement, placement.center(), painter,
                                LayerRenderer::Options{});
        }
        // The painter still refers to the image, so painting ends before the image is handed out.
        painter.end();
        return sample;
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "a selection tool cannot sample the canvas:" << QString::fromUtf8(error.what());
    } catch (const std::bad_alloc &) {
        // Running out of memory is logged with the render failure's text; the caller gets none, as
        // for the other failures caught here.
        qCWarning(lcApp).noquote() << "a selection tool cannot sample the canvas:"
                                   << QString::fromUtf8(RasterError(RasterError::renderFailed).what());
    } catch (const std::logic_error &error) {
        qCWarning(lcApp).noquote() << "a selection tool cannot sample the canvas:" << QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

void EditorSession::magicWand(QPointF point, SelectionMode mode, std::function<void()> completion)
{
    // The document is tested first because the later terms read its size. The right and bottom
    // edges are outside: on a canvas 100 wide, x = 99.9 is accepted and x = 100 is refused, as are
    // NaN and infinity.
    const bool inside = document && std::isfinite(point.x()) && std::isfinite(point.y()) && point.x() >= 0
        && point.y() >= 0 && point.x() < document->width && point.y() < document->height;
    if (!inside || !canEditSelection() || isProjectBusy || selectionMoveOrigin || wanding) {
        postSelectionCompletion(this, completion);
        return;
    }
    SampleSource source;
    source.width = document->width;
    source.height = document->height;
    source.allLayers = wandSettings.sampleAllLayers;
    try {
        if (source.allLayers) {
            std::map<QUuid, LayerHandle> byId;
            for (const LayerHandle &handle : document->layers.handles())
                byId.emplace(handle->id, handle);
            // The session's display state is read here on the GUI thread; the job receives the
            // resulting layer records and does not go back to the session for them.
            const FrameComposer::Display display = liveDisplay();
            for (const LayerHandle &handle : document->layers.handles()) {
                source.layers.push_back(FrameComposer::layerOf(*handle, handle->effectiveOpacity(byId), display));
                source.adjustments = source.adjustments || handle->adjustment.has_value();
            }
            // The drawing order is kept apart from the layer list, as ids that refer to its
            // entries.
            for (const ImageLayer &layer : document->renderLayers())
                source.order.push_back(layer.id);
        } else if (const LayerHandle layer = activeLayer(); layer && !layer->isGroup && layer->image) {
            source.layerImage = layer->image->image();
            source.placement = displayedTransform(*layer);
        }
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "a selection tool cannot sample the canvas:" << QString::fromUtf8(error.what());
        // Neither the busy flag nor the request is set yet, so posting the completion is all there
        // is to undo.
        postSelectionCompletion(this, completion);
        return;
    }

    // The busy flag and the request are set before the job starts: a second click is then refused,
    // and the job's end finds the mode, document and completion it belongs to.
    setIsProjectBusy(true);
    wanding = Wanding{mode, document->id, std::move(completion), QStringLiteral("Magic Wand")};
    // The job has three outcomes: no value when the sample failed, a value with an error when
    // selecting failed, and a value without an error, whose path may still be empty.
    runJob(
        [source = std::move(source), point, settings = wandSettings]() -> std::optional<Wanded> {
            QImage image;
            try {
                image = source.render();
            } catch (const RasterError &error) {
                // A sample that cannot be made refuses the wand: nothing changes.
                qCWarning(lcApp).noquote() << "a selection tool cannot sample the canvas:"
                                           << QString::fromUtf8(error.what());
                return std::nullopt;
            }
            Wanded result;
            result.error = CommitChecks::failureOf([&] { result.path = MagicWand::select(image, point, settings); });
            return result;
        },
        [this](const std::optional<Wanded> &result) {
            if (result) {
                finishWand(*result);
                return;
            }
            // finishWand is skipped, so the request stays in place for the job's settle step,
            // which posts the completion.
            setIsProjectBusy(false);
        },
        wandEnd(*this, "the magic wand"));
}

void EditorSession::selectObject(QPointF point, SelectionMode mode, std::function<void()> completion)
{
    const bool inside = document && std::isfinite(point.x()) && std::isfinite(point.y()) && point.x() >= 0
        && point.y() >= 0 && point.x() < document->width && point.y() < document->height;
    if (!inside || !canEditSelection() || selectionMoveOrigin || wanding) {
        postSelectionCompletion(this, completion);
        return;
    }
    // The sample is rendered before the busy flag is set, so a failure needs only the completion.
    std::optional<QImage> sample = selectionSample(*document, objectSelectionSettings.sampleAllLayers);
    if (!sample) {
        postSelectionCompletion(this, completion);
        return;
    }
    setIsProjectBusy(true);
    wanding = Wanding{mode, document->id, std::move(completion), QStringLiteral("Object Selection")};
    // The edge setting and the antialias switch are captured by value; changing them while the job
    // runs does not affect its result.
    runJob(
        [sample = std::move(*sample), point, edge = objectSelectionSettings.edge, smooth = selectionAntialiased] {
            Wanded result;
            result.error = CommitChecks::failureOf(
                [&] { result.path = ObjectSelection::select(sample, point, edge, smooth); });
            return result;
        },
        [this](const Wanded &result) { finishWand(result); }, wandEnd(*this, "object selection"));
}

void EditorSession::finishWand(const Wanded &result)
{
    if (!wanding)
        return;
    const Wanding request = std::move(*wanding);
    wanding.reset();
    setIsProjectBusy(false);
    // Posts the completion on each return below and also when a selection change throws. It is
    // declared after the request, so it runs while the request still exists.
    const auto completion = qScopeGuard([&] { postSelectionCompletion(this, request.completion); });
    if (result.error) {
        qCWarning(lcApp).noquote() << request.title << "could not select:" << *result.error;
        setBrushError(*result.error);
        return;
    }
    // The document may have been closed or replaced while the job ran; an outline computed for
    // another one is dropped.
    if (!document || document->id != request.documentID)
        return;
    // New replaces the whole selection with the outline, while the other modes combine it with the
    // present one.
    if (result.path) {
        if (request.mode == SelectionMode::New)
            setSelection(DocumentSelection(*result.path, selectionAntialiased, 0), request.title);
        else
            applySelection(*result.path, request.mode, request.title);
    } else if (request.mode == SelectionMode::New) {
        // A click that selected nothing clears the selection in New mode; in the other modes the
        // selection stays as it was.
        deselect();
    }
}
