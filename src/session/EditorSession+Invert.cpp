// The Invert command: the active layer's colours, or its mask's values, turned into their
// opposite through the selection, computed as a job and installed as one undoable edit.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "filters/PixelInvert.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <QPainter>

#include <cmath>

namespace {

std::optional<ImageIdentity> identityOf(const std::optional<ImportedImage> &image)
{
    return image ? std::optional<ImageIdentity>(image->identity()) : std::nullopt;
}

} // namespace

bool EditorSession::canInvert() const
{
    // Typing, strokes and drags under way and open sheets keep it off; a pending gradient and an
    // open transform are settled by invertPixels first.
    if (!document || holdsUnsettledEdit())
        return false;
    const LayerHandle layer = activeLayer();
    if (!layer)
        return false;
    if (isProjectBusy || isImporting || renamingLayerID || showsNewDocument || showsImporter)
        return false;
    if (selectedLayerIDs.size() != 1)
        return false;
    if (layer->isGroup && !isMaskSelected)
        return false;
    if (!effectivelyVisible(*layer))
        return false;
    if (document->selection && document->selection->isEmpty())
        return false;
    if (isMaskSelected)
        return layer->mask && layer->mask->enabled;
    return layer->image.has_value();
}

void EditorSession::invertPixels(std::function<void()> completion)
{
    // What is in progress lands on the pixels first; the invert runs once it is committed.
    if (!settledAtOnce([this, completion] { invertPixels(completion); }, completion))
        return;
    if (!canInvert()) {
        postQueued(std::move(completion));
        return;
    }
    const ImageLayer layer = *activeLayer();
    const bool isMask = isMaskSelected;
    finishOpacityEdit();
    setIsProjectBusy(true);

    PixelInvert::Job job;
    try {
        job.mask = isMask;
        job.source = isMask ? layer.mask->image.image() : layer.image->image();
        if (document->selection)
            job.clip = document->selection->clip(QSizeF(document->width, document->height));
        LayerTransform placement = isMask ? layer.maskTransform() : layer.transform;
        if (isMask && job.clip && job.source.width() == 1 && job.source.height() == 1) {
            // A solid mask takes the layer's size, so that only the selection changes.
            const double w = layer.image ? layer.image->size().width() : std::round(placement.width);
            const double h = layer.image ? layer.image->size().height() : std::round(placement.height);
            if (w < 1 || h < 1 || w * h > 200'000'000)
                throw ProjectError(ProjectError::overLimits);
            QImage expanded = BrushRaster::context(int(w), int(h), true);
            QPainter painter(&expanded);
            BrushRaster::draw(job.source, QRectF(0, 0, w, h), painter);
            painter.end();
            job.source = expanded;
        }
        job.transform = BrushRaster::pixelToDocument(placement, job.source.width(), job.source.height());
    } catch (const std::runtime_error &error) {
        qCWarning(lcApp) << "cannot invert:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
        setIsProjectBusy(false);
        postQueued(std::move(completion));
        return;
    }

    const SessionJobs::Inverting request{layer.id, isMask, identityOf(layer.image),
                                         layer.mask ? std::optional<ImageIdentity>(layer.mask->image.identity())
                                                    : std::nullopt};
    JobEnd end;
    end.name = "an invert";
    end.holdsProjectBusy = true;
    // Installed only onto the layer as the job found it.
    end.isCurrent = [this, request] {
        const int index = document ? indexOf(document->layers, request.layerID) : -1;
        if (index < 0)
            return false;
        const ImageLayer &now = document->layers[size_t(index)];
        return identityOf(now.image) == request.pixelsIdentity
            && (now.mask ? std::optional<ImageIdentity>(now.mask->image.identity()) : std::nullopt)
            == request.maskIdentity;
    };
    end.showFailure = [this](const QString &message) {
        qCWarning(lcApp) << "cannot invert:" << message;
        setBrushError(message);
    };
    end.settle = [this, completion = std::move(completion)] { postQueued(completion); };
    runJob([job = std::move(job)] { return SessionJobs::Inverted{PixelInvert::run(job)}; },
           [this, request](const SessionJobs::Inverted &result) { finishInvert(result, request); }, std::move(end));
}

void EditorSession::finishInvert(const SessionJobs::Inverted &result, const SessionJobs::Inverting &request)
{
    const int index = document ? indexOf(document->layers, request.layerID) : -1;
    if (index < 0)
        return;
    const ImageLayer &layer = document->layers[size_t(index)];
    // Everything that can fail comes before the edit opens.
    if (!request.isMask) {
        const ImportedImage pixels(result.image, PixelAdjust::thumbnail(result.image), layer.name);
        beginEdit(QStringLiteral("Invert"));
        ImageLayer &edited = document->layers.edit(size_t(index));
        edited.image = pixels;
        edited.shape = std::nullopt;
        edited.text = std::nullopt;
        endEdit();
        return;
    }
    const LayerMask mask = layer.mask->replacing(LayerMask::assetFrom(result.image));
    beginEdit(QStringLiteral("Invert Mask"));
    document->layers.edit(size_t(index)).mask = mask;
    endEdit();
}
