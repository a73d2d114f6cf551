#include "canvas/widgets/TransformOverlay.h"

#include "session/EditorSession.h"

TransformOverlay::TransformOverlay(EditorSession &session)
    : session(session)
{
}

TransformOverlay::~TransformOverlay() = default;

QTransform TransformOverlay::documentToView() const
{
    if (!session.document)
        return QTransform();
    const QSizeF size(session.document->width, session.document->height);
    const QPointF origin = session.viewport.documentRect(size).topLeft();
    const double scale = session.viewport.viewScale();
    return QTransform(scale, 0, 0, scale, origin.x(), origin.y());
}
