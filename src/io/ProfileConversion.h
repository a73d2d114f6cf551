#pragma once

#include "raster/CpuFeatures.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

// The conversion of decoded pixels from the colours an ICC profile describes to sRGB, through
// Little CMS (perceptual intent, as Qt's own conversions use). Built once per image from the
// profile; converting rows only reads it, so several threads may convert disjoint rows with the
// same conversion at once (the transform keeps no one-pixel cache). Copies share the transform.
//
// The rows it converts are laid out as RGBA: 8 bits a channel (RGBA8888 or RGBX8888 in memory)
// or 16 (RGBA64), alpha straight (not premultiplied) or unused. An RGB profile converts the three
// colour channels; a grey profile reads the red channel as the grey value (grey rows expanded to
// RGB carry it in all three).
class ProfileConversion
{
public:
    enum class Depth { eight, sixteen };

    // The conversion to sRGB for rows of the depth, or none when Little CMS cannot read the
    // profile, it describes neither RGB nor grey (a CMYK or Lab profile, a device link), its RGB
    // colorants are implausible (luminances outside 0..1 or not adding up to about 1), or it is a
    // grey profile and greyRows says that the rows were not decoded from grey.
    static std::optional<ProfileConversion> toSRGB(const QByteArray &iccProfile, Depth depth, bool greyRows);

    Depth depth() const { return m_depth; }

    // Converts rows (of the conversion's depth, bytes per line inStride) into premultiplied
    // RGBA8888 rows at out. alpha says how the input's fourth channel is taken: unused (the
    // output is opaque) or straight alpha, which the output carries premultiplied. For 8-bit
    // rows out may be in itself (stride and all), converting in place.
    enum class Alpha { unused, straight };
    void convertRows(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int width, int rows,
                     Alpha alpha) const;
    // The same with the build of the 8-bit tables' kernel given (see MatrixShaper) rather than
    // picked for the processor: every build gives the same bytes. An AVX build runs only where
    // the processor has AVX2.
    void convertRows(const uchar *in, qsizetype inStride, uchar *out, qsizetype outStride, int width, int rows,
                     Alpha alpha, KernelBuild build) const;

    // The same over a whole premultiplied RGBA8888 raster in place: each band is unpremultiplied,
    // converted and premultiplied again.
    void convertPremultiplied(uchar *pixels, qsizetype bytesPerLine, int width, int rows) const;

    // The tables of an 8-bit conversion from an RGB profile of curves and a matrix: the profile's
    // curves as Little CMS reads them, its colorants and sRGB's joined into one matrix, and sRGB's
    // curve inverted. Converting through them is several times faster than Little CMS's own
    // pixel loop and within a level of it.
    struct MatrixShaper;

private:
    ProfileConversion(std::shared_ptr<void> transform, std::shared_ptr<const MatrixShaper> shaper, Depth depth)
        : m_transform(std::move(transform)), m_shaper(std::move(shaper)), m_depth(depth)
    {
    }

    std::shared_ptr<void> m_transform; // a cmsHTRANSFORM
    std::shared_ptr<const MatrixShaper> m_shaper; // for 8-bit rows of a matrix-and-curves profile
    Depth m_depth = Depth::eight;
};
