#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

// A window on a channel plane, in the plane's own pixel coordinates.
struct PSDCrop
{
    qint64 x = 0;
    qint64 y = 0;
    qint64 width = 0;
    qint64 height = 0;

    bool operator==(const PSDCrop &) const = default;
};

// One channel plane: width x height bytes, row after row without padding.
using PSDPlane = std::vector<std::uint8_t>;

// The kept rows of one channel, found and checked but not unpacked: each row can then be
// unpacked on its own, on any thread, straight into where it is wanted. Holds the channel's data
// (a view of the file is fine while the file stays mapped).
struct PSDChannelRows
{
    int compression = 0;
    qint64 width = 0;  // the stored width
    PSDCrop window;    // the kept window of the stored plane
    QByteArray data;   // the channel's data after its compression code
    qint64 offset = 0; // raw: where the stored plane starts in data
    // PackBits: kept row i lies in data from starts[i] to starts[i + 1]; raw: empty.
    std::vector<qint64> starts;

    bool empty() const { return window.width == 0 || window.height == 0; }

    // Kept row i (0 .. window.height - 1), window.width bytes: raw rows are read where they lie,
    // packed rows are unpacked into scratch (window.width bytes), which is returned. Throws
    // PSDError Damaged for a row that does not unpack to the stored width.
    const uchar *row(qint64 i, uchar *scratch) const;
};

// Turns the channel data of a Photoshop file (raw or PackBits) into planes and images. Only the
// kept window of a channel is unpacked and written: PackBits rows outside it are stepped over
// through their byte counts, runs are clipped to its columns. Images are made in row bands on the
// pool (parallelBands), each row of every channel unpacked into a small scratch row and written
// once into the raster: no plane is held and no raster is filled twice.
//
// Stateless; every function may run on any thread, several at once. Throws PSDError Damaged for
// data that ends early or does not decode to the stated size, PSDError UnsupportedCompression for
// a code other than 0 (raw) or 1 (PackBits); an image that cannot be allocated throws RasterError.
class PSDChannelCoder
{
public:
    // The kept rows of one channel: the window crop, or the whole stored width x height. data is
    // the channel's data after the 2-byte compression code. The window, the compression, the
    // row counts and where every row ends are checked here; the runs inside a row when it is
    // unpacked. An empty stored size or window gives empty rows without looking at the
    // compression.
    static PSDChannelRows rows(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                               const std::optional<PSDCrop> &crop);

    // One channel's plane: crop.width x crop.height bytes, or width x height without a crop
    // (arguments and errors as rows).
    static PSDPlane decode(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                           const std::optional<PSDCrop> &crop);

    // The rows of the first `planes` planes of a composite image of `channels` channels (data
    // after the compression code). With PackBits the row counts of every channel are read and
    // checked.
    static std::vector<PSDChannelRows> mergedRows(int compression, int width, int height, int channels, int planes,
                                                  const QByteArray &data, bool psb);

    // A premultiplied RGBA raster (tagged sRGB) of four channels whose windows are width x
    // height: colour = (value x alpha + 127) / 255. A missing channel (null) counts as 0, a
    // missing alpha as 255. Throws std::invalid_argument for a window of another size,
    // RasterError when the raster cannot be allocated, PSDError for a row that does not unpack.
    static QImage rgbaImage(int width, int height, const PSDChannelRows *red, const PSDChannelRows *green,
                            const PSDChannelRows *blue, const PSDChannelRows *alpha);

    // The same from four planes of at least width x height bytes each.
    static QImage rgbaImage(int width, int height, const PSDPlane &red, const PSDPlane &green, const PSDPlane &blue,
                            const PSDPlane &alpha);

    // A grey 8-bit raster holding the channel's window of width x height. Throws as rgbaImage.
    static QImage maskImage(int width, int height, const PSDChannelRows &rows);

    // The colour profile a file's ICC resource names, when Qt can use it as an RGB space for
    // converting to sRGB and it is not sRGB already; none otherwise.
    static std::optional<QColorSpace> conversionProfile(const QByteArray &iccProfile);

    // Converts a premultiplied RGBA raster from the profile to sRGB in place, in row bands, the
    // way the flat composite is converted when it is imported; the result is tagged sRGB. A
    // profile the colour engine cannot use leaves the pixels as they are. The image must not be
    // shared. Whether the pixels were converted.
    static bool convertToSRGB(QImage &image, const QColorSpace &profile);
};
