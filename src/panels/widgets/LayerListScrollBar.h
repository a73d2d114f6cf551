#pragma once

#include <QRect>
#include <QScrollBar>

#include <optional>

// The vertical scroll bar of the layer list. A change of range repaints it only when the bar
// would look different: its handle moved or changed size, or it reached or left an end. Rows
// added to or removed from a long list mostly leave the handle where it was drawn.
//
// GUI thread only.
class LayerListScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit LayerListScrollBar(QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a range change can alter in the bar's picture.
    struct Look
    {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;

    std::optional<Look> drawn; // the look of the last paint
};
