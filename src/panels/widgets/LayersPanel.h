#pragma once

#include "panels/LayerIcon.h"
#include "panels/LayersPanelState.h"

#include <QIcon>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class EditorSession;
class LayerAppearanceControls;
class NativeLayerList;
class QLabel;
class QStackedWidget;
class QToolButton;

// The icon of a footer button: the layer icon at 16 pixels in the widget's window-text colour,
// and for the disabled state what the widget's style makes of it in the placeholder colour.
QIcon footerIcon(LayerIcon icon, const QWidget &widget);

// The layers panel of one project tab: a header with the layer count, the layer list (or, with
// no layer, an empty page) and a footer of commands: new blank layer, new folder, layer effects,
// new adjustment layer and delete. It owns no document state and re-reads the session on every
// changed(). The content view makes one per session and gives it its width (252 by default).
class LayersPanel : public QWidget
{
    Q_OBJECT

public:
    LayersPanel(EditorSession &session, QWidget *parent = nullptr);
    LayersPanel(EditorSession *session, QWidget *parent = nullptr);
    ~LayersPanel() override;

    void synchronize();
    void applyIcons();

    QSize sizeHint() const override;

    NativeLayerList *layerList() const { return list; }
    LayerAppearanceControls *appearanceControls() const { return appearance; }
    const LayersPanelState &shownState() const { return state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QToolButton *footerButton(const QString &objectName, const QString &accessibleName, const QString &toolTip,
                              std::function<void()> action);

    EditorSession &session;
    QLabel *countLabel = nullptr;
    LayerAppearanceControls *appearance = nullptr;
    QStackedWidget *body = nullptr;
    NativeLayerList *list = nullptr;
    QLabel *hintLabel = nullptr;
    QLabel *emptyPicture = nullptr;
    QToolButton *newLayerButton = nullptr;
    QToolButton *newFolderButton = nullptr;
    QToolButton *effectsButton = nullptr;
    QToolButton *adjustmentButton = nullptr;
    QToolButton *deleteButton = nullptr;
    std::optional<QUuid> adjustmentEditingID; // the session's, as last seen
    LayersPanelState state;
};
