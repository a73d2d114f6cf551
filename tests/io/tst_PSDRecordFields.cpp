// Every field of a Photoshop layer record, set to a value other than its default on a small
// file: the import draws the picture the format's rule gives that file, or the conversion sheet
// names the layer. The composites are worked out here from the rule, not read back from the
// reader; the table and the reader's own list of fields are checked against each other, so a
// field the reader starts to read needs its case here.
#include "io/ExportRaster.h"
#include "io/ImageExporter.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDReader.h"
#include "io/PSDRecords.h"
#include "session/EditorSession.h"
#include "support/PsdBuilder.h"
#include "support/PsdShapeBlocks.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {

using PsdBuilder::Block;
using PsdBuilder::Layer;
using PsdBuilder::Writer;
using Rgb = std::array<double, 3>;

// The canvas: 4 x 4 pixels, an opaque layer "Background" of one colour a column, and "Top" over
// columns 1 and 2, dark in column 1 and light in column 2.
constexpr int side = 4;
const std::array<Rgb, side> background = {{{200, 100, 50}, {30, 60, 90}, {250, 250, 250}, {120, 180, 60}}};
const std::array<Rgb, 2> topColours = {{{20, 40, 60}, {230, 210, 190}}};
const Rgb clipColour = {90, 200, 30};
const Rgb overColour = {250, 20, 120};
const Rgb white = {255, 255, 255};

QByteArray plane(const std::function<int(int x, int y)> &value, int width, int height)
{
    QByteArray bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.append(char(value(x, y)));
    return bytes;
}

// A layer of `colours` (one a column) over the columns left .. left + count − 1, every row.
Layer columns(const QByteArray &name, int left, const std::vector<Rgb> &colours)
{
    const int width = int(colours.size());
    std::vector<QByteArray> planes;
    for (size_t channel = 0; channel < 3; ++channel)
        planes.push_back(plane([&](int x, int) { return int(colours[size_t(x)][channel]); }, width, side));
    planes.push_back(PsdBuilder::plane(width, side, 255));
    return Layer::pixels(left, 0, width, side, planes, name);
}

Layer backgroundLayer()
{
    return columns("Background", 0, {background.begin(), background.end()});
}

Layer topLayer()
{
    return columns("Top", 1, {topColours[0], topColours[1]});
}

// A layer of one colour over the whole canvas.
Layer plain(const QByteArray &name, const Rgb &colour)
{
    return columns(name, 0, std::vector<Rgb>(side, colour));
}

Layer withBlock(Layer layer, const QByteArray &key, const QByteArray &data)
{
    layer.blocks.push_back(Block{key, data});
    return layer;
}

Layer folderMarker()
{
    return withBlock(Layer{}, "lsct", Writer().u32(3).bytes);
}

// A folder record: its type and the blend key its divider gives.
Layer folder(const QByteArray &name, quint32 type, const QByteArray &key, quint8 opacity = 255)
{
    Layer layer;
    layer.nameBytes = name;
    layer.blendKey = key == "pass" ? QByteArray("norm") : key;
    layer.opacity = opacity;
    return withBlock(layer, "lsct", Writer().u32(type).raw("8BIM").raw(key).bytes);
}

// A user mask of the rectangle's size, its values by `value` (in the mask's own pixels).
Layer withMask(Layer layer, QRect rect, quint8 outside, quint8 flags, const std::function<int(int, int)> &value,
               const QByteArray &parameters = {})
{
    QByteArray data = Writer()
                          .i32(rect.top()).i32(rect.left()).i32(rect.bottom() + 1).i32(rect.right() + 1)
                          .u8(outside).u8(flags | (parameters.isEmpty() ? 0 : 0x10))
                          .bytes;
    data += parameters.isEmpty() ? QByteArray(2, '\0') : parameters;
    layer.maskData = data;
    layer.channels.push_back({-2, PsdBuilder::rawChannel(plane(value, rect.width(), rect.height()))});
    return layer;
}

// Mask parameters: a density or a feather for the user mask (bits 0, 1) or the vector mask
// (bits 2, 3).
QByteArray density(bool vector, quint8 value)
{
    return Writer().u8(vector ? 0x04 : 0x01).u8(value).bytes;
}

QByteArray feather(bool vector, double radius)
{
    return Writer().u8(vector ? 0x08 : 0x02).raw(PsdShapeBlocks::bigDouble(radius)).bytes;
}

