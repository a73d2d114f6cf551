// The window manager's close request for a routed window, seen before Qt can drop it.
#include "app/widgets/BlockedWindowClose.h"

#include "app/RunLogged.h"
#include "raster/Logging.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr char allowedProperty[] = "windowClosesThrough";
constexpr char routedProperty[] = "closeRequestsRouted";

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The routed window whose close a request to the native window `id` asks for: that window, or
// the one behind a sheet marked by allow() (the window manager hands the keyboard, and with it
// Alt+F4, to a modal sheet when its window is activated); else none.
QWidget *routedWindow(xcb_window_t id)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->internalWinId() != WId(id))
            continue;
        if (window->property(allowedProperty).toBool() && window->parentWidget())
            window = window->parentWidget()->window();
        return window->property(routedProperty).toBool() ? window : nullptr;
    }
    return nullptr;
}

class CloseRequestFilter final : public QAbstractNativeEventFilter
{
public:
    CloseRequestFilter(xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : protocols(protocols), deleteWindow(deleteWindow)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *request = static_cast<const xcb_client_message_event_t *>(message);
        if (request->format != 32 || request->type != protocols || request->data.data32[0] != deleteWindow)
            return false;
        QWidget *window = routedWindow(request->window);
        if (!window)
            return false;
        // Whether a modal window blocks the window is known only now: Qt's own delivery, later,
        // would drop the request if one did by then. The window's close event is sent instead, as
        // an unblocked window gets it, once this event is handled.
        qCInfo(lcApp) << "the window manager asks to close the window";
        QMetaObject::invokeMethod(
            window,
            [target = QPointer<QWidget>(window)] {
                runLogged("closing the window", [&] {
                    QCloseEvent close;
                    if (target)
                        QCoreApplication::sendEvent(target, &close);
                });
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    const xcb_atom_t protocols;
    const xcb_atom_t deleteWindow;
};

CloseRequestFilter *installedFilter = nullptr;

// Runs as the application object ends, while it can still take the filter off its list.
void removeFilter()
{
    delete std::exchange(installedFilter, nullptr);
}

} // namespace

void BlockedWindowClose::install()
{
    if (installedFilter || !qApp)
        return;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return;
    installedFilter = new CloseRequestFilter(protocols, deleteWindow);
    qApp->installNativeEventFilter(installedFilter);
    qAddPostRoutine(removeFilter);
}

void BlockedWindowClose::route(QWidget *window)
{
    window->setProperty(routedProperty, true);
}

void BlockedWindowClose::allow(QWidget *sheet)
{
    sheet->setProperty(allowedProperty, true);
}

QWidget *BlockedWindowClose::holdingDialog(const QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == window || modal->property(allowedProperty).toBool())
        return nullptr;
    // A window-modal dialog holds only the window it belongs to; an application-modal one all.
    if (modal->windowModality() == Qt::WindowModal
        && (!modal->parentWidget() || modal->parentWidget()->window() != window))
        return nullptr;
    return modal;
}
