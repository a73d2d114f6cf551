#pragma once

#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QRect>
#include <QTransform>

#include <functional>
#include <optional>

// The raster an open colour edit previews on: the source reduced to at most `side` pixels on its
// longer side (each side truncated, at least 1, drawn without smoothing), or the full image.
struct ReducedPreview
{
    QImage image;
    QTransform sourceToDocument; // the full source's pixels to document coordinates
    QTransform toDocument;       // the preview raster's pixels to document coordinates

    // Throws RasterError kind 1 when the reduced raster cannot be allocated.
    static ReducedPreview of(const ImportedImage &source, const LayerTransform &placement, int side);
    // The raster at `level` of the shared downsample cache (what the canvas draws a layer from when
    // it shows it that small, made and kept there when missing), placed from the raster's own
    // placement: a level pixel covers 2^level raster pixels a side. Any thread; never fails (a
    // level out of reach gives the deepest one made, the raster itself at worst).
    static ReducedPreview atLevel(const QImage &source, const QTransform &sourceToDocument, int level);
    // The level a live preview of `source` (placed at `placement`) is made at for a view of `zoom`
    // device pixels per document pixel: the level the canvas draws it from there, when that level
    // is smaller than `preview` (the raster previews are made from otherwise); else 0. 0 too for a
    // raster held as a snapshot, which the canvas draws in pieces rather than from levels.
    // The pixels of an image of `size` (placed by `toDocument`) that cover the document rectangle
    // `region`, with `margin` pixels more on every side, within the image; the whole image without
    // a region or with one that is empty. An empty rectangle when the region misses the image.
    static QRect covering(QSize size, const QTransform &toDocument, std::optional<QRectF> region, int margin);
    // `part` (pixels of `image`) rendered by `render` from a copy of those pixels placed by
    // `toDocument`, into a raster of the image's size that is transparent elsewhere; `render` of the
    // image itself when the part is all of it. `render` gives back a raster of its input's size.
    // Throws RasterError kind 1 when a raster cannot be allocated, and what `render` throws.
    template <typename Render>
    static QImage renderedPart(const QImage &image, const QTransform &toDocument, QRect part, Render render);
    // The same for a render that works on the pixels in place (premultiplied RGBA rows reached
    // through bytesPerLine): the part's pixels are copied once into the transparent raster and
    // adjusted there.
    static QImage adjustedPart(const QImage &image, QRect part,
                               const std::function<void(uchar *, int width, int height, qsizetype bytesPerLine)> &adjust);
    static int reducingLevel(const ImportedImage &source, const LayerTransform &placement, double zoom,
                             QSize preview);
    // Level pixels rendered past the edges of the region a view shows: the canvas smooths a
    // reduced level across its neighbours.
    static constexpr int smoothedMargin = 2;
};

// The raster `rendered` (of part's size) written into a transparent raster of `whole` size at
// part's place (an empty part: the transparent raster alone). Throws RasterError kind 1 when it cannot be allocated.
QImage placedPart(const QImage &rendered, QRect part, QSize whole);
QImage copiedPart(const QImage &image, QRect part);

template <typename Render>
QImage ReducedPreview::renderedPart(const QImage &image, const QTransform &toDocument, QRect part, Render render)
{
    if (part == image.rect())
        return render(image, toDocument);
    if (part.isEmpty())
        return placedPart(QImage(), QRect(), image.size());
    const QTransform partToDocument = QTransform::fromTranslate(part.x(), part.y()) * toDocument;
    return placedPart(render(copiedPart(image, part), partToDocument), part, image.size());
}
