// The camera raw decoder module, built as its own shared module with LibRaw (see RawModule.h).
#include "io/RawModule.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

RawColours coloursOf(const libraw_colordata_t &color, int colours)
{
    RawColours out;
    out.colours = colours;
    std::copy(color.cam_mul, color.cam_mul + 4, out.cameraMultipliers);
    std::copy(color.pre_mul, color.pre_mul + 4, out.daylightMultipliers);
    for (int row = 0; row < 3; ++row)
        std::copy(color.rgb_cam[row], color.rgb_cam[row] + 4, out.cameraToSRGB[row]);
    return out;
}

// Warnings by which LibRaw says that it could not decode the data: the decoder the file needs
// is missing, or the one it used failed. The others name options this program does not use.
constexpr unsigned damagingWarnings = LIBRAW_WARN_NO_JPEGLIB | LIBRAW_WARN_NO_JASPER | LIBRAW_WARN_RAWSPEED_PROBLEM;

QString warningFault(unsigned warnings)
{
    if (warnings & LIBRAW_WARN_NO_JPEGLIB)
        return QStringLiteral("its data needs a JPEG decoder LibRaw was built without");
    if (warnings & LIBRAW_WARN_NO_JASPER)
        return QStringLiteral("its data needs a JPEG 2000 decoder LibRaw was built without");
    if (warnings & LIBRAW_WARN_RAWSPEED_PROBLEM)
        return QStringLiteral("its data could not be decoded");
    return {};
}

// The share of limit that may differ from the one value before a picture counts as that value.
constexpr double uniformShare = 0.99;

// Whether more than 99 % of count items satisfy test. Stops as soon as more than 1 % do not.
template <typename Test>
bool mostly(qint64 count, Test test)
{
    const qint64 allowed = count - qint64(std::ceil(count * uniformShare));
    qint64 others = 0;
    for (qint64 i = 0; i < count; ++i) {
        if (!test(i) && ++others > allowed)
            return false;
    }
    return count > 0;
}

// Whether more than 99 % of the bytes hold one value. A sample of at most 64 KiB from the start.
bool mostlyOneByte(LibRaw_abstract_datastream &input, qint64 offset, qint64 length)
{
    std::vector<unsigned char> sample(size_t(std::clamp<qint64>(length, 0, 65536)));
    if (sample.empty() || input.seek(offset, SEEK_SET) != 0)
        return true; // nothing to compare with
    const int got = input.read(sample.data(), 1, sample.size());
    if (got <= 0)
        return true;
    std::array<qint64, 256> counts{};
    for (int i = 0; i < got; ++i)
        ++counts[sample[size_t(i)]];
    return *std::max_element(counts.begin(), counts.end()) > qint64(std::ceil(got * uniformShare));
}

// LibRaw with the protected parts of its memory image open: the output curve and layout that
// copy_mem_image uses, worked out as it works them out but without its copy, and the freeing of
// the raw data alone, also in the middle of a develop.
class OpenLibRaw final : public LibRaw
{
public:
    // dcraw_process, calling imageMade (when given) as soon as LibRaw has copied the raw data
    // into its image, before it takes off the black level, balances and demosaics: from there on
    // the develop reads only its image.
    int develop(const std::function<void()> &imageMade)
    {
        afterCopy = imageMade;
        callbacks.pre_subtractblack_cb = imageMade ? &OpenLibRaw::copied : nullptr;
        const int code = dcraw_process();
        callbacks.pre_subtractblack_cb = nullptr;
        afterCopy = nullptr;
        return code;
    }

