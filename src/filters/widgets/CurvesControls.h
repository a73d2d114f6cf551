#pragma once

#include "document/CurvesSettings.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class CurveGraph;
class QComboBox;
class QLabel;
class QPushButton;

// The curves editor: a channel pop-up, the graph on which points are added and dragged, a
// readout of the selected point, "Remove point" and "Reset curve". It edits settings it does not
// own: every change reads them through the getter and hands the new settings to the setter at
// once. It keeps only which point is selected and which one is being dragged.
// GUI thread only.
class CurvesControls : public QWidget
{
    Q_OBJECT

public:
    CurvesControls(std::function<CurvesSettings()> getter, std::function<void(const CurvesSettings &)> setter,
                   QWidget *parent);

    // Re-reads the settings into the widgets; the owner calls it whenever they may have changed.
    void synchronize();
    // The shown channel's point list.
    std::vector<CurvePoint> points() const;
    // Stores the list as the shown channel's, then synchronizes.
    void setPoints(const std::vector<CurvePoint> &points);
    // A press or a drag at a position on a graph of that size: grabs the nearest point within
    // 14 curve units, or adds one where allowed, and moves it to the pointer.
    void drag(QPointF position, QSizeF size);
    // The pointer was released: no point is dragged any more; the selection stays.
    void release();

    CurvesSettings settings() const { return getter(); }
    std::optional<std::size_t> selectedPoint() const { return selected; }

private:
    void removePoint();
    void resetCurve();

    std::function<CurvesSettings()> getter;
    std::function<void(const CurvesSettings &)> setter;
    std::optional<std::size_t> selected;
    std::optional<std::size_t> dragged;
    std::optional<LevelsChannel> shownChannel;
    QComboBox *channelPicker = nullptr;
    CurveGraph *graph = nullptr;
    QLabel *readout = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *resetButton = nullptr;
};
