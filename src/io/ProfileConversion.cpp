#include "io/ProfileConversion.h"

#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"

#include <lcms2.h>
#include <lcms2_plugin.h> // the 3 x 3 matrix helpers

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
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

// Linear light in 0..1 is looked up in steps of 1 / (encodeSteps - 1): near black, where sRGB's
// curve is steepest (12.92), a step moves the encoded byte by a fifth of a level.
constexpr int encodeSteps = 16384;

} // namespace

struct alignas(32) ProfileConversion::MatrixShaper
{
    float linear[3][256];               // each channel's curve over its 256 levels
    float matrix[3][3];                 // linear sRGB from the profile's linear RGB
    std::array<uchar, encodeSteps + 3> encode; // sRGB's curve over linear light; 3 bytes of padding
};

namespace {

// The colorant matrix (columns red, green, blue in XYZ) of a matrix-and-curves profile.
bool colorantMatrix(cmsHPROFILE profile, cmsMAT3 &matrix)
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int column = 0; column < 3; ++column) {
        const auto *colorant = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tags[column]));
        if (!colorant)
            return false;
        matrix.v[0].n[column] = colorant->X;
        matrix.v[1].n[column] = colorant->Y;
        matrix.v[2].n[column] = colorant->Z;
    }
    return true;
}

