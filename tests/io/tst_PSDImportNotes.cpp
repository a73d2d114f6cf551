// What the Photoshop import tells the user is what it did: dropped layer effects on every kind of
// record, Normal folders the editor lets pass through where that shows, vector masks left out;
// fill layers drawn whatever outline hides nothing; refusals that name the limit they are over,
// made before the first large image.
#include "io/ImageExporter.h"
#include "io/ExportRaster.h"
#include "io/ImageImportError.h"
#include "io/ImageImporter.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDNotes.h"
#include "io/PSDReader.h"
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "support/AddressLimit.h"
#include "support/PsdBuilder.h"
#include "support/PsdShapeBlocks.h"
#include "support/TestData.h"

#include <QColorSpace>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include <map>
#include <set>
#include <stdexcept>

namespace {

using PsdBuilder::Block;
using PsdBuilder::Layer;

constexpr qint64 budget = 800'000'000;

Layer folder(const QByteArray &name, quint32 type, const QByteArray &key = "norm", quint8 opacity = 255)
{
    Layer layer;
    layer.nameBytes = name;
    layer.blendKey = key;
    layer.opacity = opacity;
    layer.blocks.push_back(Block{"lsct", PsdBuilder::Writer().u32(type).u32(0x3842494D).raw(key).bytes});
    return layer;
}

// A folder whose record says one blend key and whose divider holds `divider` after its type.
Layer folderWithDivider(const QByteArray &name, const QByteArray &key, const QByteArray &divider)
{
    Layer layer;
    layer.nameBytes = name;
    layer.blendKey = key;
    layer.blocks.push_back(Block{"lsct", PsdBuilder::Writer().u32(1).raw(divider).bytes});
    return layer;
}

Layer pixelLayer(const QByteArray &name, const QByteArray &key = "norm")
{
    Layer layer = Layer::pixels(0, 0, 2, 2, {PsdBuilder::plane(2, 2, 10), PsdBuilder::plane(2, 2, 20), PsdBuilder::plane(2, 2, 30)},
                                name);
    layer.blendKey = key;
    return layer;
}

Layer withBlock(Layer layer, const QByteArray &key, const QByteArray &data)
{
    layer.blocks.push_back(Block{key, data});
    return layer;
}

// An effects descriptor's switches as Photoshop writes them: the master switch, then one
// effect's "enab".
QByteArray effects(bool master, bool enabled)
{
    return PsdShapeBlocks::boolean("masterFXSwitch", master) + QByteArray("DrSh")
        + PsdShapeBlocks::boolean("enab", enabled);
}

// A vector mask of no knots: the fill rule record, then the initial-fill record (1: all shown).
QByteArray emptyOutline(bool revealed)
{
    return PsdBuilder::Writer()
        .u32(3).u32(0)
        .u16(6).raw(QByteArray(24, '\0'))
        .u16(8).u16(revealed ? 1 : 0).raw(QByteArray(22, '\0'))
        .bytes;
}

PSDImport imported(std::vector<Layer> layers, quint32 width = 10, quint32 height = 8, qint64 pixels = 1'000'000,
                   const QByteArray &resources = {})
{
    PsdBuilder::File file;
    file.width = width;
    file.height = height;
    file.resources = resources;
    file.layers = std::move(layers);
    const PSDDocument document = PSDReader::read(file.build(), pixels);
    return PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
}

// "name: note" of every conversion.
QStringList notesOf(const PSDImport &import)
{
    QStringList notes;
    for (const PSDConversion &conversion : import.conversions)
        notes << conversion.layerName + QStringLiteral(": ") + conversion.note;
    return notes;
}

// The conversions that carry the note, counted by layer name.
std::map<QString, int> countOf(const PSDImport &import, const QString &note)
{
    std::map<QString, int> counts;
    for (const PSDConversion &conversion : import.conversions) {
        if (conversion.note == note)
            ++counts[conversion.layerName];
    }
    return counts;
}

// Whether a record's effects show, read from its blocks: effects blocks whose master switch is
// not off and of which some effect is switched on (or whose switches cannot be found).
bool showsEffects(const PSDRecords::RawLayer &layer)
{
    if (!layer.has({"lfx2", "lrFX", "lmfx"}))
        return false;
    const auto block = layer.blocks.find(layer.has({"lfx2"}) ? QStringLiteral("lfx2") : QStringLiteral("lmfx"));
    if (block == layer.blocks.end())
        return true;
    const QByteArray &descriptor = block->second;
    if (descriptor.contains(QByteArray("masterFXSwitchbool").append(char(0))))
        return false;
    return descriptor.contains(QByteArray("enabbool").append(char(1))) || !descriptor.contains("enabbool");
}

QString nameOf(const PSDRecords::RawLayer &layer)
{
    return layer.name.trimmed().isEmpty() ? QStringLiteral("Layer") : layer.name;
}

// What a file's raw records say the import must tell: per layer name, how many records drop
// shown effects.
std::map<QString, int> expectedEffects(const QByteArray &bytes)
{
    PSDRecords::Cursor cursor{&bytes, 0};
    const PSDHeader header = PSDReader::readHeader(cursor, true);
    std::map<QString, int> effects;
    if (cursor.length(header.psb) < 4)
        return effects;
    cursor.length(header.psb);
    const int count = std::abs(int(qint16(cursor.u16())));
    for (int i = 0; i < count; ++i) {
        const PSDRecords::RawLayer layer = PSDRecords::readRecord(cursor, header.psb);
        if (layer.sectionType.value_or(0) != 3 && showsEffects(layer))
            ++effects[nameOf(layer)];
    }
    return effects;
}

// A folder as the file stores it, read here on its own from the file's bytes: its record's blend
// key and the key its section divider holds ("lsct" or "lsdk" of 12 bytes or more: the type,
// "8BIM", the key). Photoshop composes the folder by the divider's key.
struct StoredFolder
{
    QString recordKey;
    std::optional<QString> dividerKey;

