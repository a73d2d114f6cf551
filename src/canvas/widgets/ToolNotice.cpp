#include "canvas/widgets/ToolNotice.h"

#include "canvas/widgets/CanvasView.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QCoreApplication>
#include <QStatusTipEvent>
#include <QWidget>

void showToolNotice(QWidget &from, const QString &text)
{
    QStatusTipEvent tip(text);
    QCoreApplication::sendEvent(&from, &tip);
}

bool explainRefusal(QWidget &window, const EditorSession &session)
{
    const QString reason = session.settleRefusal(EditorSession::Settling::command);
    if (reason.isEmpty())
        return false;
    for (CanvasView *canvas : window.findChildren<CanvasView *>()) {
        if (canvas->isVisible()) {
            qCInfo(lcApp).noquote() << "refused:" << reason;
            showToolNotice(*canvas, reason);
            return true;
        }
    }
    return false;
}
