#include "io/ProfileConversion.h"

#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"

#include <lcms2.h>

#include <algorithm>
#include <vector>

namespace {

// Rows of four channels, the colour in the first three (an RGB profile) or the first one (a grey
// profile, the other three skipped); the fourth byte or word is left to convertRows.
cmsUInt32Number inputFormat(cmsColorSpaceSignature space, ProfileConversion::Depth depth)
{
    const cmsUInt32Number bytes = depth == ProfileConversion::Depth::eight ? 1 : 2;
    if (space == cmsSigRgbData)
        return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(bytes);
    return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(3) | BYTES_SH(bytes);
}

// Whether the colorants of a matrix-and-curves RGB profile can be those of a display or a
// camera: luminances between 0 and 1 adding up to about 1, as the white they mix to. Damaged
// profiles that still parse give colorants far from that, and colours no one meant.
bool plausibleColorants(cmsHPROFILE profile)
{
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile))
        return true;
    double luminance = 0;
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const auto *colorant = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tag));
        if (!colorant || !(colorant->Y >= 0 && colorant->Y <= 1))
            return false;
        luminance += colorant->Y;
    }
    return luminance > 0.9 && luminance < 1.1;
}

// A 16-bit channel as a byte, rounded to nearest.
inline uint byteOf(quint16 value)
{
    return (uint(value) * 255u + 32767u) / 65535u;
}

} // namespace

std::optional<ProfileConversion> ProfileConversion::toSRGB(const QByteArray &iccProfile, Depth depth, bool greyRows)
{
    if (iccProfile.isEmpty())
        return std::nullopt;
    // A context of its own: nothing is shared with other conversions made at the same time.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context)
        return std::nullopt;
    cmsHPROFILE source = cmsOpenProfileFromMemTHR(context, iccProfile.constData(), cmsUInt32Number(iccProfile.size()));
    cmsHTRANSFORM transform = nullptr;
    if (source) {
        const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(source);
        const cmsColorSpaceSignature space = cmsGetColorSpace(source);
        const bool usable = (space == cmsSigRgbData || (space == cmsSigGrayData && greyRows))
            && (deviceClass == cmsSigInputClass || deviceClass == cmsSigDisplayClass
                || deviceClass == cmsSigOutputClass || deviceClass == cmsSigColorSpaceClass)
            && plausibleColorants(source);
        cmsHPROFILE srgb = usable ? cmsCreate_sRGBProfileTHR(context) : nullptr;
        if (srgb) {
            // Little CMS joins matrix and curves into exact 8-bit tables, but samples a 16-bit
            // input into a grid whose interpolation misses by levels near the gamut's edge:
            // 16-bit rows go through the profile's own curves and matrix.
            const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (depth == Depth::sixteen ? cmsFLAGS_NOOPTIMIZE : 0);
            transform = cmsCreateTransformTHR(context, source, inputFormat(space, depth), srgb, TYPE_RGBA_8,
                                              INTENT_PERCEPTUAL, flags);
            cmsCloseProfile(srgb);
        }
        cmsCloseProfile(source);
    }
    if (!transform) {
        cmsDeleteContext(context);
        return std::nullopt;
    }
    std::shared_ptr<void> owned(transform, [context](void *handle) {
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle));
        cmsDeleteContext(context);
    });
    return ProfileConversion(std::move(owned), depth);
}

void ProfileConversion::convertRows(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int width,
                                    int rows, Alpha alpha) const
{
    const auto transform = static_cast<cmsHTRANSFORM>(m_transform.get());
    for (int y = 0; y < rows; ++y) {
        const uchar *source = in + y * inStride;
        uchar *target = out + y * outStride;
        // The colour bytes only: the transform leaves the fourth byte of each output pixel alone.
        cmsDoTransform(transform, source, target, cmsUInt32Number(width));
        if (m_depth == Depth::eight) {
            if (alpha == Alpha::unused) {
                for (int x = 0; x < width; ++x)
                    target[4 * x + 3] = 255;
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const uint a = source[4 * x + 3];
                uchar *pixel = target + 4 * x;
                pixel[0] = uchar(mul255(uint(pixel[0]), a));
                pixel[1] = uchar(mul255(uint(pixel[1]), a));
                pixel[2] = uchar(mul255(uint(pixel[2]), a));
                pixel[3] = uchar(a);
            }
        } else {
            const auto *words = reinterpret_cast<const quint16 *>(source);
            for (int x = 0; x < width; ++x) {
                const uint a = alpha == Alpha::unused ? 255u : byteOf(words[4 * x + 3]);
                uchar *pixel = target + 4 * x;
                if (a != 255) {
                    pixel[0] = uchar(mul255(uint(pixel[0]), a));
                    pixel[1] = uchar(mul255(uint(pixel[1]), a));
                    pixel[2] = uchar(mul255(uint(pixel[2]), a));
                }
                pixel[3] = uchar(a);
            }
        }
    }
}

void ProfileConversion::convertPremultiplied(uchar *pixels, qsizetype bytesPerLine, int width, int rows) const
{
    parallelBands(rows, qint64(width) * 4, [&](int top, int count) {
        std::vector<uchar> straight(size_t(width) * 4);
        for (int y = top; y < top + count; ++y) {
            uchar *row = pixels + y * bytesPerLine;
            for (int x = 0; x < width; ++x) {
                const uchar *pixel = row + 4 * x;
                const uint a = pixel[3];
                uchar *into = straight.data() + 4 * x;
                for (int c = 0; c < 3; ++c)
                    into[c] = a == 0 ? 0 : uchar(std::min(255u, (pixel[c] * 255u + a / 2) / a));
                into[3] = uchar(a);
            }
            convertRows(straight.data(), 0, row, 0, width, 1, Alpha::straight);
        }
    });
}
