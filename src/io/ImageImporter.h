#pragma once

#include "io/ImageImportError.h"
#include "io/ImportedImage.h"

#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

// Turns one image file on disk into an ImportedImage: JPEG, PNG, TIFF and WebP through Qt's
// readers, HEIC through libheif, SVG and SVGZ through Qt's SVG renderer. Every result is an
// upright 8-bit premultiplied RGBA raster in sRGB with a thumbnail (longest side 96 pixels) and a
// source name. Every decode checks the size the file states against the side limit and the pixel
// budget it is given before any pixel buffer is made.
//
// All functions are reentrant and meant for pool threads, several at once; the only shared state
// is Qt's reader allocation limit, set once (liftAllocationLimit). Failures are thrown as
// ImageImportError; an out-of-memory inside Qt or libheif may surface as std::bad_alloc. Nothing
// is left behind by a failure.
class ImageImporter
{
public:
    // The file at path as a layer raster. pixelBudget is the number of pixels the document may
    // still take. photoshopComposite asks for a Photoshop file's flat composite; for any other
    // file it changes nothing.
    // Throws ImageImportError: Unreadable (cannot open or decode, no stated size, no conversion
    // of its colours to sRGB, no memory), Unsupported (a format other than JPEG, PNG, TIFF, WebP
    // or HEIC, or ISO media that is not HEIC), OverBudget (a side over 30,000 pixels or more
    // pixels than the budget).
    static ImportedImage decode(const QString &path, qint64 pixelBudget, bool photoshopComposite);

    // An SVG or SVGZ drawing rendered at its own size, or scaled to fit inside fitSize (growing or
    // shrinking) when one is given. Throws ImageImportError Unreadable (no usable size, also when
    // the file cannot be parsed) or OverBudget, and ExportError renderFailed when the raster
    // cannot be allocated.
    static ImportedImage decodeSVG(const QString &path, std::optional<QSizeF> fitSize, qint64 pixelBudget);

    // Whether the file's suffix is "svg" or "svgz", in any case.
    static bool isSVG(const QString &path);

    // Raises Qt's reader allocation limit, once per process, to what the largest raster the
    // program accepts needs: 30,000 x 30,000 pixels at 8 bytes (a 16-bit RGBA file). The limit
    // stays finite so that every other reader in the process keeps Qt's guard against corrupt
    // headers. Thread-safe; later calls do nothing.
    static void liftAllocationLimit();

    // The limit set above, in MiB (rounded up).
    static constexpr int readerAllocationLimitMiB =
        int((30'000LL * 30'000LL * 8LL + (1LL << 20) - 1) >> 20);
    // Longest side of a thumbnail.
    static constexpr int thumbnailSide = 96;

private:
    // Logs "cannot import <path>: <detail>" on the IO category, then throws ImageImportError of
    // the kind. The detail reaches only the log.
    [[noreturn]] static void refuse(ImageImportError::Kind kind, const QString &path, const QString &detail);

    // Refuses a stated size that is empty (Unreadable), has a side over 30,000 pixels or more
    // pixels than the budget (OverBudget).
    static void checkSize(const QSize &size, qint64 pixelBudget, const QString &path);

    // The decoded image as the finished import: converted to sRGB and to premultiplied RGBA,
    // oriented as the transformations say, with thumbnail and name. The image is only read.
    static ImportedImage finish(QImage image, const QString &path, QImageIOHandler::Transformations transformations);

    // Whether libheif reports the file's first bytes as "image/heic" (ImageImporter+HEIF.cpp).
    static bool isHEIC(const QByteArray &head);

    // The HEIC path of decode (ImageImporter+HEIF.cpp).
    static ImportedImage decodeHEIC(const QString &path, qint64 pixelBudget);

    // A new premultiplied RGBA raster in sRGB holding source converted from the colour space
    // (an invalid one counts as sRGB) and oriented as the transformations say, in one banded
    // pass. The source is only read, so it may be a read-only view of a decoder's buffer. Null
    // when the memory cannot be had.
    static QImage importRaster(const QImage &source, const QColorSpace &space,
                               QImageIOHandler::Transformations transformations);

    // The longest side scaled smoothly to 96 pixels, each side rounded up; the image itself when
    // it is no larger. Null when the memory cannot be had.
    static QImage thumbnailOf(const QImage &image);

    // The file's complete base name, or its file name when that is empty.
    static QString sourceName(const QString &path);

    static void logImported(const QString &path, const QSize &size);
};
