// Transforming the selected pixels: the lift into a "Floating Selection" layer above their layer,
// the transform edit on it, and the merge back (or the cancel) that closes the one undoable
// "Transform Selection" edit.
#include "session/EditorSession.h"

#include "document/DistortWarp.h"
#include "document/ProjectError.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "session/CommitChecks.h"
#include "tools/FloatingMerge.h"
#include "tools/FloatingTransform.h"

#include <algorithm>

namespace {

// Lifts the selected pixels of the active layer into a layer of their own and later folds them
// back in. beginSelectionTransform copies the pixels, snapshots the document and opens one edit;
// once the clear has run, liftFloating inserts the floating layer and stores the snapshot in
// transformEdit. mergeFloatingTransform writes the moved pixels into the source layer, while
// cancelFloatingTransform puts the snapshot back. The edit stays open between these steps, so each
// way out after beginEdit has to end in endEdit.
const QString floatingLayerName = QStringLiteral("Floating Selection");

// Whether any pixel of the premultiplied colour raster is not fully transparent.
bool hasVisiblePixels(const QImage &image)
{
    // Pixels are read as four bytes with alpha in the last one, so the raster must have that
    // layout. An image without rows counts as invisible.
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x * 4 + 3] != 0)
                return true;
    }
    return false;
}

} // namespace

bool EditorSession::canTransformSelection() const
{
    const std::optional<DocumentSelection> current = selection();
    if (!current || isMaskSelected)
        return false;
    const LayerHandle active = activeLayer();
    if (!active || !active->image)
        return false;
    // An empty selection is taken too: its lift finds nothing and says so.
    return canEditPixels() || (current->isEmpty() && canEditLayers());
}

void EditorSession::transformCommand()
{
    // Without a usable selection the command falls back to the ordinary transform.
    if (canTransformSelection())
        beginSelectionTransform({});
    else
        beginTransform(true, false);
}

// The early returns post `done` as well, so a caller can chain on it but can't conclude from it
// that a lift took place.
void EditorSession::beginSelectionTransform(std::function<void()> done)
{
    if (!canTransformSelection()) {
        qCWarning(lcApp) << "no selected pixels to transform";
        postQueued(std::move(done));
        return;
    }
    // A copy, because the clear changes the record in the document and liftFloating compares the
    // two images afterwards.
    const ImageLayer layer = *activeLayer();
    std::optional<CopiedPixels> lifted;
    try {
        lifted = renderSelectedPixels(layer, false);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "cannot lift the selected pixels:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
        postQueued(std::move(done));
        return;
    }
    if (!lifted) {
        qCWarning(lcApp) << "no selected pixels to lift";
        postQueued(std::move(done));
        return;
    }
    finishOpacityEdit();
    // Taken before the edit opens and before the clear, so restoring it brings back the lifted
    // pixels too. It is shared because it has to outlive this call, until the clear's continuation
    // runs.
    auto before = std::make_shared<const CanvasDocument>(*document);
    const std::optional<QUuid> previousActive = activeLayerID;
    beginEdit(QStringLiteral("Transform Selection"));
    // The lambda is mutable so that `done` can be moved out of it; the captures would otherwise be
    // const and the move would become a copy.
    clearSelectedPixels([this, before, previousActive, layer, lifted = *lifted, done = std::move(done)]() mutable {
        liftFloating(*before, previousActive, layer, lifted);
        postQueued(std::move(done));
    });
}

void EditorSession::liftFloating(const CanvasDocument &before, std::optional<QUuid> previousActive,
                                 const ImageLayer &source, const CopiedPixels &lifted)
{
    // Restores the document and the active layer from before the clear, then closes the edit that
    // beginSelectionTransform opened.
    const auto giveUp = [&] {
        document = before;
        setActiveLayerID(previousActive);
        endEdit();
    };
    // The layer is looked up again by id, since the document may have changed by the time the
    // clear continues here.
    const int index = document ? indexOf(document->layers, source.id) : -1;
    if (index < 0) {
        giveUp();
        return;
    }
    // A clear that did not go through (the brush message says why) must not leave the pixels
    // twice, in their layer and floating above it.
    const ImageLayer &cleared = document->layers[size_t(index)];
    // An unchanged image means that nothing was cleared. If the lifted pixels are all transparent
    // that is fine, as nothing would show twice.
    if (cleared.image == source.image && hasVisiblePixels(lifted.image)) {
        qCWarning(lcApp) << "the floating selection could not be made: the pixels were not cleared";
        giveUp();
        return;
    }
    QImage thumbnail;
    try {
        thumbnail = PixelAdjust::thumbnail(lifted.image);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "the floating selection could not be made:" << error.what();
        giveUp();
        return;
    }
    // The new layer starts at the top left of the lifted region, so the pixels appear where they
    // were.
    ImageLayer floating(ImportedImage(lifted.image, thumbnail, floatingLayerName), lifted.region.topLeft());
    floating.name = floatingLayerName;
    // Group, opacity and blend mode follow the source, so that the lifted pixels keep blending in
    // the same way while they float.
    floating.parentID = cleared.parentID;
    floating.opacity = cleared.opacity;
    floating.blendMode = cleared.blendMode;
    // The id and placement are read before the move below empties `floating`. `cleared` refers
    // into the layer list and must not be used after the insertion.
    const QUuid floatingID = floating.id;
    const LayerTransform placement = floating.transform;
    document->layers.insert(size_t(index) + 1, std::move(floating));
    setActiveLayerID(floatingID);
    tool = NavigationTool::move;

    TransformEdit edit;
    edit.layerID = floatingID;
    edit.box = placement;
    edit.isExplicit = true;
    edit.fromFields = false;
    // `placement` is kept beside `edit.box`: the box changes with the transform, and the
    // difference between the two tells how far the selection has to follow.
    edit.floating = std::make_shared<const FloatingTransform>(
        FloatingTransform{source.id, before, previousActive, placement, lifted.region.size()});
    transformEdit = std::move(edit);
    Q_EMIT changed();
}

