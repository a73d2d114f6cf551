/*
 * Cuts a project's canvas down to its content. ImageTrim::trim flattens the project, asks
 * calculateTrimRect for the rectangle to keep and passes it to CanvasResizer as a new size and
 * offset. The rectangle comes from a bounding box of non-background pixels, found either by alpha
 * or by comparison with a corner pixel, and keptRect then puts back the canvas edge on sides that
 * were not chosen.
 */
#include "project/ImageTrim.h"

#include "filters/PixelFilter.h"
#include "raster/RasterError.h"
#include "io/ImageExporter.h"
#include "project/CanvasResizer.h"
#include "raster/AlphaKernels.h"

#include <cstring>
#include <stdexcept>

namespace {

// Whether the 4-byte pixel equals the reference within the tolerance, byte by byte.
inline bool sameColor(const uint8_t *pixel, const uint8_t reference[4], uint8_t tolerance)
{
    for (int c = 0; c < 4; ++c) {
        // The difference is signed, so both directions are tested: at tolerance 5 a byte of 250
        // equals a reference of 255, while 249 does not.
        const int difference = int(pixel[c]) - int(reference[c]);
        if (difference > tolerance || -difference > tolerance)
            return false;
    }
    return true;
}

// The half-open box of the pixels that differ from the reference colour; all 0 when every pixel
// equals it. Each content row is scanned from the left to its first differing pixel and from the
// right to its last; background rows cost one pass. 4-byte pixels at their bytes per line.
template<bool exact>
void trim_color_bounds(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine,
                       const uint8_t reference[4], uint8_t tolerance, size_t out[4])
{
    // Copying four bytes into a word avoids any alignment demand on the pixels; only equality is
    // tested, so byte order does not matter.
    uint32_t word;
    std::memcpy(&word, reference, 4);
    const auto differs = [&](const uint8_t *p) {
        if constexpr (exact) {
            uint32_t value;
            std::memcpy(&value, p, 4);
            return value != word;
        } else {
            return !sameColor(p, reference, tolerance);
        }
    };
    // Start values that the first content row replaces through min and max.
    size_t left = width, top = height, right = 0, bottom = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels + y * bytesPerLine;
        size_t j = 0;
        while (j < width && !differs(row + 4 * j))
            ++j;
        if (j == width)
            continue;
        // The pixel at j is known to differ, so the scan stops there at the latest and k cannot
        // drop below 0. In a row of 8 with differing pixels at 2 and 5, j = 2 and k = 5, giving
        // left 2 and right 6.
        size_t k = width - 1;
        while (k > j && !differs(row + 4 * k))
            --k;
        left = std::min(left, j);
        right = std::max(right, k + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    // Any content row makes right at least 1, so 0 means that none was found.
    if (right == 0)
        left = top = 0;
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

// The kept rectangle from the content box: sides not chosen keep the canvas edge.
QRect keptRect(const QRect &content, const QSize &size, const TrimOptions &options)
{
    // QRect corners are inclusive: on a canvas 100 wide with content from 10 to 79, leaving the
    // right side unchosen gives right = 99.
    const int left = options.left ? content.left() : 0;
    const int top = options.top ? content.top() : 0;
    const int right = options.right ? content.right() : size.width() - 1;
    const int bottom = options.bottom ? content.bottom() : size.height() - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Expects 4-byte pixels, which calculateTrimRect provides by converting first. Tolerance 0 selects
// the whole-word comparison, any other value the byte-by-byte one.
std::optional<QRect> colorTrimRect(const QImage &image, QPoint reference, const TrimOptions &options)
{
    uint8_t colour[4];
    std::memcpy(colour, image.constScanLine(reference.y()) + 4 * reference.x(), 4);
    const uint8_t tolerance = options.tolerance;
    const std::optional<QRect> content = PixelFilter::boundsInBands(
        image, [&](const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine, size_t out[4]) {
            if (tolerance == 0)
                trim_color_bounds<true>(pixels, width, height, bytesPerLine, colour, 0, out);
            else
                trim_color_bounds<false>(pixels, width, height, bytesPerLine, colour, tolerance, out);
        });
    if (!content)
        return std::nullopt;
    return keptRect(*content, image.size(), options);
}

} // namespace

QString rawValue(TrimBasedOn basedOn)
{
    switch (basedOn) {
    case TrimBasedOn::transparentPixels:
        return QStringLiteral("Transparent Pixels");
    case TrimBasedOn::topLeftPixelColor:
        return QStringLiteral("Top Left Pixel Color");
    case TrimBasedOn::bottomRightPixelColor:
        return QStringLiteral("Bottom Right Pixel Color");
    }
    throw std::logic_error("unknown trim basis");
}

std::optional<QRect> ImageTrim::calculateTrimRect(const QImage &image, const TrimOptions &options)
{
    if (!options.trimsAny() || image.isNull())
        return std::nullopt;
    // Premultiplying also turns fully transparent pixels into four zero bytes, so their hidden
    // colours cannot make them differ from one another.
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        throw RasterError(RasterError::renderFailed);
    switch (options.basedOn) {
    case TrimBasedOn::topLeftPixelColor:
        return colorTrimRect(converted, QPoint(0, 0), options);
    case TrimBasedOn::bottomRightPixelColor:
        return colorTrimRect(converted, QPoint(converted.width() - 1, converted.height() - 1), options);
    case TrimBasedOn::transparentPixels: {
        // This basis looks at alpha and does not use options.tolerance.
        const std::optional<QRect> content = PixelFilter::boundsInBands(converted, brush_alpha_bounds);
        if (!content)
            return std::nullopt;
        return keptRect(*content, converted.size(), options);
    }
    }
    throw std::logic_error("unknown trim basis");
}

std::optional<ProjectSnapshot> ImageTrim::trim(const ProjectSnapshot &snapshot, const TrimOptions &options)
{
    std::optional<QRect> kept;
    {
        const ExportRaster flattened = ImageExporter::render(snapshot);
        kept = calculateTrimRect(flattened.image, options);
    } // the flattened image is let go before the resize
    if (!kept)
        return std::nullopt;
    const ProjectManifest &manifest = snapshot.manifest;
    // The kept corners are compared as canvas coordinates; when they span the whole canvas, no
    // resize is run.
    if (kept->left() == 0 && kept->top() == 0 && kept->right() == manifest.width - 1
        && kept->bottom() == manifest.height - 1)
        return snapshot;
    CanvasSizeOptions request;
    request.width = kept->width();
    request.height = kept->height();
    request.anchor = 4;
    // Moves the kept corner to the origin: a rectangle starting at (30, 20) gives the offset (−30,
    // −20).
    request.explicitOffset = QPointF(-kept->left(), -kept->top());
    return CanvasResizer::resize(snapshot, request);
}
