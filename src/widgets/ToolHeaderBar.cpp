/*
 * Lays out a header row and can wrap a set of controls in a scroll area with overflow arrows.
 */
#include "widgets/ToolHeaderBar.h"

#include "widgets/StripOverflowArrows.h"
#include "widgets/ToolHeaderStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

ToolHeaderBar::ToolHeaderBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , titleLabel(new QLabel(title, this))
    , row(new QHBoxLayout(this))
{
    setFixedHeight(42);
    setFont(ToolHeaderStyle::controlFont());
    titleLabel->setFont(ToolHeaderStyle::titleFont());
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    row->addWidget(titleLabel);
    row->addStretch(1);
}

QScrollArea *ToolHeaderBar::scrolling(const std::vector<QWidget *> &controls, const QString &objectName)
{
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(row->spacing());
    for (QWidget *control : controls)
        layout->addWidget(control);
    layout->addStretch(1);

    auto *area = new QScrollArea(this);
    area->setObjectName(objectName);
    // setWidget() takes ownership of the parentless content; its layout has to be set before this,
    // or the content would not show.
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not stored: the area becomes its parent and deletes it.
    new StripOverflowArrows(area);

    // With just the title and the stretch, last is 1: the strip goes in at index 1 and the
    // stretch, now at 2, gets factor 0.
    const int last = row->count() - 1;
    row->insertWidget(last, area, 1);
    row->setStretch(row->count() - 1, 0);
    return area;
}