    QString key() const { return dividerKey.value_or(recordKey); }
};

// The folders of a file in the order of their records. Throws std::out_of_range past the end.
std::vector<StoredFolder> storedFolders(const QByteArray &bytes)
{
    qint64 at = 0;
    const auto take = [&](qint64 n) {
        if (n < 0 || at + n > bytes.size())
            throw std::out_of_range("past the end of the file");
        const QByteArray chunk = bytes.mid(at, n);
        at += n;
        return chunk;
    };
    const auto number = [&](int width) {
        quint64 value = 0;
        for (const char c : take(width))
            value = (value << 8) | uchar(c);
        return qint64(value);
    };
    at = 4;
    const bool psb = number(2) == 2;
    const int wide = psb ? 8 : 4;
    at = 26;
    at += number(4); // colour mode data
    at += number(4); // image resources
    if (number(wide) < 4)
        return {};
    number(wide); // the layer info's length
    const int count = std::abs(int(qint16(number(2))));
    // The blocks whose length takes 8 bytes in a PSB file.
    static const QByteArrayList large{"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                      "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    std::vector<StoredFolder> folders;
    for (int i = 0; i < count; ++i) {
        at += 16; // the rectangle
        at += number(2) * (2 + wide); // the channel list
        take(4); // "8BIM"
        StoredFolder folder;
        folder.recordKey = QString::fromLatin1(take(4));
        at += 4; // opacity, clipping, flags, filler
        const qint64 length = number(4);
        const qint64 end = at + length;
        at += number(4); // mask data
        at += number(4); // blending ranges
        const qint64 name = number(1);
        at += name + (3 - name % 4 + 4) % 4;
        qint64 type = 0;
        while (at + 12 <= end) {
            const QByteArray signature = take(4);
            if (signature != "8BIM" && signature != "8B64")
                break;
            const QByteArray key = take(4);
            const QByteArray data = take(number(signature == "8B64" || (psb && large.contains(key)) ? 8 : 4));
            at += data.size() % 2;
            if ((key == "lsct" || key == "lsdk") && data.size() >= 4) {
                type = qFromBigEndian<quint32>(data.constData());
                folder.dividerKey.reset();
                if (data.size() >= 12 && data.mid(4, 4) == "8BIM")
                    folder.dividerKey = QString::fromLatin1(data.mid(8, 4));
            }
        }
        at = end;
        if (type == 1 || type == 2)
            folders.push_back(folder);
    }
    return folders;
}

// Whether the note is one a folder gets for how it is composed.
bool isFolderNote(const QString &note)
{
    const QStringList around = PSDNotes::folderBlend(QString(QChar(1))).split(QChar(1));
    return note == PSDNotes::normalFolderPassesThrough()
        || (note.size() == around[0].size() + 4 + around[1].size() && note.startsWith(around[0])
            && note.endsWith(around[1]));
}

// The import drawn as the editor draws it: premultiplied RGBA of the canvas.
QImage drawn(const PSDImport &import)
{
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    return ImageExporter::render(EditorSession::snapshotOf(*session.document, std::nullopt)).image;
}

// Whether composing the folder on its own first, as Photoshop composes a Normal folder, looks
// different from letting its content pass through as the editor does: more than one value in a
// thousand, over white, more than two levels apart.
bool isolationShows(const PSDImport &import, const QUuid &folder)
{
    std::map<QUuid, const ImageLayer *> byId;
    for (const ImageLayer &layer : import.layers)
        byId[layer.id] = &layer;
    const auto inside = [&](const ImageLayer &layer) {
        for (std::optional<QUuid> up = layer.parentID; up; up = byId.at(*up)->parentID) {
            if (*up == folder)
                return true;
        }
        return false;
    };
    // The folder's content alone, at full opacity, on a clear canvas.
    PSDImport alone = import;
    alone.layers.clear();
    alone.conversions.clear();
    for (const ImageLayer &layer : import.layers) {
        if (inside(layer))
            alone.layers.push_back(layer);
    }
    ImageLayer top = *byId.at(folder);
    top.parentID.reset();
    top.opacity = 1;
    top.mask = std::optional<LayerMask>();
    alone.layers.push_back(top);
    const QImage content = drawn(alone);
    // The document with that content laid in the folder's place, at the folder's opacity.
    PSDImport isolated = import;
    isolated.layers.clear();
    for (const ImageLayer &layer : import.layers) {
        if (inside(layer))
            continue;
        if (layer.id != folder) {
            isolated.layers.push_back(layer);
            continue;
        }
        ImageLayer composed(ImportedImage(content, content.scaled(96, 96, Qt::KeepAspectRatio), layer.name), QPointF(0, 0));
        composed.id = layer.id;
        composed.parentID = layer.parentID;
        composed.opacity = layer.opacity;
        composed.isVisible = layer.isVisible;
        composed.mask = layer.mask;
        isolated.layers.push_back(composed);
    }
    const QImage passing = ImageExporter::flattened(ExportRaster{drawn(import), 72}, Qt::white).convertToFormat(QImage::Format_RGB888);
    const QImage composedFirst =
        ImageExporter::flattened(ExportRaster{drawn(isolated), 72}, Qt::white).convertToFormat(QImage::Format_RGB888);
    qint64 apart = 0;
    for (int y = 0; y < passing.height(); ++y) {
        for (int x = 0; x < passing.width() * 3; ++x)
            apart += std::abs(int(passing.constScanLine(y)[x]) - int(composedFirst.constScanLine(y)[x])) > 2;
    }
    return apart * 1000 > qint64(passing.width()) * passing.height() * 3;
}

// The share of channel values of the file's import, flattened over white, that lie more than
// `levels` from its stored composite.
double shareBeyond(const QString &path, int levels)
{
    const PSDDocument document = PSDReader::read(path, budget);
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    const QImage flat = ImageExporter::flattened(
                            ImageExporter::render(EditorSession::snapshotOf(*session.document, std::nullopt)), Qt::white)
                            .convertToFormat(QImage::Format_RGB888);
    QImage composite(flat.size(), QImage::Format_RGB888);
    composite.fill(Qt::white);
    QPainter painter(&composite);
    painter.drawImage(0, 0, ImageImporter::decode(path, budget, true).image());
    painter.end();
    qint64 beyond = 0;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width() * 3; ++x)
            beyond += std::abs(int(flat.constScanLine(y)[x]) - int(composite.constScanLine(y)[x])) > levels;
    }
    return double(beyond) / (double(flat.width()) * flat.height() * 3);
}

