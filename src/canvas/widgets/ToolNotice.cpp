#include "canvas/widgets/ToolNotice.h"

#include "canvas/widgets/CanvasView.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QCoreApplication>
#include <QStatusTipEvent>
#include <QWidget>

#include <algorithm>

void showToolNotice(QWidget &from, const QString &text)
{
    QStatusTipEvent tip(text);
    QCoreApplication::sendEvent(&from, &tip);
}

bool showWindowNotice(QWidget &window, const QString &text)
{
    // The visible canvas, else (a tab without a document) the current view's hidden one: the
    // notice goes up to the view holding it either way.
    const QList<CanvasView *> canvases = window.findChildren<CanvasView *>();
    if (canvases.isEmpty())
        return false;
    const auto visible = std::find_if(canvases.begin(), canvases.end(), [](CanvasView *c) { return c->isVisible(); });
    showToolNotice(visible != canvases.end() ? **visible : *canvases.front(), text);
    return true;
}

bool explainRefusal(QWidget &window, const EditorSession &session)
{
    const QString reason = session.settleRefusal(EditorSession::Settling::command);
    if (reason.isEmpty() || !showWindowNotice(window, reason))
        return false;
    qCInfo(lcApp).noquote() << "refused:" << reason;
    return true;
}
