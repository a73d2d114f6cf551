#pragma once

#include <QSizeF>

// The geometry of one canvas view: its size, zoom and pan. Owned by the EditorSession.
// seam: only the fields, fit and equality so far; view mapping, resize, setZoom, translate and
// the keyboard zoom steps come with the canvas view.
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

    // Zooms the whole document into the view less the margin and centres it; with an unknown
    // view size only the fitted flag is set.
    void fit(QSizeF documentSize);

    friend bool operator==(const CanvasViewport &, const CanvasViewport &) = default;
};
