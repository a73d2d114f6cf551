#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class FloatingPanel;

// The window that hosts a panel's sheet: a small tool window beside the main window, or (the
// docked form) a plain child widget inside a dock. Escape and the close control both end in
// closeEvent, which tells the panel the user closed it.
class PanelWindow : public QDialog
{
public:
    PanelWindow(FloatingPanel *panel, QWidget *parent);
    ~PanelWindow() override;

    void reject() override;

protected:
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    FloatingPanel *panel;
};

// The host of one tool sheet (levels, a filter's settings, layer effects...) in a small floating
// window or docked into a side area. Each show replaces the sheet; the floating window comes
// back where the user last left a panel of the same name for the rest of the run.
// Held by value by its owner, never copied. GUI thread only.
class FloatingPanel
{
public:
    // Run when the user closes the panel (close control, Escape, the docked close button).
    std::function<void()> onClose;

    FloatingPanel(const QString &name, QWidget &anchor);
    ~FloatingPanel();
    FloatingPanel(const FloatingPanel &) = delete;
    FloatingPanel &operator=(const FloatingPanel &) = delete;

    // Shows `sheet` (new, without parent; the panel takes it over) under `title`, docked into
    // `dock` when one is given, otherwise floating.
    void show(const QString &title, QWidget *sheet, QWidget *dock);
    void showDocked(const QString &title, QWidget *sheet, QWidget &dock);
    // Hides the forms; runs no onClose and deletes nothing.
    void close();
    bool isVisible() const;
    QString objectName() const { return name; }

    // Gives keyboard focus back to the open panel of that name.
    static void refocus(const QString &name);

    // Called by the panel's windows.
    void closed();
    void remember();

private:
    void place(QWidget *sheet);

    QString name;
    QWidget &anchorWidget;
    QPointer<PanelWindow> window;
    QPointer<PanelWindow> docked;
    QPointer<QWidget> sheet;
};
