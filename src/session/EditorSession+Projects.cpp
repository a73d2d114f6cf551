// Giving the session a document and taking it away: new canvases, imported images, projects
// installed from and turned back into their stored form.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/BrushRaster.h"

#include <algorithm>
#include <cmath>

namespace {

bool isCanvasSide(int side)
{
    return side >= 1 && side <= DocumentLimits::maxSide;
}

// A background the document budget cannot hold. Such a canvas is refused with the limit message
// rather than made without its fill.
bool backgroundOverBudget(int width, int height, const std::optional<QColor> &fill)
{
    // Widened before multiplying, because 50000 * 50000 = 2500000000 would overflow a 32-bit int.
    // A canvas without a fill needs no raster and so is never over budget here.
    return fill && static_cast<long long>(width) * height > DocumentLimits::documentPixelBudget();
}

QString limitMessage()
{
    // Taken from the error itself, so the text matches what a thrown overLimits error reports.
    return QString::fromUtf8(ProjectError(ProjectError::overLimits).what());
}

} // namespace

// Without a fill the layer has a size but no image. With one, it gets a raster of that colour, and
// a RasterError on the way falls back to the same empty layer, so the caller always receives a
// layer it can add.
ImageLayer EditorSession::firstLayer(QSizeF size, const std::optional<QColor> &fill)
{
    const QString plainName = QStringLiteral("Layer 1");
    if (!fill)
        return ImageLayer(plainName, size);
    try {
        const int width = int(size.width());
        const int height = int(size.height());
        // Refused before allocating: a canvas may be larger than any one raster can be.
        if (width >= 1 && height >= 1 && backgroundOverBudget(width, height, fill))
            throw RasterError(RasterError::renderFailed);
        QImage raster = BrushRaster::context(width, height, false);
        raster.fill(*fill);
        const QString name = QStringLiteral("Background");
        ImageLayer layer(name, size);
        layer.image = ImportedImage(raster, PixelAdjust::thumbnail(raster), name);
        return layer;
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "a new canvas's background could not be made:"
                                   << QString::fromUtf8(error.what());
        return ImageLayer(plainName, size);
    }
}

void EditorSession::createDocument(int width, int height, bool withFirstLayer, double dpi,
                                   std::optional<QColor> fill)
{
    // A bad size or a busy session is refused silently; only an oversized background gives the
    // user a message.
    if (isProjectBusy || isImporting || !isCanvasSide(width) || !isCanvasSide(height))
        return;
    if (withFirstLayer && backgroundOverBudget(width, height, fill)) {
        setImportError(limitMessage());
        return;
    }
    // What is in progress in the document replaced lands first, so that Undo brings it back.
    if (!settledAtOnce([=, this] { createDocument(width, height, withFirstLayer, dpi, fill); }))
        return;
    // Everything from here to endEdit belongs to one undoable edit, so an early return in between
    // would leave the edit open.
    beginEdit(QStringLiteral("New Canvas"));

    CanvasDocument created(width, height);
    // A dpi of 0 or 9601 becomes 72, while 1 and 9600 are kept.
    created.resolution = dpi >= 1 && dpi <= 9600 ? dpi : 72; // NaN fails both tests
    std::optional<QUuid> active;
    if (withFirstLayer) {
        created.layers.push_back(firstLayer(QSizeF(width, height), fill));
        // Stays empty when no first layer is wanted, which leaves the new document with no active
        // layer.
        active = created.layers.back().id;
    }
    document = std::move(created);
    setActiveLayerID(active);
    renamingLayerID.reset();
    viewport.fit(QSizeF(width, height));
    showsNewDocument = false;
    resumeFileRequests();
    qCInfo(lcApp).noquote() << "new canvas" << width << "x" << height;
    endEdit();
}

void EditorSession::createNewProject(int width, int height, double dpi, std::optional<QColor> fill)
{
    // createDocument repeats these tests, but they have to pass here first: clearProject drops the
    // document and its history, and a refusal after that could not bring them back.
    if (isProjectBusy || isImporting || !isCanvasSide(width) || !isCanvasSide(height))
        return;
    if (backgroundOverBudget(width, height, fill)) {
        setImportError(limitMessage()); // before the open project is cleared
        return;
    }
    clearProject();
    createDocument(width, height, true, dpi, fill);
}

// Adds the image as a new last layer in one undoable edit, making a document of the image's size
// when there is none. The limit is tested before beginEdit, so the throw leaves no edit open.
void EditorSession::insert(const ImportedImage &image, std::optional<QPointF> centre)
{
    // A layer past the limit would make a project that cannot be saved.
    if (document && document->layers.size() >= size_t(DocumentLimits::maxLayers))
        throw ProjectError(ProjectError::overLimits);
    beginEdit(QStringLiteral("Import Image"));
    const QSize size = image.size();
    if (!document) {
        document = CanvasDocument(size.width(), size.height());
        viewport.fit(QSizeF(size));
    }
    const QPointF middle = centre.value_or(QPointF(document->width * 0.5, document->height * 0.5));
    // Rounded down so the layer starts on a whole pixel: a 5 pixel wide image centred on x = 10
    // starts at floor(7.5) = 7. In a document just made from the image this gives 0, 0.
    const QPointF topLeft(std::floor(middle.x() - size.width() * 0.5),
                          std::floor(middle.y() - size.height() * 0.5));
    ImageLayer layer(image, topLeft);

    // The layer goes inside the active group, or beside the active layer under the same parent.
    if (const LayerHandle active = activeLayer())
        layer.parentID = active->isGroup ? std::optional(active->id) : active->parentID;
    // The parent group is opened, or the new layer would arrive hidden in a collapsed one.
    if (layer.parentID)
        collapsedGroupIDs.remove(*layer.parentID);

    // Read before the layer is moved into the document.
    const QUuid id = layer.id;
    document->layers.push_back(std::move(layer));
    setActiveLayerID(id);
    endEdit();
}

