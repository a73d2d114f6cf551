/*
 * Turns an image into a dithered one in up to three steps: averaging blocks of pixels into a small
 * raster, dithering that raster, and enlarging it again by repeating pixels. The settings are
 * repaired first, and the later steps rely on those ranges for divisors, array sizes and byte
 * conversions. The dithering itself happens in a C kernel that receives a flat parameter block;
 * for the ASCII style this block also points at glyph masks rendered here and sorted by how much
 * ink they carry. The small predicates on the style decide which settings matter.
 */
#include "filters/Dither.h"

#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/DitherPixels.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <set>
#include <stdexcept>

namespace {

const QString defaultCharacters = QStringLiteral(" .:-=+*#%@");

// The limits passed in are whole numbers, so rounding after the clamp cannot leave the range.
double whole(double value, double low, double high, double fallback)
{
    return std::round(ImageAdjustmentPixels::clamp(value, low, high, fallback));
}

// Expects a channel in 0..1, which normalized ensures through clamped; 0.5 becomes 127.5 and
// rounds to 128.
uint8_t byteOf(double channel)
{
    return uint8_t(std::lround(255 * channel));
}

} // namespace

QString rawValue(DitherStyle style)
{
    switch (style) {
    case DitherStyle::atkinson:
        return QStringLiteral("Atkinson (Classic Mac)");
    case DitherStyle::floydSteinberg:
        return QStringLiteral("Floyd\u2013Steinberg");
    case DitherStyle::bayer2:
        return QStringLiteral("Bayer 2 \u00D7 2");
    case DitherStyle::bayer4:
        return QStringLiteral("Bayer 4 \u00D7 4");
    case DitherStyle::bayer8:
        return QStringLiteral("Bayer 8 \u00D7 8");
    case DitherStyle::halftoneDots:
        return QStringLiteral("Halftone Dots");
    case DitherStyle::halftoneLines:
        return QStringLiteral("Halftone Lines");
    case DitherStyle::halftoneDiamonds:
        return QStringLiteral("Halftone Diamonds");
    case DitherStyle::macPatterns:
        return QStringLiteral("Mac Patterns");
    case DitherStyle::ascii:
        return QStringLiteral("ASCII");
    }
    throw std::logic_error("unknown dither style");
}

QString rawValue(DitherPixelShape shape)
{
    return shape == DitherPixelShape::square ? QStringLiteral("Square") : QStringLiteral("Dot");
}

QString rawValue(DitherColors colors)
{
    switch (colors) {
    case DitherColors::blackWhite:
        return QStringLiteral("Black & White");
    case DitherColors::twoColors:
        return QStringLiteral("Two Colors");
    case DitherColors::original:
        return QStringLiteral("Original");
    }
    throw std::logic_error("unknown dither colours");
}

// Groups by the enum's numeric order, so inserting or reordering styles in DitherStyle changes the
// groups and every predicate built on them.
int ditherGroup(DitherStyle style)
{
    const int value = int(style);
    if (value <= 1)
        return 0;
    if (value <= 4)
        return 1;
    if (value <= 7)
        return 2;
    return 3;
}

bool diffuses(DitherStyle style)
{
    return ditherGroup(style) == 0;
}

bool hasTones(DitherStyle style)
{
    return ditherGroup(style) <= 1;
}

bool isHalftone(DitherStyle style)
{
    return ditherGroup(style) == 2;
}

bool drawsMarks(DitherStyle style)
{
    return !hasTones(style);
}

// ASCII takes its cell height from textSize, so apply runs it at the image's full resolution.
bool usesPixelSize(DitherStyle style)
{
    return style != DitherStyle::ascii;
}

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 once it has passed the end of the text.
        if (next < 0)
            break;
        if (next > previous)
            out << text.mid(previous, next - previous);
        previous = next;
    }
    return out;
}

