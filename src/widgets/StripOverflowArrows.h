#pragma once

#include <QObject>

class QScrollArea;
class QToolButton;

// Makes a bar's horizontally scrolling strip (a QScrollArea without scroll bars) usable when
// its controls are wider than the bar: an arrow button appears at each end that has controls
// beyond it ("scrollStripLeft", "scrollStripRight"), a click scrolls by most of the visible
// width, and the mouse wheel over the strip scrolls it sideways. Nothing shows while everything
// fits. Owned by the scroll area; made once per strip.
class StripOverflowArrows : public QObject
{
    Q_OBJECT

public:
    explicit StripOverflowArrows(QScrollArea *area);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void scrollBy(int direction);

    QScrollArea *area;
    // The area's viewport, kept so events that reach the filter while the area is being
    // destroyed (its children leaving, say) are told apart without calling into it.
    QObject *viewport;
    QToolButton *left;
    QToolButton *right;
};
