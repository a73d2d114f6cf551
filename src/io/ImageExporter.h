#pragma once

#include "io/EncodedJPEG.h"
#include "io/ExportRaster.h"
#include "io/JPEGOptions.h"
#include "io/QuickLookImages.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

struct ProjectSnapshot;

// Turns a project into finished files: flattening, PNG and JPEG encoding, the one-page PDF, the
// project's preview image, and atomic writing of the bytes.
//
// Stateless and re-entrant: every function may run on any thread, and several at once.
// Failures are thrown as ExportError (tooLarge, renderFailed, encodeFailed); a std::bad_alloc
// never escapes, it becomes ExportError::renderFailed. A cancelled encoding throws
// CancellationError. Errors of the project's data (ProjectError) pass through unchanged.
class ImageExporter
{
public:
    ImageExporter() = delete;

    // The project flattened into one premultiplied RGBA image of the document's size, at the
    // manifest's resolution (72 dots per inch when it has none).
    static ExportRaster render(const ProjectSnapshot &snapshot);

    // The raster scaled smoothly to exactly width x height, resolution kept. The raster's own
    // size returns the raster unchanged, without any limit check. Other sizes must lie within
    // the surface limits (ExportError::tooLarge).
    static ExportRaster resized(const ExportRaster &raster, int width, int height);

    // The raster composed over an opaque colour, as 24-bit RGB of the raster's size.
    static QImage flattened(const ExportRaster &raster, const QColor &colour);

    // A PNG file of the raster, alpha kept, its resolution stored as dots per metre, tagged sRGB.
    // Encoded by PngEncoder, in row bands on every core.
    static QByteArray pngData(const ExportRaster &raster);
    static QByteArray pngData(const ProjectSnapshot &snapshot);
    // As pngData(raster); `cancelled` (asked from pool threads, so thread-safe) is asked before
    // each band, and true throws CancellationError: a superseded encode stops between bands.
    static QByteArray pngData(const ExportRaster &raster, const std::function<bool()> &cancelled);

    // A JPEG file of the raster composed over the options' matte (JpegEncoder: rows composed a
    // chunk at a time into one reused buffer that libjpeg reads), and that file decoded again
    // for the Export As sheet's preview, decoded beside the encoding, as jpegPreview decodes it.
    // `cancelled`, when set, is asked before composing, once every row is composed and after
    // encoding; true throws CancellationError.
    static EncodedJPEG jpeg(const ExportRaster &raster, const JPEGOptions &options,
                            const std::function<bool()> &cancelled, double previewScale = 1);
    // A JPEG file decoded as RGB32 for a preview shown at previewScale (0..1) of its size: each
    // side at least that part of the file's (libjpeg's DCT scaling by eighths, so at most an
    // eighth more), and no side over 8192 pixels (a larger result is scaled to fit exactly).
    // A scale of 1 or more (or NaN) decodes every pixel. Throws ExportError encodeFailed for
    // bytes that are no whole JPEG file.
    static QImage jpegPreview(const QByteArray &bytes, double previewScale);

    // A one-page PDF 1.4 file showing the raster at its physical size, its alpha as a soft
    // mask, over a page filled with the matte when one is given. Deterministic, byte for byte.
    static QByteArray pdfData(const ExportRaster &raster, std::optional<QColor> matte);

    // Writes the bytes to the path atomically: the target is replaced only when every byte was
    // written. Failure logs one warning and throws std::runtime_error with the file's error text.
    static void write(const QByteArray &bytes, const QString &path);

    // The rendered snapshot written as by exportPNG(raster, path, {}).
    static void exportPNG(const ProjectSnapshot &snapshot, const QString &path);
    // pngData(raster, cancelled) written to the path as write() does (atomically, the file's error
    // text on failure), but streamed: each band goes to the file as soon as it and those before
    // it are encoded, so the whole file is never held in memory. A cancelled or failed encode
    // leaves the target untouched and no file behind.
    static void exportPNG(const ExportRaster &raster, const QString &path, const std::function<bool()> &cancelled);

    // The preview a project save stores: a JPEG of at most 1024 pixels a side over white, or
    // none for a document over 50,000,000 pixels or when flattening or encoding fails (logged).
    // Throws only programming errors (exceptions that are not std::runtime_error).
    static std::optional<QuickLookImages> quickLookImages(const ProjectSnapshot &snapshot);
};
