#pragma once

#include "canvas/TransformOverlayGeometry.h"
#include "tools/LassoKind.h"

#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EditorSession;
class QPainter;
class QPalette;
struct LassoDraft;

// What the canvas draws over the document that belongs to the editing state rather than the
// image: the layout grid, guides, the crop frame or the gradient line or the transform frame,
// the selection outline, the lasso or marquee draft and the snap lines. It keeps no state of its
// own beyond the ants' phase: every call reads the tab's session and works in view coordinates
// (logical widget pixels). A plain member of the canvas; GUI thread only.
class TransformOverlay
{
public:
    // One resize region of the crop frame: the handle it drags and where it lies in the view.
    struct CropRegion
    {
        int handle = 0;
        QRectF rect;

        friend bool operator==(const CropRegion &, const CropRegion &) = default;
    };

    explicit TransformOverlay(EditorSession &session);
    ~TransformOverlay();
    TransformOverlay(const TransformOverlay &) = delete;
    TransformOverlay &operator=(const TransformOverlay &) = delete;

    // The transform frame shown now: only with the Move tool; the pending edit's box or corners,
    // the group box, or the active layer's placement when it is a visible layer with pixels.
    std::optional<TransformOverlayGeometry> geometry() const;
    // Document pixels to view coordinates; the identity without a document.
    QTransform documentToView() const;
    // The crop frame in view coordinates.
    std::optional<QRectF> cropViewRect() const;
    // The eight resize regions of the crop frame: corner squares first (handles 0, 2, 4, 6),
    // then the top and bottom edges, then the right and left ones; empty without a frame.
    std::vector<CropRegion> cropResizeRegions() const;
    // Start and end of the pending gradient in view coordinates.
    std::optional<std::pair<QPointF, QPointF>> gradientLine() const;
    // The widget area the overlay's current state covers: the whole widget while a snap line
    // shows, else the frames, the selection, the draft and the Camera Raw guides; null when nothing shows. Guides, the
    // grid and the gradient line are not part of it.
    QRect drawnRect(const QRect &widgetRect) const;
    // The same for the frame geometry() gave.
    QRect drawnRect(const QRect &widgetRect, const std::optional<TransformOverlayGeometry> &frame) const;

    // Paints the overlay, bottom to top: grid, guides, the Camera Raw guides, the crop frame or the gradient line or
    // the transform frame, the selection, the draft, the snap lines. Each step draws only what
    // meets the painter's clip and leaves the painter as it found it.
    void draw(QPainter &painter, const QPalette &palette) const;

    void drawLayoutGrid(QPainter &painter) const;
    void drawGuides(QPainter &painter) const;
    void drawCrop(QPainter &painter) const;
    void drawTransformHandles(QPainter &painter, const QPalette &palette) const;
    void drawSnapGuides(QPainter &painter, const QPalette &palette) const;
    // The Camera Raw Filter's upright guides in view coordinates: the kept ones while guide
    // drawing is armed, then the one being drawn. Empty without a filter edit.
    std::vector<QLineF> cameraRawGuideLines() const;
    // Each guide line light over dark, so it shows on any picture.
    void drawCameraRawGuides(QPainter &painter) const;
    // The gradient line from start to end (view coordinates), with the ring of a radial
    // gradient and the stop colours at its ends.
    static void drawGradientLine(QPainter &painter, QPointF start, QPointF end, bool radial, const QColor &startColor,
                                 const QColor &endColor);

    // --- The selection outline and the marching ants (TransformOverlay+Ants.cpp) ---

    // The widget area the displayed selection's outline covers, grown by 2 view pixels and cut to
    // the widget rectangle; a null rectangle without a non-empty displayed selection.
    QRect selectionRect(const QRect &widgetRect) const;
    // The displayed selection stroked white, with black dashes offset by antsPhase over it.
    void drawSelection(QPainter &painter) const;
    // The session's marquee or lasso gesture under way, drawn as the static form below.
    void drawLassoDraft(QPainter &painter) const;
    // A marquee or lasso draft mapped to the view: a dark line under a light one; a polygonal
    // outline shows its loose end and a marker on its first point.
    static void drawLassoDraft(QPainter &painter, const QTransform &documentToView, const LassoDraft &draft);
    // The draft's path in view coordinates through the mapping (ellipse, closed rectangle or
    // open polyline, with a polygon's loose end appended).
    static QPainterPath lassoDraftPath(const LassoDraft &draft, const QTransform &documentToView);

    // The outline the ants follow for the selection path: the path itself when it has at most
    // 20,000 elements or is shown at one device pixel per document pixel or more; otherwise a
    // simplified outline traced in a job at the zoom's level (a power of two), cached per path and
    // level. None while the first trace of a path runs. deviceRatio is the paint device's.
    std::optional<QPainterPath> antsOutline(const QPainterPath &path, double deviceRatio) const;
    // The trace behind antsOutline: the path rasterised (any coverage counts) at `level` outline
    // pixels per document pixel within bounds, traced along the grid and mapped back to document
    // coordinates. Pure; any thread; none when nothing is found or the tracer fails (logged).
    static std::optional<QPainterPath> traceOutline(const QPainterPath &path, QRectF bounds, double level);
    // The level of the ants' trace for g device pixels per document pixel below 1: the smallest
    // power of two not below g, within 2^-12 .. 1.
    static double antsLevel(double devicePixelsPerDocumentPixel);

    // Dash offset of the ants in pixels, in [0, 8); advanced by the canvas's ants timer.
    double antsPhase = 0;
    // Called on the GUI thread after an ants trace has ended; the canvas repaints the outline.
    std::function<void()> outlineReady;

    // The ants cache (mutable: antsOutline is a const drawing call).
    struct TracedOutline
    {
        QPainterPath outline; // document coordinates
        double level = 1;
    };
    mutable std::optional<QPainterPath> antsSource;
    mutable bool antsNeedsTrace = false;
    mutable std::optional<TracedOutline> tracedOutline;
    mutable std::optional<double> pendingLevel;
    // Bumped when a trace is abandoned: a trace ending under an older number is dropped.
    mutable int traceGeneration = 0;

private:
    EditorSession &session;
    // Alive as long as the overlay; a trace ending after the overlay is gone finds it expired.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
