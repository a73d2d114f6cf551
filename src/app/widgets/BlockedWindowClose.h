#pragma once

class QWidget;

// Lets the window manager's close request (the title bar's close button, Alt+F4) reach a window
// while a window-modal sheet marked by allow() holds it. Qt drops that request for any window a
// modal one blocks; for such a sheet the window's own close (its question first) runs instead.
// Only on X11; elsewhere install() does nothing. Other modal dialogs still hold the window.
class BlockedWindowClose
{
public:
    // Installs the filter once per process; later calls do nothing. Needs the application object.
    static void install();
    // Marks a window-modal dialog as one the window behind it may close through.
    static void allow(QWidget *sheet);
};
