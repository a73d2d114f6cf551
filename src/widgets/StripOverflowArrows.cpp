/*
 * Keeps two arrow buttons in step with the horizontal scroll bar of a scroll area. The constructor
 * connects the bar's range and value signals and filters the events of the area and its viewport;
 * these lead to place(), which works out geometry and visibility afresh. Clicks and the wheel just
 * set the bar's value, and its signal then brings place() in.
 */
#include "widgets/StripOverflowArrows.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

QToolButton *arrow(QScrollArea *area, Qt::ArrowType type, const char *name, const QString &tip)
{
    auto *button = new QToolButton(area);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(type);
    button->setToolTip(tip);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

} // namespace

StripOverflowArrows::StripOverflowArrows(QScrollArea *area)
    : QObject(area)
    , area(area)
    , viewport(area->viewport())
    , left(arrow(area, Qt::LeftArrow, "scrollStripLeft", QStringLiteral("Show the options to the left")))
    , right(arrow(area, Qt::RightArrow, "scrollStripRight", QStringLiteral("Show more options")))
{
    connect(left, &QToolButton::clicked, this, [this] { scrollBy(-1); });
    connect(right, &QToolButton::clicked, this, [this] { scrollBy(1); });
    QScrollBar *bar = area->horizontalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &StripOverflowArrows::place);
    connect(bar, &QScrollBar::valueChanged, this, &StripOverflowArrows::place);
    area->installEventFilter(this);
    viewport->installEventFilter(this);
    place();
}

bool StripOverflowArrows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        place();
    if (watched == viewport && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // The axis with the larger turn decides; on a tie it is the vertical one.
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar *bar = area->horizontalScrollBar();
        if (bar->maximum() > 0 && steps != 0) {
            // A delta of 120 moves the view 60 pixels to the left, -120 to the right; setValue()
            // clamps at the ends.
            bar->setValue(bar->value() - steps / 2);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StripOverflowArrows::place()
{
    const QScrollBar *bar = area->horizontalScrollBar();
    // An area 20 high gives side 20 and top 0, one 42 high side 24 and top 9.
    const int side = std::max(16, std::min(24, area->height()));
    const int top = (area->height() - side) / 2;
    left->setGeometry(0, top, side, side);
    right->setGeometry(area->width() - side, top, side, side);
    left->setVisible(bar->value() > bar->minimum());
    right->setVisible(bar->value() < bar->maximum());
    // The arrows overlap the viewport, their sibling, so they must stay above it.
    left->raise();
    right->raise();
}

void StripOverflowArrows::scrollBy(int direction)
{
    QScrollBar *bar = area->horizontalScrollBar();
    // A view 400 wide scrolls by 300, so a quarter of it stays in sight.
    const int step = std::max(40, area->viewport()->width() * 3 / 4);
    bar->setValue(bar->value() + direction * step);
}
