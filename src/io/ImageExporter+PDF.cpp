// The one-page PDF 1.4 writer. The file's layout is fixed, so the output is a pure function of
// the raster, its resolution and the matte:
//
//   %PDF-1.4
//   1 catalog, 2 page tree, 3 page, 4 content stream (plain),
//   5 RGB image (Flate, soft mask 6), 6 grey alpha (Flate)
//   xref of 7 entries, trailer, startxref, %%EOF
#include "io/ImageExporter.h"

#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"

#include <cmath>

namespace {

constexpr int kObjectCount = 6;

// Reals are written with exactly four decimals: 612.0000, 0.5000.
QByteArray real(double value)
{
    return QByteArray::number(value, 'f', 4);
}

struct Samples
{
    QByteArray colour; // R, G, B per pixel, rows top to bottom, no padding
    QByteArray alpha;  // one byte per pixel
};

// Straight (not premultiplied) samples: PDF composes the soft mask itself.
Samples samplesOf(const QImage &image)
{
    const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    if (straight.isNull())
        throw ExportError(ExportError::renderFailed);
    const qsizetype width = straight.width();
    const qsizetype height = straight.height();
    Samples samples;
    samples.colour = QByteArray(width * height * 3, Qt::Uninitialized);
    samples.alpha = QByteArray(width * height, Qt::Uninitialized);
    uchar *colour = reinterpret_cast<uchar *>(samples.colour.data());
    uchar *alpha = reinterpret_cast<uchar *>(samples.alpha.data());
    for (qsizetype y = 0; y < height; ++y) {
        const uchar *pixel = straight.constScanLine(int(y));
        for (qsizetype x = 0; x < width; ++x, pixel += 4) {
            *colour++ = pixel[0];
            *colour++ = pixel[1];
            *colour++ = pixel[2];
            *alpha++ = pixel[3];
        }
    }
    return samples;
}

// Appends a stream object's text: "<< entries filter /Length n >>\nstream\n" data "\nendstream".
// The compressed data goes straight into the file, so a large image is never copied twice.
void appendStreamObject(QByteArray &file, const QByteArray &entries, const QByteArray &data, bool compress)
{
    QByteArray compressed;
    QByteArrayView body = data;
    if (compress) {
        compressed = qCompress(data, 9);
        // qCompress prefixes a four-byte big-endian length; FlateDecode wants the bare zlib stream.
        if (compressed.size() <= 4)
            throw ExportError(ExportError::renderFailed);
        body = QByteArrayView(compressed).sliced(4);
    }
    file.reserve(file.size() + body.size() + entries.size() + 80);
    file += "<< ";
    file += entries;
    if (compress)
        file += " /Filter /FlateDecode";
    file += " /Length ";
    file += QByteArray::number(body.size());
    file += " >>\nstream\n";
    file += body;
    file += "\nendstream";
}

QByteArray offsetEntry(qsizetype offset)
{
    QByteArray digits = QByteArray::number(offset);
    if (digits.size() < 10)
        digits.prepend(QByteArray(10 - digits.size(), '0'));
    return digits + " 00000 n \n";
}

} // namespace

QByteArray ImageExporter::pdfData(const ExportRaster &raster, std::optional<QColor> matte)
{
    return ImageExporterDetail::withMemoryGuard([&] {
        Samples samples = samplesOf(raster.image);
        const int width = raster.image.width();
        const int height = raster.image.height();

        // One point per pixel without a usable resolution (also for an infinite one, which would
        // make a page of no size).
        const bool hasResolution = std::isfinite(raster.resolution) && raster.resolution > 0;
        const double pointsPerPixel = hasResolution ? 72.0 / raster.resolution : 1.0;
        const QByteArray pageWidth = real(width * pointsPerPixel);
        const QByteArray pageHeight = real(height * pointsPerPixel);

        QByteArray content = "q\n";
        if (matte) {
            content += real(matte->redF()) + ' ' + real(matte->greenF()) + ' ' + real(matte->blueF())
                + " rg 0 0 " + pageWidth + ' ' + pageHeight + " re f\n";
        }
        content += pageWidth + " 0 0 " + pageHeight + " 0 0 cm /Im0 Do\nQ";

        const QByteArray imageEntries = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(width)
            + " /Height " + QByteArray::number(height) + " /BitsPerComponent 8";

        QByteArray file = "%PDF-1.4\n";
        qsizetype offsets[kObjectCount];
        const auto beginObject = [&](int number) {
            offsets[number - 1] = file.size();
            file += QByteArray::number(number) + " 0 obj\n";
        };
        const auto endObject = [&] { file += "\nendobj\n"; };

        beginObject(1);
        file += "<< /Type /Catalog /Pages 2 0 R >>";
        endObject();
        beginObject(2);
        file += "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        endObject();
        beginObject(3);
        file += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageWidth + ' ' + pageHeight
            + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>";
        endObject();
        beginObject(4);
        appendStreamObject(file, QByteArray(), content, false);
        endObject();
        beginObject(5);
        appendStreamObject(file, imageEntries + " /ColorSpace /DeviceRGB /SMask 6 0 R", samples.colour, true);
        samples.colour = QByteArray();
        endObject();
        beginObject(6);
        appendStreamObject(file, imageEntries + " /ColorSpace /DeviceGray", samples.alpha, true);
        samples.alpha = QByteArray();
        endObject();

        const qsizetype xrefOffset = file.size();
        file += "xref\n0 " + QByteArray::number(kObjectCount + 1) + "\n0000000000 65535 f \n";
        for (qsizetype offset : offsets)
            file += offsetEntry(offset);
        file += "trailer\n<< /Size " + QByteArray::number(kObjectCount + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xrefOffset) + "\n%%EOF\n";
        return file;
    });
}
