#pragma once

#include <QColor>
#include <QToolButton>

#include <optional>

class EditorSession;

// The "Add layer mask" button of the layers panel's footer: a click gives the active layer a
// white mask (or one revealing the selection), an Alt-click a black one. Enabled for exactly one
// selected, active layer without a mask.
//
// GUI thread only.
class LayerMaskMenu : public QToolButton
{
    Q_OBJECT

public:
    LayerMaskMenu(EditorSession &session, QWidget *parent = nullptr);

    void synchronize();

protected:
    void changeEvent(QEvent *event) override;

private:
    EditorSession &session;
    // What the icon was last drawn for: the text colours and the device-pixel ratio.
    struct IconKey
    {
        QColor normal;
        QColor dimmed;
        double ratio = 1;
        bool operator==(const IconKey &) const = default;
    };
    std::optional<IconKey> iconDrawn;
};