// The vector mask of the columns 0 and 1, as Photoshop stores it beside the mask it renders
// from it.
QByteArray leftHalfPath()
{
    return PsdShapeBlocks::rectanglePath(QRectF(0, 0, 2, side), QSizeF(side, side));
}

Rgb mix(const Rgb &below, const Rgb &over, double share)
{
    return {below[0] + (over[0] - below[0]) * share, below[1] + (over[1] - below[1]) * share,
            below[2] + (over[2] - below[2]) * share};
}

// A separable blend, channel by channel.
Rgb blend(const Rgb &below, const Rgb &over, const std::function<double(double, double)> &f)
{
    return {f(below[0], over[0]), f(below[1], over[1]), f(below[2], over[2])};
}

// The colour of Top at column x, when it covers it.
std::optional<Rgb> topAt(int x)
{
    if (x < 1 || x > 2)
        return std::nullopt;
    return topColours[size_t(x - 1)];
}

// A discrete Gaussian of deviation sigma over a mask given on the whole plane (the value outside
// its rectangle included): what a feathered mask shows.
double blurred(const std::function<double(int, int)> &mask, int x, int y, double sigma)
{
    const int reach = int(std::ceil(4 * sigma));
    double sum = 0;
    double weights = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const double weight = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            sum += weight * mask(x + dx, y + dy);
            weights += weight;
        }
    }
    return sum / weights;
}

// A mask value at a density: it hides only that share of what it hides.
double atDensity(double value, double densityShare)
{
    return 255 - (255 - value) * densityShare;
}

// One case of the table: the file's layers (bottom first), its composite by the format's rule,
// and the layers whose naming on the sheet stands for the field not being drawn.
struct FieldCase
{
    std::vector<Layer> layers;
    std::function<Rgb(int x, int y)> composite;
    QStringList named = {QStringLiteral("Top")};
};

// Top as it is, over the background: what every field at its default draws.
FieldCase plainCase()
{
    return FieldCase{{backgroundLayer(), topLayer()},
                     [](int x, int) { return topAt(x).value_or(background[size_t(x)]); }};
}

// The plain case with Top changed, drawing as it did.
FieldCase unchanged(const std::function<void(Layer &)> &change)
{
    FieldCase c = plainCase();
    change(c.layers[1]);
    return c;
}

// Top with one mask value a pixel of the canvas (or none where it does not cover).
FieldCase masked(Layer top, const std::function<double(int, int)> &maskAt)
{
    FieldCase c = plainCase();
    c.layers[1] = std::move(top);
    c.composite = [maskAt](int x, int y) {
        const Rgb below = background[size_t(x)];
        const std::optional<Rgb> over = topAt(x);
        return over ? mix(below, *over, maskAt(x, y) / 255) : below;
    };
    return c;
}

// Top with a clipped layer "Clip" of one colour over the whole canvas above it.
FieldCase clipped(const std::function<void(Layer &)> &changeBase, const std::function<Rgb(int, int)> &composite)
{
    FieldCase c = plainCase();
    changeBase(c.layers[1]);
    Layer clip = plain("Clip", clipColour);
    clip.clipping = 1;
    c.layers.push_back(clip);
    c.composite = composite;
    c.named = {QStringLiteral("Top"), QStringLiteral("Clip")};
    return c;
}

// Top, and "Over" over the columns 2 and 3 above it, in a folder "Folder".
FieldCase inFolder(const Layer &folderRecord, const std::function<Rgb(int, int)> &composite)
{
    FieldCase c;
    c.layers = {backgroundLayer(), folderMarker(), topLayer(), columns("Over", 2, {overColour, overColour}), folderRecord};
    c.composite = composite;
    c.named = {QStringLiteral("Folder")};
    return c;
}

// Top and Over, as the folder's own content, over what is below it: Over hides Top where both are.
std::optional<Rgb> folderContentAt(int x)
{
    if (x >= 2)
        return overColour;
    return topAt(x);
}

// The pixels of the layer mask of the "mask" cases: by row 255, 128, 0, 64.
int maskRow(int, int y)
{
    return std::array<int, 4>{255, 128, 0, 64}[size_t(y)];
}

