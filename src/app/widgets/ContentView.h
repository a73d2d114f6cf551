#pragma once

#include "io/PSDConversionRequest.h"
#include "app/ToolIconKind.h"
#include "widgets/FloatingPanel.h"
#include "document/DocumentOpacity.h"
#include "document/LayerEffects.h"
#include "document/NavigationTool.h"
#include "document/ShapeKind.h"
#include "tools/SelectionAmountOperation.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QUuid>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CanvasView;
class EditorSession;
class MaskAloneBadge;
class ProjectController;
class ProjectWorkspace;
class QDialog;
class QFileDialog;
class QGridLayout;
class QMessageBox;
class QMimeData;
class QProgressBar;
class QVBoxLayout;

// One button of the tool rail: paints its tool's glyph, with a rounded backdrop when checked.
class ToolButton : public QToolButton
{
public:
    ToolButton(NavigationTool tool, QWidget *parent);
    NavigationTool tool() const { return buttonTool; }
    ToolIconKind iconKind() const { return glyphKind; }
    // Stores the kind and repaints when it differs.
    void setIconKind(ToolIconKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavigationTool buttonTool;
    ToolIconKind glyphKind = ToolIconKind::plain;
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
    ContentView(EditorSession &session, ProjectController *controller, QWidget *parent);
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

    ToolIconKind iconKind(NavigationTool tool) const;
    // The status line for a tool in a mode. Throws std::out_of_range outside 0 to 15.
    static QString hint(NavigationTool tool, ToolIconKind kind, int blurMode, ShapeKind shapeKind); // seam: BlurToolMode
    // A zoom factor as a percentage: 1 → "100%", 0.125 → "12.5%", 32 → "3,200%".
    static QString percent(double zoom);

    void synchronizePanels();
    void showRawDevelopSheet();
    void showConversionSheet();
    void answerConversion(QDialog *dialog, bool accepted);
    void showImporter();
    void showAlert(QPointer<QMessageBox> &alert, const QString &title,
                   const std::optional<QString> &text, const std::function<void()> &dismiss);

    // The open-images dialog's name filter.
    static QString importNameFilter();

    // Widgets a test or the main window reaches.
    CanvasView *canvasWidget() const { return canvas; }
    QWidget *headerWidget() const { return header; }
    const std::vector<std::pair<NavigationTool, ToolButton *>> &rail() const { return railButtons; }

protected:
    // A status tip sent up by the canvas (QStatusTipEvent) is the tool's notice: shown in the
    // status bar in place of the tool's hint until the tool changes or an empty tip clears it.
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void endEffectsEditing();
    void synchronizeFilterPanel();
    // The Levels and Hue/Saturation panels follow their edits (ContentView+Adjustments.cpp).
    void synchronizeAdjustmentPanels();
    // The Expand/Contract/Feather amount panel and the Color Range panel.
    void synchronizeSelectionPanels();

    EditorSession &session;
    QPointer<ProjectController> controller;
    QVBoxLayout *rootLayout = nullptr;
    QWidget *header = nullptr;
    std::optional<NavigationTool> headerTool;
    std::vector<std::pair<NavigationTool, ToolButton *>> railButtons;
    QGridLayout *canvasGrid = nullptr;
    CanvasView *canvas = nullptr;
    QWidget *layersPanel = nullptr;
    QWidget *panelDock = nullptr;
    QWidget *dropRing = nullptr;
    MaskAloneBadge *maskAloneBadge = nullptr;
    std::vector<QWidget *> rulers;
    std::vector<QWidget *> chrome;
    bool hadDocument = false;
    std::optional<QString> toolNotice; // and the tool it speaks of
    NavigationTool toolNoticeTool = NavigationTool::move;
    QWidget *welcome = nullptr;
    std::optional<double> shownZoom;  // the zoom and document size the status texts show
    std::optional<QSize> shownSize;
    QLabel *zoomStatus = nullptr;
    QLabel *canvasDimensions = nullptr;
    QLabel *colourStatus = nullptr;
    DocumentOpacity documentOpacity; // whether colourStatus says Opaque or Transparent
    ElidedLabel *activityStatus = nullptr;
    QProgressBar *busyIndicator = nullptr;
    QPointer<QFileDialog> importer;
    QPointer<QDialog> conversionDialog;
    std::optional<PSDConversionRequest> shownConversion; // the request conversionDialog shows
    QPointer<QDialog> rawDevelopDialog;
    QPointer<QMessageBox> importAlert;
    QPointer<QMessageBox> brushAlert;
    QPointer<QMessageBox> cropAlert;
    FloatingPanel levelsPanel{QStringLiteral("levelsPanel"), *this};
    std::optional<QUuid> shownLevels; // the edit the levels panel shows
    QPointer<QWidget> levelsSheet;
    FloatingPanel hueSaturationPanel{QStringLiteral("hueSaturationPanel"), *this};
    std::optional<QUuid> shownHueSaturation; // the edit the hue/saturation panel shows
    QPointer<QWidget> hueSaturationSheet;
    FloatingPanel selectionAmountPanel{QStringLiteral("selectionAmountPanel"), *this};
    std::optional<SelectionAmountOperation> shownSelectionAmount; // the prompt the amount panel shows
    QPointer<QWidget> selectionAmountSheet;
    FloatingPanel colorRangePanel{QStringLiteral("colorRangePanel"), *this};
    bool shownColorRange = false;
    QPointer<QWidget> colorRangeSheet;
    FloatingPanel effectsPanel{QStringLiteral("effectsPanel"), *this};
    std::optional<LayerEffectSelection> shownEffects;
    FloatingPanel filterPanel{QStringLiteral("filterPanel"), *this};
    std::optional<QUuid> shownFilter; // the edit the filter panel shows
    QPointer<QWidget> filterSheet;
};