// The tables of the conversion from an RGB profile of curves and a matrix to sRGB, when Little
// CMS would convert it through them too (a profile whose intent has its own lookup table is left
// to Little CMS).
std::shared_ptr<const ProfileConversion::MatrixShaper> matrixShaperOf(cmsHPROFILE source, cmsHPROFILE srgb)
{
    if (cmsGetColorSpace(source) != cmsSigRgbData || !cmsIsMatrixShaper(source)
        || cmsIsCLUT(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return {};
    cmsMAT3 toXYZ;
    cmsMAT3 srgbToXYZ;
    cmsMAT3 fromXYZ;
    cmsMAT3 toSRGB; // fromXYZ × toXYZ
    if (!colorantMatrix(source, toXYZ) || !colorantMatrix(srgb, srgbToXYZ) || !_cmsMAT3inverse(&srgbToXYZ, &fromXYZ))
        return {};
    _cmsMAT3per(&toSRGB, &fromXYZ, &toXYZ);
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const auto *srgbCurve = static_cast<const cmsToneCurve *>(cmsReadTag(srgb, cmsSigRedTRCTag));
    if (!srgbCurve)
        return {};
    auto shaper = std::make_shared<ProfileConversion::MatrixShaper>();
    for (int channel = 0; channel < 3; ++channel) {
        const auto *curve = static_cast<const cmsToneCurve *>(cmsReadTag(source, curveTags[channel]));
        if (!curve)
            return {};
        for (int level = 0; level < 256; ++level)
            shaper->linear[channel][level] = cmsEvalToneCurveFloat(curve, float(level) / 255.0f);
        for (int column = 0; column < 3; ++column)
            shaper->matrix[channel][column] = float(toSRGB.v[channel].n[column]);
    }
    cmsToneCurve *encoding = cmsReverseToneCurve(srgbCurve);
    if (!encoding)
        return {};
    for (int step = 0; step < encodeSteps; ++step) {
        const float value = cmsEvalToneCurveFloat(encoding, float(step) / float(encodeSteps - 1));
        shaper->encode[size_t(step)] = uchar(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    }
    cmsFreeToneCurve(encoding);
    return shaper;
}

// RGBA rows of 8 bits through the tables; the fourth byte is 255 when opaque, else copied from
// in. out may be in. The matrix is applied as (m0 r + m1 g) + m2 b in single precision, without
// fused multiply-adds, in every build, so that all builds give the same bytes.
[[gnu::always_inline]] inline void matrixShaperPixel(const uchar *in, uchar *out, const ProfileConversion::MatrixShaper &shaper,
                                                     bool opaque)
{
    constexpr float scale = float(encodeSteps - 1);
    const float r = shaper.linear[0][in[0]];
    const float g = shaper.linear[1][in[1]];
    const float b = shaper.linear[2][in[2]];
    const uchar a = opaque ? 255 : in[3];
    for (int c = 0; c < 3; ++c) {
        float v = shaper.matrix[c][0] * r + shaper.matrix[c][1] * g + shaper.matrix[c][2] * b;
        v = v > 0.0f ? v : 0.0f; // NaN cannot occur: the tables are finite
        v = v < 1.0f ? v : 1.0f;
        out[c] = shaper.encode[size_t(int(v * scale + 0.5f))];
    }
    out[3] = a;
}

void matrix_shaper_row_scalar(const uchar *in, uchar *out, int width, const ProfileConversion::MatrixShaper &shaper,
                              bool opaque)
{
    for (int x = 0; x < width; ++x)
        matrixShaperPixel(in + 4 * x, out + 4 * x, shaper, opaque);
}

#if VELLANOR_X86_BUILDS
// Eight pixels a step: the table lookups as gathers, the matrix as plain products and sums.
[[VELLANOR_TARGET_AVX2]] void matrix_shaper_row_avx2(const uchar *in, uchar *out, int width,
                                                    const ProfileConversion::MatrixShaper &shaper, bool opaque)
{
    __m256 m[3][3];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k)
            m[c][k] = _mm256_set1_ps(shaper.matrix[c][k]);
    }
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(float(encodeSteps - 1));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i alphaBits = opaque ? _mm256_set1_epi32(int(0xff000000u)) : _mm256_setzero_si256();
    const __m256i alphaKeep = opaque ? _mm256_setzero_si256() : _mm256_set1_epi32(int(0xff000000u));
    const auto *encode = reinterpret_cast<const int *>(shaper.encode.data());
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * x));
        const __m256 r = _mm256_i32gather_ps(shaper.linear[0], _mm256_and_si256(pixels, byteMask), 4);
        const __m256 g = _mm256_i32gather_ps(shaper.linear[1], _mm256_and_si256(_mm256_srli_epi32(pixels, 8), byteMask), 4);
        const __m256 b = _mm256_i32gather_ps(shaper.linear[2], _mm256_and_si256(_mm256_srli_epi32(pixels, 16), byteMask), 4);
        __m256i result = _mm256_or_si256(_mm256_and_si256(pixels, alphaKeep), alphaBits);
        for (int c = 0; c < 3; ++c) {
            __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[c][0], r), _mm256_mul_ps(m[c][1], g)),
                                     _mm256_mul_ps(m[c][2], b));
            v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
            const __m256i index = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, scale), half));
            // Four bytes from the byte table at each index (the table is padded for the last).
            const __m256i encoded = _mm256_and_si256(_mm256_i32gather_epi32(encode, index, 1), byteMask);
            result = _mm256_or_si256(result, _mm256_slli_epi32(encoded, 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x), result);
    }
    for (; x < width; ++x)
        matrixShaperPixel(in + 4 * x, out + 4 * x, shaper, opaque);
}
#else
void matrix_shaper_row_avx2(const uchar *in, uchar *out, int width, const ProfileConversion::MatrixShaper &shaper,
                            bool opaque)
{
    matrix_shaper_row_scalar(in, out, width, shaper, opaque);
}
#endif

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
    std::shared_ptr<const MatrixShaper> shaper;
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
            if (transform && depth == Depth::eight)
                shaper = matrixShaperOf(source, srgb);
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
    return ProfileConversion(std::move(owned), std::move(shaper), depth);
}

void ProfileConversion::convertRows(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int width,
                                    int rows, Alpha alpha) const
{
    convertRows(in, inStride, out, outStride, width, rows, alpha, kernelBuild());
}

void ProfileConversion::convertRows(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int width,
                                    int rows, Alpha alpha, KernelBuild build) const
{
    const auto matrix_shaper_row = build == KernelBuild::scalar ? matrix_shaper_row_scalar : matrix_shaper_row_avx2;
    const auto transform = static_cast<cmsHTRANSFORM>(m_transform.get());
    for (int y = 0; y < rows; ++y) {
        const uchar *source = in + y * inStride;
        uchar *target = out + y * outStride;
        if (m_shaper) {
            matrix_shaper_row(source, target, width, *m_shaper, alpha == Alpha::unused);
            if (alpha == Alpha::unused)
                continue;
        } else {
            // The colour bytes only: the fourth byte of each output pixel is left alone.
            cmsDoTransform(transform, source, target, cmsUInt32Number(width));
        }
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
