#pragma once

#include "widgets/ToolHeaderBar.h"
#include "document/LayerTransform.h"

#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>

class EditorSession;
class QCheckBox;
class QComboBox;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class TransformValueField;

// The Move / Transform tool's bar: the box of the active layer (or of the pending transform) as
// X, Y, W, H, Scale and angle fields that can be typed, scrubbed or stepped, the ratio lock, the
// resampling mode, two flips, the Auto Select and Show Controls toggles, and an Apply / Cancel
// pair that fades in while an explicit transform waits. Every change goes through the session's
// transform edit. GUI thread only.
class TransformInspector : public ToolHeaderBar
{
    Q_OBJECT

public:
    TransformInspector(EditorSession &session, QWidget *parent);

    // Re-reads everything from the session and the held modifiers.
    void synchronize();
    // The pending box; else the active layer's edited box; else a 1 x 1 box at (0, 0).
    LayerTransform value() const;
    // What 100 % scale refers to.
    QSizeF pixelSize() const;
    // Opens a field edit when none is open, then previews the changed pending box.
    void change(const std::function<void(LayerTransform &)> &edit);
    // W or H; with the ratio lock on the other side follows.
    void resizeBox(double v, bool isWidth);
    // Commits an edit opened by the fields.
    void finish();
    void applyLockIcon();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

public:
    EditorSession &session;
    std::optional<QUuid> lastActiveID;
    QCheckBox *autoSelectBox;
    QCheckBox *showControlsBox;
    QScrollArea *fieldsScroll;
    TransformValueField *xField;
    TransformValueField *yField;
    TransformValueField *widthField;
    TransformValueField *heightField;
    QToolButton *lockButton;
    TransformValueField *scaleField;
    TransformValueField *angleField;
    QComboBox *samplingBox;
    QPushButton *cancelButton;
    QPushButton *applyButton;
    QWidget *pendingButtons;
    QGraphicsOpacityEffect *pendingOpacity;
    QPropertyAnimation *pendingFade;
    bool showsPendingButtons = false;
};
