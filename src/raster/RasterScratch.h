#pragma once

#include <QImage>

// Offscreen surfaces that come and go with every draw (a layer's visible area, its mask coverage,
// a clip coverage) reuse the memory of earlier ones: clearing memory already mapped costs far less
// than the first touch of fresh pages. When the last copy of a surface is dropped, on any thread,
// its buffer goes back to a process-wide keep of at most `keepLimit` bytes, oldest dropped first.
// Thread-safe; the keep's mutex is held only to take or give back a buffer.
class RasterScratch
{
public:
    // A zero-filled image of the size and format, as RasterMemory::allocate makes (null when the
    // size is empty or overflows or the memory cannot be had). Small images are not kept.
    static QImage take(int width, int height, QImage::Format format);
    // As take, for a caller that writes every byte of the image itself: a reused buffer is not
    // cleared first (fresh memory still reads as zero), and wastes at most a fifth of itself,
    // since such an image may be kept for long.
    static QImage takeUncleared(int width, int height, QImage::Format format);

    // Bytes of the buffers waiting in the keep.
    static qint64 keptBytes();
    // Drops every kept buffer.
    static void clear();

    // Enough for the surfaces of one 48-megapixel composite (a whole-canvas layer, its mask
    // coverage, a group's clip and a clipping stack's pair) to come back for the next layer.
    static constexpr qint64 keepLimit = qint64(640) << 20;
};