    int picture(RawPicture &out)
    {
        if ((imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_PRE_INTERPOLATE || !imgdata.image)
            return LIBRAW_OUT_OF_ORDER_CALL;
        int width = 0, height = 0, colours = 0, bits = 0;
        get_mem_image_format(&width, &height, &colours, &bits);
        if (colours != 3 || bits != 16)
            return LIBRAW_UNSPECIFIED_ERROR;
        libraw_image_sizes_t &sizes = imgdata.sizes;
        const libraw_output_params_t &params = imgdata.params;
        // The output curve as copy_mem_image sets it.
        if (const auto *histogram = libraw_internal_data.output_data.histogram) {
            int whiteLevel = 0x2000;
            int share = int(sizes.width * sizes.height * params.auto_bright_thr);
            if (libraw_internal_data.internal_output_params.fuji_width)
                share /= 2;
            if (!((params.highlight & ~2) || params.no_auto_bright)) {
                whiteLevel = 0;
                for (int c = 0; c < imgdata.idata.colors; ++c) {
                    int value = 0x2000;
                    for (int total = 0; --value > 32;) {
                        if ((total += histogram[c][value]) > share)
                            break;
                    }
                    whiteLevel = std::max(whiteLevel, value);
                }
            }
            gamma_curve(params.gamm[0], params.gamm[1], 2, int((whiteLevel << 3) / params.bright));
        }
        // Its layout: the image taken as width × height pixels, turned by the flip.
        const ushort savedWidth = sizes.width, savedHeight = sizes.height;
        const ushort savedImageWidth = sizes.iwidth, savedImageHeight = sizes.iheight;
        sizes.iheight = sizes.height;
        sizes.iwidth = sizes.width;
        if (sizes.flip & 4)
            std::swap(sizes.height, sizes.width);
        const int first = flip_index(0, 0);
        const int columnStep = flip_index(0, 1) - first;
        const int rowStep = flip_index(1, 0) - flip_index(0, sizes.width);
        const int outWidth = sizes.width, outHeight = sizes.height;
        sizes.width = savedWidth;
        sizes.height = savedHeight;
        sizes.iwidth = savedImageWidth;
        sizes.iheight = savedImageHeight;
        if (outWidth != width || outHeight != height)
            return LIBRAW_UNSPECIFIED_ERROR;
        out.samples = imgdata.image[first];
        out.pixelStep = 4 * qint64(columnStep);
        out.rowStep = 4 * (qint64(outWidth) * columnStep + rowStep);
        out.width = outWidth;
        out.height = outHeight;
        out.curve = imgdata.color.curve;
        return 0;
    }

    void releaseRawData()
    {
        // recycle frees raw_alloc alone: every other view of the raw data points into it.
        libraw_rawdata_t &data = imgdata.rawdata;
        if (data.raw_alloc)
            free(data.raw_alloc);
        data.raw_alloc = nullptr;
        data.raw_image = nullptr;
        data.color3_image = nullptr;
        data.color4_image = nullptr;
        data.float_image = nullptr;
        data.float3_image = nullptr;
        data.float4_image = nullptr;
    }

private:
    static void copied(void *context)
    {
        auto *self = static_cast<OpenLibRaw *>(static_cast<LibRaw *>(context));
        if (self->afterCopy && self->imgdata.image)
            self->afterCopy();
    }

    std::function<void()> afterCopy;
};

class LibRawDecoder final : public RawDecoder
{
public:
    int open(const QByteArray &path) override { return raw.open_file(path.constData()); }
    int unpack() override { return raw.unpack(); }

    QSize outputSize() override
    {
        raw.adjust_sizes_info_only(); // only fills in the sizes; its result says nothing more
        return QSize(raw.imgdata.sizes.iwidth, raw.imgdata.sizes.iheight);
    }

    RawColours openedColours() const override { return coloursOf(raw.imgdata.color, raw.imgdata.idata.colors); }
    RawColours unpackedColours() const override
    {
        return coloursOf(raw.imgdata.rawdata.color, raw.imgdata.idata.colors);
    }

    QSize sensorSize() const override
    {
        return QSize(raw.imgdata.rawdata.sizes.width, raw.imgdata.rawdata.sizes.height);
    }

