// Photoshop type layers: the type-tool block read into a text style and a placement, the text
// drawn where Photoshop put it, and the installed-font check.
#include "io/PSDText.h"

#include "document/ProjectError.h"
#include "io/PSDDescriptor.h"
#include "io/PSDTextEngine.h"
#include "tools/TextLayout.h"
#include "tools/TextLines.h"
#include "tools/TextRaster.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using PSDTextEngine::Engine;
using PSDTextEngine::walk;

constexpr qsizetype maxBlockBytes = 8'000'000;
constexpr qsizetype maxTextUnits = 100'000;
// Rounded indexes at or past this magnitude are not read (they would not fit an integer).
constexpr double maxIndex = 9e18;

// The type layer's transform as a similarity: uniform scale, rotation, an optional mirror and
// the translation.
struct Placement
{
    double scale = 1;
    double angle = 0; // degrees
    bool flipped = false;
    QTransform transform;
};

// The six values in file order (x' = p0 x + p1 y + p4, y' = p2 x + p3 y + p5) decomposed; none
// when they shear or scale the axes unequally by more than 2 %.
std::optional<Placement> placementOf(const std::array<double, 6> &p)
{
    const double s = std::hypot(p[0], p[2]);
    if (s <= 1e-6)
        return std::nullopt;
    const double a = p[0] / s;
    const double b = p[2] / s;
    const double d = a * p[3] - b * p[1];
    if (std::abs(d) <= 1e-6)
        return std::nullopt;
    const double tolerance = 0.02 * std::max(std::abs(d), s);
    if (std::abs(a * p[1] + b * p[3]) > tolerance || std::abs(s - std::abs(d)) > tolerance)
        return std::nullopt;
    Placement placement;
    placement.scale = s;
    placement.flipped = d < 0;
    const double sign = placement.flipped ? -1 : 1;
    placement.angle = std::atan2(b, a) * 180 / std::numbers::pi;
    placement.transform = QTransform(s * a, s * b, -s * b * sign, s * a * sign, p[4], p[5]);
    return placement;
}

