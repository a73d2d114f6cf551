#pragma once

class QWidget;

// Lets every close request of the window manager (the title bar's close button, Alt+F4) reach the
// main window's own close, whatever holds the window when the request arrives. Qt drops such a
// request for a window a modal one blocks, and it looks at the block only when it delivers the
// request, after other queued work has run: a request that arrives as a sheet opens is dropped as
// well. For a window marked by route() the request is taken off the X connection here and the
// window's close event is sent from the event loop instead, so the window decides (it asks its
// question, or waits for a dialog's answer first). Only on X11; elsewhere install() does nothing.
class BlockedWindowClose
{
public:
    // Installs the filter, once for the application object; later calls do nothing. The filter
    // goes with the application object.
    static void install();
    // Marks a top-level window whose close requests always reach its closeEvent.
    static void route(QWidget *window);
    // Marks a window-modal dialog that does not hold the window's close: the window asks its
    // question over it (and then gives up what the sheet waits for). The window manager's close
    // request for the sheet itself (Alt+F4 once the sheet has the keyboard) closes the window
    // too; the sheet's own buttons and Escape answer the sheet.
    static void allow(QWidget *sheet);
    // The modal dialog the window's close waits for: one over the window that allow() did not
    // mark (an alert, a file dialog, another question); none when there is no such dialog.
    static QWidget *holdingDialog(const QWidget *window);
};
