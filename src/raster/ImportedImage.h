#pragma once

#include "raster/ImageIdentity.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class RasterSnapshot;

// The one immutable raster of the editor: the pixels of a layer, of a mask, of every result that
// becomes one. A small value, copied freely; the pixels are shared, either as an implicitly
// shared QImage or as a shared RasterSnapshot (committed brush strokes). Exactly one of
// `snapshot` and `fullImage` carries the pixels. Nothing changes after construction, so values
// may be copied and read on any thread.
//
// Colour rasters are premultiplied RGBA (sRGB), mask rasters 8-bit grey.
class ImportedImage
{
public:
    // Takes the values over; checks nothing (the caller supplies a matching thumbnail).
    ImportedImage(QImage image, QImage thumbnail, QString name);
    ImportedImage(std::shared_ptr<const RasterSnapshot> snapshot, QImage thumbnail, QString name);

    // The snapshot's size when one is held, else the full image's.
    QSize size() const;
    // The whole raster, read-only: the snapshot flattened once (may throw RasterError(renderFailed)
    // when that image cannot be allocated), else a shallow copy of the full image.
    QImage image() const;
    // (snapshot serial, 0) or (0, cache key of the full image). Neither is ever given to another
    // raster, even after this one is freed.
    ImageIdentity identity() const;
    // Bytes of the raster: the full image's size in bytes, or width x height x 1 (grey snapshot)
    // or x 4 (colour snapshot).
    qint64 byteCount() const;

    // Small image for lists and cells, longest side at most 96 pixels.
    QImage thumbnail;
    // Source name: for decoded files the complete base name (or the whole name when that is empty).
    QString name;
    // Tiled raster of a committed stroke; empty for ordinary rasters.
    std::shared_ptr<const RasterSnapshot> snapshot;
    // The whole raster when no snapshot is held; null otherwise.
    QImage fullImage;
    // Every pixel of fullImage has alpha 255, stated by whoever made it from pixels that have no
    // alpha (a JPEG's decode), so that nobody reads the raster to find out. False states nothing.
    bool opaque = false;
};

// Rasters are equal when they are the same raster, never after comparing pixels.
inline bool operator==(const ImportedImage &a, const ImportedImage &b)
{
    return a.identity() == b.identity();
}
