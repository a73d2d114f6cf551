// Installing a document whose canvas changed size (Canvas Size, Image Size, Trim, Crop): the
// stored form made in the background becomes the document in one undo step.
#include "session/EditorSession.h"

void EditorSession::applyDocumentSize(const ProjectSnapshot &snapshot, const QString &title)
{
    if (!document || document->id != snapshot.manifest.documentID)
        return;
    // The step is recorded on a copy of the history, so a failure on the way (memory) leaves
    // document and history as they were.
    CanvasDocument resized(snapshot);
    DocumentHistory recorded = history;
    recorded.begin(title, document, activeLayerID);
    recorded.end(std::optional<CanvasDocument>(resized), activeLayerID);
    document = std::move(resized);
    history.adopt(std::move(recorded));
    viewport.fit(QSizeF(document->width, document->height));
    Q_EMIT changed();
}

void EditorSession::applyImageSize(const ProjectSnapshot &snapshot)
{
    applyDocumentSize(snapshot, QStringLiteral("Image Size"));
}