    QString dataFault() const override
    {
        if (const QString fault = reportedFault(); !fault.isEmpty())
            return fault;
        LibRaw &self = const_cast<OpenLibRaw &>(raw);
        const libraw_rawdata_t &data = raw.imgdata.rawdata;
        if (!data.raw_alloc && !data.raw_image && !data.color3_image && !data.color4_image && !data.float_image
            && !data.float3_image && !data.float4_image)
            return QStringLiteral("it unpacked no raw data");
        // Stripped files keep their headers but not their data, which LibRaw reads past the end
        // as zeros. Compressed data takes at least one bit a photosite; uncompressed DNG data
        // takes its full depth.
        const libraw_internal_data_t *internal = self.get_internal_data_pointer();
        const LibRaw_abstract_datastream *input = internal->internal_data.input;
        const unpacker_data_t &unpacker = internal->unpacker_data;
        if (input) {
            const qint64 fileSize = const_cast<LibRaw_abstract_datastream *>(input)->size();
            const qint64 offset = unpacker.data_offset;
            const qint64 photosites = qint64(raw.imgdata.sizes.raw_width) * raw.imgdata.sizes.raw_height;
            qint64 bitsPerPhotosite = 1;
            if (raw.imgdata.idata.dng_version && unpacker.tiff_compress == 1 && unpacker.tiff_bps > 0)
                bitsPerPhotosite = qint64(unpacker.tiff_bps) * std::max(1u, unpacker.tiff_samples);
            const qint64 needed = (photosites * bitsPerPhotosite + 7) / 8;
            if (offset < 0 || offset > fileSize || fileSize - offset < needed)
                return QStringLiteral("its raw data is short: %1 bytes from offset %2 for %3 photosites")
                    .arg(fileSize - std::clamp<qint64>(offset, 0, fileSize))
                    .arg(offset)
                    .arg(photosites);
        }
        // Lossless JPEG DNG data (compression 7) begins each strip or tile with a JPEG stream;
        // LibRaw's decoder stops without a word where there is none and leaves the photosites
        // as the allocator gave them.
        if (input && raw.imgdata.idata.dng_version && unpacker.tiff_compress == 7) {
            auto *stream = const_cast<LibRaw_abstract_datastream *>(input);
            qint64 at = unpacker.data_offset;
            if (unpacker.tile_length < INT_MAX) { // tiled: the offset of the first tile's data
                unsigned char b[4] = {};
                if (stream->seek(at, SEEK_SET) != 0 || stream->read(b, 1, 4) != 4)
                    return QStringLiteral("its tile offsets cannot be read at offset %1").arg(at);
                at = unpacker.order == 0x4949 ? qint64(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24)
                                              : qint64(b[3] | b[2] << 8 | b[1] << 16 | uint32_t(b[0]) << 24);
            }
            unsigned char marker[2] = {};
            if (stream->seek(at, SEEK_SET) != 0 || stream->read(marker, 1, 2) != 2 || marker[0] != 0xff
                || marker[1] != 0xd8)
                return QStringLiteral("its data at offset %1 is tagged as lossless JPEG but holds none").arg(at);
        }
        // The black level: the common part, the largest per-colour part and the largest of
        // the repeating pattern's.
        const libraw_colordata_t &color = raw.imgdata.color;
        unsigned black = color.black + *std::max_element(color.cblack, color.cblack + 4);
        const unsigned patternSize = color.cblack[4] * color.cblack[5];
        if (patternSize > 0 && patternSize <= LIBRAW_CBLACK_SIZE - 6)
            black += *std::max_element(color.cblack + 6, color.cblack + 6 + patternSize);
        if (black >= color.maximum)
            return QStringLiteral("its black level %1 is not below its white level %2").arg(black).arg(color.maximum);
        // A decoder that gives up on data it cannot read reports success and leaves its
        // photosites as they were allocated, all 0 when the memory is fresh; a sensor never
        // records exactly 0 everywhere from data that holds something else.
        if (input && emptyPhotosites()) {
            auto *stream = const_cast<LibRaw_abstract_datastream *>(input);
            const qint64 fileSize = stream->size();
            const qint64 offset = std::clamp<qint64>(unpacker.data_offset, 0, fileSize);
            if (!mostlyOneByte(*stream, offset, fileSize - offset))
                return QStringLiteral("its decoder read nothing from the raw data at offset %1").arg(offset);
        }
        return {};
    }

    QString processFault() const override
    {
        if (const QString fault = reportedFault(); !fault.isEmpty())
            return fault;
        // A developed picture all black or all white from raw data that is not: the develop
        // failed on data or colours it could not use.
        const ushort(*image)[4] = raw.imgdata.image;
        if (!image)
            return QStringLiteral("it developed no picture");
        const qint64 pixels = qint64(raw.imgdata.sizes.iwidth) * raw.imgdata.sizes.iheight;
        for (const ushort clip : {ushort(0), ushort(65535)}) {
            const bool flat = mostly(pixels, [&](qint64 i) {
                return image[i][0] == clip && image[i][1] == clip && image[i][2] == clip;
            });
            if (flat && !clippedRawData())
                return QStringLiteral("it developed to %1 from raw data that is not")
                    .arg(clip ? QStringLiteral("white") : QStringLiteral("black"));
        }
        return {};
    }