std::optional<QTransform> EditorSession::floatingSelectionTransform(const TransformEdit &edit) const
{
    if (!edit.floating)
        return std::nullopt;
    const FloatingTransform &floating = *edit.floating;
    const int w = int(floating.size.width());
    const int h = int(floating.size.height());
    const QTransform start = BrushRaster::pixelToDocument(floating.placement, w, h);
    const QTransform now = BrushRaster::pixelToDocument(edit.box, w, h);
    // QTransform applies the left factor first: a document point goes back to its raster pixel,
    // then out through the current box. With a box moved 30 to the right, the point (105, 55) ends
    // at (135, 55).
    return start.inverted() * now;
}

void EditorSession::mergeFloatingTransform(const TransformEdit &edit, const FloatingTransform &floating)
{
    // Exceptions from the lookup, the warp and the merge all end up in `failure`, so there is a
    // single rollback below. The document is changed only after these have succeeded.
    const std::optional<QString> failure = CommitChecks::failureOf([&] {
        const int floatingIndex = document ? indexOf(document->layers, edit.layerID) : -1;
        const int sourceIndex = document ? indexOf(document->layers, floating.layerID) : -1;
        if (floatingIndex < 0 || sourceIndex < 0 || !document->layers[size_t(floatingIndex)].image)
            throw ProjectError(ProjectError::invalidProject);
        const ImageLayer source = document->layers[size_t(sourceIndex)];
        QImage image = document->layers[size_t(floatingIndex)].image->image();
        LayerTransform placement = edit.box;
        // A corner distortion is rendered first, and the trimmed result brings its own placement,
        // which replaces the box.
        if (edit.corners) {
            TrimmedWarp warped = DistortWarp::warpTrimmed(image, edit.box, *edit.corners);
            image = std::move(warped.image);
            placement = warped.placement;
        }
        FloatingMerge::Merged merged = FloatingMerge::merge(image, placement, source);

        std::optional<DocumentSelection> moved;
        // The selection outline follows the pixels by the same mapping and keeps its antialiasing
        // and feather. If no path comes back, the document is left without a selection.
        if (const std::optional<DocumentSelection> &current = document->selection) {
            std::optional<QPainterPath> path;
            if (edit.corners) {
                const QTransform start = BrushRaster::pixelToDocument(
                    floating.placement, int(floating.size.width()), int(floating.size.height()));
                path = DistortWarp::mapPath(current->path, start, floating.size, edit.box, *edit.corners);
            } else if (const std::optional<QTransform> map = floatingSelectionTransform(edit)) {
                path = map->map(current->path);
            }
            if (path)
                moved = DocumentSelection(*path, current->antialiased, current->feather);
        }

        document->layers.removeIf([&](const ImageLayer &layer) { return layer.id == edit.layerID; });
        // The source index is searched again because removing the floating layer can shift it.
        ImageLayer &target = document->layers.edit(size_t(indexOf(document->layers, floating.layerID)));
        target.image = std::move(merged.pixels);
        target.transform = merged.transform;
        target.mask = std::move(merged.mask);
        // The target is now a plain raster layer; its shape or text data would no longer describe
        // the merged pixels.
        target.isGroup = false;
        target.shape.reset();
        target.text.reset();
        document->selection = std::move(moved);
        setActiveLayerID(floating.layerID);
    });
    if (failure) {
        qCWarning(lcApp) << "the floating selection could not be merged:" << *failure;
        // The snapshot predates the clear, so a failed merge loses the transform but not the
        // pixels.
        document = floating.document;
        setActiveLayerID(floating.previousActiveLayerID);
        setBrushError(failure);
    }
    endEdit();
}

void EditorSession::cancelFloatingTransform(const FloatingTransform &floating)
{
    // Restoring the snapshot removes the floating layer and refills the cleared area in one step.
    document = floating.document;
    setActiveLayerID(floating.previousActiveLayerID);
    endEdit();
}
