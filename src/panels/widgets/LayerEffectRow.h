#pragma once

#include "document/LayerEffectKind.h"

#include <QPoint>
#include <QUuid>
#include <QWidget>

#include <optional>

class NativeLayerList;
class QAccessibleInterface;
class QLabel;
class QToolButton;

// One effect of a layer, 24 pixels high under the layer's row in its cell: an eye that switches
// the effect on and off and the effect's name. A click selects the effect, a double-click opens
// it for editing, an Alt-drag onto another row of the same list copies it there.
//
// GUI thread only.
class LayerEffectRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 24;

    LayerEffectRow(NativeLayerList &list, QUuid layerID, LayerEffectKind kind, QWidget *parent);

    void configure(bool enabled, bool editable, int indent);
    void relayout();
    // Selects the effect (and opens it for editing with `edit`), then gives the list the keys.
    void select(bool edit);

    QUuid layerIdentifier() const { return layerID; }
    LayerEffectKind effectKind() const { return kind; }
    QToolButton *eye() const { return eyeButton; }
    QLabel *name() const { return nameLabel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void press(QMouseEvent *event, bool doubleClick);

    QUuid layerID;
    LayerEffectKind kind;
    NativeLayerList &list;
    QToolButton *eyeButton = nullptr;
    QLabel *nameLabel = nullptr;
    int indent = 0;
    std::optional<QPoint> dragOrigin; // the press of an armed Alt-drag
};

// The accessibility factory of effect rows: a press action that selects the row.
QAccessibleInterface *effectRowAccessible(const QString &className, QObject *object);
