#pragma once

#include "document/LayerEffects.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class EditorSession;
class QButtonGroup;
class QLineEdit;
class QSlider;
class QVBoxLayout;

// The sheet that edits one effect of the layer whose effects are being edited: its colour, the
// stroke's position and one slider row per number (slider, scrubbable label, typed field with
// its unit). Every control writes through EditorSession::changeEffects, so the canvas follows at
// once; a slider drag or a label scrub is one history entry, each typed value or arrow step one
// of its own. OK keeps the changes, Cancel puts the effect back as it was when editing began.
// The sheet holds no values: it re-reads the session's edited effects on every changed().
//
// GUI thread only. While a slider is pressed the sheet filters the application's events, so a
// release anywhere ends the drag.
class EffectsSheet : public QWidget
{
    Q_OBJECT

public:
    // One numeric setting, in the units it is shown in.
    struct Slider
    {
        std::function<std::optional<double>(const LayerEffects &)> value; // none when the effect is absent
        std::function<void(LayerEffects &, double)> setValue;
        double minimum = 0;
        double maximum = 0;
        double fieldMaximum = 0; // highest typed or scrubbed value; maximum unless larger
        QSlider *slider = nullptr;
        QLineEdit *field = nullptr;
    };

    EffectsSheet(EditorSession &session, LayerEffectKind kind, QWidget *parent = nullptr);
    ~EffectsSheet() override;

    void synchronize();
    const std::vector<Slider> &sliderRows() const { return sliders; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void header(const QString &title, bool strokePositionSwitch);
    QWidget *colour(bool asRow);
    void slider(const QString &label, std::function<std::optional<double>(const LayerEffects &)> value,
                std::function<void(LayerEffects &, double)> setValue, double minimum, double maximum,
                const QString &unit, std::optional<double> fieldMaximum = std::nullopt);
    // Clamps to [minimum, fieldMaximum] and writes one value.
    void apply(const Slider &slider, double value);
    // The typed text of a field: applied when it was changed, a finite number; always rewritten.
    void commit(size_t index);
    void step(size_t index, double delta);
    int indexOfField(const QObject *field) const;

    EditorSession &session;
    LayerEffectKind kind;
    QVBoxLayout *layout = nullptr;
    std::vector<QWidget *> rows; // follow the presence of the effect
    std::vector<Slider> sliders;
    QButtonGroup *positionGroup = nullptr;
    QWidget *colourSwatch = nullptr;
};
