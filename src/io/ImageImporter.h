#pragma once

#include "io/ImageImportError.h"
#include "io/ProfileConversion.h"
#include "raster/ImportedImage.h"
#include "raster/RasterThumbnail.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <optional>

// Turns one image file on disk into an ImportedImage: PNG, TIFF and WebP through Qt's readers,
// JPEG through libjpeg (the library Qt's reader drives) straight into the final raster, HEIC
// through libheif, SVG and SVGZ through Qt's SVG renderer; colours with an embedded profile
// through Little CMS (ProfileConversion). Every result is an
// upright 8-bit premultiplied RGBA raster in sRGB with a thumbnail (longest side 96 pixels) and a
// source name. Every decode checks the size the file states against the side limit and the pixel
// budget it is given before any pixel buffer is made.
//
// Only regular files are opened (a FIFO or device named as an image never blocks a decode).
// Qt's process-wide reader allocation limit (128 MiB) would refuse valid photographs whose
// reader allocates a raster of its own (WebP over about 33 megapixels): decode first lifts it
// (liftAllocationLimit), and the program's own checks of the stated size against the side
// limit and the pixel budget decide instead.
//
// All functions are reentrant and meant for pool threads, several at once; they share no state.
// Failures are thrown as ImageImportError; an out-of-memory inside Qt or libheif may surface as
// std::bad_alloc. Nothing is left behind by a failure.
class ImageImporter
{
public:
    // The file at path as a layer raster. pixelBudget is the number of pixels the document may
    // still take. photoshopComposite asks for a Photoshop file's flat composite (PSDReader::merged,
    // which throws PSDError for a damaged or unsupported file); for any other file it changes
    // nothing.
    // Throws ImageImportError: Unreadable (cannot open or decode, no stated size, no conversion
    // of its colours to sRGB, no memory), Unsupported (a format other than JPEG, PNG, TIFF, WebP
    // or HEIC, or ISO media that is not HEIC), OverBudget (a side over 30,000 pixels or more
    // pixels than the budget).
    static ImportedImage decode(const QString &path, qint64 pixelBudget, bool photoshopComposite);

    // An SVG or SVGZ drawing rendered at its own size, or scaled to fit inside fitSize (growing or
    // shrinking) when one is given. Only what the drawing holds itself is drawn: an <image> that
    // names a file, a path or an address (anything but embedded raster data) draws nothing and
    // is never opened, nor is a style sheet the drawing names. Embedded images count against the
    // pixel budget by their stated sizes before the renderer decodes them. Throws
    // ImageImportError Unreadable (no usable size, also when the file cannot be parsed, is not a
    // regular file or is larger than 64 MiB, compressed or not) or OverBudget (the drawing or its
    // embedded images), and ExportError renderFailed when the raster cannot be allocated.
    static ImportedImage decodeSVG(const QString &path, std::optional<QSizeF> fitSize, qint64 pixelBudget);

    // Sets Qt's reader allocation limit to none, on the first call in the process; later calls do
    // nothing. Called by decode before it reads a file, by the project load and by the JPEG
    // export's read-back, whose own size checks take its place. Thread-safe.
    static void liftAllocationLimit();

    // Whether the file's suffix is "svg" or "svgz", in any case.
    static bool isSVG(const QString &path);

    // A quick look at a JPEG while its decode runs: the picture decoded at the smallest of
    // libjpeg's quick reduced sizes (1/8, 1/4, 1/2 of each side, or whole) at which it is drawn
    // no larger than decoded when fitted into fitIn, oriented as the file says, in premultiplied RGBA (its colours as the file holds them), and the oriented size of
    // the whole picture. Only for showing: it is never a layer's pixels. None for a file the
    // decode would refuse or that needs more than a plain decode (not a regular JPEG file, CMYK,
    // a side over the limit or more pixels than the budget, damaged data, several scans); never
    // throws. None as well once stop is set (looked at before the file is opened and at every
    // row): the full decode it stands in for has ended, and the quick look would show nothing.
    struct Preview
    {
        QImage image;
        QSize size;
    };
    static std::optional<Preview> previewJPEG(const QString &path, QSize fitIn, qint64 pixelBudget,
                                              const std::atomic<bool> *stop = nullptr);

    // A JPEG with more scans than this is refused before decoding: encoders write about ten,
    // while each scan costs a pass over the whole image.
    static constexpr int maxJPEGScans = 100;

    // The number of start-of-scan markers of JPEG data, counting stops past limit.
    static int jpegScanCount(const uchar *data, qint64 size, int limit);
    // Longest side of a thumbnail.
    static constexpr int thumbnailSide = RasterThumbnail::side;

