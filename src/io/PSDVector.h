#pragma once

#include "document/LayerShapeStyle.h"
#include "document/PaletteColor.h"
#include "io/PSDWorkAllowance.h"

#include <QBrush>
#include <QGradient>
#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

// The vector shape of a Photoshop layer record: its outline ("vmsk", or "vsms" without it), its
// fill ("SoCo"), its stroke switches ("vstk") and the origin data of shapes drawn with the
// rectangle and ellipse tools ("vogk"). A solid rectangle, rounded rectangle or ellipse stays a
// live shape of the editor (live); any other outline can be drawn into pixels (raster).
//
// Descriptor values are found by searching the raw bytes for their key and reading the typed
// value right after it, without parsing the descriptor as a whole. Stateless; may run on any
// thread. Nothing here throws for what a block holds: a missing or unreadable value gives
// nothing. Only sizes throw, as the reader's budget does: ImageImportError OverBudget for an
// image side over 30,000 pixels, an image over the pixel budget (or 200,000,000 pixels), and a
// stroke to be drawn wider than 30,000 pixels; PSDError ShapeTooComplex for outlines that would
// take too long to draw; and a read the user cancelled stops while an outline is drawn.
class PSDVector
{
public:
    // A shape drawn into pixels: premultiplied RGBA, and where it lies on the canvas (its
    // top-left corner and the image's size).
    struct Raster
    {
        QImage image;
        QRectF bounds;
    };

    // A shape kept live: its style (no line width or ends), where its image lies on the canvas,
    // the image as the shape tool draws it, and the notes of what was left out.
    struct Live
    {
        LayerShapeStyle style;
        QRectF bounds;
        QImage image;
        std::vector<QString> shapeNotes;
    };

    // The outline of a path block, in canvas pixels (points are stored as fractions of the
    // canvas). A closed subpath ends with the curve from its last knot back to its first.
    // Nothing for a block under 8 bytes, an empty canvas or a block without knots.
    static std::optional<QPainterPath> path(const QByteArray &block, QSizeF canvas);

    // The colour of the first "Rd  ", "Grn " and "Bl  " doubles: a component of at most 1 is read
    // as a fraction, a larger one on the 0-255 scale; negative and NaN components give 0.
    static std::optional<PaletteColor> rgb(const QByteArray &descriptor);

    // The boolean stored under the key's first occurrence.
    static std::optional<bool> boolean(const QByteArray &descriptor, const QByteArray &key);

    // The unit double ("UntF") of the key's first occurrence at or after `from`; nothing when
    // `from` lies outside the descriptor.
    static std::optional<double> unit(const QByteArray &descriptor, const QByteArray &key, qint64 from);

    // How many times the path's edges (curves flattened) cross the rows of an image of the
    // height: the rows each edge spans within it, and the row it starts on.
    static qint64 rowCrossings(const QPainterPath &path, int height);
    // The work of drawing a path into an image of the size: its row crossings times the image's
    // width, a narrow image counted as if it were as wide as it is high (one step of a read's
    // PSDWorkAllowance a crossing pixel: the costliest outlines, hundreds of edges crossing every
    // row, take the whole allowance in about two seconds). The rasterizer's time
    // grows with the rows and with the edges that cross each row: an outline of many points whose
    // edges each span few rows costs little, one whose hundreds of edges cross every row a lot.
    static qint64 outlineWork(const QPainterPath &path, QSize size);

    // The outline drawn with its fill and stroke, within budget pixels. The work of drawing it
    // (outlineWork for the fill, twice that for the stroke) is taken off `work` before
    // anything is drawn; a shape whose work exceeds what is left refuses the read with PSDError
    // ShapeTooComplex naming the layer (name), its outline and the allowance. Draws in row bands in parallel
    // (ParallelBands), each looking at the calling thread's RenderStop first (CancellationError).
    static std::optional<Raster> raster(const std::map<QString, QByteArray> &blocks, QSizeF canvas, qint64 budget,
                                        PSDWorkAllowance &work, const QString &name);
    // The same with the whole allowance of one read and no layer name.
    static std::optional<Raster> raster(const std::map<QString, QByteArray> &blocks, QSizeF canvas, qint64 budget);

    // The shape as a live rectangle, rounded rectangle or ellipse, within budget pixels.
    static std::optional<Live> live(const std::map<QString, QByteArray> &blocks, QSizeF canvas, qint64 budget);

    // The vector mask of a path block as it shows over `area` (canvas pixels): 255 inside the
    // outline (winding rule), 0 outside, edges antialiased; a grey image of the area's size.
    // Nothing for an outline that starts from all pixels shown (its initial-fill record is 1),
    // a block without knots, an empty area, or when the work of drawing it (outlineWork) is more
    // than `work` has left, which then loses nothing.
    static std::optional<QImage> coverage(const QByteArray &block, QSizeF canvas, const QRect &area,
                                          PSDWorkAllowance &work);

    // Whether a path block holds no knots and starts from all pixels shown (its initial-fill
    // record is 1): a vector mask that hides nothing.
    static bool revealsAll(const QByteArray &block);

    // Whether the blocks hold a fill layer's settings ("SoCo", "GdFl" or "PtFl") without an
    // outline, or with one that hides nothing: such a fill covers the whole canvas.
    static bool isFillWithoutOutline(const std::map<QString, QByteArray> &blocks);

    // The canvas covered by a fill layer without an outline: its solid colour ("SoCo"), or its
    // gradient ("GdFl": the fill's own colour and opacity stops, angle, scale, offset, reversal
    // and style, drawn as the gradient tool draws, with Qt's linear, radial and conical
    // gradients). Nothing for a pattern fill, a noise gradient, a diamond gradient or settings
    // that cannot be read.
    static std::optional<Raster> fill(const std::map<QString, QByteArray> &blocks, QSizeF canvas, qint64 budget);
    // The paint fill() draws with, read once: nothing where fill() draws nothing.
    static std::optional<QBrush> fillBrush(const std::map<QString, QByteArray> &blocks, QSizeF canvas);
    // The canvas covered with a paint fillBrush gave, within the canvas's own pixels.
    static std::optional<Raster> fill(const QBrush &paint, QSizeF canvas);

    // What reading a gradient's settings ("GdFl") and laying out its stops costs, in steps of a
    // read's PSDWorkAllowance: gradientWorkPerByte a byte of the block (a stop takes some hundred
    // bytes; its settings are read, and its colour worked out at the points laid around it, in
    // about that many steps), 0 without a gradient.
    static constexpr qint64 gradientWorkPerByte = 4;
    static qint64 gradientWork(const std::map<QString, QByteArray> &blocks);
    // A gradient is handed to Qt as at most this many stops: the stops and midpoints themselves,
    // and the points of a smooth ramp, 32 a span while the gradient has few stops, fewer as it
    // has more (Qt draws a gradient from a table of 1,024 colours).
    static constexpr int maxGradientPoints = 4096;
    // The stops Qt draws the gradient of a "GdFl" block with (t from 0 to 1, the colour there);
    // nothing where fill() draws no gradient from it.
    static std::optional<QGradientStops> gradientStops(const QByteArray &block);

    // The pixels fill() draws for the blocks (the canvas's), or 0 when it draws nothing: what a
    // read sets aside for the fill before it makes any image.
    static qint64 fillPixels(const std::map<QString, QByteArray> &blocks, QSizeF canvas);
};