// Leading byte-order marks and NULs and trailing NULs removed; CR LF and lone CR become LF.
QString cleaned(QString text)
{
    qsizetype first = 0;
    while (first < text.size() && (text[first] == QChar(0xFEFF) || text[first] == QChar(0)))
        ++first;
    qsizetype last = text.size();
    while (last > first && text[last - 1] == QChar(0))
        --last;
    text = text.mid(first, last - first);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

const PSDTextEngine::Array *arrayAt(const Engine *node)
{
    return node ? std::get_if<PSDTextEngine::Array>(node) : nullptr;
}

// The first element of an array node, else the fall-back.
const Engine *firstOf(const Engine *node, const Engine *fallback)
{
    const PSDTextEngine::Array *items = arrayAt(node);
    return items && !items->empty() ? &items->front() : fallback;
}

// A Photoshop colour channel as a fraction: above 1 on a 0-255 scale, else the value itself
// (never below 0; NaN gives 0).
double channel(double value)
{
    if (value > 1)
        return value < 255 ? value / 255 : 1;
    return value > 0 ? value : 0;
}

// The colour of a sheet's "FillColor" "Values": (alpha), red, green, blue, or grey.
PaletteColor color(const Engine *sheet)
{
    std::array<double, 4> values{}; // the first four numeric elements
    size_t count = 0;
    if (const PSDTextEngine::Array *items = arrayAt(walk(sheet, {"FillColor", "Values"}))) {
        for (const Engine &item : *items) {
            if (const double *value = std::get_if<double>(&item)) {
                if (count < values.size())
                    values[count] = channel(*value);
                ++count;
            }
        }
    }
    if (count >= 4)
        return PaletteColor{values[1], values[2], values[3]};
    if (count == 3)
        return PaletteColor{values[0], values[1], values[2]};
    if (count > 0)
        return PaletteColor{values[0], values[0], values[0]};
    return PaletteColor{};
}

// What tells two style runs apart. Numbers compare exactly (a NaN never matches).
struct Signature
{
    double font = 0;
    double fontSize = 0;
    double tracking = 0;
    double leading = 0;
    bool autoLeading = true;
    double horizontalScale = 1;
    double verticalScale = 1;
    bool fauxBold = false;
    bool fauxItalic = false;
    PaletteColor color;
    friend bool operator==(const Signature &, const Signature &) = default;
};

Signature signature(const Engine &run)
{
    const Engine *sheet = walk(&run, {"StyleSheet", "StyleSheetData"});
    if (!sheet)
        sheet = &run;
    const auto number = [sheet](const char *key, double fallback) {
        return PSDTextEngine::number(walk(sheet, {key})).value_or(fallback);
    };
    const auto flag = [sheet](const char *key, bool fallback) {
        return PSDTextEngine::boolean(walk(sheet, {key})).value_or(fallback);
    };
    return Signature{number("Font", 0),
                     number("FontSize", 0),
                     number("Tracking", 0),
                     number("Leading", 0),
                     flag("AutoLeading", true),
                     number("HorizontalScale", 1),
                     number("VerticalScale", 1),
                     flag("FauxBold", false),
                     flag("FauxItalic", false),
                     color(sheet)};
}

// A value rounded half away from zero as an index; none past maxIndex or for NaN.
std::optional<qint64> rounded(double value)
{
    const double r = std::round(value);
    if (!(std::abs(r) < maxIndex))
        return std::nullopt;
    return qint64(r);
}

// The font of the default style sheet ("TheNormalStyleSheet" of the resources' style sheets, the
// first when it is not named): what a run without a font of its own is set in. 0 when absent.
double defaultFontIndex(const Engine &root)
{
    const PSDTextEngine::Array *sheets = arrayAt(walk(&root, {"ResourceDict", "StyleSheetSet"}));
    if (!sheets || sheets->empty())
        return 0;
    const std::optional<qint64> normal =
        rounded(PSDTextEngine::number(walk(&root, {"ResourceDict", "TheNormalStyleSheet"})).value_or(0));
    const size_t which = normal && *normal >= 0 && *normal < qint64(sheets->size()) ? size_t(*normal) : 0;
    return PSDTextEngine::number(walk(&(*sheets)[which], {"StyleSheetData", "Font"})).value_or(0);
}

// The first run's style, the run comparison and the alignment, read from the text engine tree.
void applyTree(const Engine &root, double scale, LayerTextStyle &style, std::vector<QString> &notes)
{
    const Engine *runArray = walk(&root, {"EngineDict", "StyleRun", "RunArray"});
    const Engine *firstRun = firstOf(runArray, &root);
    const Engine *sheet = walk(firstRun, {"StyleSheet", "StyleSheetData"});
    if (!sheet)
        sheet = runArray ? runArray : firstRun;

    const Engine *sizeNode = walk(sheet, {"FontSize"});
    const double size = PSDTextEngine::number(sizeNode).value_or(12);
    if (!std::isfinite(size) || !(size > 0))
        return;
    style.fontSize = std::min(std::max(size * scale, 1.0), 2000.0);

    if (const std::optional<qint64> index = rounded(PSDTextEngine::number(walk(sheet, {"Font"}))
                                                        .value_or(defaultFontIndex(root)))) {
        const PSDTextEngine::Array *fonts = arrayAt(walk(&root, {"ResourceDict", "FontSet"}));
        if (fonts && *index >= 0 && *index < qint64(fonts->size())) {
            const std::optional<QString> name = PSDTextEngine::string(walk(&(*fonts)[size_t(*index)], {"Name"}));
            if (name && !name->isEmpty())
                style.fontName = *name;
        }
    }

    if (const PSDTextEngine::Array *values = arrayAt(walk(sheet, {"FillColor", "Values"})); values && !values->empty())
        style.baseColor = color(sheet);

    if (const std::optional<double> tracking = PSDTextEngine::number(walk(sheet, {"Tracking"}))) {
        if (std::isfinite(*tracking))
            style.tracking = std::clamp(*tracking * style.fontSize / 1000, -100.0, 1000.0);
    }

    if (!PSDTextEngine::boolean(walk(sheet, {"AutoLeading"})).value_or(true)) {
        const std::optional<double> leading = PSDTextEngine::number(walk(sheet, {"Leading"}));
        if (leading && std::isfinite(*leading) && *leading > 0)
            style.leading = std::clamp(*leading * scale, 0.0, 5000.0);
    }

    if (PSDTextEngine::boolean(walk(sheet, {"FauxBold"})).value_or(false)
        || PSDTextEngine::boolean(walk(sheet, {"FauxItalic"})).value_or(false))
        notes.push_back(PSDText::fauxNote());

    if (const PSDTextEngine::Array *runs = arrayAt(runArray); runs && runs->size() > 1) {
        const Signature first = signature(runs->front());
        if (std::any_of(runs->begin() + 1, runs->end(), [&first](const Engine &run) { return !(signature(run) == first); }))
            notes.push_back(PSDText::firstStyleNote());
    }

    const Engine *paragraph = firstOf(walk(&root, {"EngineDict", "ParagraphRun", "RunArray"}), &root);
    const std::optional<qint64> justification =
        rounded(PSDTextEngine::number(walk(paragraph, {"ParagraphSheet", "Properties", "Justification"})).value_or(0));
    if (justification == 0) {
        style.alignment = TextAlignment::left;
    } else if (justification == 1) {
        style.alignment = TextAlignment::right;
    } else if (justification == 2) {
        style.alignment = TextAlignment::center;
    } else {
        style.alignment = TextAlignment::left;
        notes.push_back(PSDText::justifyNote());
    }
}

// A box whose lines do not all fit grows downwards to the height they take. Photoshop's boxes
// are measured by its own line placement, which can be a fraction of a line shorter than ours:
// a one-line box would otherwise show nothing.
void growToFit(LayerTextStyle &style)
{
    const double inset = TextRaster::inset;
    const double width = std::max(std::ceil(style.boxSize->width()) - 2 * inset, 1.0);
    const double height = std::max(std::ceil(style.boxSize->height()) - 2 * inset, 1.0);
    if (!TextLines(style, QSizeF(width, height)).overflows)
        return;
    const TextLines whole(style, QSizeF(width, TextRaster::unboundedSide));
    style.boxSize->setHeight(std::ceil(whole.usedSize().height()) + 2 * inset);
}

} // namespace