// A layer of one opaque colour over `box`, stored over `stored` and transparent around the box
// there, as other editors write layers over the whole canvas.
Layer boxLayer(const QByteArray &name, QRect box, QRect stored)
{
    QByteArray alpha;
    for (int y = stored.top(); y <= stored.bottom(); ++y)
        for (int x = stored.left(); x <= stored.right(); ++x)
            alpha.append(char(box.contains(x, y) ? 255 : 0));
    const int w = stored.width();
    const int h = stored.height();
    return Layer::pixels(stored.left(), stored.top(), w, h,
                         {PsdBuilder::plane(w, h, 200), PsdBuilder::plane(w, h, 40), PsdBuilder::plane(w, h, 90), alpha}, name);
}

// A Levels layer that brightens (input white 200).
Layer levelsLayer()
{
    PsdBuilder::Writer w;
    w.u16(2).u16(0).u16(200).u16(0).u16(255).u16(100);
    for (int range = 1; range < 4; ++range)
        w.u16(0).u16(255).u16(0).u16(255).u16(100);
    w.bytes.resize(292, '\0');
    Layer layer;
    layer.nameBytes = "levels";
    return withBlock(layer, "levl", w.bytes);
}

} // namespace

class tst_PSDImportNotes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void effectsAreToldOnEveryKind();
    void normalFoldersThatDifferAreTold_data();
    void normalFoldersThatDifferAreTold();
    void folderNotesFollowThePixels_data();
    void folderNotesFollowThePixels();
    void advancedBlendingIsToldWhereSet_data();
    void advancedBlendingIsToldWhereSet();
    void foldersBlendByTheirDivider_data();
    void foldersBlendByTheirDivider();
    void profileConversionIsTold_data();
    void profileConversionIsTold();
    void droppedVectorMasksAreTold();
    void fillsDrawWhateverOutlineHidesNothing();
    void shapesUnderPixelMasksKeepTheirDrawing();
    void fillsAreSetAsideBeforeAnyImage();
    void refusalsNameTheirLimit_data();
    void refusalsNameTheirLimit();
    void realFilesTellWhatTheyDrop_data();
    void realFilesTellWhatTheyDrop();
    void realFillWithVectorMaskIsDrawn();
};