std::map<QString, std::function<FieldCase()>> fieldCases()
{
    std::map<QString, std::function<FieldCase()>> cases;
    const auto topOnly = [](const std::function<Rgb(const Rgb &below, const Rgb &over)> &f) {
        FieldCase c = plainCase();
        c.composite = [f](int x, int) {
            const Rgb below = background[size_t(x)];
            const std::optional<Rgb> over = topAt(x);
            return over ? f(below, *over) : below;
        };
        return c;
    };

    // The record.
    cases["rectangle: moved right"] = [] {
        FieldCase c = plainCase();
        c.layers[1].left = 2;
        c.layers[1].right = 4;
        c.composite = [](int x, int) { return x >= 2 ? topColours[size_t(x - 2)] : background[size_t(x)]; };
        return c;
    };
    cases["rectangle: partly outside the canvas"] = [] {
        FieldCase c = plainCase();
        c.layers[1].left = 3;
        c.layers[1].right = 5;
        c.composite = [](int x, int) { return x == 3 ? topColours[0] : background[size_t(x)]; };
        return c;
    };
    cases["channels: no blue"] = [topOnly] {
        FieldCase c = topOnly([](const Rgb &, const Rgb &over) { return Rgb{over[0], over[1], 0}; });
        std::erase_if(c.layers[1].channels, [](const PsdBuilder::Channel &channel) { return channel.id == 2; });
        return c;
    };
    cases["channels: no transparency"] = [] {
        return unchanged([](Layer &top) {
            std::erase_if(top.channels, [](const PsdBuilder::Channel &channel) { return channel.id == -1; });
        });
    };
    const auto blendCase = [topOnly](const QByteArray &key, const std::function<double(double, double)> &f) {
        return [topOnly, key, f] {
            FieldCase c = topOnly([f](const Rgb &below, const Rgb &over) { return blend(below, over, f); });
            c.layers[1].blendKey = key;
            return c;
        };
    };
    cases["blend key: multiply"] = blendCase("mul ", [](double b, double s) { return b * s / 255; });
    cases["blend key: screen"] = blendCase("scrn", [](double b, double s) { return 255 - (255 - b) * (255 - s) / 255; });
    cases["blend key: difference"] = blendCase("diff", [](double b, double s) { return std::abs(b - s); });
    cases["blend key: overlay"] = blendCase("over", [](double b, double s) {
        return b < 128 ? 2 * b * s / 255 : 255 - 2 * (255 - b) * (255 - s) / 255;
    });
    // Lighter Color keeps whichever colour has the larger sum: a mode the editor lacks.
    cases["blend key: lighter color"] = [topOnly] {
        FieldCase c = topOnly([](const Rgb &below, const Rgb &over) {
            return below[0] + below[1] + below[2] >= over[0] + over[1] + over[2] ? below : over;
        });
        c.layers[1].blendKey = "lgCl";
        return c;
    };
    cases["opacity"] = [topOnly] {
        FieldCase c = topOnly([](const Rgb &below, const Rgb &over) { return mix(below, over, 128.0 / 255); });
        c.layers[1].opacity = 128;
        return c;
    };
    // A pass-through folder lays the result of its layers over what is below at its opacity.
    cases["opacity: pass-through folder at half over overlapping layers"] = [] {
        return inFolder(folder("Folder", 1, "pass", 128), [](int x, int) {
            const Rgb below = background[size_t(x)];
            const std::optional<Rgb> content = folderContentAt(x);
            return content ? mix(below, *content, 128.0 / 255) : below;
        });
    };
    cases["clipping"] = [] {
        return clipped([](Layer &) {}, [](int x, int) { return topAt(x) ? clipColour : background[size_t(x)]; });
    };
    cases["visibility"] = [] {
        FieldCase c = unchanged([](Layer &top) { top.flags = 0x02; });
        c.composite = [](int x, int) { return background[size_t(x)]; };
        return c;
    };
    // A hidden base hides the layers clipped to it.
    cases["visibility: hidden clipping base"] = [] {
        return clipped([](Layer &top) { top.flags = 0x02; }, [](int x, int) { return background[size_t(x)]; });
    };
    cases["protection flags: transparency locked"] = [] { return unchanged([](Layer &top) { top.flags = 0x01; }); };
    cases["protection flags: all locked"] = [] {
        return unchanged([](Layer &top) { top = withBlock(top, "lspf", Writer().u32(0x80000000).bytes); });
    };
    cases["filler"] = [] { return unchanged([](Layer &top) { top.filler = 0xFF; }); };
    // This Layer's black points at 128 on the gray range: where Top is darker it is blended away.
    cases["blending ranges: this layer's black at 128"] = [] {
        FieldCase c = plainCase();
        Writer ranges;
        ranges.u8(128).u8(128).u8(255).u8(255).u8(0).u8(0).u8(255).u8(255);
        for (int channel = 0; channel < 3; ++channel)
            ranges.u32(0x0000FFFF).u32(0x0000FFFF);
        c.layers[1].blendingRanges = ranges.bytes;
        c.composite = [](int x, int) { return x == 2 ? topColours[1] : background[size_t(x)]; };
        return c;
    };
    cases["name: Mac OS Roman"] = [] {
        FieldCase c = unchanged([](Layer &top) { top.nameBytes = "T\x8Ap"; });
        c.named = {QStringLiteral("T\u00E4p")};
        return c;
    };

    // The mask data.
    cases["mask"] = [] {
        return masked(withMask(topLayer(), QRect(1, 0, 2, side), 255, 0, maskRow), maskRow);
    };
    cases["mask rectangle"] = [] {
        return masked(withMask(topLayer(), QRect(2, 1, 1, 2), 255, 0, [](int, int) { return 0; }),
                      [](int x, int y) { return x == 2 && (y == 1 || y == 2) ? 0 : 255; });
    };
    cases["mask default colour"] = [] {
        return masked(withMask(topLayer(), QRect(1, 0, 1, 1), 0, 0, [](int, int) { return 255; }),
                      [](int x, int y) { return x == 1 && y == 0 ? 255 : 0; });
    };
    cases["mask disabled"] = [] {
        return masked(withMask(topLayer(), QRect(1, 0, 2, side), 255, 0x02, maskRow), [](int, int) { return 255; });
    };
    cases["mask linked: unlinked"] = [] {
        return masked(withMask(topLayer(), QRect(1, 0, 2, side), 255, 0x01, maskRow), maskRow);
    };
    cases["mask density"] = [] {
        return masked(withMask(topLayer(), QRect(1, 0, 2, side), 255, 0, maskRow, density(false, 128)),
                      [](int x, int y) { return atDensity(maskRow(x, y), 128.0 / 255); });
    };
    // Column 1 hidden, column 2 shown, softened by a Gaussian of deviation 1 (the mask's value
    // outside its rectangle, 255, included).
    cases["mask feather"] = [] {
        const auto sharp = [](int x, int y) {
            return x == 1 && y >= 0 && y < side ? 0.0 : 255.0;
        };
        return masked(withMask(topLayer(), QRect(1, 0, 2, side), 255, 0, [](int x, int) { return x == 0 ? 0 : 255; },
                               feather(false, 1)),
                      [sharp](int x, int y) { return blurred(sharp, x, y, 1); });
    };
    // The mask Photoshop renders from the vector mask, flagged so: the columns 0 and 1.
    const auto rendered = [](const QByteArray &parameters) {
        Layer top = withBlock(topLayer(), "vmsk", leftHalfPath());
        return withMask(top, QRect(0, 0, 2, side), 0, 0x08, [](int, int) { return 255; }, parameters);
    };
    cases["mask rendered from the vector mask"] = [rendered] {
        return masked(rendered({}), [](int x, int) { return x < 2 ? 255 : 0; });
    };
    cases["vector mask density"] = [rendered] {
        return masked(rendered(density(true, 128)),
                      [](int x, int) { return atDensity(x < 2 ? 255 : 0, 128.0 / 255); });
    };
    cases["vector mask feather"] = [rendered] {
        const auto sharp = [](int x, int y) { return x >= 0 && x < 2 && y >= 0 && y < side ? 255.0 : 0.0; };
        return masked(rendered(feather(true, 1)), [sharp](int x, int y) { return blurred(sharp, x, y, 1); });
    };
    // A pixel mask beside the vector mask: the first mask holds the two combined (the vector
    // mask's columns 0 and 1 times the pixel mask), the real user mask the pixel mask alone, at
    // a density of its own.
    cases["real user mask: pixel mask density beside a vector mask"] = [] {
        Layer top = withBlock(topLayer(), "vmsk", leftHalfPath());
        QByteArray data = PsdBuilder::maskDataWithReal(0, 0, side, 2, 0, 0x08 | 0x10, 0, 1, side, 3, 255, 0);
        data += density(false, 128);
        top.maskData = data;
        top.channels.push_back({-2, PsdBuilder::rawChannel(plane([](int x, int y) { return x == 0 ? 255 : maskRow(x, y); }, 2, side))});
        top.channels.push_back({-3, PsdBuilder::rawChannel(plane(maskRow, 2, side))});
        return masked(top, [](int x, int y) { return x < 2 ? atDensity(maskRow(x, y), 128.0 / 255) : 0; });
    };

    // The blocks.
    cases["unicode name"] = [] {
        FieldCase c = unchanged([](Layer &top) { top = withBlock(top, "luni", PsdBuilder::unicodeName(QStringLiteral("T\u00F6p"))); });
        c.named = {QStringLiteral("T\u00F6p")};
        return c;
    };
    cases["fill opacity"] = [topOnly] {
        FieldCase c = topOnly([](const Rgb &below, const Rgb &over) { return mix(below, over, 128.0 / 255); });
        c.layers[1] = withBlock(c.layers[1], "iOpa", QByteArray(1, char(128)));
        return c;
    };
    // Fill fades the base's own pixels only: the clipped layer shows at full strength in its shape.
    cases["fill opacity: clipping base at 0"] = [] {
        return clipped([](Layer &top) { top = withBlock(top, "iOpa", QByteArray(1, char(0))); },
                       [](int x, int) { return topAt(x) ? clipColour : background[size_t(x)]; });
    };
    cases["fill opacity: clipping base at half"] = [] {
        return clipped([](Layer &top) { top = withBlock(top, "iOpa", QByteArray(1, char(128))); },
                       [](int x, int) { return topAt(x) ? clipColour : background[size_t(x)]; });
    };
    cases["section divider: closed folder"] = [] {
        FieldCase c = inFolder(folder("Folder", 2, "pass"), [](int x, int) {
            return folderContentAt(x).value_or(background[size_t(x)]);
        });
        return c;
    };
    // A Multiply folder composes its layers on their own, then multiplies the result.
    cases["divider blend key: multiply"] = [] {
        return inFolder(folder("Folder", 1, "mul "), [](int x, int) {
            const Rgb below = background[size_t(x)];
            const std::optional<Rgb> content = folderContentAt(x);
            return content ? blend(below, *content, [](double b, double s) { return b * s / 255; }) : below;
        });
    };
    // A Normal folder composes its layers on their own, then lays them over what is below at
    // its opacity.
    cases["divider blend key: normal at half over overlapping layers"] = [] {
        return inFolder(folder("Folder", 1, "norm", 128), [](int x, int) {
            const Rgb below = background[size_t(x)];
            const std::optional<Rgb> content = folderContentAt(x);
            return content ? mix(below, *content, 128.0 / 255) : below;
        });
    };
    cases["vector mask"] = [] {
        FieldCase c = plainCase();
        c.layers[1] = withBlock(c.layers[1], "vmsk", leftHalfPath());
        c.composite = [](int x, int) { return x == 1 ? topColours[0] : background[size_t(x)]; };
        return c;
    };
    // A knockout with Fill at 0 shows what is below the layer's group and its Background: here
    // nothing, so the flattened picture shows white through Top.
    cases["knockout: shallow, fill at 0"] = [] {
        FieldCase c = plainCase();
        c.layers[1] = withBlock(withBlock(c.layers[1], "iOpa", QByteArray(1, 0)), "knko", QByteArray("\x01\0\0\0", 4));
        c.composite = [](int x, int) { return topAt(x) ? white : background[size_t(x)]; };
        return c;
    };
    // Off, the base blends by its own mode alone and the clipped layer by its own, Normal.
    cases["blend clipped layers as a group: off"] = [] {
        FieldCase c = clipped([](Layer &top) {
            top.blendKey = "mul ";
            top = withBlock(top, "clbl", QByteArray(4, '\0'));
        }, [](int x, int) { return topAt(x) ? clipColour : background[size_t(x)]; });
        return c;
    };
    cases["blend interior elements as a group"] = [] {
        return unchanged([](Layer &top) { top = withBlock(top, "infx", QByteArray("\x01\0\0\0", 4)); });
    };
    cases["transparency shapes layer: off"] = [] {
        return unchanged([](Layer &top) { top = withBlock(top, "tsly", QByteArray(4, '\0')); });
    };
    cases["layer mask hides effects"] = [] {
        return unchanged([](Layer &top) { top = withBlock(top, "lmgm", QByteArray("\x01\0\0\0", 4)); });
    };
    cases["vector mask hides effects"] = [] {
        return unchanged([](Layer &top) { top = withBlock(top, "vmgm", QByteArray("\x01\0\0\0", 4)); });
    };
    // Blue left out of the blending: the blue below stays.
    cases["channel restrictions: blue"] = [topOnly] {
        FieldCase c = topOnly([](const Rgb &below, const Rgb &over) { return Rgb{over[0], over[1], below[2]}; });
        c.layers[1] = withBlock(c.layers[1], "brst", Writer().u32(2).bytes);
        return c;
    };
    cases["effects: switched off"] = [] {
        return unchanged([](Layer &top) {
            top = withBlock(top, "lfx2", PsdShapeBlocks::boolean("masterFXSwitch", false) + QByteArray("DrSh")
                                             + PsdShapeBlocks::boolean("enab", true));
        });
    };
    cases["sheet colour"] = [] { return unchanged([](Layer &top) { top = withBlock(top, "lclr", Writer().u16(1).u16(0).u16(0).u16(0).bytes); }); };
    cases["layer id"] = [] { return unchanged([](Layer &top) { top = withBlock(top, "lyid", Writer().u32(7).bytes); }); };
    return cases;
}

