#pragma once

#include <QToolButton>

// A tool button drawn as three stacked dots near its right edge, without frame or hover look.
class MoreButton : public QToolButton
{
    Q_OBJECT

public:
    explicit MoreButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