    // A new premultiplied RGBA raster in sRGB holding source converted from the colour space
    // (an invalid one counts as sRGB) and oriented as the transformations say, in one banded
    // pass. The source is only read, so it may be a read-only view of a decoder's buffer. Null
    // when the memory cannot be had.
    static QImage importRaster(const QImage &source, const QColorSpace &space,
                               QImageIOHandler::Transformations transformations);

private:
    // Logs "cannot import <path>: <detail>" on the IO category, then throws ImageImportError of
    // the kind and reason. The detail reaches only the log.
    [[noreturn]] static void refuse(ImageImportError::Kind kind, const QString &path, const QString &detail,
                                    ImageImportError::Reason reason = ImageImportError::Reason::unstated);

    // Opens the file at path for reading when it is a regular file; otherwise refuses it as
    // Unreadable with the reason (missing, or cannot be opened).
    static void openRegular(QFile &file, const QString &path);

    // Refuses a stated size that is empty (Unreadable), has a side over 30,000 pixels or more
    // pixels than the budget (OverBudget).
    static void checkSize(const QSize &size, qint64 pixelBudget, const QString &path);

    // The decoded image as the finished import: converted to sRGB and to premultiplied RGBA,
    // oriented as the transformations say, with thumbnail and name. The image is only read.
    static ImportedImage finish(QImage image, const QString &path, QImageIOHandler::Transformations transformations);

    // Whether libheif reports the file's first bytes as "image/heic" (ImageImporter+HEIF.cpp).
    static bool isHEIC(const QByteArray &head);

    // The HEIC path of decode, reading the open file (ImageImporter+HEIF.cpp).
    static ImportedImage decodeHEIC(QFile &file, const QString &path, qint64 pixelBudget);

    // The JPEG path of decode, reading the open file (ImageImporter+JPEG.cpp). The rows are
    // decoded into the final raster and converted from the file's colour profile there, or band
    // by band through a small buffer when they need a quarter turn or come from CMYK; conversions
    // and placements run on the pool while decoding goes on. The pixels are those Qt's reader
    // and finish would give for the same file (the same library with the same settings, the
    // file's ICC profile and EXIF orientation read as Qt reads them), colours converted from a
    // profile within a level of Qt's conversion.
    static ImportedImage decodeJPEG(QFile &file, const QString &path, qint64 pixelBudget);
    // decodeJPEG over the file's mapped bytes, or over its bytes read whole when mappedData is
    // null.
    static ImportedImage decodeJPEGData(QFile &file, const QString &path, qint64 pixelBudget,
                                        const uchar *mappedData, qint64 mappedSize);

    // How decoded rows become the import raster: converted to sRGB, premultiplied, and placed as
    // the orientation asks.
    struct Placement
    {
        QImage target;  // premultiplied RGBA in sRGB, of the oriented size; written by placeBand
        int width = 0;  // of the decoded image, before orientation
        int height = 0;
        QImageIOHandler::Transformations transformations;
        // From the colour space's profile to sRGB; none for sRGB, and for a profile the colour
        // engine cannot use, whose colours are then taken as sRGB.
        std::optional<ProfileConversion> conversion;
        QImage::Format workFormat = QImage::Format_Invalid; // the colour conversion's input
    };

    // The placement of a decoded image of the size and format in the colour space (an invalid
    // one counts as sRGB), with its target allocated; a null target when the memory cannot be
    // had. tableAlpha says that an indexed image's colour table holds alpha, which the
    // colour conversion must then keep.
    static Placement placementFor(QSize size, QImage::Format format, const QColorSpace &space,
                                  QImageIOHandler::Transformations transformations, bool tableAlpha = false);
    // The same with the target given: a premultiplied RGBA raster of the oriented size, or null.
    static Placement placementInto(QImage target, QSize size, QImage::Format format, const QColorSpace &space,
                                   QImageIOHandler::Transformations transformations, bool tableAlpha);

    // The path of decode for Qt's readers (PNG, TIFF, WebP; ImageImporter+Reader.cpp). An image
    // of at most 32 bits a pixel that needs no turn or flip is decoded into the tail of the final
    // raster and converted there, front to back, so the import never holds the image twice.
    static ImportedImage decodeWithReader(QImageReader &reader, const QString &path, qint64 pixelBudget);

    // Converts band, the decoded rows top .. top + band.height() - 1 (compact rows, in the
    // format the placement was made for), and writes them into the target. Bands that do not
    // overlap may be placed on several threads at once. False when memory runs out.
    static bool placeBand(const Placement &placement, const QImage &band, int top);

    // The imported raster's thumbnail (RasterThumbnail::of): nearest pixels, so it reads only the
    // rows it samples; the image itself when it is no larger. Null when the memory cannot be had.
    static QImage thumbnailOf(const QImage &image);

    // The file's complete base name, or its file name when that is empty.
    static QString sourceName(const QString &path);

    static void logImported(const QString &path, const QSize &size);
};