// The field a case is about: its name up to a colon.
QString fieldOf(const QString &caseName)
{
    return caseName.section(QLatin1Char(':'), 0, 0);
}

// The import drawn as the editor draws it, flattened over white.
QImage drawnOverWhite(const PSDImport &import)
{
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    const ExportRaster raster = ImageExporter::render(EditorSession::snapshotOf(*session.document, std::nullopt));
    return ImageExporter::flattened(raster, Qt::white).convertToFormat(QImage::Format_RGB888);
}

} // namespace

class tst_PSDRecordFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFieldHasItsCases();
    void fieldsDrawAsTheFileOrAreNamed_data();
    void fieldsDrawAsTheFileOrAreNamed();
};

void tst_PSDRecordFields::everyFieldHasItsCases()
{
    std::set<QString> listed(PSDRecords::fieldNames().begin(), PSDRecords::fieldNames().end());
    std::set<QString> covered;
    for (const auto &[name, make] : fieldCases())
        covered.insert(fieldOf(name));
    for (const QString &field : listed)
        QVERIFY2(covered.contains(field), qPrintable(QStringLiteral("the reader reads \"%1\", and no case draws it").arg(field)));
    for (const QString &field : covered)
        QVERIFY2(listed.contains(field), qPrintable(QStringLiteral("a case draws \"%1\", which the reader does not list").arg(field)));
}

