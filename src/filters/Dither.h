#pragma once

#include "document/AdjustmentColor.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <vector>

// How the Dither filter puts the tones down.
enum class DitherStyle : qint32 {
    atkinson = 0,
    floydSteinberg = 1,
    bayer2 = 2,
    bayer4 = 3,
    bayer8 = 4,
    halftoneDots = 5,
    halftoneLines = 6,
    halftoneDiamonds = 7,
    macPatterns = 8,
    ascii = 9,
};

// Square or round chunky pixels.
enum class DitherPixelShape : qint32 {
    square = 0,
    dot = 1,
};

// The colour mode of the Dither and the Scanlines filters.
enum class DitherColors : qint32 {
    blackWhite = 0,
    twoColors = 1,
    original = 2,
};

inline constexpr std::array<DitherStyle, 10> allDitherStyles{
    DitherStyle::atkinson,     DitherStyle::floydSteinberg,   DitherStyle::bayer2,
    DitherStyle::bayer4,       DitherStyle::bayer8,           DitherStyle::halftoneDots,
    DitherStyle::halftoneLines, DitherStyle::halftoneDiamonds, DitherStyle::macPatterns,
    DitherStyle::ascii};
inline constexpr std::array<DitherPixelShape, 2> allDitherPixelShapes{DitherPixelShape::square, DitherPixelShape::dot};
inline constexpr std::array<DitherColors, 3> allDitherColors{DitherColors::blackWhite, DitherColors::twoColors,
                                                             DitherColors::original};

// "Atkinson (Classic Mac)", "Floyd–Steinberg", "Bayer 2 × 2" …; std::logic_error "unknown dither
// style" for any other value.
QString rawValue(DitherStyle style);
// "Square" for square, "Dot" for every other value.
QString rawValue(DitherPixelShape shape);
// "Black & White", "Two Colors", "Original"; std::logic_error "unknown dither colours" otherwise.
QString rawValue(DitherColors colors);

// 0 error diffusion, 1 Bayer, 2 halftones, 3 Mac Patterns and ASCII.
int ditherGroup(DitherStyle style);
bool diffuses(DitherStyle style);
bool hasTones(DitherStyle style);
bool isHalftone(DitherStyle style);
bool drawsMarks(DitherStyle style);
bool usesPixelSize(DitherStyle style);

// The user-perceived characters of the text, in order.
QStringList graphemes(const QString &text);
// A line break: CR LF, or one of U+000A, U+000D, U+000B, U+000C, U+0085, U+2028, U+2029.
bool isNewline(const QString &grapheme);

// The Dither filter's settings. Any field may hold any value; normalized() repairs them.
struct DitherSettings
{
    DitherStyle style = DitherStyle::atkinson;
    double pixelSize = 2;   // pixels: 1..32, whole
    DitherPixelShape pixelShape = DitherPixelShape::square;
    double cellSize = 8;    // halftone cell, pixels: 4..64, whole
    double textSize = 14;   // ASCII cell height, pixels: 6..64, whole
    double angle = 45;      // halftone screen, degrees: −90..90
    double tones = 2;       // levels per channel: 2..8, whole
    double diffusion = 100; // percent: 0..100
    double density = 0;     // −100..100
    double contrast = 0;    // −100..100
    DitherColors colors = DitherColors::blackWhite;
    AdjustmentColor darkColor{0, 0, 0};
    AdjustmentColor lightColor{1, 1, 1};
    bool lightOnDark = true;
    QString characters = QStringLiteral(" .:-=+*#%@");

    // The rendered glyph ramp of the ASCII style: masks in ascending coverage.
    struct Glyphs
    {
        std::vector<uint8_t> masks;
        std::vector<float> coverage;
        int32_t width = 1;
        int32_t height = 1;
    };

    // Numbers clamped (a non-finite one becomes its default) and rounded where whole, colours
    // clamped, the characters without line breaks and cut to 64 graphemes.
    DitherSettings normalized() const;

    // The glyph ramp of the text's distinct characters (Unicode form C) in a bold monospace font
    // at a cell height of size pixels. Throws RasterError kind 1 when a mask cannot be made.
    static Glyphs glyphs(const QString &text, int size);

    // The raster dithered at its own resolution (normalised settings). Throws RasterError kind 1
    // when a buffer cannot be had.
    QImage dither(const QImage &image) const;

    // The filter: the image reduced to chunky pixels, dithered and enlarged again; a new
    // premultiplied RGBA raster of the image's size. Throws RasterError kind 1 as dither.
    QImage apply(const QImage &image) const;

    friend bool operator==(const DitherSettings &, const DitherSettings &) = default;
};
