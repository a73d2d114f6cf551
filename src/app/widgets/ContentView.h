#pragma once

#include "app/widgets/FloatingPanel.h"
#include "document/LayerEffects.h"
#include "document/NavigationTool.h"
#include "tools/ShapeKind.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class EditorSession;
class ProjectWorkspace;
class QDialog;
class QFileDialog;
class QGridLayout;
class QMessageBox;
class QMimeData;
class QProgressBar;
class QVBoxLayout;

// The variant of a tool's glyph: 0 plain, 1 ellipse marquee, 2 polygonal lasso, 3 eraser,
// 4 object selection.
using ToolGlyphKind = int; // seam: ToolIconKind of the tool icons

// One button of the tool rail: paints its tool's glyph, with a rounded backdrop when checked.
class ToolButton : public QToolButton
{
public:
    ToolButton(NavigationTool tool, QWidget *parent);
    NavigationTool tool() const { return buttonTool; }
    ToolGlyphKind iconKind() const { return glyphKind; }
    // Stores the kind and repaints when it differs.
    void setIconKind(ToolGlyphKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavigationTool buttonTool;
    ToolGlyphKind glyphKind = 0;
};

// A label that paints its text elided at the right to its width, aligned right.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The widget that shows one open project: tool rail, tool header bar, canvas, layers panel,
// side dock, floating panels and status bar. The main window builds one for the current tab
// and throws it away when the tab changes. Everything shown is re-read from the session in
// synchronize(), connected to the session's changed().
class ContentView : public QWidget
{
    Q_OBJECT

public:
    // The tools of the rail, in rail order.
    static const std::array<NavigationTool, 15> railTools;
    // The tool value that stands for no tool.
    static constexpr NavigationTool noTool = static_cast<NavigationTool>(15);

    ContentView(EditorSession &session, QObject *controller, QWidget *parent); // seam: ProjectController* once the controller lands
    ~ContentView() override;

    // Set by the main window right after building the view; drops go through it when set.
    ProjectWorkspace *workspace = nullptr;

    bool acceptsDrop(const QMimeData &data) const;
    void showWelcome(bool shown);

    // The stored width of the layers panel, 202 to 352 (252 when unset or out of range).
    static double layersPanelWidth();
    static void setLayersPanelWidth(double width);

    void synchronize();
    void showHeader(NavigationTool tool);

    ToolGlyphKind iconKind(NavigationTool tool) const;
    // The status line for a tool in a mode. Throws std::out_of_range outside 0 to 15.
    static QString hint(NavigationTool tool, ToolGlyphKind kind, int blurMode, ShapeKind shapeKind); // seam: BlurToolMode
    // A zoom factor as a percentage: 1 → "100%", 0.125 → "12.5%", 32 → "3,200%".
    static QString percent(double zoom);

    void synchronizePanels();
    void showRawDevelopSheet();
    void showConversionSheet();
    void showImporter();
    void showAlert(QPointer<QMessageBox> &alert, const QString &title,
                   const std::optional<QString> &text, const std::function<void()> &dismiss);

    // The open-images dialog's name filter.
    static QString importNameFilter();

    // Widgets a test or the main window reaches.
    QWidget *canvasWidget() const { return canvas; }
    QWidget *headerWidget() const { return header; }
    const std::vector<std::pair<NavigationTool, ToolButton *>> &rail() const { return railButtons; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void runGuarded(const char *what, const std::function<void()> &work);

    EditorSession &session;
    QPointer<QObject> controller; // seam: QPointer<ProjectController> once the controller lands
    QVBoxLayout *rootLayout = nullptr;
    QWidget *header = nullptr;
    std::optional<NavigationTool> headerTool;
    std::vector<std::pair<NavigationTool, ToolButton *>> railButtons;
    QGridLayout *canvasGrid = nullptr;
    QWidget *canvas = nullptr;      // seam: CanvasView once the canvas widget lands
    QWidget *layersPanel = nullptr; // seam: the layers panel
    QWidget *panelDock = nullptr;
    QWidget *dropRing = nullptr;
    QLabel *maskAloneBadge = nullptr; // seam: the mask-alone banner of the layers panel
    std::vector<QWidget *> rulers;
    std::vector<QWidget *> chrome;
    bool hadDocument = false;
    QWidget *welcome = nullptr;
    QLabel *zoomStatus = nullptr;
    QLabel *canvasDimensions = nullptr;
    QLabel *colourStatus = nullptr;
    ElidedLabel *activityStatus = nullptr;
    QProgressBar *busyIndicator = nullptr;
    QPointer<QFileDialog> importer;
    QPointer<QDialog> conversionDialog;
    QPointer<QDialog> rawDevelopDialog;
    QPointer<QMessageBox> importAlert;
    QPointer<QMessageBox> brushAlert;
    QPointer<QMessageBox> cropAlert;
    FloatingPanel levelsPanel{QStringLiteral("levelsPanel"), *this};
    FloatingPanel adjustmentPanel{QStringLiteral("adjustmentPanel"), *this};
    FloatingPanel filterPanel{QStringLiteral("filterPanel"), *this};
    FloatingPanel effectsPanel{QStringLiteral("effectsPanel"), *this};
    FloatingPanel selectionAmountPanel{QStringLiteral("selectionAmountPanel"), *this};
    FloatingPanel colorRangePanel{QStringLiteral("colorRangePanel"), *this};
    bool shownLevels = false;
    bool shownHueSaturation = false;
    bool shownColorRange = false;
    bool shownFilter = false;
    bool shownSelectionAmount = false; // seam: std::optional<SelectionAmountOperation> once pending
    std::optional<LayerEffectSelection> shownEffects;
};
