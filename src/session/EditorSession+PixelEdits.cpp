// Fill and clear of the selected pixels: one stroke painted through the selection and committed
// in the background as one undoable edit; and the one check of the limits for added rasters.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

void EditorSession::postQueued(std::function<void()> completion)
{
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        this,
        [completion = std::move(completion)] {
            try {
                completion();
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "a pixel edit's completion failed:" << error.what();
            } catch (...) {
                qCWarning(lcApp) << "a pixel edit's completion failed";
            }
        },
        Qt::QueuedConnection);
}

bool EditorSession::canEditPixels() const
{
    // Not while the selection outline is being moved: the edit would miss the outline's place.
    return canPaint() && !selectionMoveOrigin;
}

void EditorSession::applyPixelEdit(const ImageLayer &layer, const QString &title,
                                   const std::function<void(BrushStroke &)> &paint, std::function<void()> completion)
{
    finishOpacityEdit();
    // The default brush settings only have to be valid: a fill or clear uses none of them.
    std::unique_ptr<BrushStroke> stroke;
    try {
        stroke = makeRasterEdit(layer, BrushSettings(), true);
        paint(*stroke);
        if (stroke->patches().empty()) {
            postQueued(std::move(completion));
            return;
        }
    } catch (const ProjectError &error) {
        qCWarning(lcApp) << "cannot edit the selected pixels:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
        postQueued(std::move(completion));
        return;
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "cannot edit the selected pixels:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
        postQueued(std::move(completion));
        return;
    }
    // The commit runs the completion itself, also when it refuses the stroke.
    commitRasterEdit(std::shared_ptr<const BrushStroke>(std::move(stroke)), title, {}, std::move(completion));
}

void EditorSession::fillSelection(FillSource source, std::function<void()> completion)
{
    const LayerHandle active = activeLayer();
    if (!active || !canEditPixels()) {
        postQueued(std::move(completion));
        return;
    }
    const ImageLayer layer = *active;
    const PaletteColor colour = paletteColor(source == FillSource::background);
    QColor fill;
    QString title;
    if (isMaskSelected) {
        const float grey = float(colour.red);
        fill = QColor::fromRgbF(grey, grey, grey);
        title = QStringLiteral("Fill Mask");
    } else {
        fill = QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
        title = QStringLiteral("Fill");
        // Without a selection a live text layer takes the colour as text and stays editable.
        if (!selection() && recolorText(layer.id, colour)) {
            postQueued(std::move(completion));
            return;
        }
    }
    applyPixelEdit(layer, title, [fill](BrushStroke &stroke) { stroke.fill(fill); }, std::move(completion));
}

void EditorSession::clearSelectedPixels(std::function<void()> completion)
{
    const LayerHandle active = activeLayer();
    if (!selection() || !canEditPixels() || !active) {
        postQueued(std::move(completion));
        return;
    }
    if (isMaskSelected) {
        fillSelection(FillSource::background, std::move(completion));
        return;
    }
    applyPixelEdit(*active, QStringLiteral("Clear"), [](BrushStroke &stroke) { stroke.clearPixels(); },
                   std::move(completion));
}

bool EditorSession::refusesOverLimits(qint64 addedLayers, QSize addedRaster, qint64 addedPixels)
{
    const qint64 layers = document ? qint64(document->layers.size()) : 0;
    const bool over = layers + addedLayers > DocumentLimits::maxLayers || addedRaster.width() > DocumentLimits::maxSide
        || addedRaster.height() > DocumentLimits::maxSide || addedPixels > remainingPixels();
    if (!over)
        return false;
    const ProjectError error(ProjectError::overLimits);
    qCWarning(lcApp) << "refused past the document limits:" << error.what();
    setBrushError(QString::fromUtf8(error.what()));
    return true;
}
