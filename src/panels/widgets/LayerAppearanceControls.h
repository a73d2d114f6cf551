#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class BlendModePicker;
class EditorSession;
class NumericScrub;
class QLabel;
class QLineEdit;
class QSlider;

// The strip under the layers panel's header that edits the active layer's appearance: the
// "Blend" picker and the opacity row (a slider in tenths of a percent, a scrubbable "Opacity"
// label and a percent field). A slider drag or a label scrub is one "Layer Opacity" edit,
// bracketed by the session's opacity edit; each typed value or arrow step is one on its own.
// Text typed for one layer is dropped when another becomes active before it is applied.
//
// GUI thread only. While the slider is pressed the strip filters the application's events, so
// that a release anywhere (even outside the window) closes the opacity edit.
class LayerAppearanceControls : public QWidget
{
    Q_OBJECT

public:
    LayerAppearanceControls(EditorSession &session, QWidget *parent = nullptr);
    ~LayerAppearanceControls() override;

    void synchronize();
    // Changes the opacity to a percentage (scrub and arrow keys); ignored once another layer is
    // active than the one shown.
    void step(double percent);

    BlendModePicker *blendModePicker() const { return blendPicker; }
    QSlider *slider() const { return opacitySlider; }
    QLineEdit *field() const { return percentField; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The field's text: the active layer's opacity in whole percent.
    void sync();
    // Applies the typed text when it still belongs to the shown layer; always rewrites the text.
    void applyPercentage();
    // The active layer's opacity times 100 (100 without an active layer).
    double shownPercent() const;

    EditorSession &session;
    BlendModePicker *blendPicker = nullptr;
    QLabel *blendLabel = nullptr;
    QSlider *opacitySlider = nullptr;
    QLineEdit *percentField = nullptr;
    NumericScrub *opacityScrub = nullptr;
    std::optional<QUuid> shownLayerID;
    bool syncing = false;
};
