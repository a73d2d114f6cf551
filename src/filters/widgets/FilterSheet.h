#pragma once

#include "document/PaletteColor.h"
#include "filters/FilterKind.h"
#include "filters/FilterSettings.h"
#include "filters/widgets/CameraRawSliderTrack.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class CurvesControls;
class EditorSession;
class GradientMapControls;
class PickerField;
class QAbstractSlider;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The one sheet that edits the session's open filter edit, whatever its kind: the kind's rows
// (sliders with fields and scrubbable titles, check boxes, sections), Preview, the error and
// selection notices, the busy state, Cancel and OK. Its rows are built once for the kind of the
// edit open at construction; after that it keeps no values: every EditorSession::changed
// rewrites what it shows from the edit, and every user change is one EditorSession::updateFilter
// with complete settings. Return clicks OK, Escape Cancel (as the user has mapped them).
// GUI thread only.
class FilterSheet : public QWidget
{
    Q_OBJECT

public:
    using Accessor = std::function<double &(FilterSettings &)>;
    using Track = std::function<CameraRawSliderTrack(const FilterSettings &)>;
    using Flag = std::function<bool &(FilterSettings &)>;
    using Rule = std::function<bool(const FilterSettings &)>;

    // One value row. Its index in `controls` is how its callbacks find it again.
    struct Control
    {
        Accessor accessor;
        double minimum = 0;
        double maximum = 0;
        int decimals = 0;
        bool logarithmic = false;
        QAbstractSlider *slider = nullptr; // a QSlider, or a CameraRawSlider with a track
        PickerField *field = nullptr;
        QLabel *title = nullptr;
        Track track; // empty for a plain slider
    };

    FilterSheet(EditorSession &session, QWidget *parent);
    ~FilterSheet() override;

    // Rewrites everything shown from the open edit; nothing without one.
    void synchronize();
    // The open edit's settings, or the defaults without one.
    FilterSettings settings() const;
    // Applies change to settings() and hands the result to the session with the edit's
    // preview switch.
    void update(const std::function<void(FilterSettings &)> &change);

    const std::vector<Control> &controlRows() const { return controls; }
    // The settings with the accessed value put back to its default.
    static FilterSettings resetting(const Accessor &accessor, FilterSettings settings);
    static CameraRawSliderTrack cyanRedTrack();
    static CameraRawSliderTrack magentaGreenTrack();
    static CameraRawSliderTrack yellowBlueTrack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Row builders; each appends its row to the main layout.
    void control(const QString &title, Accessor accessor, double minimum, double maximum, const QString &unit,
                 int decimals, bool logarithmic, Track track = {});
    void flag(const QString &title, const QString &tooltip, Flag accessor);
    // A titled pop-up row (tooltip on the row); the caller fills and connects the pop-up.
    QComboBox *menu(const QString &title, const QString &objectName, const QString &tooltip);
    void headline(const QString &text);
    // A wrapped plain-text label; a secondary one is small, in the placeholder colour.
    static QLabel *words(const QString &text, bool secondary, QWidget *parent);
    void showControl(Control &row, const FilterSettings &settings);
    void reset(std::size_t index);
    void alignTitles();
    // The three ways a row's value is written.
    void commitSlider(std::size_t index, double value);
    void commitScrub(std::size_t index, double value);
    void commitField(std::size_t index);
    void written(std::size_t index);

    // Sections.
    void noise();
    void background();
    void blackWhite();
    void colorBalance();
    void dither();
    void scanlines();
    // Vignette, Bloom / Glow, and Tonal Contrast for any other kind.
    void finishing(FilterKind kind);
    // The colour-mode pop-up of Dither and Scanlines with its Dark and Light swatches (shown in
    // Two Colors mode); object names start with prefix.
    using ColorMode = std::function<DitherColors &(FilterSettings &)>;
    using ColorPair = std::function<std::pair<AdjustmentColor, AdjustmentColor>(const FilterSettings &)>;
    void colorChoices(const QString &prefix, ColorMode colorMode, ColorPair colorPair, const QString &darkTooltip,
                      const QString &lightTooltip);

    EditorSession &session;
    QVBoxLayout *layout = nullptr;
    std::vector<Control> controls;
    CurvesControls *curvesEditor = nullptr;
    GradientMapControls *gradientMapEditor = nullptr;
    QWidget *colorSwatch = nullptr; // a section's colour swatch ("vignetteSwatch"), repainted on every synchronize
    QButtonGroup *distributionChoices = nullptr;
    QCheckBox *monochromaticBox = nullptr;
    QButtonGroup *qualityChoices = nullptr;
    std::vector<std::pair<QCheckBox *, Flag>> flags;
    std::vector<std::pair<QWidget *, Rule>> visibilityRules;
    std::vector<std::function<void(const FilterSettings &)>> refreshers;
    QCheckBox *previewBox = nullptr;
    QLabel *errorLabel = nullptr;
    QLabel *limitedLabel = nullptr;
    QProgressBar *spinner = nullptr;
    QLabel *activityLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;
    PaletteColor pickedColor;
    bool picking = false;
};
