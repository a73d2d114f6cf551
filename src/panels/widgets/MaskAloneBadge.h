#pragma once

#include <QWidget>

class EditorSession;
class QLabel;

// The dark pill over the canvas while a layer mask is viewed on its own: "Layer Mask", the
// layer's name (elided at 220 pixels) and a close button that shows the image again. The content
// view shows and hides it and passes the name.
//
// GUI thread only.
class MaskAloneBadge : public QWidget
{
    Q_OBJECT

public:
    MaskAloneBadge(EditorSession &session, QWidget *parent = nullptr);

    void setLayerName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *nameLabel = nullptr;
};
