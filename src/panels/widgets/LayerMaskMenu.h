#pragma once

#include <QToolButton>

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
};
