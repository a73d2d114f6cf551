/*
 * Hosts one sheet at a time in either of two forms, each made on first use: a tool window or a
 * child of a dock. Both ways of showing pass the sheet through place(), which retires the previous
 * one, and then add it to the form's layout. A close by the user travels from the form through
 * closed() to the callback, while the panel's own close() only hides. Positions of the floating
 * form are shared by name, so a later panel of the same name finds them.
 */
#include "widgets/FloatingPanel.h"

#include "app/RunLogged.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

// Where each panel's floating window was last left, by panel name, for this run only.
QHash<QString, QPoint> &positions()
{
    static QHash<QString, QPoint> table;
    return table;
}

// The canvas of a window: the first descendant whose class is the canvas widget.
// The window's canvas; a shown one before a hidden one (the view of a tab just left lingers,
// hidden, until the event loop deletes it).
QWidget *canvasOf(QWidget *window)
{
    QWidget *hidden = nullptr;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        if (!widget->inherits("CanvasView"))
            continue;
        if (widget->isVisible())
            return widget;
        if (!hidden)
            hidden = widget;
    }
    return hidden;
}

} // namespace

PanelWindow::PanelWindow(FloatingPanel *panel, QWidget *parent)
    : QDialog(parent)
    , panel(panel)
{
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::reject()
{
    close();
}

void PanelWindow::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // Moves made before the window is visible are skipped; show() records the final position
    // itself. A docked form's position is relative to its parent and says nothing about the
    // floating one.
    if (isVisible() && isWindow() && panel)
        panel->remember();
}

void PanelWindow::closeEvent(QCloseEvent *event)
{
    // The callback runs while the form is still shown; hiding follows once this handler has
    // returned with the event accepted.
    if (panel)
        panel->closed();
    // The plain widget handling: QDialog's would call reject(), which closes again.
    QWidget::closeEvent(event);
}

FloatingPanel::FloatingPanel(const QString &name, QWidget &anchor)
    : name(name)
    , anchorWidget(anchor)
{
}

FloatingPanel::~FloatingPanel()
{
    // The forms are also children of other widgets. If a parent has already deleted one, its
    // QPointer is null and the delete does nothing.
    delete window.data();
    delete docked.data();
}

void FloatingPanel::show(const QString &title, QWidget *newSheet, QWidget *dock)
{
    if (dock) {
        showDocked(title, newSheet, *dock);
        return;
    }
    // An active modal dialog blocks input to windows outside its own family, so the panel becomes
    // its child while one is open.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = anchorWidget.window();
    // Passing the flags keeps it a window of its own. setParent also hides it, so wasVisible below
    // is false and the position is looked up again.
    if (window && window->parentWidget() != parent)
        window->setParent(parent, window->windowFlags());
    if (!window) {
        window = new PanelWindow(this, parent);
        window->setWindowFlag(Qt::Tool);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        window->setObjectName(name);
    }
    const bool wasVisible = window->isVisible();
    window->setWindowTitle(title);
    place(newSheet);
    if (newSheet) {
        window->layout()->addWidget(newSheet);
        newSheet->show();
    }
    // The size must be settled before centring, which uses it. For example, a canvas centre at
    // (800, 500) and a 300 x 200 window give a top left corner of (650, 400). A window that was
    // already visible stays where it is.
    window->adjustSize();
    if (!wasVisible) {
        const auto remembered = positions().constFind(name);
        if (remembered != positions().constEnd()) {
            window->move(*remembered);
        } else if (QWidget *canvas = canvasOf(anchorWidget.window())) {
            const QPoint centre = canvas->mapToGlobal(canvas->rect().center());
            window->move(centre - QPoint(window->width() / 2, window->height() / 2));
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    remember();
}

void FloatingPanel::showDocked(const QString &title, QWidget *newSheet, QWidget &dock)
{
    if (!docked) {
        docked = new PanelWindow(this, &dock);
        docked->setWindowFlag(Qt::Tool);
        auto *layout = new QVBoxLayout(docked);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // Without the dialog's window flags the form is embedded in the dock instead of opening as
        // a separate window.
        docked->setWindowFlags(Qt::Widget);
        docked->setObjectName(name);
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);

        auto *titleRow = new QWidget(docked);
        auto *rowLayout = new QHBoxLayout(titleRow);
        rowLayout->setContentsMargins(12, 8, 8, 0);
        auto *label = new QLabel(titleRow);
        label->setObjectName(QStringLiteral("dockedTitle"));
        rowLayout->addWidget(label, 1);
        auto *closeButton = new QToolButton(titleRow);
        closeButton->setObjectName(QStringLiteral("dockedClose"));
        closeButton->setIcon(closeButton->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        closeButton->setAccessibleName(QStringLiteral("Close"));
        closeButton->setAutoRaise(true);
        rowLayout->addWidget(closeButton);
        QPointer<PanelWindow> form = docked;
        // Closing the form, rather than hiding it, goes through closeEvent, so the button runs the
        // same callback as Escape.
        QObject::connect(closeButton, &QToolButton::clicked, form, [form] {
            if (form)
                form->close();
        });
        layout->addWidget(titleRow);
        if (dock.layout())
            dock.layout()->addWidget(docked);
    }
    if (auto *label = docked->findChild<QLabel *>(QStringLiteral("dockedTitle")))
        label->setText(title);
    place(newSheet);
    if (newSheet) {
        docked->layout()->addWidget(newSheet);
        newSheet->show();
    }
    docked->show();
    dock.show();
    // A docked form has no window of its own to activate; it needs the focus for Escape to reach
    // it.
    docked->setFocus(Qt::OtherFocusReason);
}

void FloatingPanel::close()
{
    if (window)
        window->hide();
    // Hides the dock around the form, not the form itself. isVisible() still answers false then,
    // because a widget in a hidden parent is not visible.
    if (docked && docked->parentWidget())
        docked->parentWidget()->hide();
}

bool FloatingPanel::isVisible() const
{
    if (window && window->isVisible())
        return true;
    if (docked)
        return docked->isVisible();
    return false;
}

void FloatingPanel::refocus(const QString &panelName)
{
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->objectName() == panelName && top->isVisible())
            top->activateWindow();
        // Docked forms are not top-level, so they are searched for inside each window. Dialogs
        // that are windows are skipped here, as the outer loop meets them itself.
        const QList<QDialog *> dialogs = top->findChildren<QDialog *>(panelName);
        for (QDialog *dialog : dialogs) {
            if (dialog->isVisible() && !dialog->isWindow())
                dialog->setFocus(Qt::OtherFocusReason);
        }
    }
}

void FloatingPanel::closed()
{
    if (onClose)
        runLogged("closing a panel", onClose);
}

void FloatingPanel::remember()
{
    if (window)
        positions().insert(name, window->pos());
}

void FloatingPanel::place(QWidget *newSheet)
{
    // Showing the same sheet again keeps it, and a null sheet just removes the old one. Deletion
    // waits for the event loop because the call may come from a handler of the old sheet; hiding
    // it at once takes it out of the layout's size.
    if (sheet && sheet != newSheet) {
        sheet->hide();
        sheet->deleteLater();
    }
    sheet = newSheet;
}
