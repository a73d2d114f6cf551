// The window manager's close request for a window a sheet blocks, seen before Qt drops it.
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

namespace {

constexpr char allowedProperty[] = "windowClosesThrough";

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The top-level widget whose native window is `id`, while a marked sheet of its own is the modal
// window on top; else none.
QWidget *blockedBySheet(xcb_window_t id)
{
    QWidget *sheet = QApplication::activeModalWidget();
    if (!sheet || !sheet->property(allowedProperty).toBool() || !sheet->parentWidget())
        return nullptr;
    QWidget *window = sheet->parentWidget()->window();
    return window->internalWinId() == WId(id) ? window : nullptr;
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
        QWidget *window = blockedBySheet(request->window);
        if (!window)
            return false;
        // The window's own close event, as an unblocked window gets it, once this event is handled:
        // the window asks its question, and closes itself once it may.
        qCInfo(lcApp) << "the window manager closes the window a sheet holds";
        QMetaObject::invokeMethod(
            window,
            [target = QPointer<QWidget>(window)] {
                runLogged("closing the window a sheet holds", [&] {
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

} // namespace

void BlockedWindowClose::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return;
    // Lives as long as the process: the application may dispatch events until its very end.
    qApp->installNativeEventFilter(new CloseRequestFilter(protocols, deleteWindow));
}

void BlockedWindowClose::allow(QWidget *sheet)
{
    sheet->setProperty(allowedProperty, true);
}
