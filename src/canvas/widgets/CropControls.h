#pragma once

#include "widgets/ToolHeaderBar.h"

class EditorSession;
class QComboBox;
class QLabel;
class QPushButton;

// The crop tool's header bar: the ratio choice, the size of the crop rectangle, "Cancel" and
// "Apply Crop". Holds no state of its own: it mirrors the session's crop state on every change.
class CropControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    CropControls(EditorSession &session, QWidget *parent);

    // Refreshes the bar from the session; connected to EditorSession::changed.
    void synchronize();

private:
    EditorSession &session;
    QComboBox *ratioBox;
    QLabel *sizeLabel;
    QPushButton *cancelButton;
    QPushButton *applyButton;
};