void tst_PSDImportNotes::effectsAreToldOnEveryKind()
{
    const QByteArray shown = effects(true, true);
    Layer shape = withBlock(withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(255, 0, 0)), "vmsk",
                            PsdShapeBlocks::pathBlock({{PsdShapeBlocks::corner(1, 1), PsdShapeBlocks::corner(7, 1),
                                                        PsdShapeBlocks::corner(1, 6)}},
                                                       QSizeF(10, 8)));
    shape.nameBytes = "triangle";
    Layer fill = withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(0, 128, 0));
    fill.nameBytes = "fill";
    const PSDImport import = imported({
        withBlock(pixelLayer("pixels"), "lfx2", shown),
        withBlock(pixelLayer("switched off"), "lfx2", effects(false, true)),
        withBlock(pixelLayer("none on"), "lfx2", effects(true, false)),
        withBlock(shape, "lfx2", shown),
        withBlock(fill, "lfx2", shown),
        withBlock(withBlock(pixelLayer("smart"), "SoLd", QByteArray(4, 0)), "lfx2", shown),
        folder("</Layer group>", 3),
        withBlock(folder("folder", 1, "pass"), "lfx2", shown),
    });
    QCOMPARE(notesOf(import),
             QStringList({QStringLiteral("pixels: ") + PSDNotes::effectsDiscarded(),
                          QStringLiteral("triangle: ") + PSDNotes::shapeRasterized(),
                          QStringLiteral("triangle: ") + PSDNotes::effectsDiscarded(),
                          QStringLiteral("fill: ") + PSDNotes::fillConverted(),
                          QStringLiteral("fill: ") + PSDNotes::effectsDiscarded(),
                          QStringLiteral("smart: ") + PSDNotes::smartObject(),
                          QStringLiteral("smart: ") + PSDNotes::effectsDiscarded(),
                          QStringLiteral("folder: ") + PSDNotes::effectsDiscarded()}));
}

void tst_PSDImportNotes::normalFoldersThatDifferAreTold_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<bool>("below");      // a layer below the folder
    QTest::addColumn<bool>("opaqueBase"); // an opaque Normal layer at the bottom of the folder
    QTest::addColumn<QByteArray>("childKey");
    QTest::addColumn<bool>("nested"); // the child sits in a pass-through folder inside
    QTest::addColumn<bool>("told");
    const QByteArray norm("norm");
    const QByteArray multiply("mul ");
    QTest::newRow("Normal, full, Normal content") << norm << 255 << true << false << norm << false << false;
    QTest::newRow("Normal at half, one layer") << norm << 128 << true << false << norm << false << false;
    QTest::newRow("Normal at half, two layers overlapping") << norm << 128 << true << true << norm << false << true;
    QTest::newRow("Normal, a Multiply layer inside") << norm << 255 << true << false << multiply << false << true;
    QTest::newRow("Normal, Multiply inside, nothing below") << norm << 255 << false << false << multiply << false << false;
    QTest::newRow("Normal, Multiply over an opaque layer of its own") << norm << 255 << true << true << multiply << false
                                                                      << false;
    QTest::newRow("Normal, Multiply through a pass-through folder") << norm << 255 << true << false << multiply << true << true;
    QTest::newRow("Normal, a blend the editor lacks (applied as Normal)")
        << norm << 255 << true << false << QByteArray("diss") << false << false;
    QTest::newRow("pass-through, Multiply inside") << QByteArray("pass") << 255 << true << false << multiply << false << false;
}

void tst_PSDImportNotes::normalFoldersThatDifferAreTold()
{
    QFETCH(QByteArray, key);
    QFETCH(int, opacity);
    QFETCH(bool, below);
    QFETCH(bool, opaqueBase);
    QFETCH(QByteArray, childKey);
    QFETCH(bool, nested);
    QFETCH(bool, told);
    std::vector<Layer> layers;
    if (below)
        layers.push_back(pixelLayer("below"));
    layers.push_back(folder("</Layer group>", 3));
    if (opaqueBase)
        layers.push_back(pixelLayer("base"));
    if (nested)
        layers.push_back(folder("</Layer group>", 3));
    layers.push_back(pixelLayer("child", childKey));
    if (nested)
        layers.push_back(folder("inner", 1, "pass"));
    layers.push_back(folder("outer", 1, key, quint8(opacity)));
    const PSDImport import = imported(layers);
    const std::map<QString, int> folderNotes = countOf(import, PSDNotes::normalFolderPassesThrough());
    QCOMPARE(folderNotes, (told ? std::map<QString, int>{{QStringLiteral("outer"), 1}} : std::map<QString, int>{}));
}

void tst_PSDImportNotes::folderNotesFollowThePixels_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<QRect>("first");  // the two layers' boxes
    QTest::addColumn<QRect>("second");
    QTest::addColumn<bool>("wholeCanvas"); // stored over the whole canvas, transparent around the box
    QTest::addColumn<bool>("levels");      // a Levels layer above them
    QTest::addColumn<QString>("note");     // the folder's note, or none
    const QRect left(0, 0, 4, 8);
    const QRect right(6, 0, 4, 8);
    const QRect middle(3, 2, 4, 4);
    const QString none;
    const QString apart = PSDNotes::folderOpacityApart();
    const QString normal = PSDNotes::normalFolderPassesThrough();
    QTest::newRow("Normal at half, boxes apart, stored over the canvas") << QByteArray("norm") << 128 << left << right << true << false << none;
    QTest::newRow("Normal at half, boxes overlapping, stored over the canvas") << QByteArray("norm") << 128 << left << middle << true << false << normal;
    QTest::newRow("pass-through at half, boxes overlapping") << QByteArray("pass") << 128 << left << middle << false << false << apart;
    QTest::newRow("pass-through at half, boxes overlapping, stored over the canvas") << QByteArray("pass") << 128 << left << middle << true << false << apart;
    QTest::newRow("pass-through at half, boxes apart, stored over the canvas") << QByteArray("pass") << 128 << left << right << true << false << none;
    QTest::newRow("pass-through at full, boxes overlapping") << QByteArray("pass") << 255 << left << middle << false << false << none;
    QTest::newRow("pass-through at half, boxes apart, a Levels layer above") << QByteArray("pass") << 128 << left << right << false << true << apart;
}