void EditorSession::setProjectPath(std::optional<QString> path)
{
    projectPath = std::move(path);
    Q_EMIT changed();
}

// Replaces the document outright, not as an edit: the history is reset, so Undo cannot return to
// the previous one. State that refers to the old document's layers is dropped before the new
// document goes in.
void EditorSession::installProject(const ProjectSnapshot &snapshot, const QString &path)
{
    collapsedGroupIDs.clear();
    setIsMaskSelected(false);
    cropRect.reset();
    guideDrag.reset();
    // Dropped, not committed: the edit belongs to the document being replaced. A pending
    // duplicate's bracket goes with the history reset below.
    transformEdit.reset();
    transformDuplicate.reset();

    document = CanvasDocument(snapshot);
    setActiveLayerID(snapshot.manifest.activeLayerID);
    projectPath = path;
    renamingLayerID.reset();
    history.reset();
    viewport.fit(QSizeF(document->width, document->height));
    qCInfo(lcApp).noquote() << "installed a project of" << document->layers.size()
                            << "layers from" << path;
    resumeFileRequests();
    Q_EMIT changed();
}

// Leaves the session without a document, path or history. Drafts in progress are discarded, not
// committed, so a caller that wants to keep them must settle them first.
void EditorSession::clearProject()
{
    collapsedGroupIDs.clear();
    setIsMaskSelected(false);
    transformEdit.reset();
    transformDuplicate.reset();
    cropRect.reset();
    document.reset();
    guideDrag.reset();
    lassoDraft.reset();
    selectionMoveOrigin.reset();
    selectionAmountOperation.reset();
    colorRange.reset();
    setActiveLayerID(std::nullopt);
    projectPath.reset();
    renamingLayerID.reset();
    history.reset();
    resumeFileRequests();
    Q_EMIT changed();
}

// Installs a fresh snapshot under the current path while keeping the view, collapsed groups and
// layer selection. These are copied first because installProject overwrites or clears them. A
// session without a path is left as it is.
void EditorSession::reloadProject(const ProjectSnapshot &snapshot)
{
    if (!projectPath)
        return;
    const CanvasViewport keptViewport = viewport;
    const QSet<QUuid> keptCollapsed = collapsedGroupIDs;
    const QSet<QUuid> keptSelection = selectedLayerIDs;
    const std::optional<QUuid> keptActive = activeLayerID;

    // The argument refers to the string held in projectPath, so installProject must not reset that
    // field before its last use of path.
    installProject(snapshot, *projectPath);
    viewport = keptViewport;

    QSet<QUuid> stored;
    for (const ProjectLayerRecord &record : snapshot.manifest.layers)
        stored.insert(record.id);
    // Ids the snapshot no longer has are dropped: with A, B and C selected, A active and only A
    // and C stored, the selection becomes A and C. If the active layer itself is gone, the
    // snapshot's own active layer stays.
    collapsedGroupIDs = keptCollapsed & stored;
    if (keptActive && stored.contains(*keptActive)) {
        setActiveLayerID(keptActive);
        selectedLayerIDs = (keptSelection & stored) | QSet<QUuid>{*keptActive};
    }
    // installProject signalled before the view and selection were put back, so listeners need a
    // second signal.
    Q_EMIT changed();
}

std::optional<ProjectSnapshot> EditorSession::projectSnapshot() const
{
    if (!document)
        return std::nullopt;
    return snapshotOf(*document, activeLayerID);
}

// Needs a document; callers must check first. It works on a copy, putting the original adjustment
// back in place of the one being edited, so the live preview goes on undisturbed. If the edited
// layer is gone, the copy is returned as it stands.
CanvasDocument EditorSession::documentWithoutPreviews() const
{
    CanvasDocument written = *document;
    if (adjustmentEditingID && adjustmentEditingOriginal) {
        const int index = indexOf(written.layers, *adjustmentEditingID);
        if (index >= 0)
            written.layers.edit(size_t(index)).adjustment = *adjustmentEditingOriginal;
    }
    return written;
}

// Pixels and masks go into maps keyed by layer id, while the manifest holds one record for each
// layer in document order. A layer without an image or mask has no entry in that map, so readers
// must allow for a missing key.
ProjectSnapshot EditorSession::snapshotOf(const CanvasDocument &document, std::optional<QUuid> activeLayerID)
{
    ProjectSnapshot snapshot;
    ProjectManifest &manifest = snapshot.manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = document.resolution;
    manifest.documentID = document.id;
    manifest.width = document.width;
    manifest.height = document.height;
    manifest.activeLayerID = activeLayerID;
    manifest.layers.reserve(document.layers.size());
    for (const ImageLayer &layer : document.layers) {
        if (layer.image)
            snapshot.images.emplace(layer.id, *layer.image);
        if (layer.mask)
            snapshot.masks.emplace(layer.id, layer.mask->image);
        manifest.layers.push_back(layer.hierarchyRecord());
    }
    if (!document.guides.empty())
        manifest.guides = document.guides; // the stored form has no key without guides
    return snapshot;
}
