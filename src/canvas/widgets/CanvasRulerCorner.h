#pragma once

#include <QWidget>

// The square where the two rulers meet, 18 x 18, with a faint diagonal mark.
class CanvasRulerCorner : public QWidget
{
    Q_OBJECT

public:
    explicit CanvasRulerCorner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
