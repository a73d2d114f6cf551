#pragma once

#include "filters/CameraRawCurve.h"
#include "filters/CameraRawScope.h"
#include "filters/CameraRawSettings.h"

#include <QPointF>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

// What the scope graph of the camera-raw panel shows.
enum class CameraRawScopeMode : int32_t {
    histogram = 0,
    vectorscope = 1,
};

// The targeted-adjustment drag in progress: where it began and what the settings were then.
struct CameraRawTargetDrag
{
    double originY = 0;          // document y of the press
    CameraRawSettings settings;  // the edit's settings at the press
    double tone = 0;             // Rec. 709 luminance (0..1) of the preview pixel under the press
    double hue = 0;              // hue in degrees (0..360) of that pixel

    friend bool operator==(const CameraRawTargetDrag &, const CameraRawTargetDrag &) = default;
};

// The view state of an open Camera Raw filter edit: which groups the preview applies, the modes
// and selections of the panel pages, the armed on-canvas tools and gestures, the preview aids,
// the scope of the latest preview and the pixel readout. A plain value held by every filter edit
// (only Camera Raw uses it); never saved and never part of the history. Writers copy it, change
// the copy and hand it back through EditorSession::setCameraRawPanel.
struct CameraRawPanel
{
    CameraRawGroups groups;  // all applied
    int32_t curveMode = 0;   // 0 Parametric, 1 Point
    CameraRawPointChannel pointChannel = CameraRawPointChannel::rgb;
    int32_t mixerMode = 0;     // 0 HSL, 1 Color, 2 Point Color
    int32_t mixerProperty = 0; // 0 Hue, 1 Saturation, 2 Luminance
    int32_t mixerFamily = 0;   // 0 Reds .. 7 Magentas (larger shows Magentas)
    int32_t selectedPointColor = 0; // index into the settings' point colours; out of range: none
    int32_t gradingView = 0;   // 0 Three-Way, 1 Shadows, 2 Midtones, 3 Highlights, 4 Global
    bool curveTargeted = false;
    bool mixerTargeted = false;
    bool samplingPointColor = false;
    std::optional<CameraRawTargetDrag> targetDrag;
    bool samplingWhiteBalance = false;
    bool samplingDefringe = false;
    bool drawingGuides = false;
    std::optional<std::pair<QPointF, QPointF>> pendingGuide; // normalised preview coordinates
    std::optional<CameraRawClipping> clippingPreview; // while a light slider moves with Alt held
    bool detailMaskPreview = false;
    bool showShadowClipping = false;
    bool showHighlightClipping = false;
    CameraRawScopeMode scopeMode = CameraRawScopeMode::histogram;
    std::optional<CameraRawScope> scope;       // of the latest accepted preview
    std::optional<std::array<int32_t, 3>> readout; // red, green, blue under the pointer

    // The point colour whose range the preview shows: the selected index when it names one of the
    // settings' point colours and that colour's visualise flag is set; otherwise -1.
    int pointColorVisualizeIndex(const CameraRawSettings &settings) const;

    friend bool operator==(const CameraRawPanel &, const CameraRawPanel &) = default;
};
