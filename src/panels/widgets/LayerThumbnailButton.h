#pragma once

#include <QPoint>
#include <QToolButton>
#include <QUuid>

class NativeLayerList;

// A thumbnail of a layer row: the layer's pixels or its mask. A press makes it the edit target
// and passes on to the row (selection, drags); Shift on the mask toggles it, Alt on the mask
// shows it alone (on release inside) or starts a mask drag. The edit target is framed.
class LayerThumbnailButton : public QToolButton
{
    Q_OBJECT

public:
    LayerThumbnailButton(NativeLayerList &list, bool isMask, QWidget *parent);
    ~LayerThumbnailButton() override;

    void setLayerID(const QUuid &id) { layerID = id; }
    const QUuid &layer() const { return layerID; }
    bool showsMask() const { return isMask; }
    bool isTargeted() const { return targeted; }
    bool showsMaskAlone() const { return maskAlone; }
    bool hasPendingAltPress() const { return altMaskPress; }
    // Frames the thumbnail as the edit target, white while the mask is shown alone.
    void setTargeted(bool targeted, bool maskAlone);
    void endAltMaskPress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void press(QMouseEvent *event);

    QUuid layerID;
    const bool isMask;
    NativeLayerList *list;
    bool targeted = false;
    bool maskAlone = false;
    QPoint pressPoint;
    bool altMaskPress = false;
};
