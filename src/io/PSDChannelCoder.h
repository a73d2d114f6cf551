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

// Turns the channel data of a Photoshop file (raw or PackBits) into planes, and planes into
// images. Only the kept window of a plane is allocated and written: PackBits rows outside it are
// stepped over through their byte counts, runs are clipped to its columns.
//
// Stateless; every function may run on any thread, several at once. Large work is spread over
// row bands of the global pool (parallelBands). Throws PSDError Damaged for data that ends
// early or does not decode to the stated size, PSDError UnsupportedCompression for a code other
// than 0 (raw) or 1 (PackBits); an image that cannot be allocated throws RasterError.
class PSDChannelCoder
{
public:
    // One channel's plane: crop.width x crop.height bytes, or width x height without a crop.
    // width and height are the channel's stored size; data is its data after the 2-byte
    // compression code (a view of the file is fine: nothing refers to it afterwards). An empty
    // stored size or window gives an empty plane without looking at the compression.
    static PSDPlane decode(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                           const std::optional<PSDCrop> &crop);

    // The first `planes` planes of a composite image of `channels` channels (data after the
    // compression code). With PackBits the row counts of every channel are read and checked.
    static std::vector<PSDPlane> mergedPlanes(int compression, int width, int height, int channels, int planes,
                                              const QByteArray &data, bool psb);

    // A premultiplied RGBA raster (tagged sRGB) from four planes of at least width x height
    // bytes each: colour = (value x alpha + 127) / 255. Throws std::invalid_argument for a
    // shorter plane, RasterError when the raster cannot be allocated.
    static QImage rgbaImage(int width, int height, const PSDPlane &red, const PSDPlane &green, const PSDPlane &blue,
                            const PSDPlane &alpha);

    // A grey 8-bit raster holding the plane (width x height bytes). Throws as rgbaImage.
    static QImage maskImage(int width, int height, const PSDPlane &plane);

    // The colour profile a file's ICC resource names, when Qt can use it as an RGB space for
    // converting to sRGB and it is not sRGB already; none otherwise.
    static std::optional<QColorSpace> conversionProfile(const QByteArray &iccProfile);

    // Converts a premultiplied RGBA raster from the profile to sRGB in place, in row bands, the
    // way the flat composite is converted when it is imported; the result is tagged sRGB. A
    // profile the colour engine cannot use leaves the pixels as they are. The image must not be
    // shared.
    static void convertToSRGB(QImage &image, const QColorSpace &profile);
};
