#pragma once

#include <QAbstractButton>

// A flat text button that switches a setting to its next value on each click: only its text,
// in the placeholder colour, with a rounded highlight while the pointer is over it.
class CyclePill : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CyclePill(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
