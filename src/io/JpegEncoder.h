#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>

#include <functional>

// The program's JPEG writer: libjpeg-turbo (the library Qt's writer drives) with the settings of
// Qt's writer, so the files are those QImageWriter writes of the same composed pixels: baseline,
// 4:2:0 chroma, accurate integer DCT, quality tables limited to baseline values, a JFIF header
// with the density in dots per inch and the sRGB ICC profile in APP2 segments.
//
// The image (premultiplied or opaque) is composed over an opaque matte a chunk of rows at a time
// into one buffer of rows reused for the whole image, which libjpeg reads directly; rows without
// transparency go to libjpeg as they are. No composed copy of the whole image is made, and no
// format conversion.
//
// Reentrant; callable from any thread, also from a job on the pool.
class JpegEncoder
{
public:
    // Receives the file's bytes in order, as libjpeg writes them.
    using Sink = std::function<void(const char *data, qint64 size)>;

    // Rows composed and handed to libjpeg at a time (a multiple of the 16-row MCU of 4:2:0).
    static constexpr int chunkRows = 64;

    // The JPEG file of the image over the matte (its alpha ignored) at quality 0..100 (outside
    // it clamped; -1: libjpeg's 75), storing dotsPerMeter (rounded to dots per inch; 0: 72 dots
    // per inch). `afterChunk`, when set, is called after each chunk of rows went to libjpeg and
    // may throw to stop; `written`, when set, gets the file's bytes piece by piece as they are
    // made (about 256 KiB at a time), and may throw to stop. Throws ExportError (encodeFailed for
    // a null image or a libjpeg failure, renderFailed when memory runs out) and whatever
    // afterChunk or written throws.
    static QByteArray encode(const QImage &image, int quality, QRgb matte, int dotsPerMeter,
                             const std::function<void()> &afterChunk = {}, const Sink &written = {});
};

// Premultiplied 4-byte pixels over an opaque matte, per colour byte:
//   out = src + matte × (255 − alpha) / 255, rounded (the rounding of Qt's source-over),
// the matte's bytes in the order of the pixel's colour bytes (alpha last); the fourth output
// byte is 255. An opaque pixel is copied. In and out may be the same row.
void jpeg_compose_over(const uchar *source, uchar *out, int width, const uchar matte[3]);
