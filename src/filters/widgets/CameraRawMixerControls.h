#pragma once

#include "filters/CameraRawPanel.h"
#include "filters/CameraRawSettings.h"
#include "filters/widgets/CameraRawRow.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class EditorSession;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QToolButton;

// The Color Mixer section of the camera-raw panel, in three modes: HSL (a tab each for hue,
// saturation and luminance, eight family rows), Color (one family chosen by swatch, three rows)
// and Point Color (picked colours, six rows for the selected one). Mode, tab, family and point
// colour live in the open edit's panel state; rows are rebuilt only when what they show changes.
// GUI thread only.
class CameraRawMixerControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawMixerControls(EditorSession &session, QWidget *parent);
    ~CameraRawMixerControls() override;

    void synchronize();
    // How many times rows or swatches were built since construction.
    int rebuilds() const { return rebuildCount; }

private:
    CameraRawSettings raw() const;
    void update(const std::function<void(CameraRawSettings &)> &change);
    void updatePoint(const std::function<void(CameraRawPointColor &)> &change);
    void panel(const std::function<void(CameraRawPanel &)> &change);
    void row(QWidget *parent, CameraRawRow::Spec spec, std::function<double(const CameraRawSettings &)> get,
             std::function<void(CameraRawSettings &, double)> put, double defaultValue);
    void rebuildFamilies(int tab);
    void rebuildColor(int family);
    void rebuildPoint(int index, double hue);

    EditorSession &editorSession;
    QButtonGroup *pageButtons = nullptr;
    QButtonGroup *tabButtons = nullptr;
    QWidget *familiesPage = nullptr;
    QWidget *familyRows = nullptr;
    QWidget *colorPage = nullptr;
    QWidget *colorRows = nullptr;
    QList<QAbstractButton *> familySwatches;
    QWidget *pointPage = nullptr;
    QToolButton *sampler = nullptr;
    QWidget *pickedStrip = nullptr;
    QWidget *pointEditor = nullptr;
    QWidget *pointRows = nullptr;
    QCheckBox *visualizeRange = nullptr;
    QPushButton *targeted = nullptr;
    std::optional<int> builtTab;
    std::optional<int> builtFamily;
    std::optional<std::pair<int, double>> builtPoint;
    int pickedCount = 0;
    int rebuildCount = 0;
};
