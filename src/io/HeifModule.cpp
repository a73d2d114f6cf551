// The HEIC decoder module, built as its own shared module with libheif (see HeifModule.h).
#include "io/HeifModule.h"

#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace {

// libheif counts heif_init and heif_deinit calls, so decodes on several threads each hold their
// own pair.
struct HeifLibrary
{
    HeifLibrary() : error(heif_init(nullptr)) {}
    ~HeifLibrary() { heif_deinit(); }
    HeifLibrary(const HeifLibrary &) = delete;
    HeifLibrary &operator=(const HeifLibrary &) = delete;
    heif_error error;
};

struct HeifDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image *image) const { heif_image_release(image); }
    void operator()(heif_color_profile_nclx *profile) const { heif_nclx_color_profile_free(profile); }
};
template<typename T>
using HeifPointer = std::unique_ptr<T, HeifDeleter>;

// The ITU-R BT.709 transfer curve (also used by BT.601, BT.2020 and others) as a 12-bit table of
// linear light: L(v) = v / 4.5 below 0.081, else ((v + 0.099) / 1.099)^(1 / 0.45).
const QList<uint16_t> &bt709TransferTable()
{
    static const QList<uint16_t> table = [] {
        QList<uint16_t> entries(4096);
        for (int i = 0; i < 4096; ++i) {
            const double v = i / 4095.0;
            const double linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
            entries[i] = uint16_t(std::lround(65535.0 * linear));
        }
        return entries;
    }();
    return table;
}

} // namespace

extern "C" void vellanorDecodeHeic(const unsigned char *data, qint64 size, HeifReceiver &receiver)
{
    const auto check = [&receiver](const heif_error &error) {
        if (error.code != heif_error_Ok)
            receiver.fail(QString::fromUtf8(error.message));
    };

    // Declared first, so libheif is released last, on every path.
    const HeifLibrary library;
    check(library.error);

    HeifPointer<heif_context> context(heif_context_alloc());
    if (!context)
        receiver.fail(QStringLiteral("out of memory"));
    if (size <= 0)
        receiver.fail(QStringLiteral("the file is empty"));
    check(heif_context_read_from_memory_without_copy(context.get(), data, size_t(size), nullptr));

    heif_image_handle *rawHandle = nullptr;
    const heif_error handleError = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    HeifPointer<heif_image_handle> handle(rawHandle);
    check(handleError);

    receiver.size(QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())));

    // The colour description: an ICC profile, else an nclx box, else none (taken as sRGB).
    QColorSpace space;
    bool hasICC = false;
    if (const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get()); iccSize > 0) {
        QByteArray icc(qsizetype(iccSize), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok) {
            hasICC = true;
            space = QColorSpace::fromIccProfile(icc); // invalid when Qt cannot read it: taken as sRGB
        }
    }
    if (!hasICC) {
        heif_color_profile_nclx *rawProfile = nullptr;
        const heif_error nclxError = heif_image_handle_get_nclx_color_profile(handle.get(), &rawProfile);
        const HeifPointer<heif_color_profile_nclx> nclx(rawProfile);
        if (nclxError.code == heif_error_Ok && nclx) {
            space = QColorSpace(QColorSpace::SRgb);
            if (nclx->color_primaries != heif_color_primaries_unspecified) {
                space = QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                                    QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                                    QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                                    QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y),
                                    QColorSpace::TransferFunction::SRgb);
                if (!space.isValid())
                    receiver.fail(QStringLiteral("colour primaries %1 have no conversion to sRGB here")
                                      .arg(int(nclx->color_primaries)));
            }
            switch (int(nclx->transfer_characteristics)) {
            case heif_transfer_characteristic_unspecified:
            case heif_transfer_characteristic_IEC_61966_2_1:
                break;
            case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
                space.setTransferFunction(QColorSpace::TransferFunction::Gamma, 2.2f);
                break;
            case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
                space.setTransferFunction(QColorSpace::TransferFunction::Gamma, 2.8f);
                break;
            case heif_transfer_characteristic_linear:
                space.setTransferFunction(QColorSpace::TransferFunction::Linear);
                break;
            case heif_transfer_characteristic_ITU_R_BT_709_5:
            case heif_transfer_characteristic_ITU_R_BT_601_6:
            case heif_transfer_characteristic_IEC_61966_2_4:
            case heif_transfer_characteristic_ITU_R_BT_1361:
            case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
            case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
                space.setTransferFunction(bt709TransferTable());
                break;
            default:
                receiver.fail(QStringLiteral("transfer characteristics %1 have no conversion to sRGB here")
                                  .arg(int(nclx->transfer_characteristics)));
            }
        } else if (nclxError.code != heif_error_Color_profile_does_not_exist) {
            receiver.fail(QStringLiteral("its nclx colour box: ") + QString::fromUtf8(nclxError.message));
        }
    }

    // Default options apply the file's own rotation and mirroring.
    heif_image *rawImage = nullptr;
    const heif_error decodeError =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    HeifPointer<heif_image> image(rawImage);
    check(decodeError);

    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || stride < width * 4)
        receiver.fail(QStringLiteral("libheif gave no pixels"));

    // A read-only view of libheif's plane: the importer writes its raster straight from it, so
    // the decoded pixels are copied once, converted on the way.
    // Without an alpha channel libheif writes opaque alpha, which RGBX copies instead of
    // premultiplying.
    const QImage::Format format = !heif_image_handle_has_alpha_channel(handle.get())
        ? QImage::Format_RGBX8888
        : heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                 : QImage::Format_RGBA8888;
    receiver.pixels(QImage(plane, width, height, stride, format), space);
}
