#pragma once

#include "document/LayerBlendMode.h"

#include <QComboBox>
#include <QUuid>

#include <optional>

class EditorSession;

// The "Blend" drop-down of the layers panel: the 24 blend modes in six groups with separators
// between them. While the list is open, the highlighted mode is previewed on the layer that was
// active when it opened; a choice sets that layer's mode as one "Layer Blend Mode" edit, and
// nothing is set when another layer has become active meanwhile. Items are found by their text,
// never by index (separators take indices too).
//
// GUI thread only.
class BlendModePicker : public QComboBox
{
    Q_OBJECT

public:
    BlendModePicker(EditorSession &session, QWidget *parent = nullptr);

    void showPopup() override;
    void synchronize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void highlight(int index);
    void choose(int index);

    EditorSession &session;
    bool popupOpen = false;
    std::optional<QUuid> previewLayerID; // the active layer when the list opened
    std::optional<LayerBlendMode> hoveredMode; // the last mode highlighted in the open list
};
