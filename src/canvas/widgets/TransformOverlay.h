#pragma once

#include "canvas/TransformOverlayGeometry.h"
#include "tools/LassoKind.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class EditorSession;
class QPainter;
class QPalette;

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
    TransformOverlay(const TransformOverlay &) = delete;
    TransformOverlay &operator=(const TransformOverlay &) = delete;

    // The transform frame shown now: only with the Move tool; the pending edit's box or corners,
    // the group box, or the active layer's placement when it is a visible layer with pixels.
    std::optional<TransformOverlayGeometry> geometry() const;
    // Document pixels to view coordinates; the identity without a document.
    QTransform documentToView() const;
    // The widget area the selection outline covers (2 view pixels round it); null without one.
    QRect selectionRect(const QRect &widgetRect) const;
    // The crop frame in view coordinates.
    std::optional<QRectF> cropViewRect() const;
    // The eight resize regions of the crop frame: corner squares first (handles 0, 2, 4, 6),
    // then the top and bottom edges, then the right and left ones; empty without a frame.
    std::vector<CropRegion> cropResizeRegions() const;
    // Start and end of the pending gradient in view coordinates.
    std::optional<std::pair<QPointF, QPointF>> gradientLine() const;
    // The widget area the overlay's current state covers: the whole widget while a snap line
    // shows, else the frames, the selection and the draft; null when nothing shows. Guides, the
    // grid and the gradient line are not part of it.
    QRect drawnRect(const QRect &widgetRect) const;
    // The same for the frame geometry() gave.
    QRect drawnRect(const QRect &widgetRect, const std::optional<TransformOverlayGeometry> &frame) const;

    // Paints the overlay, bottom to top: grid, guides, the crop frame or the gradient line or
    // the transform frame, the selection, the draft, the snap lines. Each step draws only what
    // meets the painter's clip and leaves the painter as it found it.
    void draw(QPainter &painter, const QPalette &palette) const;

    void drawLayoutGrid(QPainter &painter) const;
    void drawGuides(QPainter &painter) const;
    void drawCrop(QPainter &painter) const;
    void drawTransformHandles(QPainter &painter, const QPalette &palette) const;
    void drawSelection(QPainter &painter) const;
    void drawSnapGuides(QPainter &painter, const QPalette &palette) const;
    // The gradient line from start to end (view coordinates), with the ring of a radial
    // gradient and the stop colours at its ends.
    static void drawGradientLine(QPainter &painter, QPointF start, QPointF end, bool radial, const QColor &startColor,
                                 const QColor &endColor);
    // A lasso or marquee draft: its points in document coordinates mapped by toView, the pointer
    // at the end of a polygon's open segment, and its kind.
    static void drawLassoDraft(QPainter &painter, const QTransform &toView, const std::vector<QPointF> &points,
                               std::optional<QPointF> cursor, LassoKind kind);

    // Dash offset of the marching ants, in pixels.
    double antsPhase = 0;
    // Called on the GUI thread when a background trace of the selection outline has finished.
    std::function<void()> outlineReady;

private:
    EditorSession &session;
};
