/*
 * Carries one visibility swipe from press to release. The press asks the session for the value to
 * spread and starts filtering the application's events; moves apply that value to the row under
 * the pointer, scrolling the list at its edges. swipeValue is set exactly while a swipe runs, and
 * each handler checks it first.
 */
#include "panels/widgets/EyeSwipeButton.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/widgets/NativeLayerList.h"

#include <QApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollBar>

EyeSwipeButton::EyeSwipeButton(NativeLayerList &list, QWidget *parent)
    : QToolButton(parent)
    , list(list)
    , session(list.editorSession())
{
    setAutoRaise(true);
    setFixedSize(20, 32);
}

EyeSwipeButton::~EyeSwipeButton()
{
    if (!swipeValue)
        return;
    qApp->removeEventFilter(this);
    // The row is going away mid-swipe; the visibility edit still has to close, but not from
    // inside whatever is destroying the row.
    EditorSession *target = &session;
    // The queued call captures the session and not the button, which is gone by the time it runs.
    // With the session as context, Qt drops the call if the session is destroyed first.
    QMetaObject::invokeMethod(
        target, [target] { guardedCall("ending a visibility swipe", [target] { target->endVisibilitySwipe(); }); },
        Qt::QueuedConnection);
}

void EyeSwipeButton::endSwipe()
{
    // Cleared before the session is called, so an event arriving meanwhile finds no swipe to
    // continue or end again.
    swipeValue.reset();
    qApp->removeEventFilter(this);
    session.endVisibilitySwipe();
}

void EyeSwipeButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    guardedCall("starting a visibility swipe", [this] {
        if (swipeValue)
            return; // a second press while one swipe runs belongs to it
        // No value means the session started no swipe, so no filter is installed and later moves
        // are ignored.
        swipeValue = session.beginVisibilitySwipe(layerID);
        if (swipeValue)
            qApp->installEventFilter(this);
    });
}

void EyeSwipeButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!swipeValue)
        return;
    const QPoint point = mapTo(&list, event->position().toPoint());
    guardedCall("swiping visibility", [&] {
        QScrollBar *bar = list.verticalScrollBar();
        const int height = list.viewport()->height();
        const QPoint inViewport = list.viewport()->mapFrom(&list, point);
        // Scrolls by the overshoot: 12 pixels below the viewport moves the bar by 12. This comes
        // before rowAt(), so the lookup meets the rows just revealed.
        if (inViewport.y() < 0)
            bar->setValue(bar->value() + inViewport.y());
        else if (inViewport.y() > height)
            bar->setValue(bar->value() + inViewport.y() - height);
        const int row = list.rowAt(point);
        if (row >= 0 && swipeValue)
            session.setVisibilityInSwipe(list.row(row).id, *swipeValue);
    });
}

void EyeSwipeButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && swipeValue)
        guardedCall("ending a visibility swipe", [this] { endSwipe(); });
}

bool EyeSwipeButton::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the release before the button does; mouseReleaseEvent() then finds
    // swipeValue empty and does nothing.
    if (swipeValue && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        guardedCall("ending a visibility swipe", [this] { endSwipe(); });
    return QToolButton::eventFilter(watched, event);
}
