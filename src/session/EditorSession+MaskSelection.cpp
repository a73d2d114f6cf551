// A layer's mask or its opaque pixels turned into a selection: traced along pixel edges in a job
// while the project is busy, applied only while the document and the traced raster are the ones
// the job started from.
#include "session/EditorSession.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "tools/MagicWandError.h"
#include "tools/MaskTracing.h"

namespace {

// Returns a handle to the layer, or null when no layer has this id, so callers must test it before
// use.
LayerHandle findLayer(const CanvasDocument &document, const QUuid &id)
{
    for (auto at = document.layers.begin(); at != document.layers.end(); ++at) {
        if (at->id == id)
            return at.handle();
    }
    return nullptr;
}

} // namespace

namespace {

// The outline traced on a pool thread and mapped into the document by the placement.
struct TraceRequest
{
    QString title;        // the undo title, which also names the operation in log lines
    QString emptyWarning; // logged when nothing passes
    // The document, the layer and the raster identity are recorded at the start and compared again
    // when the trace ends.
    QUuid documentID;
    QUuid layerID;
    ImageIdentity raster; // the traced mask or pixels, which must still be there
    // Picks which raster is compared, which tracer runs and what the job is called. It stays false
    // for a layer's own pixels.
    bool mask = false;
};

} // namespace

// Marks the project busy, then traces in a job that holds its own copies of the image and
// placement. The image must be the raster named in the request, or the check on the result would
// compare the wrong one.
static void startTrace(EditorSession &session, const TraceRequest &request, const QImage &image,
                       const QTransform &placement, SelectionMode mode)
{
    session.setIsProjectBusy(true);
    EditorSession::JobEnd end;
    end.name = request.mask ? "tracing a mask" : "tracing a layer";
    end.holdsProjectBusy = true;
    // Finding the layer is not enough: if its mask or image was replaced or removed meanwhile, the
    // outline describes pixels that are gone, and the identity test fails.
    end.isCurrent = [&session, request] {
        if (!session.document || session.document->id != request.documentID)
            return false;
        const LayerHandle layer = findLayer(*session.document, request.layerID);
        if (!layer)
            return false;
        if (request.mask)
            return layer->mask && layer->mask->image.identity() == request.raster;
        return layer->image && layer->image->identity() == request.raster;
    };
    end.showFailure = [&session, title = request.title](const QString &message) {
        qCWarning(lcApp).noquote() << title << "could not select:" << message;
        session.setBrushError(message);
    };
    const bool mask = request.mask;
    session.runJob(
        [image, placement, mask]() -> std::optional<QPainterPath> {
            // A mask is selected by its dark pixels, a layer by its opaque ones. No outline means
            // nothing passed, which is an ordinary outcome and not a failure.
            std::optional<QPainterPath> outline = mask ? MaskTracing::darkPixels(image) : MaskTracing::opaquePixels(image);
            if (!outline)
                return std::nullopt;
            // The outline is traced in pixel coordinates and mapped only afterwards. With a
            // placement that doubles and then shifts by 10, an edge at pixel 5 lands at 20 in the
            // document.
            return placement.map(*outline);
        },
        [&session, request, mode](const std::optional<QPainterPath> &outline) {
            // Cleared before the outline is looked at, so the project is released when there is
            // nothing to select, and applySelection runs on a session that is no longer busy.
            session.setIsProjectBusy(false);
            if (!outline) {
                qCWarning(lcApp).noquote() << request.emptyWarning;
                return;
            }
            session.applySelection(*outline, mode, request.title);
        },
        std::move(end));
}

// The mask is read before the job starts, so a read error is logged and leaves both the busy flag
// and the selection as they were. A layer without a mask is passed over silently.
void EditorSession::loadMaskSelection(QUuid layerId, SelectionMode mode)
{
    if (!document || !canEditSelection())
        return;
    const LayerHandle layer = findLayer(*document, layerId);
    if (!layer || !layer->mask)
        return;
    QImage image;
    try {
        image = layer->mask->image.image();
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "cannot read the mask of" << layer->name + QStringLiteral(":")
                                   << QString::fromUtf8(error.what());
        return;
    }
    TraceRequest request;
    request.title = QStringLiteral("Load Mask Selection");
    request.emptyWarning = QStringLiteral("no black to select in the mask of ") + layer->name;
    request.documentID = document->id;
    request.layerID = layerId;
    request.raster = layer->mask->image.identity();
    request.mask = true;
    // A mask has a placement and pixel size of its own, so the mapping is built from those and not
    // from the layer's transform and image.
    startTrace(*this, request, image,
               BrushRaster::pixelToDocument(layer->maskTransform(), image.width(), image.height()), mode);
}

// Works like loadMaskSelection but on the layer's own pixels. Groups and layers without an image
// are refused with a log line.
void EditorSession::loadLayerSelection(QUuid layerId, SelectionMode mode)
{
    // Looked up before the editing check, so a missing document has to give a null handle here;
    // the test below then covers both cases.
    const LayerHandle layer = document ? findLayer(*document, layerId) : nullptr;
    if (!canEditSelection() || !layer || layer->isGroup || !layer->image) {
        qCWarning(lcApp).noquote() << "no pixels to select for layer" << layerId.toString();
        return;
    }
    QImage image;
    try {
        image = layer->image->image();
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "cannot read the pixels of" << layer->name + QStringLiteral(":")
                                   << QString::fromUtf8(error.what());
        return;
    }
    TraceRequest request;
    request.title = QStringLiteral("Load Layer Selection");
    request.emptyWarning = QStringLiteral("no opaque pixels to select in ") + layer->name;
    request.documentID = document->id;
    request.layerID = layerId;
    request.raster = layer->image->identity();
    startTrace(*this, request,
               image, BrushRaster::pixelToDocument(layer->transform, image.width(), image.height()), mode);
}