// A folder is told where its layers show on one pixel (or an adjustment meets them), judged by the
// pixels they hold: layers stored over the whole canvas and clear around their boxes do not
// overlap where the boxes do not.
void tst_PSDImportNotes::folderNotesFollowThePixels()
{
    QFETCH(QByteArray, key);
    QFETCH(int, opacity);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    QFETCH(bool, wholeCanvas);
    QFETCH(bool, levels);
    QFETCH(QString, note);
    const QRect canvas(0, 0, 10, 8);
    std::vector<Layer> layers{pixelLayer("below"), folder("</Layer group>", 3),
                              boxLayer("first", first, wholeCanvas ? canvas : first),
                              boxLayer("second", second, wholeCanvas ? canvas : second)};
    if (levels)
        layers.push_back(levelsLayer());
    layers.push_back(folder("folder", 1, key, quint8(opacity)));
    const PSDImport import = imported(layers);
    QStringList told;
    for (const PSDConversion &conversion : import.conversions) {
        if (conversion.layerName == QLatin1String("folder"))
            told << conversion.note;
    }
    QCOMPARE(told, note.isEmpty() ? QStringList() : QStringList{note});
}

void tst_PSDImportNotes::advancedBlendingIsToldWhereSet_data()
{
    QTest::addColumn<QByteArray>("ranges");
    QTest::addColumn<QByteArray>("key"); // a block of the layer, or none
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("clippedAbove"); // a clipped layer above it
    QTest::addColumn<QStringList>("notes");
    const QByteArray full = QByteArray::fromHex("0000ffff");
    const QByteArray none;
    QTest::newRow("nothing set") << none << none << none << false << QStringList{};
    QTest::newRow("full ranges, as Photoshop writes them") << full.repeated(10) << none << none << false << QStringList{};
    QTest::newRow("a stray byte after full ranges") << full.repeated(8) + QByteArray(3, char(9)) << none << none << false
                                                    << QStringList{};
    QTest::newRow("this layer's black at 128") << QByteArray::fromHex("8080ffff") + full.repeated(9) << none << none
                                               << false << QStringList{PSDNotes::blendIfLeftOut()};
    QTest::newRow("underlying blue's white at 200") << full.repeated(9) + QByteArray::fromHex("0000c8c8") << none << none
                                                    << false << QStringList{PSDNotes::blendIfLeftOut()};
    QTest::newRow("knockout off") << none << QByteArray("knko") << QByteArray(4, '\0') << false << QStringList{};
    QTest::newRow("knockout deep") << none << QByteArray("knko") << QByteArray("\x02\0\0\0", 4) << false
                                   << QStringList{PSDNotes::knockoutLeftOut()};
    QTest::newRow("clipped layers apart, none clipped") << none << QByteArray("clbl") << QByteArray(4, '\0') << false
                                                        << QStringList{};
    QTest::newRow("clipped layers apart") << none << QByteArray("clbl") << QByteArray(4, '\0') << true
                                          << QStringList{PSDNotes::clippedBlendApartLeftOut()};
    QTest::newRow("clipped layers as a group") << none << QByteArray("clbl") << QByteArray("\x01\0\0\0", 4) << true
                                               << QStringList{};
    QTest::newRow("restricted to no colour channel") << none << QByteArray("brst") << QByteArray() << false << QStringList{};
    QTest::newRow("blending without green") << none << QByteArray("brst") << QByteArray::fromHex("00000001") << false
                                            << QStringList{PSDNotes::channelsRestricted()};
}

// Blend If, knockout, clipped layers blending one by one and channel restrictions are told on the
// layer that sets them, and only where they change something: their defaults as Photoshop writes
// them are silent.
void tst_PSDImportNotes::advancedBlendingIsToldWhereSet()
{
    QFETCH(QByteArray, ranges);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(bool, clippedAbove);
    QFETCH(QStringList, notes);
    Layer base = pixelLayer("base");
    base.blendingRanges = ranges;
    if (!key.isEmpty())
        base = withBlock(base, key, data);
    std::vector<Layer> layers{pixelLayer("below"), base};
    if (clippedAbove) {
        Layer clipped = pixelLayer("clipped");
        clipped.clipping = 1;
        layers.push_back(clipped);
    }
    QStringList told;
    for (const QString &note : notesOf(imported(layers)))
        told << note.mid(int(qstrlen("base: ")));
    QCOMPARE(told, notes);
}

