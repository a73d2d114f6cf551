#pragma once

#include "document/CurvePoint.h"
#include "filters/CameraRawCurve.h"
#include "filters/CameraRawPanel.h"
#include "filters/CameraRawSettings.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CameraRawCurveGraph;
class CameraRawRow;
class EditorSession;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

// A drag in progress on the curve graph.
struct CameraRawCurveDrag
{
    enum Kind : int32_t { onPoint = 0, onDivider = 1, onRegion = 2 };

    int32_t kind = onPoint;
    size_t index = 0;                                // the point, or the divider 0..2
    double CameraRawCurveSettings::*region = nullptr; // the region slider of a region drag, else null
    double startValue = 0;                           // that slider's value at the press
    QPointF start;                                   // the press, in graph pixels

    friend bool operator==(const CameraRawCurveDrag &, const CameraRawCurveDrag &) = default;
};

// The Curve section of the camera-raw panel: a Parametric page (four tonal regions moved on the
// graph or by their rows, three dividers along the graph's bottom) and a Point page (a point curve
// per channel edited on the graph, presets and Refine Saturation), and the curve's targeted
// adjustment. Keeps only view state (the drag on the graph and the selected point); settings and
// the page, channel and targeted flag live in the open edit and are re-read on every changed().
// GUI thread only.
class CameraRawCurveControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawCurveControls(EditorSession &session, QWidget *parent);
    ~CameraRawCurveControls() override;

    void synchronize();

    // The open edit's camera-raw settings, or the defaults.
    CameraRawSettings raw() const;
    // Applies the change to a copy of the open edit's settings and hands it to the session with
    // the edit's preview switch; nothing without an open edit.
    void update(const std::function<void(CameraRawSettings &)> &change);
    // Replaces the point list of the panel's channel (RGB without an edit, Blue past 3).
    void store(const std::vector<CurvePoint> &points);
    // The point list of the panel's channel (RGB without an edit); a channel outside 0..3 throws
    // std::logic_error "unknown point channel".
    std::vector<CurvePoint> currentPoints() const;
    // Applies the change to a copy of the open edit's panel state; nothing without an open edit.
    void panel(const std::function<void(CameraRawPanel &)> &change);
    // Whether the graph edits points: an edit is open on the Point page.
    bool pointMode() const;

    // The graph's gestures; position in graph pixels, size the graph's.
    // A press: picks, adds or grabs what lies under the position, then applies it at once.
    void beginDrag(QPointF position, QSizeF size);
    // A move with the button held: applies the drag in progress; nothing without one.
    void continueDrag(QPointF position, QSizeF size);
    // The drag a press starts on the Parametric page: the nearest divider within 18 pixels of the
    // bottom edge, else the region under the position.
    CameraRawCurveDrag parametricDrag(QPointF position, QSizeF size) const;
    // The drag a press starts on the Point page: the point within 0.055 of the position, else a new
    // point there; none when 16 points exist or an input lies within 0.01. Selects the point.
    std::optional<CameraRawCurveDrag> pointDrag(QPointF position, QSizeF size);
    // Removes the inner point whose input is within 0.04 of the position's; never an end point.
    void removePoint(QPointF position, QSizeF size);
    void endDrag() { drag.reset(); }

    const std::optional<CameraRawCurveDrag> &currentDrag() const { return drag; }
    std::optional<size_t> selection() const { return selectedPoint; }
    CameraRawCurveGraph *curveGraph() const { return graph; }

private:
    EditorSession &session;
    std::optional<CameraRawCurveDrag> drag;
    std::optional<size_t> selectedPoint;
    int selectedChannel = 0;
    QButtonGroup *pageButtons = nullptr;
    QWidget *channelRow = nullptr;
    QButtonGroup *channelButtons = nullptr;
    CameraRawCurveGraph *graph = nullptr;
    QWidget *parametricPage = nullptr;
    QWidget *pointPage = nullptr;
    QLabel *selectedPointLabel = nullptr;
    QComboBox *presetBox = nullptr;
    CameraRawRow *refineRow = nullptr;
    QList<CameraRawRow *> rows;
    QPushButton *targetedButton = nullptr;
};
