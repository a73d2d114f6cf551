#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

// The geometry of one canvas view: its size, zoom and pan, and the conversions between view
// coordinates (the canvas widget's logical pixels) and document pixels. Owned by the
// EditorSession; everything that places document pixels on screen converts through it.
//
// The view scale s = zoom / devicePixelRatio counts logical pixels per document pixel, so a
// document at zoom 1 maps one document pixel to one physical screen pixel on any screen.
struct CanvasViewport
{
    double viewWidth = 0;        // logical pixels
    double viewHeight = 0;       // logical pixels
    double devicePixelRatio = 1; // never below 1
    double panX = 0;             // logical pixels from the centred position
    double panY = 0;
    double zoom = 1;             // device pixels per document pixel, 0.001 to 32
    bool fitted = true;          // in the state made by fit; any zoom or pan clears it

    static constexpr double minZoom = 0.001;
    static constexpr double maxZoom = 32;
    static constexpr double fitMargin = 96; // logical pixels, half on each side

    // The keyboard zoom steps, ascending.
    static constexpr std::array<double, 17> keyboardZoomLevels{
        1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1, 1.25, 1.5, 2, 3, 4, 5, 6, 8, 12, 16};

    // Logical pixels per document pixel.
    double viewScale() const { return zoom / devicePixelRatio; }

    // Where the whole document lies in view coordinates; centred when there is no pan.
    QRectF documentRect(QSizeF documentSize) const;
    // View point to document point and back; exact inverses of each other.
    QPointF documentPoint(QPointF viewPoint, QSizeF documentSize) const;
    QPointF viewPoint(QPointF documentPoint, QSizeF documentSize) const;
    // The view's rectangle in document coordinates, not clipped to the document.
    QRectF visibleDocumentRect(QSizeF documentSize) const;

    // Zooms the whole document into the view less the margin and centres it; with an unknown
    // view size only the fitted flag is set.
    void fit(QSizeF documentSize);
    // The view changed size or screen. A fitted view with a document re-fits; otherwise the zoom
    // stays and the pan is scaled by old ratio / new ratio (and snapped as setZoom does). A ratio below 1 (or not a number)
    // is stored as 1.
    void resize(QSizeF viewSize, double ratio, std::optional<QSizeF> documentSize);
    // Zooms to z (clamped to the range) keeping the document point under the anchor in place,
    // within half a device pixel: at a whole zoom (1, 2, 3 … device pixels per document pixel)
    // the pan is then snapped so that document pixels fall on whole device pixels and an
    // upright layer shows its own bytes. A zoom, anchor or document size that is not finite
    // changes nothing.
    void setZoom(double z, QPointF anchor, QSizeF documentSize);
    // Moves the pan by less than half a device pixel so that the document's corner lies on a
    // device pixel, when the zoom is whole; otherwise changes nothing.
    void snapToDevicePixels(QSizeF documentSize);
    // The next keyboard step up (direction > 0) or down (direction < 0); the current zoom when
    // there is none or the direction is 0. A zoom within 1e-9 (relative) of a step counts as it.
    double keyboardZoomTarget(int direction) const;
    // Pans by a view-pixel offset; a non-finite offset changes nothing.
    void translate(QSizeF delta);
    // Pans so that the document point shows at the view centre.
    void centerView(QPointF documentPoint, QSizeF documentSize);

    // Plain double comparison: a not-a-number field never compares equal.
    friend bool operator==(const CanvasViewport &, const CanvasViewport &) = default;
};
