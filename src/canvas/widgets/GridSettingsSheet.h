#pragma once

#include "canvas/GridAppearance.h"
#include "canvas/LayoutGrid.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class EditorSession;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
struct PaletteColor;

// The sheet that edits the layout grid: the distance between gridlines, the subdivisions, the
// colour (a preset or a custom colour), the line style and the opacity. Every effective change
// goes to `preview` at once; "OK" hands the normalised grid and the appearance to `completion`,
// "Cancel" an empty answer. The sheet never closes itself.
class GridSettingsSheet : public QWidget
{
    Q_OBJECT

public:
    using Settings = std::pair<LayoutGrid, GridAppearance>;

    // Calls neither callback while it is built.
    GridSettingsSheet(EditorSession &session, LayoutGrid grid, GridAppearance appearance,
                      std::function<void(const Settings &)> preview,
                      std::function<void(std::optional<Settings>)> completion, QWidget *parent = nullptr);
    ~GridSettingsSheet() override;

    // A colour picked for the grid (the swatch's answer): back to the preset the user started
    // from when it is that preset's colour again, else "Custom" with that colour.
    void pick(const PaletteColor &colour);

private:
    // One integer field: commit(number) when the user changed its text to a number, step(±1 or
    // ±10) on Up and Down when given.
    QLineEdit *field(const QString &objectName, std::function<void(int)> commit, std::function<void(int)> step);
    // Spacing 2..4096, subdivisions 1..64 and no more than the spacing.
    bool valid() const;
    void synchronize();
    void setAppearance(const GridAppearance &changed);
    // Clamped to 1..100.
    void setOpacity(int value);
    // Kept as typed; previewed only when valid.
    void setSpacing(int spacing, int subdivisions);

    EditorSession &session;
    std::function<void(const Settings &)> preview;
    std::function<void(std::optional<Settings>)> completion;
    LayoutGrid grid; // as typed: may be out of range while the limits line shows
    GridAppearance appearance;
    std::optional<GridAppearance::Preset> presetBeforeCustom;
    QComboBox *presetBox = nullptr;
    QToolButton *colorSwatch = nullptr; // seam: DialogColorSwatch once the colour controls land
    QComboBox *styleBox = nullptr;
    QSlider *opacitySlider = nullptr;
    QLineEdit *opacityField = nullptr; // seam: PickerField for the three fields once it lands
    QLineEdit *spacingField = nullptr;
    QLineEdit *subdivisionsField = nullptr;
    QLabel *note = nullptr;
    QPushButton *okButton = nullptr;
};