    int process(const float multipliers[3], bool halfSize, bool keepRawData) override
    {
        libraw_output_params_t &params = raw.imgdata.params;
        params.output_color = 1; // sRGB
        params.output_bps = 16;
        params.gamm[0] = 1.0; // linear
        params.adjust_maximum_thr = 0;
        params.no_auto_bright = 1;
        params.use_auto_wb = 0;
        params.use_camera_wb = 0;
        params.user_mul[0] = multipliers[0];
        params.user_mul[1] = multipliers[1];
        params.user_mul[2] = multipliers[2];
        params.half_size = halfSize ? 1 : 0;
        rawDataClipped.reset();
        if (keepRawData)
            return raw.develop({});
        // The raw data is not needed past LibRaw's copy: freed there, so that the demosaic's
        // buffers do not come on top of it. What processFault asks of it is told first.
        return raw.develop([this] {
            rawDataClipped = clippedRawData();
            raw.releaseRawData();
        });
    }

    int picture(RawPicture &out) override { return raw.picture(out); }
    void releaseRawData() override { raw.releaseRawData(); }

    QString errorText(int code) const override { return QString::fromUtf8(libraw_strerror(code)); }

private:
    // What LibRaw itself reports: data errors its decoders counted, or a warning that it could
    // not decode the data. Empty when it reports nothing.
    QString reportedFault() const
    {
        if (const int errors = const_cast<OpenLibRaw &>(raw).error_count(); errors > 0)
            return QStringLiteral("its raw data is damaged or missing (%1 data errors)").arg(errors);
        return warningFault(raw.imgdata.process_warnings & damagingWarnings);
    }

    // Whether more than 99 % of the unpacked samples pass test: the mosaic's photosites, or the
    // samples of the sensor's colours in pixels of three or four (a fourth slot that a
    // three-colour sensor leaves empty is not one). Floating-point data has none: false.
    template <typename Test>
    bool mostlySamples(Test test) const
    {
        const libraw_rawdata_t &data = raw.imgdata.rawdata;
        const qint64 sites = qint64(data.sizes.raw_width) * data.sizes.raw_height;
        const ushort *values = nullptr;
        int stride = 1;
        if (data.raw_image) {
            values = data.raw_image;
        } else if (data.color3_image) {
            values = data.color3_image[0];
            stride = 3;
        } else if (data.color4_image) {
            values = data.color4_image[0];
            stride = 4;
        }
        if (!values)
            return false;
        const int used = stride == 1 ? 1 : std::clamp(raw.imgdata.idata.colors, 1, stride);
        return mostly(sites * used, [&](qint64 i) { return test(values[i / used * stride + i % used]); });
    }

    // More than 99 % of the photosites 0.
    bool emptyPhotosites() const
    {
        return mostlySamples([](ushort v) { return v == 0; });
    }

    // More than 99 % of the photosites at or below the black level, or more than 99 % at or
    // above the white level: raw data that is itself one clipped value. Floating-point data
    // counts as such: there is nothing to hold against the picture.
    bool clippedRawData() const
    {
        if (rawDataClipped)
            return *rawDataClipped; // told before the raw data was freed
        const libraw_rawdata_t &data = raw.imgdata.rawdata;
        if (!data.raw_image && !data.color3_image && !data.color4_image)
            return true;
        const libraw_colordata_t &color = data.color;
        const unsigned black = color.black + *std::max_element(color.cblack, color.cblack + 4);
        const unsigned white = color.maximum;
        return mostlySamples([black](ushort v) { return v <= black; })
            || mostlySamples([white](ushort v) { return v >= white; });
    }

    OpenLibRaw raw;
    // clippedRawData of raw data freed during the last develop.
    std::optional<bool> rawDataClipped;
};

} // namespace

extern "C" Q_DECL_EXPORT RawDecoder *vellanorRawDecoder()
{
    return new LibRawDecoder;
}