void tst_PSDImportNotes::foldersBlendByTheirDivider_data()
{
    QTest::addColumn<QByteArray>("recordKey");
    QTest::addColumn<QByteArray>("divider"); // what the divider holds after its type
    QTest::addColumn<QString>("blendKey");
    QTest::addColumn<QStringList>("notes");
    const QStringList none;
    const QStringList normal{PSDNotes::normalFolderPassesThrough()};
    QTest::newRow("Normal record, pass-through divider") << QByteArray("norm") << QByteArray("8BIMpass") << "pass" << none;
    QTest::newRow("Multiply record, pass-through divider") << QByteArray("mul ") << QByteArray("8BIMpass") << "pass" << none;
    QTest::newRow("pass-through record, Normal divider") << QByteArray("pass") << QByteArray("8BIMnorm") << "pass" << normal;
    QTest::newRow("Normal record, Multiply divider")
        << QByteArray("norm") << QByteArray("8BIMmul ") << "mul " << QStringList{PSDNotes::folderBlend("mul ")};
    QTest::newRow("divider without a key: the record's") << QByteArray("norm") << QByteArray() << "pass" << normal;
    QTest::newRow("divider with a short key: the record's") << QByteArray("norm") << QByteArray("8BIMpas") << "pass"
                                                            << normal;
    QTest::newRow("divider of another signature: the record's")
        << QByteArray("norm") << QByteArray("8B64pass") << "pass" << normal;
}

// A Multiply layer in a folder over a layer below: the folder blends by the key of its divider
// where the divider holds one, and only a Normal folder, which passing through changes, is told.
void tst_PSDImportNotes::foldersBlendByTheirDivider()
{
    QFETCH(QByteArray, recordKey);
    QFETCH(QByteArray, divider);
    QFETCH(QString, blendKey);
    QFETCH(QStringList, notes);
    PsdBuilder::File file;
    file.width = 10;
    file.height = 8;
    file.layers = {pixelLayer("below"), folder("</Layer group>", 3), pixelLayer("child", "mul "),
                   folderWithDivider("folder", recordKey, divider)};
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000);
    QCOMPARE(document.records.back().blendKey, blendKey);
    QStringList told;
    for (const PSDConversion &conversion : PSDDocumentBuilder::makeImport(document, {}).conversions)
        told << conversion.note;
    QCOMPARE(told, notes);
}

void tst_PSDImportNotes::profileConversionIsTold_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("converted");
    QTest::newRow("no profile") << QByteArray() << false;
    QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb).iccProfile() << false;
    QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3).iccProfile() << true;
}

// Layers whose stored colours are converted from the file's profile are told so; a shape drawn
// again from its settings (its mask rendered from its outline), a folder and an adjustment layer
// show no converted pixels.
void tst_PSDImportNotes::profileConversionIsTold()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, converted);
    Layer shape = withBlock(withBlock(pixelLayer("shape"), "SoCo", PsdShapeBlocks::color(255, 0, 0)), "vogk",
                            PsdShapeBlocks::origin(1, 0, 0, 2, 2));
    shape.blocks.push_back(Block{"vmsk", PsdShapeBlocks::rectanglePath(QRectF(0, 0, 2, 2), QSizeF(10, 8))});
    shape.maskData = PsdBuilder::maskData(0, 0, 2, 2, 0, 0x08);
    shape.channels.push_back({-2, PsdBuilder::rawChannel(PsdBuilder::plane(2, 2, 255))});
    Layer levels = withBlock(pixelLayer("levels"), "levl", QByteArray(292, '\0'));
    const PSDImport import = imported({pixelLayer("pixels"), shape, folder("</Layer group>", 3), levels,
                                       folder("folder", 1, "pass")},
                                      10, 8, 1'000'000, profile.isEmpty() ? QByteArray() : PsdBuilder::resource(1039, profile));
    QCOMPARE(countOf(import, PSDNotes::profileConverted()),
             (converted ? std::map<QString, int>{{QStringLiteral("pixels"), 1}} : std::map<QString, int>{}));
}

void tst_PSDImportNotes::droppedVectorMasksAreTold()
{
    const QByteArray outline = PsdShapeBlocks::rectanglePath(QRectF(2, 2, 4, 4), QSizeF(10, 8));
    // Photoshop's own rendering of the outline as the first mask (flags bit 3) keeps it.
    Layer rendered = withBlock(folder("rendered", 1), "vmsk", outline);
    rendered.maskData = PsdBuilder::maskData(2, 2, 6, 6, 0, 0x08);
    rendered.channels.push_back({-2, PsdBuilder::rawChannel(PsdBuilder::plane(4, 4, 255))});
    QByteArray disabled = outline;
    disabled[7] = 0x04;
    const PSDImport import = imported({
        folder("</Layer group>", 3),
        withBlock(folder("folder", 1), "vmsk", outline),
        folder("</Layer group>", 3),
        rendered,
        withBlock(pixelLayer("pixels"), "vsms", outline),
        withBlock(pixelLayer("switched off"), "vmsk", disabled),
        withBlock(pixelLayer("hides nothing"), "vmsk", emptyOutline(true)),
    });
    QCOMPARE(notesOf(import), QStringList({QStringLiteral("folder: ") + PSDNotes::vectorMaskDropped(),
                                           QStringLiteral("pixels: ") + PSDNotes::vectorMaskDropped()}));
}

