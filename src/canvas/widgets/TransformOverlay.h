#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

class EditorSession;
class QPainter;
struct LassoDraft;

// What the canvas draws over the rendered document from the editing state of its session: one
// per CanvasView, a plain member built and destroyed with it. It keeps almost no state: every
// call reads the session and works in view coordinates (logical widget pixels). GUI thread only,
// except traceOutline.
class TransformOverlay
{
public:
    explicit TransformOverlay(EditorSession &session);
    ~TransformOverlay();
    TransformOverlay(const TransformOverlay &) = delete;
    TransformOverlay &operator=(const TransformOverlay &) = delete;

    // Document pixels to view coordinates: the document rectangle's top-left corner plus the
    // point times zoom / device pixel ratio; the identity without a document.
    QTransform documentToView() const;

    // --- The selection outline and the marching ants (TransformOverlay+Ants.cpp) ---

    // The widget area the displayed selection's outline covers, grown by 2 view pixels and cut to
    // the widget rectangle; a null rectangle without a non-empty displayed selection.
    QRect selectionRect(const QRect &widgetRect) const;
    // The displayed selection stroked white, with black dashes offset by antsPhase over it.
    void drawSelection(QPainter &painter) const;
    // The marquee or lasso gesture under way, a dark line under a light one; a polygonal outline
    // shows its loose end and a marker on its first point.
    void drawLassoDraft(QPainter &painter) const;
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
