// Qt's readers decode PNG, TIFF and WebP. A decoded image of at most 32 bits a pixel is read into
// the tail of the final raster and converted in place, front to back: each band of rows is copied
// aside and converted into the rows it came from or rows before them, so the import peaks at the
// final raster plus one band rather than at the final raster plus the decoded image.
#include "io/ImageImporter.h"

#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Bytes per compact row (QImage's own 32-bit aligned rows) of an image of this depth.
qsizetype compactStride(int width, int depth)
{
    return (qsizetype(width) * depth + 31) / 32 * 4;
}

} // namespace

ImportedImage ImageImporter::decodeWithReader(QImageReader &reader, const QString &path, qint64 pixelBudget)
{
    const QSize size = reader.size(); // from the header: no pixel has been read yet
    checkSize(size, pixelBudget, path);
    const QImageIOHandler::Transformations transformations = reader.transformation();
    const QImage::Format stated = reader.imageFormat();
    const int depth = stated == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(stated).bitsPerPixel();
    // Rows stay where they are or move to the front only without a turn or a flip.
    const bool inPlace = depth > 0 && depth <= 32
        && (transformations & ~QImageIOHandler::Transformations(QImageIOHandler::TransformationMirror)) == 0;
    // A reader that fails tells nothing of why. When a raster of the stated size cannot be had
    // now, the memory ran out, which is not the file's fault; otherwise its data is bad.
    const auto readFailed = [&] {
        const bool memory = RasterMemory::allocate(size.width(), size.height(),
                                                   stated == QImage::Format_Invalid ? QImage::Format_ARGB32 : stated)
                                .isNull();
        refuse(ImageImportError::Kind::Unreadable, path, reader.errorString() + (memory ? QStringLiteral(" (out of memory)") : QString()),
               memory ? ImageImportError::Reason::outOfMemory : ImageImportError::Reason::corrupt);
    };

    if (!inPlace) {
        // Qt's readers decode into a raster handed to them when its size and format are what they
        // would allocate themselves, so the decoded pixels land in huge-page memory. Mapped pages
        // cost nothing until written, should a reader allocate on its own after all.
        QImage image;
        if (stated != QImage::Format_Invalid)
            image = RasterMemory::allocate(size.width(), size.height(), stated);
        if (!reader.read(&image))
            readFailed();
        checkSize(image.size(), pixelBudget, path); // a reader whose header understated its size
        return finish(std::move(image), path, transformations);
    }

    const int width = size.width();
    const int height = size.height();
    QImage target = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (target.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    // The target has no other owner, so bits() writes into its memory without a copy.
    uchar *const targetBits = target.bits();
    const qsizetype targetStride = target.bytesPerLine();
    const qsizetype stride = compactStride(width, depth);
    // The decoded rows end where the target's do; at most 32 bits a pixel, they are never wider.
    uchar *const tail = targetBits + targetStride * height - stride * height;
    QImage decoded(tail, width, height, stride, stated);
    if (decoded.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    if (!reader.read(&decoded))
        readFailed();
    checkSize(decoded.size(), pixelBudget, path);
    if (decoded.constBits() != tail || decoded.size() != size || decoded.bytesPerLine() != stride) {
        // The reader made a raster of its own after all (another format than it stated).
        target = QImage();
        return finish(std::move(decoded), path, transformations);
    }

    const QColorSpace space = decoded.colorSpace();
    const QList<QRgb> colourTable = decoded.colorTable();
    // A palette image (a PNG with transparency entries) carries its alpha in the colour table.
    const bool tableAlpha = !colourTable.isEmpty() && decoded.hasAlphaChannel();
    const QImage::Format format = decoded.format();
    // Handed over, not shared: a second owner would make the placement copy the raster when it
    // sets its colour space, and the rows would then be read from memory let go.
    Placement placement = placementInto(std::move(target), size, format, space, transformations, tableAlpha);
    if (placement.target.constBits() != targetBits)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);

    std::atomic<bool> failed = false;
    const auto placeRows = [&](int top, int rows) {
        if (failed.load(std::memory_order_relaxed))
            return;
        QImage band(width, rows, format);
        if (band.isNull()) {
            failed = true;
            return;
        }
        for (int i = 0; i < rows; ++i)
            std::memcpy(band.scanLine(i), tail + qsizetype(top + i) * stride, size_t(stride));
        if (!colourTable.isEmpty())
            band.setColorTable(colourTable);
        if (!placeBand(placement, band, top))
            failed = true;
    };
    if (stride == targetStride) {
        // Each band is written over its own rows only: bands run side by side.
        parallelChunks(height, qint64(width) * 4, placeRows);
    } else {
        // Narrower rows are written over the rows before them: bands run in order.
        const int chunkRows = int(std::clamp<qint64>(chunkBytes / std::max<qint64>(1, targetStride), 1, height));
        for (int top = 0; top < height && !failed; top += chunkRows)
            placeRows(top, std::min(chunkRows, height - top));
    }
    if (failed)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    decoded = QImage();
    return finish(std::move(placement.target), path, QImageIOHandler::TransformationNone);
}
