#pragma once

#include "project/NewCanvasBackground.h"
#include "project/NewCanvasUnit.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CyclePill;
class EditorSession;
class MoreButton;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QShortcut;

// The welcome sheet of a tab without a document: a canvas size typed in pixels or a physical
// unit, a resolution and a background, handed to `onCreate`; "Open project" asks `onOpenProject`
// and "Import image" shows the session's import panel. It creates nothing itself.
class NewCanvasSheet : public QWidget
{
    Q_OBJECT

public:
    using CreateCallback = std::function<void(int width, int height, double resolution, std::optional<QColor> fill)>;

    NewCanvasSheet(EditorSession &session, CreateCallback onCreate, std::function<void()> onOpenProject,
                   QWidget *parent);

    // The typed size in pixels; nothing unless it is an acceptable canvas side.
    std::optional<int> pixelWidth() const;
    std::optional<int> pixelHeight() const;
    // Writes a pixel size into the fields in the current unit.
    void setPixels(int width, int height);
    // Changes the unit, converting the typed size when it is acceptable.
    void switchUnit(NewCanvasUnit newUnit);
    // Refreshes the note, the button's enabled state and the pills' texts and tool tip.
    void validate();
    // Checks the preset matching the typed size, or "Custom".
    void checkPreset();
    // Hands an acceptable size to onCreate; does nothing otherwise.
    void create();
    // Disabled while the session imports or shows its busy indicator.
    void synchronize();

    // The size of a PNG or TIFF image on the clipboard when it is an acceptable canvas size.
    static std::optional<QSize> clipboardDimensions(const QMimeData *data);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void synchronizeReturnShortcuts();

    EditorSession &editorSession;
    CreateCallback onCreate;
    std::function<void()> onOpenProject;
    QLineEdit *widthEdit = nullptr;
    QLineEdit *heightEdit = nullptr;
    QLabel *noteLabel = nullptr;
    QPushButton *createButton = nullptr;
    MoreButton *presetButton = nullptr;
    CyclePill *backgroundPill = nullptr;
    CyclePill *unitPill = nullptr;
    CyclePill *resolutionPill = nullptr;
    std::vector<QLabel *> unitLabels;
    NewCanvasUnit unit = NewCanvasUnit::pixels;
    double resolution = 72;
    NewCanvasBackground background = NewCanvasBackground::transparent;
    bool shownOnce = false;
    std::vector<QShortcut *> returnShortcuts;
};
