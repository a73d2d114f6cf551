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

bool showWindowNotice(QWidget &window, const QString &text)
{
    for (CanvasView *canvas : window.findChildren<CanvasView *>()) {
        if (canvas->isVisible()) {
            showToolNotice(*canvas, text);
            return true;
        }
    }
    return false;
}

bool explainRefusal(QWidget &window, const EditorSession &session)
{
    const QString reason = session.settleRefusal(EditorSession::Settling::command);
    if (reason.isEmpty() || !showWindowNotice(window, reason))
        return false;
    qCInfo(lcApp).noquote() << "refused:" << reason;
    return true;
}
