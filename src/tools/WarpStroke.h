#pragma once

#include "document/ImageLayer.h"
#include "document/LayerTransform.h"
#include "tools/BrushSettings.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <utility>
#include <vector>

// A smudge or liquify stroke in progress: a private document-sized copy of one layer, placed as
// the canvas shows it, deformed directly by every pointer move. Smudge drags the colour picked up
// where the stroke began; liquify pushes the picture along the pointer through a displacement
// field and always resamples the copy it started from. The session commits the result through a
// brush stroke that replaces the pixels along the path.
//
// GUI thread. The constructor throws RasterError(renderFailed) when a raster or the field cannot
// be allocated.
class WarpStroke
{
public:
    // Size at least 2, hardness at most 0.98, strength (the opacity) within 0.01 .. 1.
    WarpStroke(const ImageLayer &layer, const QImage &pixels, const LayerTransform &placement, QSizeF canvas,
               BlurToolMode mode, const BrushSettings &settings);

    // ceil(size / 2).
    int radius() const;
    // The falloff at x = distance / (size / 2): 1 up to the hardness, a smoothstep to 0 at 1.
    float weight(float x) const;
    // Feeds one pointer point: the first only starts the stroke (smudge picks up its colour);
    // later ones are applied in steps of the dab spacing. Non-finite points are ignored.
    void append(QPointF point);
    // Smudge: takes the colour of the window around the point into the brush.
    void pickUp(QPointF point);
    // Smudge: one dab that lays the carried colour down and takes up the colour beneath.
    void smudge(QPointF point);
    // Liquify: one dab that pushes the picture from one point to the next.
    void push(QPointF from, QPointF to);
    // The dab centres thinned for the commit: the first, those at least max(0.05 × size, 1) from
    // the previous one kept, and the last.
    std::vector<QPointF> committedPoints() const;

    ImageLayer layer;
    BlurToolMode mode;
    double size;
    double hardness;
    double strength;
    int width;
    int height;
    QImage image; // premultiplied RGBA, document-sized
    std::vector<QPointF> points;
    QPointF lastPoint;
    bool started = false;
    std::vector<float> pickup;                           // smudge: (2r + 1)² × 4 carried values
    QImage source;                                       // liquify: the copy as it started
    std::vector<std::pair<float, float>> displacement;   // liquify: one (dx, dy) per pixel
    std::vector<std::pair<float, float>> scratch;        // liquify: the current dab's window
};
