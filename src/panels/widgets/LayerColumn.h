#pragma once

#include <QRect>
#include <QWidget>

#include <optional>

// The widget of the layer list's scroll area: the rows' cells are its children, placed by the
// list, and it paints the drop indicator behind them.
class LayerColumn : public QWidget
{
    Q_OBJECT

public:
    explicit LayerColumn(QWidget *parent = nullptr);

    // In column coordinates; none hides the indicator.
    std::optional<QRect> indicator;
    bool indicatesInto = false; // a frame around a folder row rather than a line between rows

protected:
    void paintEvent(QPaintEvent *event) override;
};