std::optional<PSDText::Source> PSDText::parse(const std::map<QString, QByteArray> &blocks)
{
    auto found = blocks.find(QStringLiteral("TySh"));
    if (found == blocks.end())
        found = blocks.find(QStringLiteral("tySh"));
    if (found == blocks.end() || found->second.size() > maxBlockBytes)
        return std::nullopt;
    const QByteArray &block = found->second;

    PSDDescriptor::Reader reader{&block, 0, 0};
    if (reader.u16() != 1)
        return std::nullopt;
    std::array<double, 6> transform{};
    for (double &value : transform) {
        const std::optional<double> read = reader.f64();
        if (!read || !std::isfinite(*read))
            return std::nullopt;
        value = *read;
    }
    if (reader.u16() != 50)
        return std::nullopt;
    const std::optional<PSDDescriptor::Descriptor> text = reader.descriptor(true);
    if (!text)
        return std::nullopt;
    if (PSDDescriptor::enumeration(*text, QStringLiteral("Ornt")) == QStringLiteral("Vrtc"))
        return std::nullopt;
    const std::optional<Placement> placement = placementOf(transform);
    if (!placement)
        return std::nullopt;

    Source source;
    if (block.size() - reader.position >= 2 && reader.u16() == 1) {
        if (const std::optional<PSDDescriptor::Descriptor> warp = reader.descriptor(true)) {
            const std::optional<QString> warpStyle = PSDDescriptor::enumeration(*warp, QStringLiteral("warpStyle"));
            if (warpStyle && *warpStyle != QLatin1String("warpNone") && *warpStyle != QLatin1String("none"))
                source.notes.push_back(warpNote());
        }
    }

    std::optional<Engine> tree;
    if (const std::optional<QByteArray> engineData = PSDDescriptor::data(*text, QStringLiteral("EngineData")))
        tree = PSDTextEngine::parse(*engineData);

    std::optional<QString> content = PSDDescriptor::string(*text, QStringLiteral("Txt "));
    if (!content)
        content = PSDDescriptor::string(*text, QStringLiteral("Txt"));
    if (!content && tree)
        content = PSDTextEngine::string(walk(&*tree, {"EngineDict", "Editor", "Text"}));
    if (!content)
        return std::nullopt;
    LayerTextStyle &style = source.style;
    style.content = cleaned(*content);
    if (style.content.isEmpty() || style.content.size() > maxTextUnits)
        return std::nullopt;
    style.fontName = QStringLiteral("Helvetica");
    style.fontSize = 72;
    style.baseColor = PaletteColor{0, 0, 0};
    style.alignment = TextAlignment::left;
    style.tracking = 0;
    style.leading = 0;

    if (tree)
        applyTree(*tree, placement->scale, style, source.notes);
    else
        style.fontSize = std::min(std::max(12 * placement->scale, 1.0), 2000.0);

    const std::optional<QRectF> bounds = PSDDescriptor::rect(*text, QStringLiteral("bounds"));
    const std::optional<QRectF> boundingBox = PSDDescriptor::rect(*text, QStringLiteral("boundingBox"));
    if (bounds && boundingBox && bounds->width() - boundingBox->width() > 4
        && bounds->height() - boundingBox->height() > 4) {
        source.boxed = true;
        style.boxSize = QSizeF(bounds->width() * placement->scale + 2 * TextRaster::inset,
                               bounds->height() * placement->scale + 2 * TextRaster::inset);
        source.anchor = placement->transform.map(bounds->topLeft());
    } else {
        source.anchor = QPointF(transform[4], transform[5]);
    }
    if (!style.isValid())
        return std::nullopt;
    source.angle = placement->angle;
    source.flipped = placement->flipped;
    return source;
}