void tst_PSDRecordFields::fieldsDrawAsTheFileOrAreNamed_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &[name, make] : fieldCases())
        QTest::newRow(qPrintable(name)) << name;
}

void tst_PSDRecordFields::fieldsDrawAsTheFileOrAreNamed()
{
    QFETCH(QString, name);
    const FieldCase fieldCase = fieldCases().at(name)();
    PsdBuilder::File file;
    file.width = side;
    file.height = side;
    file.layers = fieldCase.layers;
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000);
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    const QImage picture = drawnOverWhite(import);
    QCOMPARE(picture.size(), QSize(side, side));

    int worst = 0;
    QPoint where;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const Rgb expected = fieldCase.composite(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                const int apart = std::abs(int(picture.constScanLine(y)[x * 3 + channel]) - int(std::lround(expected[size_t(channel)])));
                if (apart > worst) {
                    worst = apart;
                    where = QPoint(x, y);
                }
            }
        }
    }
    if (worst <= 2)
        return;
    QStringList sheet;
    bool named = false;
    for (const PSDConversion &conversion : import.conversions) {
        sheet << conversion.layerName + QStringLiteral(": ") + conversion.note;
        named = named || fieldCase.named.contains(conversion.layerName);
    }
    QVERIFY2(named, qPrintable(QStringLiteral("%1: drawn %2 levels from the file's composite at (%3, %4), and the sheet "
                                              "names none of %5 (sheet: %6)")
                                   .arg(name)
                                   .arg(worst)
                                   .arg(where.x())
                                   .arg(where.y())
                                   .arg(fieldCase.named.join(QStringLiteral(", ")),
                                        sheet.isEmpty() ? QStringLiteral("empty") : sheet.join(QStringLiteral("; ")))));
}

QTEST_MAIN(tst_PSDRecordFields)
#include "tst_PSDRecordFields.moc"
