#pragma once

#include "filters/CameraRawPanel.h"
#include "filters/CameraRawSettings.h"
#include "filters/widgets/CameraRawSliderTrack.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CameraRawRow;
class EditorSession;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;
class ScopeGraph;

// The body of the filter sheet while the Camera Raw Filter is open: the scope with its two
// clipping indicators, the readout of the pixel under the pointer and ten collapsible sections,
// each with an eye button that hides it from the preview. It keeps no settings: every value is
// read from the session's open filter edit and every change goes back through
// EditorSession::updateFilter (settings) or setCameraRawPanel (view state); it redraws itself on
// every changed(). Releasing Alt anywhere ends a clipping view. GUI thread only.
class CameraRawControls : public QWidget
{
    Q_OBJECT

public:
    enum class Section : int32_t {
        Light = 0,
        Color = 1,
        ColorGrading = 2,
        Effects = 3,
        Curve = 4,
        ColorMixer = 5,
        Detail = 6,
        Optics = 7,
        Geometry = 8,
        Calibration = 9,
    };
    struct Group
    {
        Section section;
        QToolButton *header;
        QToolButton *eye;
        QWidget *body;
    };
    // A function giving one double of the settings.
    using Field = std::function<double &(CameraRawSettings &)>;

    CameraRawControls(EditorSession &session, QWidget *parent);
    ~CameraRawControls() override;

    // Brings the frame and the Light, Color and Effects rows in line with the session.
    void synchronize();

    // The title of a section ("Color Grading"); throws std::out_of_range past 9.
    static QString title(int section);
    // Whether the section changes the picture with these settings; throws std::logic_error
    // "unknown Camera Raw section" for a value outside 0..9.
    static bool changes(Section section, const CameraRawSettings &settings);
    // The section's flag of the groups; throws as changes() does.
    static bool &flag(Section section, CameraRawGroups &groups);

    // The open edit's camera-raw settings, or the defaults.
    CameraRawSettings raw() const;
    // Applies the change to a copy of the edit's settings and hands it to the session.
    void update(const std::function<void(CameraRawSettings &)> &change);
    // Applies the change to a copy of the edit's panel state and hands it to the session.
    void panel(const std::function<void(CameraRawPanel &)> &change);
    // Writes one row value: the clipping view follows Alt and the row's kind, then the value
    // (Temperature and Tint also switch the white balance to Custom).
    void assign(const Field &field, double value, std::optional<CameraRawClipping> clipping);
    // Flips whether the section is applied in the preview, and renders again.
    void toggleShown(Section section);

    const QList<Group> &groups() const { return sections; }
    const QList<CameraRawRow *> &sliderRows() const { return rows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void slider(QVBoxLayout *layout, const QString &key, const QString &label, const Field &field, double minimum,
                double maximum, int decimals, std::optional<CameraRawClipping> clipping, const QString &toolTip,
                CameraRawSliderTrack track, double defaultValue);
    QLabel *subheadline(const QString &text, QVBoxLayout *layout);
    QVBoxLayout *group(Section section, QVBoxLayout *layout);
    void light(QVBoxLayout *layout);
    void color(QVBoxLayout *layout);
    void effects(QVBoxLayout *layout);
    // Calls updateFilter with the edit's own settings, so the preview renders again.
    void renderAgain();

    EditorSession &session;
    ScopeGraph *scopeGraph = nullptr;
    QLabel *readoutLabel = nullptr;
    QList<Group> sections;
    QList<CameraRawRow *> rows;
    QComboBox *whiteBalance = nullptr;
    QToolButton *whiteBalanceSelector = nullptr;
    QLabel *whiteBalanceHint = nullptr;
    QComboBox *glowStyle = nullptr;
    QComboBox *vignetteStyle = nullptr;
};
