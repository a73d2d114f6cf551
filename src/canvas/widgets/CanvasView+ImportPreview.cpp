// The quick look at an image being imported into an empty canvas, shown until its decode ends.
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"

#include <QPainter>

void CanvasView::drawImportPreview(QPainter &painter)
{
    const std::optional<EditorSession::ImportPreview> &preview = session.importPreview();
    if (!preview || preview->image.isNull() || preview->size.isEmpty())
        return;
    // Where the document will lie: the session fits the view to a new document, so the picture
    // lands in the same place when the decoded image replaces this one.
    CanvasViewport fitted = session.viewport;
    const QSizeF size(preview->size);
    fitted.fit(size);
    const QRectF v = fitted.documentRect(size);
    drawShadow(painter, v);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(v, preview->image);
    painter.restore();
    drawFrame(painter, v);
}