bool isNewline(const QString &grapheme)
{
    // CR LF forms a single grapheme of two code units, so it must be tested before the length
    // check rejects it.
    if (grapheme == QStringLiteral("\r\n"))
        return true;
    if (grapheme.size() != 1)
        return false;
    switch (grapheme.at(0).unicode()) {
    case 0x000A:
    case 0x000D:
    case 0x000B:
    case 0x000C:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Works on a copy; style, pixelShape, colors and lightOnDark pass through unchanged.
DitherSettings DitherSettings::normalized() const
{
    const auto clamp = ImageAdjustmentPixels::clamp;
    DitherSettings out = *this;
    out.pixelSize = whole(pixelSize, 1, 32, 2);
    out.cellSize = whole(cellSize, 4, 64, 8);
    out.textSize = whole(textSize, 6, 64, 14);
    out.angle = clamp(angle, -90, 90, 45);
    out.tones = whole(tones, 2, 8, 2);
    out.diffusion = clamp(diffusion, 0, 100, 100);
    out.density = clamp(density, -100, 100, 0);
    out.contrast = clamp(contrast, -100, 100, 0);
    out.darkColor = darkColor.clamped();
    out.lightColor = lightColor.clamped();
    QString kept;
    int count = 0;
    for (const QString &each : graphemes(characters)) {
        // Line breaks are skipped without being counted, so the limit applies to kept graphemes,
        // not to UTF-16 units.
        if (count == 64)
            break;
        if (isNewline(each))
            continue;
        kept += each;
        ++count;
    }
    out.characters = kept;
    return out;
}

DitherSettings::Glyphs DitherSettings::glyphs(const QString &text, int size)
{
    QFont font(QStringLiteral("monospace"));
    font.setWeight(QFont::Bold);
    // The font is smaller than the cell to leave room for the line height: a size of 14 gives
    // 11.67, rounded to 12 pixels.
    font.setPixelSize(std::max(1, int(std::lround(size / 1.2))));
    const QFontMetricsF metrics(font);
    Glyphs out;
    out.width = std::max(1, int(std::lround(metrics.horizontalAdvance(QStringLiteral("M")))));
    out.height = std::max(1, size);
    // Half the space left over once ascent and descent are taken from the cell, which centres the
    // line. With size 14, ascent 10 and descent 2 it is 1, so the baseline lies 14 - 3 = 11 pixels
    // from the top.
    const double y0 = (size - (metrics.ascent() + metrics.descent())) / 2;
    const double baseline = size - std::round(metrics.descent() + y0);

    struct Rendered
    {
        std::vector<uint8_t> mask;
        float coverage;
    };
    std::vector<Rendered> rendered;
    std::set<QString> seen;
    const size_t cell = size_t(out.width) * size_t(out.height);
    for (const QString &each : graphemes(text)) {
        // Composed first, so that a letter typed with a combining accent and its single-code-point
        // form count as one glyph.
        const QString form = each.normalized(QString::NormalizationForm_C);
        if (!seen.insert(form).second)
            continue;
        QImage image(out.width, out.height, QImage::Format_Grayscale8);
        if (image.isNull())
            throw RasterError(RasterError::renderFailed);
        image.fill(0);
        QPainterPath path;
        path.addText(QPointF(0, 0), font, form);
        // Winding fill keeps overlapping contours of a glyph solid, where the default odd-even
        // rule would punch holes in them.
        path.setFillRule(Qt::WindingFill);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Every glyph shares the cell width measured from M; a wider one gets a negative
            // offset and is cut at both sides.
            painter.translate(std::round((out.width - metrics.horizontalAdvance(form)) / 2), baseline);
            painter.fillPath(path, Qt::white);
        }
        Rendered glyph{std::vector<uint8_t>(cell), 0};
        uint64_t sum = 0;
        for (int y = 0; y < out.height; ++y) {
            const uchar *row = image.constScanLine(y);
            // Copied row by row because QImage pads its lines to four bytes while the masks are
            // packed: a 7 pixel row occupies 8 bytes in the image.
            std::memcpy(glyph.mask.data() + size_t(y) * size_t(out.width), row, size_t(out.width));
            sum = std::accumulate(row, row + out.width, sum);
        }
        // Mean ink of the cell, from 0 for blank to 1 for completely white.
        glyph.coverage = float(double(sum) / (double(cell) * 255));
        rendered.push_back(std::move(glyph));
    }
    // A stable sort leaves glyphs of equal coverage in the order of the text, so the ramp is
    // repeatable.
    std::stable_sort(rendered.begin(), rendered.end(),
                     [](const Rendered &a, const Rendered &b) { return a.coverage < b.coverage; });
    // Masks are laid end to end in the same order as their coverage, so glyph g starts at g ×
    // width × height.
    for (const Rendered &glyph : rendered) {
        out.masks.insert(out.masks.end(), glyph.mask.begin(), glyph.mask.end());
        out.coverage.push_back(glyph.coverage);
    }
    return out;
}

QImage DitherSettings::dither(const QImage &image) const
{
    Glyphs ramp;
    // Other styles keep an empty ramp with a glyph count of 0.
    if (style == DitherStyle::ascii)
        ramp = glyphs(characters.isEmpty() ? defaultCharacters : characters, int(textSize));
    const bool two = colors == DitherColors::twoColors;
    DitherParams params{};
    params.style = int32_t(style);
    params.tones = int32_t(tones);
    params.diffusion = float(diffusion / 100);
    params.density = float(density / 100);
    params.contrast = float(contrast / 100);
    params.cellSize = int32_t(cellSize);
    params.angle = float(std::numbers::pi * angle / 180);
    params.lightOnDark = lightOnDark ? 1 : 0;
    params.original = colors == DitherColors::original ? 1 : 0;
    // Outside the two-colour mode the stored colours are ignored and black and white are passed,
    // in the original mode too.
    const AdjustmentColor dark = two ? darkColor : AdjustmentColor{0, 0, 0};
    const AdjustmentColor light = two ? lightColor : AdjustmentColor{1, 1, 1};
    params.dark[0] = byteOf(dark.red);
    params.dark[1] = byteOf(dark.green);
    params.dark[2] = byteOf(dark.blue);
    params.light[0] = byteOf(light.red);
    params.light[1] = byteOf(light.green);
    params.light[2] = byteOf(light.blue);
    params.glyphWidth = ramp.width;
    params.glyphHeight = ramp.height;
    // These pointers borrow from ramp, which must stay alive and unchanged until the kernel has
    // run.
    params.glyphMasks = ramp.masks.data();
    params.glyphCoverage = ramp.coverage.data();
    params.glyphCount = int32_t(ramp.coverage.size());
    // Carries the kernel's status out of the callback, to be checked after run returns.
    bool failed = false;
    QImage out = ImageAdjustmentPixels::run(image, [&](unsigned char *pixels, int width, int height, long long line) {
        failed = dither_apply(pixels, width, height, line, &params) == 0;
    });
    if (failed)
        throw RasterError(RasterError::renderFailed);
    return out;
}

QImage DitherSettings::apply(const QImage &image) const
{
    const DitherSettings s = normalized();
    const int p = usesPixelSize(s.style) ? int(s.pixelSize) : 1;
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull())
        throw RasterError(RasterError::renderFailed);
    if (p < 2)
        return s.dither(source);

    const int width = source.width();
    const int height = source.height();
    // Rounded up so that leftover pixels get a cell of their own: width 10 with p 4 gives 3
    // columns, the last covering 2 pixels.
    const int columns = (width + p - 1) / p;
    const int rows = (height + p - 1) / p;
    QImage reduced = BrushRaster::context(columns, rows, false);
    {
        // Fetched before the bands start, since bits may detach the image and that must not happen
        // inside the parallel work.
        uchar *bits = reduced.bits();
        const qsizetype line = reduced.bytesPerLine();
        parallelBands(rows, qint64(width) * 4 * p, [&](int top, int count) {
            // Each band has its own sums and writes its own rows, so no locking is needed. A full
            // 32 × 32 cell adds up to at most 261,120 per channel, well within 32 bits.
            std::vector<uint32_t> sums(size_t(columns) * 4);
            for (int i = top; i < top + count; ++i) {
                std::fill(sums.begin(), sums.end(), 0);
                const int y1 = std::min(height, i * p + p);
                for (int y = i * p; y < y1; ++y) {
                    const uchar *px = source.constScanLine(y);
                    for (int x = 0; x < width; ++x, px += 4) {
                        uint32_t *sum = sums.data() + size_t(x / p) * 4;
                        sum[0] += px[0];
                        sum[1] += px[1];
                        sum[2] += px[2];
                        sum[3] += px[3];
                    }
                }
                // Each cell averages the pixels it really covers, so a cell cut by the right or
                // bottom edge keeps the opacity of the picture under it.
                const uint32_t cellRows = uint32_t(y1 - i * p);
                uchar *out = bits + qsizetype(i) * line;
                for (int j = 0; j < columns; ++j) {
                    const uint32_t n = cellRows * uint32_t(std::min(width, j * p + p) - j * p);
                    // Adding n / 2 rounds to nearest. Averaging premultiplied values weights
                    // colour by opacity and keeps each colour at or below alpha.
                    for (int c = 0; c < 4; ++c)
                        out[j * 4 + c] = uchar((sums[size_t(j) * 4 + size_t(c)] + n / 2) / n);
                }
            }
        });
    }
    const QImage dithered = s.dither(reduced);
    QImage out = BrushRaster::context(width, height, false);
    uchar *bits = out.bits();
    const qsizetype line = out.bytesPerLine();
    parallelBands(height, qint64(width) * 4, [&](int top, int count) {
        for (int y = top; y < top + count; ++y) {
            // Whole pixels are copied as 32-bit values without blending, so the dithered colours
            // stay exact; with p 4, columns 0 to 3 all read pixel 0.
            const uint32_t *from = reinterpret_cast<const uint32_t *>(dithered.constScanLine(y / p));
            uint32_t *to = reinterpret_cast<uint32_t *>(bits + qsizetype(y) * line);
            for (int x = 0; x < width; ++x)
                to[x] = from[x / p];
        }
    });
    // Reached just for blocks of at least 2 pixels, as smaller sizes and ASCII returned earlier.
    // It has to follow the enlargement because it works on the full-size blocks.
    if (s.pixelShape == DitherPixelShape::dot) {
        const AdjustmentColor dot = s.colors == DitherColors::twoColors ? s.darkColor : AdjustmentColor{0, 0, 0};
        const uint8_t colour[3] = {byteOf(dot.red), byteOf(dot.green), byteOf(dot.blue)};
        dither_dots(bits, width, height, line, p, colour);
    }
    return out;
}
