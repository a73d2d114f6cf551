// The camera raw decoder module, built as its own shared module with LibRaw (see RawModule.h).
#include "io/RawModule.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>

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
        LibRaw &self = const_cast<LibRaw &>(raw);
        if (self.error_count() > 0)
            return QStringLiteral("its raw data is damaged or missing (%1 data errors)").arg(self.error_count());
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
        // The black level: the common part, the largest per-colour part and the largest of
        // the repeating pattern's.
        const libraw_colordata_t &color = raw.imgdata.color;
        unsigned black = color.black + *std::max_element(color.cblack, color.cblack + 4);
        const unsigned patternSize = color.cblack[4] * color.cblack[5];
        if (patternSize > 0 && patternSize <= LIBRAW_CBLACK_SIZE - 6)
            black += *std::max_element(color.cblack + 6, color.cblack + 6 + patternSize);
        if (black >= color.maximum)
            return QStringLiteral("its black level %1 is not below its white level %2").arg(black).arg(color.maximum);
        return {};
    }

    int process(const float multipliers[3], bool halfSize) override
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
        return raw.dcraw_process();
    }

    int output(const Receiver &receive) override
    {
        int code = 0;
        const auto release = [this](libraw_processed_image_t *image) { raw.dcraw_clear_mem(image); };
        const std::unique_ptr<libraw_processed_image_t, decltype(release)> image(raw.dcraw_make_mem_image(&code),
                                                                                  release);
        if (!image)
            return code ? code : LIBRAW_UNSPECIFIED_ERROR;
        if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16)
            return LIBRAW_UNSPECIFIED_ERROR;
        receive(reinterpret_cast<const quint16 *>(image->data), image->width, image->height);
        return 0;
    }

    QString errorText(int code) const override { return QString::fromUtf8(libraw_strerror(code)); }

private:
    LibRaw raw;
};

} // namespace

extern "C" Q_DECL_EXPORT RawDecoder *vellanorRawDecoder()
{
    return new LibRawDecoder;
}