PSDText::Rendered PSDText::render(const Source &source, qint64 budget)
{
    try {
        Rendered rendered;
        rendered.style = source.style;
        if (source.boxed && rendered.style.boxSize && rendered.style.isValid())
            growToFit(rendered.style);
        rendered.image = TextRaster::image(rendered.style, budget);
        const double width = rendered.image.width();
        const double height = rendered.image.height();
        const double inset = TextRaster::inset;
        // The point of the raster that lands on the anchor.
        QPointF origin(inset, inset);
        if (!source.boxed) {
            const TextLines lines(rendered.style, QSizeF(std::max(width - 2 * inset, 1.0), std::max(height - 2 * inset, 1.0)));
            origin.setY(lines.baseline(0) + inset);
            if (source.style.alignment == TextAlignment::center)
                origin.setX(width / 2);
            else if (source.style.alignment == TextAlignment::right)
                origin.setX(width - inset);
        }
        // Turn (and mirror) that point's offset from the raster's centre as the layer will.
        const double ax = origin.x() - width / 2;
        const double ay = (origin.y() - height / 2) * (source.flipped ? -1 : 1);
        const double radians = source.angle * std::numbers::pi / 180;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        LayerTransform &placement = rendered.transform;
        placement.x = source.anchor.x() - (ax * c - ay * s) - width / 2;
        placement.y = source.anchor.y() - (ax * s + ay * c) - height / 2;
        placement.width = width;
        placement.height = height;
        placement.angle = source.angle;
        placement.flipX = false;
        placement.flipY = source.flipped;
        placement.sampling = LayerSampling::highQuality;
        if (!placement.isValid())
            throw ProjectError(ProjectError::overLimits);
        return rendered;
    } catch (const std::logic_error &) {
        // Qt laid out no line: the text cannot be drawn.
        throw ProjectError(ProjectError::invalidProject);
    }
}

qint64 PSDText::renderWork(const Source &source)
{
    // The font size is at most 2,000 and the text at most 100,000 units: no overflow.
    const double size = std::ceil(source.style.fontSize);
    return qint64(source.style.content.size()) * qint64(2 * size * size + 1);
}

std::optional<QString> PSDText::missingFontNote(const QString &fontName)
{
    // Photoshop's invisible placeholder font draws nothing that a substitute would change.
    if (fontName == QLatin1String("AdobeInvisFont") || TextLayout::availableFonts().contains(fontName))
        return std::nullopt;
    return QStringLiteral("The font “%1” isn’t installed, so the text was drawn with a substitute font.").arg(fontName);
}
