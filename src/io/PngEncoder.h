#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>

// The program's one PNG writer. A QImage becomes a standard 8-bit PNG file: grey for
// Format_Grayscale8, RGBA (straight alpha) for every format with an alpha channel, RGB for the
// others. Premultiplied pixels are un-premultiplied row by row through Qt's own conversion, so
// the stored bytes are exactly those QImageWriter would store. The file carries the chunks
// QImageWriter writes for the image: its colour space as an iCCP profile, its density as pHYs
// and its text as tEXt (iTXt when not Latin-1).
//
// Rows are filtered one by one (the filter whose output has the least sum of absolute signed
// bytes, as libpng chooses; the five sums come from one pass, and only the chosen filter's bytes
// are written), cut into bands of whole rows, and each band is deflated on its own by
// libdeflate (level 6: files about QImageWriter's size, several times faster than zlib). Every band
// but the last is made continuable (its final block marked not final, an empty stored block to
// the byte boundary, as zlib's sync flush ends a piece), so the pieces in order are one zlib stream
// with one combined Adler-32; each band is one IDAT chunk. Bands run on the global pool through
// the band helper, a window of them at a time (on a single core, one after another on the calling
// thread); only the pieces of the window and one filtered band per worker are held beside the
// output.
//
// Reentrant; callable from any thread, also from a job on the pool. Throws ExportError
// (encodeFailed for a null image or a deflate failure, renderFailed when memory runs out),
// CancellationError when `cancelled` answers true (asked before each band), and whatever the
// sink throws.
class PngEncoder
{
public:
    // Receives the file's bytes in order.
    using Sink = std::function<void(const char *data, qint64 size)>;

    // Holds a shallow copy of the image: no pixels are copied.
    explicit PngEncoder(const QImage &image);

    // The whole file, handed to sink piece by piece in order.
    void write(const Sink &sink, const std::function<bool()> &cancelled = {}) const;
    // The whole file in memory.
    QByteArray data(const std::function<bool()> &cancelled = {}) const;

    // PngEncoder(image).data(cancelled).
    static QByteArray encode(const QImage &image, const std::function<bool()> &cancelled = {});

    // Rows of one band: about bandBytes of filtered rows, at least one row.
    int bandRows() const { return m_bandRows; }

    // Bands of a few hundred KiB keep every core busy on a 24-megapixel image; matches cannot
    // reach across a band's start, which costs little at that size.
    static constexpr qint64 minBandBytes = qint64(256) << 10;
    static constexpr qint64 maxBandBytes = qint64(2) << 20;

private:
    QByteArray headerChunks() const;
    // The file's pieces in order (the header chunks, each band's IDAT chunk, the tail), each
    // handed to take, which may keep it.
    void pieces(const std::function<void(QByteArray &piece)> &take, const std::function<bool()> &cancelled) const;

    QImage m_image;
    int m_channels = 4;
    qint64 m_rowBytes = 0; // bytes of one stored row, without its filter byte
    int m_bandRows = 1;
};

// --- Row filters (the scalar definition; one function per filter type) ---
// Each writes `bytes` filtered bytes of `row` to `out`; `above` is the unfiltered row above
// (all zeros for the first row) and `bpp` the bytes of one pixel. Return the sum of the output
// bytes read as signed values, absolute: libpng's measure for choosing a filter.
quint64 png_filter_none(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
quint64 png_filter_sub(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
quint64 png_filter_up(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
quint64 png_filter_average(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
quint64 png_filter_paeth(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);

// All five sums at once, in type order (None, Sub, Up, Average, Paeth), without writing the
// filtered bytes; the sums the functions above return.
void png_filter_sums(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5]);
// The filtered bytes of one type (0..4) to out, as the function of that type above writes them.
void png_filter_apply(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);

// Writes the filter type byte and the filtered row of least sum (ties go to the lower type) to
// out (bytes + 1 bytes). Returns the type.
int png_filter_adaptive(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);

// The builds png_filter_sums and png_filter_apply pick from (see raster/CpuFeatures.h), giving
// the same sums and bytes.
void png_filter_sums_scalar(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5]);
void png_filter_sums_avx2(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5]);
void png_filter_apply_scalar(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
void png_filter_apply_avx2(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out);