void tst_PSDImportNotes::fillsDrawWhateverOutlineHidesNothing()
{
    // A fill without pixels whose vector mask holds no knots and starts from all shown covers
    // the canvas; one that starts from all hidden shows nothing.
    Layer shown = withBlock(withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(0, 0, 255)), "vmsk", emptyOutline(true));
    shown.nameBytes = "shown";
    Layer hidden = withBlock(withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(0, 0, 255)), "vmsk", emptyOutline(false));
    hidden.nameBytes = "hidden";
    PsdBuilder::File file;
    file.width = 10;
    file.height = 8;
    file.layers = {shown, hidden};
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000);
    QCOMPARE(document.records[0].kind, PSDRecord::Fill);
    QCOMPARE(document.records[0].bounds, QRectF(0, 0, 10, 8));
    QCOMPARE(document.records[0].pixels->pixelColor(9, 7), QColor(0, 0, 255));
    QVERIFY(!document.records[1].pixels);
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QVERIFY(notesOf(import).contains(QStringLiteral("shown: ") + PSDNotes::fillConverted()));
}

void tst_PSDImportNotes::shapesUnderPixelMasksKeepTheirDrawing()
{
    // A rectangle whose box grazes row 5 by a hundredth of a pixel, stored as the file drew it
    // (colour 10, 20, 30 over rows 1 to 5). Under a pixel mask the file's drawing stays; under a
    // mask rendered from the outline the shape is drawn from its box (red, over rows 1 to 5 too).
    const QRectF box(1, 1.5, 6, 3.51);
    const auto shape = [&](const QByteArray &name, quint8 maskFlags) {
        Layer layer = Layer::pixels(1, 1, 6, 5, {PsdBuilder::plane(6, 5, 10), PsdBuilder::plane(6, 5, 20), PsdBuilder::plane(6, 5, 30)},
                                    name);
        layer.blocks.push_back(Block{"SoCo", PsdShapeBlocks::color(255, 0, 0)});
        layer.blocks.push_back(Block{"vmsk", PsdShapeBlocks::rectanglePath(box, QSizeF(10, 8))});
        layer.blocks.push_back(Block{"vogk", PsdShapeBlocks::origin(1, box.left(), box.top(), box.right(), box.bottom())});
        layer.maskData = PsdBuilder::maskData(1, 1, 6, 7, 0, maskFlags);
        layer.channels.push_back({-2, PsdBuilder::rawChannel(PsdBuilder::plane(6, 5, 255))});
        return layer;
    };
    PsdBuilder::File file;
    file.width = 10;
    file.height = 8;
    file.layers = {shape("pixel mask", 0), shape("rendered mask", 0x08)};
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000);
    const PSDRecord &kept = document.records[0];
    QVERIFY(kept.shapeStyle);
    QCOMPARE(kept.bounds, QRectF(1, 1, 6, 5));
    QCOMPARE(kept.pixels->pixelColor(0, 4), QColor(10, 20, 30));
    QVERIFY(kept.mask);
    const PSDRecord &drawn = document.records[1];
    QVERIFY(drawn.shapeStyle);
    QCOMPARE(drawn.bounds, QRectF(1, 1, 6, 5));
    QCOMPARE(drawn.pixels->pixelColor(0, 4), QColor(255, 0, 0));
    QVERIFY(!drawn.mask);
}

// A file of `count` solid fills without pixels on a square canvas.
QByteArray fillsFile(quint32 side, int count)
{
    PsdBuilder::File file;
    file.width = side;
    file.height = side;
    for (int i = 0; i < count; ++i) {
        Layer fill = withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(10 * i, 0, 0));
        fill.nameBytes = "fill " + QByteArray::number(i);
        file.layers.push_back(fill);
    }
    return file.build();
}

