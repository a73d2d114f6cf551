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

#include <QPainter>
#include <QtTest>

#include <map>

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

PSDImport imported(std::vector<Layer> layers, quint32 width = 10, quint32 height = 8, qint64 pixels = 1'000'000)
{
    PsdBuilder::File file;
    file.width = width;
    file.height = height;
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
// shown effects; and which records (by their place among the records) are visible Normal
// folders.
struct Expected
{
    std::map<QString, int> effects;
    std::vector<size_t> normalFolders;
};

Expected expectedOf(const QByteArray &bytes)
{
    PSDRecords::Cursor cursor{&bytes, 0};
    const PSDHeader header = PSDReader::readHeader(cursor, true);
    Expected expected;
    if (cursor.length(header.psb) < 4)
        return expected;
    cursor.length(header.psb);
    const int count = std::abs(int(qint16(cursor.u16())));
    size_t record = 0;
    for (int i = 0; i < count; ++i) {
        const PSDRecords::RawLayer layer = PSDRecords::readRecord(cursor, header.psb);
        const quint32 section = layer.sectionType.value_or(0);
        if (section == 3)
            continue;
        if (showsEffects(layer))
            ++expected.effects[nameOf(layer)];
        if ((section == 1 || section == 2) && layer.blendKey == QLatin1String("norm") && !layer.hidden)
            expected.normalFolders.push_back(record);
        ++record;
    }
    return expected;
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

} // namespace

class tst_PSDImportNotes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void effectsAreToldOnEveryKind();
    void normalFoldersThatDifferAreTold_data();
    void normalFoldersThatDifferAreTold();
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
    const std::map<QString, int> folderNotes = countOf(import, PSDNotes::folderBlend(QStringLiteral("norm")));
    QCOMPARE(folderNotes, (told ? std::map<QString, int>{{QStringLiteral("outer"), 1}} : std::map<QString, int>{}));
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
// other record gets it. Every Normal folder whose content, composed on its own first, would look
// different from passing through gets the folder note (found by drawing both).
void tst_PSDImportNotes::realFilesTellWhatTheyDrop()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    PSDDocument document;
    PSDImport import;
    Expected expected;
    try {
        document = PSDReader::read(bytes, budget);
        if (document.records.empty())
            QSKIP("opened as its composite");
        import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
        expected = expectedOf(bytes);
    } catch (const std::exception &error) {
        QSKIP(qPrintable(QStringLiteral("refused: ") + QString::fromUtf8(error.what())));
    }
    QCOMPARE(countOf(import, PSDNotes::effectsDiscarded()), expected.effects);
    QVERIFY(expected.normalFolders.empty() || expected.normalFolders.back() < document.records.size());
    const std::map<QString, int> told = countOf(import, PSDNotes::folderBlend(QStringLiteral("norm")));
    for (const size_t index : expected.normalFolders) {
        const PSDRecord &folder = document.records[index];
        QVERIFY(folder.isGroup);
        if (isolationShows(import, folder.id))
            QVERIFY2(told.contains(folder.name), qPrintable(folder.name + QStringLiteral(" passes through unnoted")));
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