void tst_PSDImportNotes::fillsAreSetAsideBeforeAnyImage()
{
    // Six solid fills on a canvas of 14,142 square: 1.2 billion pixels to draw, refused before
    // the first is drawn (each would take 800 MB). Under a cap of 100 MB more than the process
    // holds, a fill drawn first would fail to allocate rather than be refused.
    const QByteArray six = fillsFile(14'142, 6);
    QVERIFY(six.size() < 2'000);
    {
        const AddressLimit limit(100'000'000);
        if (!limit.active)
            QSKIP("the address space cannot be capped here");
        try {
            PSDReader::read(six, budget);
            QFAIL("six fills of 200 megapixels each were read within 800");
        } catch (const ImageImportError &error) {
            QCOMPARE(error.kind, ImageImportError::OverBudget);
            QCOMPARE(error.reason, ImageImportError::Reason::documentBudget);
        }
    }
    // Four fills of 100 x 100 fit 40,000 pixels exactly, and not one pixel fewer.
    QCOMPARE(PSDReader::read(fillsFile(100, 4), 40'000).records.size(), size_t(4));
    QVERIFY_THROWS_EXCEPTION(ImageImportError, PSDReader::read(fillsFile(100, 4), 39'999));
}

void tst_PSDImportNotes::refusalsNameTheirLimit_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::addColumn<int>("fills");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message");
    const QString budgetText = QStringLiteral("This import exceeds the current %1-megapixel document budget.")
                                   .arg(DocumentLimits::documentBudgetMegapixels());
    QTest::newRow("layered canvas of 225 megapixels")
        << quint32(15'000) << quint32(15'000) << 1 << int(ImageImportError::Reason::layeredCanvas)
        << QStringLiteral("This canvas exceeds the 200-megapixel limit of a layered Photoshop import.");
    QTest::newRow("a side of 30,001") << quint32(30'001) << quint32(10) << 1 << int(ImageImportError::Reason::sideLimit)
                                      << QStringLiteral("This import exceeds the %1-pixel side limit.")
                                             .arg(DocumentLimits::maxSideText());
    QTest::newRow("fills over the budget") << quint32(10'000) << quint32(10'000) << 9
                                           << int(ImageImportError::Reason::documentBudget) << budgetText;
}

void tst_PSDImportNotes::refusalsNameTheirLimit()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(int, fills);
    QFETCH(int, reason);
    QFETCH(QString, message);
    PsdBuilder::File file;
    file.width = width;
    file.height = height;
    for (int i = 0; i < fills; ++i)
        file.layers.push_back(withBlock(Layer{}, "SoCo", PsdShapeBlocks::color(0, 0, 0)));
    try {
        PSDReader::read(file.build(), budget);
        QFAIL("read past its limit");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::OverBudget);
        QCOMPARE(int(error.reason), reason);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void tst_PSDImportNotes::realFilesTellWhatTheyDrop_data()
{
    QTest::addColumn<QString>("path");
    const QString folder = testDataPath(QStringLiteral("psd"));
    if (!QFileInfo(folder).isDir())
        QSKIP("the test data is absent");
    for (const QString &path : photoshopTestFiles())
        QTest::newRow(qPrintable(QDir(folder).relativeFilePath(path))) << path;
}

// Every record of the test set whose effects show gets the effects note, exactly once, and no
// other record gets it. A folder's notes follow the blend key its divider holds (read from the
// file's bytes here): a pass-through folder gets none, a folder of a key the editor lacks gets
// that key's note, and a Normal folder gets the Normal folder note exactly when it is visible and
// its content, composed on its own first, would look different from passing through (found by
// drawing both); the sheet shows no folder note under the name of a pass-through folder alone.
void tst_PSDImportNotes::realFilesTellWhatTheyDrop()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    PSDDocument document;
    PSDImport import;
    std::map<QString, int> effects;
    try {
        document = PSDReader::read(bytes, budget);
        if (document.records.empty())
            QSKIP("opened as its composite");
        import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
        effects = expectedEffects(bytes);
    } catch (const std::exception &error) {
        QSKIP(qPrintable(QStringLiteral("refused: ") + QString::fromUtf8(error.what())));
    }
    QCOMPARE(countOf(import, PSDNotes::effectsDiscarded()), effects);

    const std::vector<StoredFolder> stored = storedFolders(bytes);
    std::vector<const PSDRecord *> folders;
    for (const PSDRecord &record : document.records) {
        if (record.isGroup)
            folders.push_back(&record);
    }
    QCOMPARE(folders.size(), stored.size());
    std::set<QString> composed; // names of folders that do not pass through in Photoshop
    for (size_t i = 0; i < folders.size(); ++i) {
        const PSDRecord &folder = *folders[i];
        const QString key = stored[i].key();
        QStringList told;
        for (const QString &note : PSDNotes::notes(folder, false)) {
            if (isFolderNote(note))
                told << note;
        }
        const QString what = folder.name + QStringLiteral(" (") + key + QStringLiteral("): ") + told.join(' ');
        if (key == QLatin1String("pass")) {
            QVERIFY2(told.isEmpty(), qPrintable(what));
            continue;
        }
        composed.insert(folder.name);
        if (key != QLatin1String("norm"))
            QVERIFY2(told == QStringList{PSDNotes::folderBlend(key)}, qPrintable(what));
        else if (folder.visible && isolationShows(import, folder.id))
            QVERIFY2(told == QStringList{PSDNotes::normalFolderPassesThrough()}, qPrintable(what + "passes through unnoted"));
        else
            QVERIFY2(told.isEmpty(), qPrintable(what + "looks the same passing through"));
    }
    for (const PSDConversion &conversion : import.conversions) {
        if (isFolderNote(conversion.note))
            QVERIFY2(composed.contains(conversion.layerName), qPrintable(conversion.layerName + ": " + conversion.note));
    }
}

void tst_PSDImportNotes::realFillWithVectorMaskIsDrawn()
{
    // Its background is a gradient fill layer without pixels under a vector mask of no knots:
    // left out, it left 70 levels on average. Photoshop smooths the gradient's ramp (its
    // smoothness setting), which the drawing does not: up to 14 levels remain.
    const QString path = testDataPath(QStringLiteral("psd/vector-mask2.psd"));
    if (!QFileInfo::exists(path))
        QSKIP("the test data is absent");
    QVERIFY(shareBeyond(path, 16) <= 0.01);
}

QTEST_MAIN(tst_PSDImportNotes)
#include "tst_PSDImportNotes.moc"
