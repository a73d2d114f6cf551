#include "io/PSDDocumentBuilder.h"

#include "io/ImageImportError.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "io/PSDReader.h"
#include "io/PSDVector.h"
#include "io/PSDWorkAllowance.h"
#include "raster/DocumentLimits.h"
#include "raster/FeatherBlur.h"
#include "raster/CancellationError.h"
#include "raster/RenderStop.h"
#include "project/ProjectStore.h"
#include "session/EditorSession.h"
#include "support/PsdBuilder.h"
#include "support/PsdDescriptors.h"
#include "support/PsdShapeBlocks.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <bit>
#include <cmath>

Q_DECLARE_METATYPE(PSDRecord)

namespace {

PSDRecord pixelRecord(const QString &name, QRectF bounds, std::optional<QUuid> parent = std::nullopt)
{
    PSDRecord record;
    record.name = name;
    record.bounds = bounds;
    record.parent = parent;
    record.pixels = TestSupport::solidImage(int(bounds.width()), int(bounds.height()), 10, 20, 30, 255);
    return record;
}

PSDRecord groupRecord(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    PSDRecord record;
    record.name = name;
    record.isGroup = true;
    record.kind = PSDRecord::Group;
    record.blendKey = QStringLiteral("pass");
    record.bounds = QRectF(0, 0, 40, 30);
    record.parent = parent;
    return record;
}

PSDRecord adjustmentRecord(const QString &name, bool converted)
{
    PSDRecord record;
    record.name = name;
    record.kind = PSDRecord::Adjustment;
    if (converted)
        record.adjustment = LayerAdjustment{};
    return record;
}

PSDDocument documentOf(std::vector<PSDRecord> records)
{
    PSDDocument document;
    document.width = 40;
    document.height = 30;
    document.resolution = 150;
    document.records = std::move(records);
    return document;
}

PSDImport build(const PSDDocument &document)
{
    return PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
}

QStringList notesOf(const PSDImport &import)
{
    QStringList lines;
    for (const PSDConversion &conversion : import.conversions)
        lines << conversion.layerName + QStringLiteral(": ") + conversion.note;
    return lines;
}

using PsdBuilder::Block;
using PsdBuilder::Layer;

Layer sectionLayer(const QByteArray &name, quint32 type, const QByteArray &key = "pass")
{
    Layer layer;
    layer.nameBytes = name;
    layer.blendKey = key;
    layer.blocks.push_back(Block{"lsct", PsdBuilder::Writer().u32(type).u32(0x3842494D).raw(key).bytes});
    return layer;
}

Layer plainLayer(const QByteArray &name, int left = 0, int top = 0, int width = 2, int height = 2)
{
    return Layer::pixels(left, top, width, height,
                         {PsdBuilder::plane(width, height, 10), PsdBuilder::plane(width, height, 20),
                          PsdBuilder::plane(width, height, 30)},
                         name);
}

// The layered read of a 10 x 8 file of the layers.
PSDDocument readLayers(std::vector<Layer> layers, qint64 budget = 1'000'000)
{
    PsdBuilder::File file;
    file.width = 10;
    file.height = 8;
    file.layers = std::move(layers);
    return PSDReader::read(file.build(), budget);
}

QStringList namesOf(const PSDDocument &document)
{
    QStringList names;
    for (const PSDRecord &record : document.records)
        names << record.name;
    return names;
}

QImage greyImage(int width, int height, uchar value)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(value);
    return image;
}

} // namespace

class tst_PSDDocumentBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyDocumentGivesNothing();
    void layersKeepTheRecordsFacts();
    void opacityIsClamped_data();
    void opacityIsClamped();
    void assetsAreMadeOncePerRecord();
    void notes_data();
    void notes();
    void notesComeInOrder();
    void masksLandOnTheLayerGrid();
    void maskRastersAreChargedFirst_data();
    void maskRastersAreChargedFirst();
    void maskKeptInPlaceDrawsAsOnTheGrid_data();
    void maskKeptInPlaceDrawsAsOnTheGrid();
    void raisedStopEndsTheBuild();
    void clippingLinksAndSkippedBases();
    void groupTreeFromMarkers();
    void treeRefusals();
    void recordsOpacityNamesAndKinds();
    void vectorMasks();
    void maskDensity_data();
    void maskDensity();
    void maskFeather_data();
    void maskFeather();
    void costlyFilesAreBounded_data();
    void costlyFilesAreBounded();
    void textWithinTheAllowance_data();
    void textWithinTheAllowance();
    void shapeSpreadsUnderSoftVectorMask();
    void fillsArtboardsAndFormulaNotes();
    void unsavableRecordsAreMadeStorable();
    void shapesAndAdjustmentsInTheImport();
    void liveShapesAndCurvesSaveAndReload();
    void realShapeAndAdjustmentFiles();
};

void tst_PSDDocumentBuilder::emptyDocumentGivesNothing()
{
    const PSDImport import = build(documentOf({}));
    QVERIFY(import.layers.empty());
    QVERIFY(import.conversions.empty());
    QCOMPARE(import.width, 40);
    QCOMPARE(import.height, 30);
    QCOMPARE(import.resolution, 150.0);
}

void tst_PSDDocumentBuilder::layersKeepTheRecordsFacts()
{
    PSDRecord group = groupRecord(QStringLiteral("G"));
    group.blendKey = QStringLiteral("mul ");
    group.opacity = 0.5;
    group.visible = false;
    PSDRecord pixel = pixelRecord(QStringLiteral("P"), QRectF(5, 6, 8, 4), group.id);
    pixel.blendKey = QStringLiteral("mul ");
    pixel.pixels = TestSupport::solidImage(4, 2, 10, 20, 30, 255); // shown stretched to its bounds
    PSDRecord unknown = pixelRecord(QStringLiteral("U"), QRectF(0, 0, 2, 2));
    unknown.blendKey = QStringLiteral("dkCl");
    PSDRecord adjustment = adjustmentRecord(QStringLiteral("A"), true);
    adjustment.pixels = TestSupport::solidImage(2, 2, 1, 2, 3, 255);

    const PSDImport import = build(documentOf({pixel, group, unknown, adjustment}));
    QCOMPARE(import.layers.size(), size_t(4));
    const ImageLayer &p = import.layers[0];
    QCOMPARE(p.id, pixel.id);
    QCOMPARE(p.name, QStringLiteral("P"));
    QCOMPARE(p.parentID, std::optional<QUuid>(group.id));
    QCOMPARE(p.blendMode, LayerBlendMode::multiply);
    QVERIFY(p.image.has_value());
    QCOMPARE(p.image->size(), QSize(4, 2));
    QCOMPARE(p.transform.x, 5.0);
    QCOMPARE(p.transform.y, 6.0);
    QCOMPARE(p.transform.width, 8.0);
    QCOMPARE(p.transform.height, 4.0);

    const ImageLayer &g = import.layers[1];
    QVERIFY(g.isGroup);
    QVERIFY(!g.isVisible);
    QVERIFY(!g.image);
    QCOMPARE(g.opacity, 0.5);
    QCOMPARE(g.blendMode, LayerBlendMode::normal); // groups are always pass-through
    QCOMPARE(g.transform.width, 40.0);
    QCOMPARE(g.transform.height, 30.0);

    QCOMPARE(import.layers[2].blendMode, LayerBlendMode::normal);
    // An adjustment layer holds its settings and never the pixels stored with it.
    QVERIFY(import.layers[3].adjustment.has_value());
    QVERIFY(!import.layers[3].image);
    QCOMPARE(notesOf(import),
             QStringList({QStringLiteral("G: Folder blend mode “mul ” isn’t supported. The folder will be pass-through."),
                          QStringLiteral("U: Blend mode “dkCl” isn’t supported and will be applied as Normal."),
                          QStringLiteral("A: Adjustment parameters may not match Photoshop exactly.")}));
}

void tst_PSDDocumentBuilder::opacityIsClamped_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("expected");
    QTest::newRow("inside") << 0.25 << 0.25;
    QTest::newRow("above one") << 1.5 << 1.0;
    QTest::newRow("negative") << -0.2 << 0.0;
}

void tst_PSDDocumentBuilder::opacityIsClamped()
{
    QFETCH(double, opacity);
    QFETCH(double, expected);
    PSDRecord record = pixelRecord(QStringLiteral("P"), QRectF(0, 0, 2, 2));
    record.opacity = opacity;
    QCOMPARE(build(documentOf({record})).layers.at(0).opacity, expected);
}

void tst_PSDDocumentBuilder::assetsAreMadeOncePerRecord()
{
    PSDRecord first = pixelRecord(QStringLiteral("first"), QRectF(0, 0, 200, 100));
    PSDRecord twin = pixelRecord(QStringLiteral("twin"), QRectF(0, 0, 3, 3));
    twin.id = first.id;
    const PSDRecord empty = groupRecord(QStringLiteral("G"));
    const PSDDocument document = documentOf({first, twin, empty});
    const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
    QCOMPARE(assets.size(), size_t(1));
    const ImportedImage &made = assets.at(first.id);
    QCOMPARE(made.size(), QSize(200, 100));
    QCOMPARE(made.thumbnail.size(), QSize(96, 48));
    QCOMPARE(made.name, QStringLiteral("first"));
    // The builder takes the prepared raster itself, not a copy of the record's pixels.
    const PSDImport import = PSDDocumentBuilder::makeImport(documentOf({first}), assets);
    QCOMPARE(import.layers.at(0).image->identity(), made.identity());
}

void tst_PSDDocumentBuilder::notes_data()
{
    QTest::addColumn<PSDRecord>("record");
    QTest::addColumn<QStringList>("expected");

    const auto pixel = [] { return pixelRecord(QStringLiteral("L"), QRectF(0, 0, 2, 2)); };
    QTest::newRow("plain pixel layer") << pixel() << QStringList();
    PSDRecord passLayer = pixel();
    passLayer.blendKey = QStringLiteral("pass");
    QTest::newRow("pass-through pixel layer") << passLayer << QStringList();
    PSDRecord spaced = pixel();
    spaced.blendKey = QStringLiteral(" ab\t");
    QTest::newRow("unknown key trimmed")
        << spaced << QStringList{QStringLiteral("Blend mode “ab” isn’t supported and will be applied as Normal.")};
    PSDRecord effects = pixel();
    effects.kind = PSDRecord::Effects;
    QTest::newRow("effects") << effects << QStringList{PSDNotes::effectsDiscarded()};
    PSDRecord smart = pixel();
    smart.kind = PSDRecord::SmartObject;
    QTest::newRow("smart object") << smart << QStringList{PSDNotes::smartObject()};
    PSDRecord shape = pixel();
    shape.kind = PSDRecord::Shape;
    QTest::newRow("drawn shape") << shape << QStringList{QStringLiteral("Vector shape was rasterized to pixels.")};
    PSDRecord text = pixel();
    text.kind = PSDRecord::Text;
    QTest::newRow("text kept as pixels")
        << text << QStringList{QStringLiteral("Editable Photoshop text becomes pixels and can’t be retyped.")};
    PSDRecord norm = groupRecord(QStringLiteral("L"));
    norm.blendKey = QStringLiteral("norm");
    QTest::newRow("group keyed norm") << norm << QStringList();
    QTest::newRow("adjustment converted")
        << adjustmentRecord(QStringLiteral("L"), true) << QStringList{PSDNotes::adjustmentApproximate()};
    PSDRecord skipped = adjustmentRecord(QStringLiteral("L"), false);
    skipped.blendKey = QStringLiteral("xxxx");
    QTest::newRow("adjustment skipped, unknown key")
        << skipped
        << QStringList{QStringLiteral("Blend mode “xxxx” isn’t supported and will be applied as Normal."),
                       QStringLiteral("This adjustment type isn’t supported and was skipped.")};
}

void tst_PSDDocumentBuilder::notes()
{
    QFETCH(PSDRecord, record);
    QFETCH(QStringList, expected);
    QStringList lines;
    for (const QString &note : PSDNotes::notes(record, false))
        lines << note;
    QCOMPARE(lines, expected);
}

void tst_PSDDocumentBuilder::notesComeInOrder()
{
    // The cropping note first, then the record's notes; an unconverted adjustment makes no layer.
    PSDRecord cropped = pixelRecord(QStringLiteral("C"), QRectF(0, 0, 2, 2));
    cropped.croppedToCanvas = true;
    cropped.kind = PSDRecord::Effects;
    const PSDRecord skipped = adjustmentRecord(QStringLiteral("A"), false);
    PSDRecord clipped = pixelRecord(QStringLiteral("K"), QRectF(0, 0, 2, 2));
    clipped.clipping = true;
    const PSDImport import = build(documentOf({clipped, cropped, skipped}));
    QCOMPARE(import.layers.size(), size_t(2));
    QCOMPARE(notesOf(import), QStringList({QStringLiteral("C: ") + PSDNotes::cropped(),
                                           QStringLiteral("C: ") + PSDNotes::effectsDiscarded(),
                                           QStringLiteral("A: ") + PSDNotes::adjustmentSkipped(),
                                           QStringLiteral("K: ") + PSDNotes::clippingSkipped()}));
    // Two equal lines stay apart by their ids.
    QVERIFY(import.conversions[0].id != import.conversions[1].id);
}

void tst_PSDDocumentBuilder::masksLandOnTheLayerGrid()
{
    const QSizeF canvas(40, 30);
    // A mask on exactly the layer's grid is the very same image.
    PSDRecord same = pixelRecord(QStringLiteral("S"), QRectF(4, 4, 10, 6));
    same.mask = greyImage(10, 6, 90);
    same.maskBounds = QRectF(4, 4, 10, 6);
    const ImageLayer sameLayer = PSDDocumentBuilder::layerFor(same, canvas, {}, std::nullopt);
    const std::optional<QImage> passed = PSDDocumentBuilder::maskOnLayerGrid(*same.mask, same, sameLayer, canvas);
    QVERIFY(passed.has_value());
    QCOMPARE(passed->cacheKey(), same.mask->cacheKey());

    // A mask that lies partly over the layer: its pixels where it covers, the default outside.
    PSDRecord part = pixelRecord(QStringLiteral("P"), QRectF(10, 10, 4, 2));
    part.mask = greyImage(2, 2, 30);
    part.maskBounds = QRectF(12, 9, 2, 2);
    part.maskDefaultColor = 200;
    const ImageLayer partLayer = PSDDocumentBuilder::layerFor(part, canvas, {}, std::nullopt);
    const QImage placed = *PSDDocumentBuilder::maskOnLayerGrid(*part.mask, part, partLayer, canvas);
    QCOMPARE(placed.size(), QSize(4, 2));
    QCOMPARE(placed.format(), QImage::Format_Grayscale8);
    const QList<int> row0{200, 200, 30, 30};
    const QList<int> row1{200, 200, 200, 200};
    for (int x = 0; x < 4; ++x) {
        QCOMPARE(int(placed.constScanLine(0)[x]), row0[x]);
        QCOMPARE(int(placed.constScanLine(1)[x]), row1[x]);
    }

    // A mask wholly outside the layer fills it with the default colour.
    PSDRecord outside = part;
    outside.maskBounds = QRectF(30, 20, 2, 2);
    const QImage filled = *PSDDocumentBuilder::maskOnLayerGrid(*outside.mask, outside, partLayer, canvas);
    QCOMPARE(filled.size(), QSize(4, 2));
    QCOMPARE(int(filled.constScanLine(1)[3]), 200);

    // A group's mask lies on the canvas grid, and the layer gets it as its mask.
    PSDRecord group = groupRecord(QStringLiteral("G"));
    group.mask = greyImage(2, 2, 0);
    group.maskBounds = QRectF(1, 1, 2, 2);
    group.maskDefaultColor = 255;
    group.maskEnabled = false;
    const PSDImport import = build(documentOf({group}));
    const ImageLayer &g = import.layers.at(0);
    QVERIFY(g.mask.has_value());
    QCOMPARE(g.mask->image.size(), QSize(40, 30));
    QVERIFY(!g.mask->enabled);
    QCOMPARE(int(g.mask->image.image().constScanLine(1)[1]), 0);
    QCOMPARE(int(g.mask->image.image().constScanLine(0)[0]), 255);
    QVERIFY(import.conversions.empty());
}

// n records of one kind, each with a 1 x 1 mask at (x, x) whose outside is `outside`, on a
// width x height canvas.
PSDDocument maskedRecords(const QString &kind, int count, int width, int height, quint8 outside = 255)
{
    PSDDocument document;
    document.width = width;
    document.height = height;
    for (int i = 0; i < count; ++i) {
        PSDRecord record = kind == QLatin1String("group") ? groupRecord(QStringLiteral("G"))
                           : kind == QLatin1String("adjustment") ? adjustmentRecord(QStringLiteral("A"), true)
                                                                 : PSDRecord();
        if (kind == QLatin1String("group"))
            record.bounds = QRectF(0, 0, width, height);
        if (kind == QLatin1String("empty"))
            record.name = QStringLiteral("E");
        record.mask = greyImage(1, 1, 0);
        record.maskBounds = QRectF(i % width, i % height, 1, 1);
        record.maskDefaultColor = outside;
        document.records.push_back(record);
    }
    return document;
}

// Every mask raster the build makes is charged to the budget before any is made: files whose
// masks cannot fit are refused as over the budget, the rest are built within it.
void tst_PSDDocumentBuilder::maskRastersAreChargedFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("outside");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QSize>("maskSize"); // of each layer's mask when built
    const qint64 budget = 800'000'000;
    // A group or an adjustment stretches its mask over the canvas: canvas-sized rasters.
    QTest::newRow("40 groups on 10,000 square") << "group" << 40 << 10000 << 10000 << 255 << budget << true << QSize();
    QTest::newRow("2,000 groups on 4000 x 3000") << "group" << 2000 << 4000 << 3000 << 255 << budget << true << QSize();
    QTest::newRow("40 adjustments on 10,000 square") << "adjustment" << 40 << 10000 << 10000 << 0 << budget << true << QSize();
    QTest::newRow("2 groups fit exactly") << "group" << 2 << 100 << 50 << 255 << qint64(10'002) << false << QSize(100, 50);
    QTest::newRow("2 groups, a pixel short") << "group" << 2 << 100 << 50 << 255 << qint64(10'001) << true << QSize();
    // A layer without pixels keeps a small mask with a margin of its outside value.
    QTest::newRow("10,000 empty layers on 14,142 square") << "empty" << 10000 << 14142 << 14142 << 255 << budget << false
                                                          << QSize(5, 5);
    QTest::newRow("2,000 empty layers, clear outside") << "empty" << 2000 << 4000 << 3000 << 0 << budget << false << QSize(5, 5);
    // An outside value between clear and opaque needs the grid: charged, and here refused.
    QTest::newRow("40 empty layers, grey outside") << "empty" << 40 << 10000 << 10000 << 128 << budget << true << QSize();
}

void tst_PSDDocumentBuilder::maskRastersAreChargedFirst()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, outside);
    QFETCH(qint64, budget);
    QFETCH(bool, refused);
    QFETCH(QSize, maskSize);
    const PSDDocument document = maskedRecords(kind, count, width, height, quint8(outside));
    try {
        const PSDImport import = PSDDocumentBuilder::makeImport(document, {}, budget);
        QVERIFY2(!refused, "built a file whose masks do not fit");
        QCOMPARE(import.layers.size(), size_t(count));
        QVERIFY(import.conversions.empty());
        for (const ImageLayer &layer : import.layers) {
            QVERIFY(layer.mask);
            QCOMPARE(layer.mask->image.size(), maskSize);
        }
    } catch (const ImageImportError &error) {
        QVERIFY2(refused, error.what());
        QCOMPARE(error.kind, ImageImportError::OverBudget);
    }
}

// A mask kept at its own size on a layer without pixels clips exactly as the canvas-sized mask
// it replaces: re-placed into the layer's frame, it gives the grid mask's every pixel.
void tst_PSDDocumentBuilder::maskKeptInPlaceDrawsAsOnTheGrid_data()
{
    QTest::addColumn<int>("outside");
    QTest::addColumn<QRectF>("box");
    QTest::newRow("opaque outside") << 255 << QRectF(3, 4, 3, 2);
    QTest::newRow("clear outside") << 0 << QRectF(3, 4, 3, 2);
    QTest::newRow("at the corner") << 0 << QRectF(0, 0, 3, 2);
    QTest::newRow("partly off the canvas") << 255 << QRectF(38, 29, 3, 2);
}

void tst_PSDDocumentBuilder::maskKeptInPlaceDrawsAsOnTheGrid()
{
    QFETCH(int, outside);
    QFETCH(QRectF, box);
    PSDRecord record;
    record.name = QStringLiteral("Empty");
    QImage mask(3, 2, QImage::Format_Grayscale8);
    const uchar values[2][3] = {{0, 60, 120}, {180, 240, 30}};
    for (int y = 0; y < 2; ++y)
        std::copy_n(values[y], 3, mask.scanLine(y));
    record.mask = mask;
    record.maskBounds = box;
    record.maskDefaultColor = quint8(outside);
    const QSizeF canvas(40, 30);
    const PSDImport import = build(documentOf({record}));
    const ImageLayer &layer = import.layers.at(0);
    QVERIFY(layer.mask && layer.mask->placement);
    QCOMPARE(layer.mask->image.size(), QSize(7, 6)); // the mask and a margin of 2

    const std::optional<QImage> grid = PSDDocumentBuilder::maskOnLayerGrid(mask, record, layer, canvas);
    const std::optional<QImage> drawn = layer.mask->clipImage(layer.mask->placement, layer.transform, 40, 30, std::nullopt);
    QVERIFY(grid && drawn);
    QCOMPARE(drawn->size(), QSize(40, 30));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int expected = QRectF(x, y, 1, 1).intersects(box) ? values[y - int(box.y())][x - int(box.x())] : outside;
            QCOMPARE(int(grid->constScanLine(y)[x]), expected);
            QCOMPARE(int(drawn->constScanLine(y)[x]), expected);
        }
    }
}

// Cancel during the build: a raised stop ends it before the next record.
void tst_PSDDocumentBuilder::raisedStopEndsTheBuild()
{
    const PSDDocument document = documentOf({pixelRecord(QStringLiteral("A"), QRectF(0, 0, 4, 4))});
    std::atomic<bool> stop{true};
    const RenderStop guard(&stop);
    QVERIFY_THROWS_EXCEPTION(CancellationError, PSDDocumentBuilder::makeImport(document, {}));
    stop = false;
    QCOMPARE(PSDDocumentBuilder::makeImport(document, {}).layers.size(), size_t(1));
}

void tst_PSDDocumentBuilder::clippingLinksAndSkippedBases()
{
    const PSDRecord base = pixelRecord(QStringLiteral("base"), QRectF(0, 0, 4, 4));
    std::vector<PSDRecord> records{base};
    for (int i = 0; i < 3; ++i) {
        PSDRecord clipped = pixelRecord(QStringLiteral("c%1").arg(i), QRectF(0, 0, 4, 4));
        clipped.clipping = true;
        records.push_back(clipped);
    }
    PSDRecord group = groupRecord(QStringLiteral("G"));
    PSDRecord bottomOfGroup = pixelRecord(QStringLiteral("inGroup"), QRectF(0, 0, 4, 4), group.id);
    bottomOfGroup.clipping = true;
    records.insert(records.begin(), bottomOfGroup);
    records.push_back(group);
    PSDRecord aboveGroup = pixelRecord(QStringLiteral("aboveGroup"), QRectF(0, 0, 4, 4));
    aboveGroup.clipping = true;
    records.push_back(aboveGroup);
    records.push_back(adjustmentRecord(QStringLiteral("adj"), true));
    PSDRecord aboveAdjustment = pixelRecord(QStringLiteral("aboveAdj"), QRectF(0, 0, 4, 4));
    aboveAdjustment.clipping = true;
    records.push_back(aboveAdjustment);
    PSDRecord clippedGroup = groupRecord(QStringLiteral("clippedGroup"));
    clippedGroup.clipping = true;
    records.push_back(clippedGroup);

    const PSDImport import = build(documentOf(records));
    QCOMPARE(import.layers.size(), records.size());
    for (int i = 2; i <= 4; ++i) // the three clipped layers above the base
        QCOMPARE(import.layers[size_t(i)].maskSourceID, std::optional<QUuid>(base.id));
    for (const ImageLayer &layer : import.layers) {
        if (layer.name != QStringLiteral("c0") && layer.name != QStringLiteral("c1") && layer.name != QStringLiteral("c2"))
            QVERIFY2(!layer.maskSourceID, qPrintable(layer.name));
    }
    QCOMPARE(notesOf(import),
             QStringList({QStringLiteral("adj: ") + PSDNotes::adjustmentApproximate(),
                          QStringLiteral("inGroup: ") + PSDNotes::clippingSkipped(),
                          QStringLiteral("aboveGroup: ") + PSDNotes::clippingSkipped(),
                          QStringLiteral("aboveAdj: ") + PSDNotes::clippingSkipped(),
                          QStringLiteral("clippedGroup: ") + PSDNotes::clippingSkipped()}));
}

void tst_PSDDocumentBuilder::groupTreeFromMarkers()
{
    // A, marker, B, C, folder G (bottom to top): A, B, C, G with B and C inside G.
    const PSDDocument flat = readLayers({plainLayer("A"), sectionLayer("</Layer group>", 3), plainLayer("B"),
                                         plainLayer("C"), sectionLayer("G", 1, "norm")});
    QCOMPARE(namesOf(flat), QStringList({"A", "B", "C", "G"}));
    const PSDRecord &g = flat.records[3];
    QVERIFY(g.isGroup);
    QCOMPARE(g.kind, PSDRecord::Group);
    QCOMPARE(g.blendKey, QStringLiteral("pass")); // "norm" on a folder is pass-through
    QCOMPARE(g.bounds, QRectF(0, 0, 10, 8));
    QVERIFY(!g.parent && !flat.records[0].parent);
    QCOMPARE(flat.records[1].parent, std::optional<QUuid>(g.id));
    QCOMPARE(flat.records[2].parent, std::optional<QUuid>(g.id));

    // Nested: marker, marker, child, inner folder (closed), outer folder keyed "mul ".
    const PSDDocument nested = readLayers({sectionLayer("", 3), sectionLayer("", 3), plainLayer("child"),
                                           sectionLayer("inner", 2), sectionLayer("outer", 1, "mul ")});
    QCOMPARE(namesOf(nested), QStringList({"child", "inner", "outer"}));
    QCOMPARE(nested.records[0].parent, std::optional<QUuid>(nested.records[1].id));
    QCOMPARE(nested.records[1].parent, std::optional<QUuid>(nested.records[2].id));
    QCOMPARE(nested.records[2].blendKey, QStringLiteral("mul "));
    // A folder without a marker is a group without children.
    QVERIFY(readLayers({sectionLayer("lonely", 1)}).records.at(0).isGroup);
}

void tst_PSDDocumentBuilder::treeRefusals()
{
    try {
        readLayers({plainLayer("A"), sectionLayer("", 3), plainLayer("B")});
        QFAIL("an unclosed group was read");
    } catch (const PSDError &error) {
        QCOMPARE(error.kind, PSDError::Damaged);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("The Photoshop file could not be read. It may be damaged or incomplete."));
    }
    PsdBuilder::File many;
    many.layers = {plainLayer("A")};
    many.layerCount = -10001; // the count's sign only says where the composite's alpha lies
    try {
        PSDReader::read(many.build(), 1'000'000);
        QFAIL("10,001 layers were read");
    } catch (const PSDError &error) {
        QCOMPARE(error.kind, PSDError::TooManyLayers); // the layer limit, not the pixel budget
    }
    // A file without layer and mask information has no records.
    PsdBuilder::File flat;
    flat.layerSection = false;
    QVERIFY(PSDReader::read(flat.build(), 100).records.empty());
}

void tst_PSDDocumentBuilder::recordsOpacityNamesAndKinds()
{
    const auto with = [](const QByteArray &name, std::vector<QByteArray> keys) {
        Layer layer = plainLayer(name);
        for (const QByteArray &key : keys)
            layer.blocks.push_back(Block{key, key == "iOpa" ? QByteArray(1, char(128)) + QByteArray(3, 0) : QByteArray(4, 0)});
        return layer;
    };
    Layer half = with("half", {"iOpa"});
    half.opacity = 128;
    Layer effects = with("effects", {"iOpa", "lfx2"});
    effects.opacity = 128;
    const PSDDocument document =
        readLayers({half, effects, with("text", {"TySh", "lfx2"}), with("levels", {"levl"}), with("vector", {"vmsk"}),
                    with("fill", {"SoCo", "vmsk"}), with("smart", {"SoLd"}), with("", {}), with("   ", {}),
                    with("passing", {})});
    const double both = 128.0 / 255 * 128.0 / 255;
    QCOMPARE(document.records[0].opacity, both);
    // Fill opacity counts with effects as well: what fill 0 % hides stays hidden.
    QCOMPARE(document.records[1].opacity, both);
    QCOMPARE(document.records[1].kind, PSDRecord::Effects);
    QCOMPARE(document.records[2].kind, PSDRecord::Text);
    QCOMPARE(document.records[3].kind, PSDRecord::Adjustment);
    QVERIFY(!document.records[3].adjustment);
    // A vector mask alone makes no shape; a fill does.
    QCOMPARE(document.records[4].kind, PSDRecord::Pixel);
    QCOMPARE(document.records[5].kind, PSDRecord::Shape);
    QCOMPARE(document.records[6].kind, PSDRecord::SmartObject);
    QCOMPARE(document.records[7].name, QStringLiteral("Layer"));
    QCOMPARE(document.records[8].name, QStringLiteral("Layer"));
    QVERIFY(document.records[2].pixels.has_value()); // the type layer keeps its stored pixels
}

void tst_PSDDocumentBuilder::vectorMasks()
{
    using PsdBuilder::Channel;
    // A 4 x 4 layer whose mask was rendered from a vector mask (flags bit 3): 200 over its 2 x 2.
    const auto rendered = [](quint8 flags, bool real, bool vectorOff) {
        Layer layer = plainLayer("masked", 0, 0, 4, 4);
        layer.channels.push_back(Channel{-2, PsdBuilder::rawChannel(PsdBuilder::plane(2, 2, 200))});
        if (real) {
            // The real user mask: 100 over (1, 1)-(4, 4), 0 outside.
            layer.maskData = PsdBuilder::maskDataWithReal(0, 0, 2, 2, 255, flags, 1, 1, 4, 4, 0, 0);
            layer.channels.push_back(Channel{-3, PsdBuilder::rawChannel(PsdBuilder::plane(3, 3, 100))});
        } else {
            layer.maskData = PsdBuilder::maskData(0, 0, 2, 2, 255, flags);
        }
        layer.blocks.push_back(Block{"vmsk", PsdBuilder::Writer().u32(3).u32(vectorOff ? 4 : 0).bytes});
        return layer;
    };
    const PSDDocument document = readLayers({rendered(8, false, false), rendered(8, true, false),
                                             rendered(8, true, true), rendered(8, false, true)});
    const PSDRecord &alone = document.records[0];
    QVERIFY(alone.mask.has_value());
    QCOMPARE(alone.maskBounds, QRectF(0, 0, 2, 2));
    QVERIFY(alone.maskEnabled);

    // Both: the rendered mask alone, which already holds the pixel mask (Photoshop stores the
    // two combined there); the real user mask is not applied a second time.
    const PSDRecord &both = document.records[1];
    QCOMPARE(both.maskBounds, QRectF(0, 0, 2, 2));
    QCOMPARE(both.maskDefaultColor, quint8(255));
    QCOMPARE(int(both.mask->constScanLine(1)[1]), 200);
    // The vector mask switched off: the real user mask alone.
    const PSDRecord &off = document.records[2];
    QCOMPARE(off.maskBounds, QRectF(1, 1, 3, 3));
    QVERIFY(off.maskEnabled);
    // Switched off without a real mask: kept, disabled.
    QVERIFY(document.records[3].mask.has_value());
    QVERIFY(!document.records[3].maskEnabled);

    // Such a layer arrives masked, without notes.
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QVERIFY(import.conversions.empty());
    QVERIFY(import.layers[1].mask.has_value());
    QCOMPARE(import.layers[1].mask->image.size(), QSize(4, 4));
}

namespace {

// A layer named "masked" covering `area`, with a user mask over `mask` of the value given
// (default colour 0), the mask flags and the mask parameters that follow them; with a real user
// mask over `real` (a plane of 255, the default colour given) when there is one.
Layer maskedLayer(const QRect &area, const QRect &mask, uchar value, quint8 flags, const QByteArray &parameters,
                  std::optional<QRect> real, quint8 realDefault)
{
    Layer layer = plainLayer("masked", area.x(), area.y(), area.width(), area.height());
    layer.channels.push_back(
        PsdBuilder::Channel{-2, PsdBuilder::rawChannel(PsdBuilder::plane(mask.width(), mask.height(), value))});
    PsdBuilder::Writer data;
    data.i32(mask.top()).i32(mask.left()).i32(mask.bottom() + 1).i32(mask.right() + 1).u8(0).u8(flags);
    if (real)
        data.u8(0).u8(realDefault).i32(real->top()).i32(real->left()).i32(real->bottom() + 1).i32(real->right() + 1);
    data.raw(parameters);
    while (data.bytes.size() < 20 || data.bytes.size() % 4)
        data.u8(0);
    layer.maskData = data.bytes;
    if (real)
        layer.channels.push_back(
            PsdBuilder::Channel{-3, PsdBuilder::rawChannel(PsdBuilder::plane(real->width(), real->height(), 255))});
    return layer;
}

} // namespace

void tst_PSDDocumentBuilder::maskDensity_data()
{
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<QByteArray>("parameters"); // the mask parameters after the flags
    QTest::addColumn<bool>("withReal");
    QTest::addColumn<int>("inside");  // the mask's value where the plane says 0
    QTest::addColumn<int>("outside"); // its default colour 0, at the mask's density
    // v' = 255 − density × (255 − v) / 255: a density of 128 lets 127 through where the mask
    // hides everything.
    const QByteArray userHalf = PsdBuilder::Writer().u8(0x01).u8(128).u8(0).bytes;
    const QByteArray vectorHalf = PsdBuilder::Writer().u8(0x04).u8(128).u8(0).bytes;
    const QByteArray feather(8, 0);
    const QByteArray both =
        PsdBuilder::Writer().u8(0x01 | 0x02 | 0x04 | 0x08).u8(64).raw(feather).u8(191).raw(feather).bytes;
    QTest::newRow("user mask at 128") << quint8(0x10) << userHalf << false << 127 << 127;
    QTest::newRow("user mask, vector density only") << quint8(0x10) << vectorHalf << false << 0 << 0;
    QTest::newRow("rendered mask at the vector density") << quint8(0x18) << vectorHalf << false << 127 << 127;
    QTest::newRow("rendered mask, user density only") << quint8(0x18) << userHalf << false << 0 << 0;
    QTest::newRow("both densities and feathers, rendered") << quint8(0x18) << both << false << 64 << 64;
    // Beside a pixel mask the vector mask's stored combination with it is taken apart, each shown
    // at its density and the two multiplied over both rectangles: the pixel mask (255 over the
    // layer) hides nothing, the vector mask at 191 lets 64 through.
    QTest::newRow("both densities after a real mask") << quint8(0x18) << both << true << 64 << 64;
    QTest::newRow("full density") << quint8(0x10) << PsdBuilder::Writer().u8(0x01).u8(255).u8(0).bytes << false << 0
                                  << 0;
}

void tst_PSDDocumentBuilder::maskDensity()
{
    QFETCH(quint8, flags);
    QFETCH(QByteArray, parameters);
    QFETCH(bool, withReal);
    QFETCH(int, inside);
    QFETCH(int, outside);
    // A 4 x 4 layer whose 2 x 2 mask hides everything, default colour 0.
    const Layer layer = maskedLayer(QRect(0, 0, 4, 4), QRect(0, 0, 2, 2), 0, flags, parameters,
                                    withReal ? std::optional<QRect>(QRect(0, 0, 4, 4)) : std::nullopt, 255);
    const PSDRecord record = readLayers({layer}).records[0];
    QVERIFY(record.mask.has_value());
    QCOMPARE(record.maskBounds, withReal ? QRectF(0, 0, 4, 4) : QRectF(0, 0, 2, 2));
    QCOMPARE(int(record.mask->constScanLine(1)[1]), inside);
    QCOMPARE(int(record.maskDefaultColor), outside);
}

namespace {

// The mask parameters with a feather: the flag bit, then the radius as a big-endian double.
QByteArray featherParameters(quint8 which, double radius)
{
    return PsdBuilder::Writer().u8(which).u64(std::bit_cast<quint64>(radius)).bytes;
}

} // namespace

void tst_PSDDocumentBuilder::maskFeather_data()
{
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<QByteArray>("parameters"); // the mask parameters after the flags
    QTest::addColumn<bool>("withReal");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("softened"); // the mask blurred by a Gaussian of standard deviation 1
    QTest::addColumn<QString>("note");  // what the user is told, else empty
    const QByteArray userOne = featherParameters(0x02, 1.0);
    const QByteArray vectorOne = featherParameters(0x08, 1.0);
    QTest::newRow("user mask") << quint8(0x10) << userOne << false << qint64(1'000'000) << true << QString();
    QTest::newRow("rendered vector mask") << quint8(0x18) << vectorOne << false << qint64(1'000'000) << true
                                          << QString();
    QTest::newRow("rendered mask, user feather only") << quint8(0x18) << userOne << false << qint64(1'000'000)
                                                      << false << QString();
    QTest::newRow("rendered with a real mask") << quint8(0x18) << userOne << true << qint64(1'000'000) << false
                                               << PSDNotes::maskFeatherLeftOut();
    // 10 x 8 colour and 4 x 4 mask pixels leave 54 of 150: too few for the grown 10 x 10 mask,
    // and the note names the budget.
    QTest::newRow("over the budget") << quint8(0x10) << userOne << false << qint64(150) << false
                                     << PSDNotes::maskFeatherOverBudget(1);
    // Held to 1,000 pixels, beside which the mask is so small that softening it leaves its value
    // outside everywhere: the mask is that, at its own size.
    QTest::newRow("feather held to 1,000 pixels") << quint8(0x10) << featherParameters(0x02, 1e300) << false
                                                  << qint64(1'000'000) << false << QString();
    QTest::newRow("not a number") << quint8(0x10) << featherParameters(0x02, std::nan("")) << false
                                  << qint64(1'000'000) << false << QString();
    QTest::newRow("zero") << quint8(0x10) << featherParameters(0x02, 0.0) << false << qint64(1'000'000) << false
                          << QString();
}

void tst_PSDDocumentBuilder::maskFeather()
{
    QFETCH(quint8, flags);
    QFETCH(QByteArray, parameters);
    QFETCH(bool, withReal);
    QFETCH(qint64, budget);
    QFETCH(bool, softened);
    QFETCH(QString, note);
    // A layer over the 10 x 8 canvas; its 4 x 4 mask at (3, 2) shows everything, hiding all
    // around it (default colour 0).
    const Layer layer = maskedLayer(QRect(0, 0, 10, 8), QRect(3, 2, 4, 4), 255, flags, parameters,
                                    withReal ? std::optional<QRect>(QRect(3, 2, 4, 4)) : std::nullopt, 0);
    const PSDDocument document = readLayers({layer}, budget);
    const PSDRecord &record = document.records[0];
    QVERIFY(record.mask.has_value());
    QCOMPARE(int(record.maskDefaultColor), 0);
    const PSDImport import = build(document);
    QCOMPARE(notesOf(import), note.isEmpty() ? QStringList{} : QStringList{QStringLiteral("masked: ") + note});
    if (!softened) {
        QCOMPARE(record.maskBounds, QRectF(3, 2, 4, 4));
        const bool flattened = QByteArray(QTest::currentDataTag()).startsWith("feather held");
        QCOMPARE(int(record.mask->constScanLine(0)[0]), flattened ? 0 : 255);
        return;
    }
    // Grown by three standard deviations on every side and blurred: each value is 255 times the
    // share of the kernel (taps e^(−k²/2), k = −3 … 3) that falls on the mask, across and down.
    QCOMPARE(record.maskBounds, QRectF(0, -1, 10, 10));
    QCOMPARE(record.mask->size(), QSize(10, 10));
    std::array<double, 7> taps{};
    double sum = 0;
    for (int k = -3; k <= 3; ++k)
        sum += taps[size_t(k + 3)] = std::exp(-k * k / 2.0);
    const auto share = [&](int i) {
        double covered = 0;
        for (int k = -3; k <= 3; ++k)
            covered += (i + k >= 3 && i + k <= 6) ? taps[size_t(k + 3)] / sum : 0;
        return covered;
    };
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const double expected = 255 * share(x) * share(y);
            QVERIFY2(std::abs(record.mask->constScanLine(y)[x] - expected) <= 1,
                     qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                    .arg(x).arg(y).arg(record.mask->constScanLine(y)[x]).arg(expected)));
        }
    }
    // The layer carries it on its own grid: the rows above the canvas are cut off.
    QCOMPARE(import.layers[0].mask->image.size(), QSize(10, 8));
}

namespace {

// A file of `count` layers over a side x side canvas, each a 1 x 1 pixel at (0, 0) under a
// mask x mask user mask of 255 (hiding all around it) feathered `radius` pixels.
QByteArray featheredMasks(int count, quint32 side, int mask, double radius)
{
    PsdBuilder::File file;
    file.width = side;
    file.height = side;
    for (int i = 0; i < count; ++i)
        file.layers.push_back(maskedLayer(QRect(0, 0, 1, 1), QRect(0, 0, mask, mask), 255, 0x10,
                                          featherParameters(0x02, radius), std::nullopt, 0));
    return file.build();
}

// A linear gradient fill of `stops` colour stops alternating black and white and as many opacity
// stops, at full smoothness.
QByteArray manyStops(int stops)
{
    PsdShapeBlocks::GradientFill fill;
    fill.smoothness = 4096;
    fill.colours.clear();
    fill.opacities.clear();
    for (int i = 0; i < stops; ++i) {
        const double at = std::round(i * 4096.0 / (stops - 1));
        fill.colours.push_back({at, 50, 255.0 * (i % 2)});
        fill.opacities.push_back({at, 100.0 - 50 * (i % 2)});
    }
    return PsdShapeBlocks::gradientFill(fill);
}

// A file of `count` gradient fill layers of `stops` stops each over a 100 x 100 canvas.
QByteArray gradientFills(int count, int stops)
{
    PsdBuilder::File file;
    file.width = 100;
    file.height = 100;
    const QByteArray block = manyStops(stops);
    for (int i = 0; i < count; ++i) {
        Layer layer;
        layer.nameBytes = "Gradient";
        layer.blocks.push_back(Block{"GdFl", block});
        file.layers.push_back(layer);
    }
    return file.build();
}

} // namespace

namespace {

// A file of one 1 x 1 layer on a 100 x 100 canvas under a mask of width x 1 pixels of 255
// (hiding all around it) feathered `radius` pixels.
QByteArray wideFeatheredMask(int width, double radius)
{
    PsdBuilder::File file;
    file.width = 100;
    file.height = 100;
    file.layers = {maskedLayer(QRect(0, 0, 1, 1), QRect(0, 0, width, 1), 255, 0x10, featherParameters(0x02, radius),
                               std::nullopt, 0)};
    return file.build();
}

// A file of a 2 x 2 layer inside `depth` folders, each inside the next.
QByteArray nestedFolders(int depth)
{
    PsdBuilder::File file;
    for (int i = 0; i < depth; ++i)
        file.layers.push_back(sectionLayer("</Layer group>", 3));
    file.layers.push_back(plainLayer("Inner"));
    for (int i = 0; i < depth; ++i)
        file.layers.push_back(sectionLayer("F", 1));
    return file.build();
}

// A Normal folder "G" holding a Multiply layer over a plain layer below the folder: drawn
// pass-through, the Multiply layer darkens the layer below, which it does not inside the folder.
QByteArray multiplyInNormalFolder()
{
    Layer multiply = plainLayer("Multiply");
    multiply.blendKey = "mul ";
    PsdBuilder::File file;
    file.layers = {plainLayer("Below"), sectionLayer("</Layer group>", 3), multiply, sectionLayer("G", 1, "norm")};
    return file.build();
}

} // namespace

void tst_PSDDocumentBuilder::costlyFilesAreBounded_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("allowance"); // the read's work allowance
    QTest::addColumn<bool>("fromNeed");    // allowance is added to what the read takes of the whole one
    QTest::addColumn<QString>("refusal");  // what the refusal says, else empty
    QTest::addColumn<int>("kind");         // the refusal's PSDError kind
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<qint64>("mostWork"); // the work the read may have done
    const qint64 whole = PSDWorkAllowance::maxWork;
    const int tooMuch = PSDError::TooMuchWork;
    // A 1 x 1 mask feathered 1,000 pixels: its blur moves no pixel by a level, so it is its value
    // outside everywhere, at its own size, whatever the radius asks.
    QTest::newRow("1 x 1 mask feathered 1,000 on 10,000 x 10,000")
        << featheredMasks(1, 10000, 1, 1000) << whole << false << QString() << tooMuch << QStringList{} << qint64(1);
    QTest::newRow("40 such masks") << featheredMasks(40, 10000, 1, 1000) << whole << false << QString() << tooMuch
                                   << QStringList{} << qint64(40);
    // Even that step is charged: with nothing left the feather is left out, naming the allowance.
    QTest::newRow("such a mask with nothing left")
        << featheredMasks(1, 10000, 1, 1000) << qint64(0) << false << QString() << tooMuch
        << QStringList{QStringLiteral("masked: ") + PSDNotes::maskFeatherTooCostly(1000)} << qint64(0);
    // 10 x 10 masks feathered 20 pixels, each grown to 130 x 130: two fit the allowance, the third
    // is left out and told so.
    const qint64 eachFeather = feather_blur_work(130, 130, 20);
    QTest::newRow("feathers past the allowance")
        << featheredMasks(3, 100, 10, 20) << 2 * eachFeather + 100 << false << QString() << tooMuch
        << QStringList{QStringLiteral("masked: ") + PSDNotes::maskFeatherTooCostly(20)} << 2 * eachFeather;
    // A mask 24,001 pixels wide grown by 3,000 on either side passes the side limit, and is told
    // so before its work is costed; 24,000 wide it fits the side and is over the allowance.
    QTest::newRow("feathered mask past the side limit")
        << wideFeatheredMask(24001, 1000) << whole << false << QString() << tooMuch
        << QStringList{QStringLiteral("masked: ") + PSDNotes::maskFeatherOverSide(1000)} << qint64(0);
    QTest::newRow("feathered mask at the side limit")
        << wideFeatheredMask(24000, 1000) << whole << false << QString() << tooMuch
        << QStringList{QStringLiteral("masked: ") + PSDNotes::maskFeatherTooCostly(1000)} << qint64(0);
    // 5,000 colour and 5,000 opacity stops at full smoothness: drawn, at a cost linear in its stops.
    const QByteArray stops5000 = gradientFills(1, 5000);
    QTest::newRow("5,000 gradient stops") << stops5000 << whole << false << QString() << tooMuch
                                          << QStringList{QStringLiteral("Gradient: ") + PSDNotes::fillConverted()}
                                          << qint64(stops5000.size()) * PSDVector::gradientWorkPerByte;
    // Three gradients where the allowance holds two: refused at the third, before any is read;
    // the two before it were charged.
    const qint64 eachGradient = qint64(manyStops(500).size()) * PSDVector::gradientWorkPerByte;
    QTest::newRow("gradients past the allowance")
        << gradientFills(3, 500) << 2 * eachGradient + 100 << false
        << QStringLiteral("The gradients of this Photoshop file hold more than") << tooMuch << QStringList{}
        << 2 * eachGradient;
    // Folders nested deeper than a document holds are refused as they are met, naming the limit.
    QTest::newRow("64 folders deep") << nestedFolders(64) << whole << false << QString() << tooMuch << QStringList{}
                                     << whole;
    QTest::newRow("65 folders deep") << nestedFolders(65) << whole << false
                                     << QString::fromUtf8(PSDError(PSDError::NestedTooDeeply).what())
                                     << int(PSDError::NestedTooDeeply) << QStringList{} << whole;
    // Telling whether a Normal folder differs drawn pass-through is charged: with all it takes
    // the folder is told that it does, one step short that it was not checked.
    QTest::newRow("folder check within the allowance")
        << multiplyInNormalFolder() << qint64(0) << true << QString() << tooMuch
        << QStringList{QStringLiteral("G: ") + PSDNotes::normalFolderPassesThrough()}
        << whole;
    QTest::newRow("folder check past the allowance")
        << multiplyInNormalFolder() << qint64(-1) << true << QString() << tooMuch
        << QStringList{QStringLiteral("G: ") + PSDNotes::normalFolderUnchecked()}
        << whole;
}

void tst_PSDDocumentBuilder::costlyFilesAreBounded()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, allowance);
    QFETCH(bool, fromNeed);
    QFETCH(QString, refusal);
    QFETCH(int, kind);
    QFETCH(QStringList, notes);
    QFETCH(qint64, mostWork);
    if (fromNeed) {
        PSDWorkAllowance plenty;
        PSDReader::read(file, DocumentLimits::upperPixelBudget, plenty);
        QVERIFY(plenty.spent() > 0);
        allowance += plenty.spent();
    }
    PSDWorkAllowance work(allowance);
    try {
        const PSDDocument document = PSDReader::read(file, DocumentLimits::upperPixelBudget, work);
        QVERIFY2(refusal.isEmpty(), "read, not refused");
        QCOMPARE(notesOf(build(document)), notes);
        // A feather that moves nothing leaves the mask its value outside, at its own size.
        for (const PSDRecord &record : document.records) {
            if (record.mask && record.mask->size() == QSize(1, 1) && record.readerNotes.empty())
                QCOMPARE(int(record.mask->constScanLine(0)[0]), int(record.maskDefaultColor));
        }
    } catch (const PSDError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(!refusal.isEmpty() && message.startsWith(refusal), qPrintable(message));
        QCOMPARE(int(error.kind), kind);
        if (kind == PSDError::TooMuchWork)
            QVERIFY2(message.endsWith(PSDWorkAllowance::limitSentence()), qPrintable(message));
    }
    QVERIFY2(work.spent() <= mostWork, qPrintable(QString::number(work.spent())));
    QVERIFY(work.spent() + work.left() == allowance);
}

void tst_PSDDocumentBuilder::textWithinTheAllowance_data()
{
    QTest::addColumn<qint64>("spare"); // the allowance beyond what drawing the text takes
    QTest::newRow("all it takes") << qint64(0);
    QTest::newRow("one step short") << qint64(-1);
}

void tst_PSDDocumentBuilder::textWithinTheAllowance()
{
    QFETCH(qint64, spare);
    // "Hi" at 12 pixels, the size without EngineData: two units of 2 × 12² + 1.
    const qint64 drawing = 2 * (2 * 12 * 12 + 1);
    Layer type = plainLayer("Type");
    type.blocks.push_back(Block{"TySh", PsdDescriptors::typeBlock({1, 0, 0, 1, 0, 0},
                                                                  {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                                   PsdDescriptors::enumerated("Ornt", "Ornt", "Hrzn")})});
    PsdBuilder::File file;
    file.layers = {type};
    PSDWorkAllowance work(drawing + spare);
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000, work);
    const PSDRecord &record = document.records.at(0);
    QCOMPARE(record.kind, PSDRecord::Text);
    QCOMPARE(record.pixels->size(), QSize(2, 2));
    if (spare >= 0) {
        QVERIFY(record.text);
        QCOMPARE(work.spent(), drawing);
        QVERIFY(record.readerNotes.empty());
        return;
    }
    // Kept as the file's pixels, told why.
    QVERIFY(!record.text);
    QCOMPARE(work.spent(), qint64(0));
    QCOMPARE(notesOf(build(document)), QStringList({QStringLiteral("Type: ") + PSDText::rasterizedNote(),
                                                    QStringLiteral("Type: ") + PSDNotes::textTooCostly()}));
}

void tst_PSDDocumentBuilder::shapeSpreadsUnderSoftVectorMask()
{
    // A solid shape stored as its colour within a 4 x 4 outline at (3, 2), under the mask
    // Photoshop rendered from that outline; its vector mask at density 128, and in the second
    // layer also a pixel mask over the left half at density 255 and a vector feather of 1.
    const auto shape = [](const QByteArray &name, const QByteArray &parameters, bool pixelMask) {
        Layer layer = maskedLayer(QRect(3, 2, 4, 4), QRect(3, 2, 4, 4), 255, 0x18, parameters,
                                  pixelMask ? std::optional<QRect>(QRect(0, 0, 5, 8)) : std::nullopt, 0);
        layer.nameBytes = name;
        layer.blocks.push_back(Block{"SoCo", PsdShapeBlocks::color(200, 100, 50)});
        layer.blocks.push_back(Block{"vmsk", PsdBuilder::Writer().u32(3).u32(0).bytes});
        return layer;
    };
    const QByteArray half = PsdBuilder::Writer().u8(0x04).u8(128).bytes;
    const QByteArray halfFeathered =
        PsdBuilder::Writer().u8(0x04 | 0x08).u8(128).u64(std::bit_cast<quint64>(1.0)).bytes;
    const PSDDocument document = readLayers({shape("half", half, false), shape("soft", halfFeathered, true)});

    // Its colour over the canvas; the outline shows fully, the rest at 255 − 128.
    const PSDRecord &spread = document.records[0];
    QVERIFY(spread.spreadOverCanvas);
    QCOMPARE(spread.bounds, QRectF(0, 0, 10, 8));
    QCOMPARE(spread.pixels->pixelColor(0, 0), QColor(10, 20, 30));
    QCOMPARE(spread.pixels->pixelColor(9, 7), QColor(10, 20, 30));
    QCOMPARE(spread.maskBounds, QRectF(0, 0, 10, 8));
    QCOMPARE(int(spread.mask->constScanLine(3)[4]), 255);
    QCOMPARE(int(spread.mask->constScanLine(0)[0]), 127);
    QCOMPARE(int(spread.maskDefaultColor), 127);

    // The feathered outline times the pixel mask: nothing right of column 4, the outline's middle
    // row softened on the left (the share of a Gaussian of 1 pixel beyond the edge, times 128).
    const PSDRecord &soft = document.records[1];
    QVERIFY(soft.spreadOverCanvas);
    QCOMPARE(int(soft.mask->constScanLine(4)[6]), 0);
    QCOMPARE(int(soft.maskDefaultColor), 0);
    const int edge = soft.mask->constScanLine(4)[3];
    QVERIFY2(edge > 127 && edge < 255, qPrintable(QString::number(edge)));
    // Three columns out, the kernel's last tap still meets the outline: 1, which shows at 128.
    QCOMPARE(int(soft.mask->constScanLine(4)[0]), 128);

    // Neither is told as more than rasterized: nothing is left out.
    const PSDImport import = build(document);
    QCOMPARE(notesOf(import), QStringList({QStringLiteral("half: ") + PSDNotes::shapeRasterized(),
                                           QStringLiteral("soft: ") + PSDNotes::shapeRasterized()}));

    // Past the pixels left (three canvas images of 80 need 240) or the work allowed, the outline
    // stays sharp and the note of its feather names that limit.
    PsdBuilder::File file;
    file.width = 10;
    file.height = 8;
    file.layers = {shape("soft", halfFeathered, false)};
    const QByteArray bytes = file.build();
    const auto sharpNotes = [](const PSDDocument &read, const QString &feather) {
        QVERIFY(!read.records[0].spreadOverCanvas);
        QCOMPARE(notesOf(build(read)), QStringList({QStringLiteral("soft: ") + PSDNotes::shapeRasterized(),
                                                    QStringLiteral("soft: ") + feather,
                                                    QStringLiteral("soft: ") + PSDNotes::shapeDensityLeftOut()}));
    };
    PSDWorkAllowance whole;
    sharpNotes(PSDReader::read(bytes, 16 + 200, whole), PSDNotes::maskFeatherOverBudget(1));
    PSDWorkAllowance none(0);
    sharpNotes(PSDReader::read(bytes, 1'000'000, none), PSDNotes::maskFeatherTooCostly(1));
}

void tst_PSDDocumentBuilder::fillsArtboardsAndFormulaNotes()
{
    // Fill layers without an outline: a solid colour covers the canvas; a pattern keeps the
    // pixels stored for it, or is left out with a note saying so (never "rasterized").
    Layer olive;
    olive.nameBytes = "olive";
    olive.blocks.push_back(Block{"SoCo", PsdShapeBlocks::color(128, 128, 0)});
    Layer pattern;
    pattern.nameBytes = "pattern";
    pattern.blocks.push_back(Block{"PtFl", QByteArray(8, 0)});
    Layer storedPattern = plainLayer("stored pattern", 1, 1, 2, 2);
    storedPattern.blocks.push_back(Block{"PtFl", QByteArray(8, 0)});
    // Artboards: a background colour (type 4) cannot be drawn; a transparent one (type 3) needs
    // nothing.
    const auto artboard = [](const QByteArray &name, qint32 type) {
        Layer group = sectionLayer(name, 1);
        group.blocks.push_back(Block{"artb", PsdDescriptors::descriptor({PsdDescriptors::integer("artboardBackgroundType", type)})});
        return group;
    };
    // Hue/Saturation: a lightness shift and a colour range's shift are noted as the editor's
    // own formulas; a master hue shift is not.
    const auto hueSaturation = [](const QByteArray &name, qint16 masterLightness, qint16 redsSaturation) {
        PsdBuilder::Writer w;
        w.u16(2).u8(0).u8(0).u16(0).u16(0).u16(0).u16(20).u16(0).u16(quint16(masterLightness));
        for (int range = 0; range < 6; ++range)
            w.u16(quint16(315 + 60 * range) % 360).u16(quint16(345 + 60 * range) % 360).u16(quint16(15 + 60 * range) % 360)
                .u16(quint16(45 + 60 * range) % 360).u16(0).u16(quint16(range == 0 ? redsSaturation : 0)).u16(0);
        Layer layer = plainLayer(name);
        layer.blocks.push_back(Block{"hue2", w.bytes});
        return layer;
    };
    const PSDDocument document =
        readLayers({olive, pattern, storedPattern, sectionLayer("</Layer group>", 3), artboard("board", 4),
                    sectionLayer("</Layer group>", 3), artboard("clear board", 3), hueSaturation("hue", 0, 0),
                    hueSaturation("lighter", 30, 0), hueSaturation("redder", 0, -40)});
    const PSDRecord &drawn = document.records[0];
    QCOMPARE(drawn.kind, PSDRecord::Fill);
    QCOMPARE(drawn.bounds, QRectF(0, 0, 10, 8));
    QCOMPARE(drawn.pixels->pixelColor(9, 7), QColor(128, 128, 0));
    QVERIFY(!document.records[1].pixels);
    QCOMPARE(document.records[2].bounds, QRectF(1, 1, 2, 2));
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QCOMPARE(notesOf(import),
             QStringList({QStringLiteral("olive: ") + PSDNotes::fillConverted(),
                          QStringLiteral("pattern: ") + PSDNotes::fillDropped(),
                          QStringLiteral("stored pattern: ") + PSDNotes::fillConverted(),
                          QStringLiteral("board: ") + PSDNotes::artboardBackground(),
                          QStringLiteral("hue: ") + PSDNotes::adjustmentApproximate(),
                          QStringLiteral("lighter: ") + PSDNotes::hueSaturationLightness(),
                          QStringLiteral("lighter: ") + PSDNotes::adjustmentApproximate(),
                          QStringLiteral("redder: ") + PSDNotes::hueSaturationRanges(),
                          QStringLiteral("redder: ") + PSDNotes::adjustmentApproximate()}));
}

void tst_PSDDocumentBuilder::unsavableRecordsAreMadeStorable()
{
    // Far outside what a project stores: cut to the canvas and noted.
    Layer far = plainLayer("far", 2'000'000, 0, 2, 2);
    Layer longName = plainLayer("long");
    longName.blocks.push_back(Block{"luni", PsdBuilder::unicodeName(QString(9000, QChar(0x00E9)))});
    const PSDDocument document = readLayers({far, longName, plainLayer("near", 999'999, 3, 2, 2)});
    QVERIFY(document.records[0].croppedToCanvas);
    QCOMPARE(document.records[0].bounds.width(), 0.0);
    QVERIFY(!document.records[2].croppedToCanvas); // still storable where it lies
    QCOMPARE(document.records[1].name.toUtf8().size(), qsizetype(16384));
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QCOMPARE(notesOf(import), QStringList({QStringLiteral("far: ") + PSDNotes::cropped()}));
}

namespace {

// A shape layer of the 10 x 8 test canvas: a solid fill, the outline of the box and, when given,
// its origin data and stroke; stored pixels only when `stored`.
Layer shapeLayer(const QByteArray &name, const QRectF &box, bool origin, bool stored,
                 const QByteArray &strokeData = {}, const QByteArray &outline = {})
{
    using namespace PsdShapeBlocks;
    Layer layer = stored ? plainLayer(name, int(box.x()), int(box.y()), int(box.width()), int(box.height())) : Layer{};
    layer.nameBytes = name;
    layer.blocks.push_back(Block{"SoCo", color(255, 0, 0)});
    layer.blocks.push_back(Block{"vmsk", outline.isEmpty() ? rectanglePath(box, QSizeF(10, 8)) : outline});
    if (origin)
        layer.blocks.push_back(Block{"vogk", PsdShapeBlocks::origin(1, box.left(), box.top(), box.right(), box.bottom())});
    if (!strokeData.isEmpty())
        layer.blocks.push_back(Block{"vstk", strokeData});
    return layer;
}

Layer adjustmentLayer(const QByteArray &name, const QByteArray &key, const QByteArray &data)
{
    Layer layer;
    layer.nameBytes = name;
    layer.blocks.push_back(Block{key, data});
    return layer;
}

// A "curv" block of the composite channel alone: (output, input) pairs.
QByteArray compositeCurve(const std::vector<std::pair<int, int>> &points)
{
    PsdBuilder::Writer w;
    w.u8(0).u16(1).u32(1).u16(quint32(points.size()));
    for (const auto &[output, input] : points)
        w.u16(quint32(output)).u16(quint32(input));
    return w.bytes;
}

const ImageLayer &layerNamed(const PSDImport &import, const QString &name)
{
    const auto found = std::find_if(import.layers.begin(), import.layers.end(),
                                    [&](const ImageLayer &layer) { return layer.name == name; });
    if (found == import.layers.end())
        throw std::runtime_error("no layer " + name.toStdString());
    return *found;
}

} // namespace

void tst_PSDDocumentBuilder::shapesAndAdjustmentsInTheImport()
{
    const QByteArray triangle = PsdShapeBlocks::pathBlock(
        {{PsdShapeBlocks::corner(1, 1), PsdShapeBlocks::corner(9, 1), PsdShapeBlocks::corner(1, 7)}}, QSizeF(10, 8));
    Layer withEffects = shapeLayer("effects", QRectF(2, 1, 6, 4), true, true);
    withEffects.blocks.push_back(Block{"lfx2", QByteArray(8, '\0')});
    const PSDDocument document = readLayers(
        {shapeLayer("rect", QRectF(2, 1, 6, 4), true, true), withEffects,
         shapeLayer("stroked", QRectF(1, 1, 3, 3), true, true, PsdShapeBlocks::stroke(std::nullopt, true, 2, std::nullopt)),
         shapeLayer("drawn", QRectF(1, 1, 8, 6), false, false, {}, triangle),
         shapeLayer("kept", QRectF(1, 1, 8, 6), false, true, {}, triangle),
         adjustmentLayer("levels", "levl", QByteArray(292, '\0')),
         adjustmentLayer("curves", "curv", compositeCurve({{0, 0}, {200, 128}, {255, 255}})),
         adjustmentLayer("map", "curv", QByteArray(1, 1) + compositeCurve({{0, 0}, {255, 255}}).mid(1)),
         shapeLayer("fresh", QRectF(2, 1, 6, 4), true, false)});

    const PSDRecord &rect = document.records[0];
    QCOMPARE(rect.kind, PSDRecord::Shape);
    QVERIFY(rect.shapeStyle);
    QCOMPARE(rect.bounds, QRectF(2, 1, 6, 4));
    // The live shape shows the file's own drawing of it (Photoshop's antialiasing) until edited.
    COMPARE_PIXEL(*rect.pixels, 0, 0, (TestSupport::Pixel{10, 20, 30, 255}), 0);
    // Without stored pixels the live shape is drawn in its fill colour.
    const PSDRecord &fresh = document.records.back();
    QVERIFY(fresh.shapeStyle);
    QCOMPARE(fresh.bounds, QRectF(2, 1, 6, 4));
    COMPARE_PIXEL(*fresh.pixels, 0, 0, (TestSupport::Pixel{255, 0, 0, 255}), 0);
    // A record without pixels is drawn from its outline; one with pixels keeps them.
    const PSDRecord &drawn = document.records[3];
    QCOMPARE(drawn.bounds, QRectF(1, 1, 8, 6));
    QVERIFY(!drawn.shapeStyle);
    COMPARE_PIXEL(*drawn.pixels, 1, 1, (TestSupport::Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(*drawn.pixels, 7, 5, (TestSupport::Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(*document.records[4].pixels, 7, 5, (TestSupport::Pixel{10, 20, 30, 255}), 0);

    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QCOMPARE(import.layers.size(), size_t(8)); // the map curve makes no layer
    const ImageLayer &live = layerNamed(import, QStringLiteral("rect"));
    QVERIFY(live.liveShape());
    QCOMPARE(live.liveShape()->style.kind, ShapeKind::rectangle);
    QCOMPARE(live.liveShape()->style.red, 1.0);
    QCOMPARE(live.transform.x, 2.0);
    QCOMPARE(live.transform.width, 6.0);
    QVERIFY(layerNamed(import, QStringLiteral("stroked")).liveShape());
    QVERIFY(layerNamed(import, QStringLiteral("effects")).liveShape());
    QVERIFY(!layerNamed(import, QStringLiteral("drawn")).liveShape());
    const ImageLayer &levels = layerNamed(import, QStringLiteral("levels"));
    QCOMPARE(levels.adjustment->kind, AdjustmentKind::levels);
    QVERIFY(!levels.image);
    const ImageLayer &curves = layerNamed(import, QStringLiteral("curves"));
    QCOMPARE(curves.adjustment->curves.channels[0], (std::vector<CurvePoint>{{0, 0}, {128, 200}, {255, 255}}));
    // A live shape's dropped effects are told with its notes.
    QCOMPARE(notesOf(import), QStringList({QStringLiteral("effects: ") + PSDNotes::effectsDiscarded(),
                                           QStringLiteral("stroked: ") + PSDNotes::strokeOmitted(),
                                           QStringLiteral("drawn: ") + PSDNotes::shapeRasterized(),
                                           QStringLiteral("kept: ") + PSDNotes::shapeRasterized(),
                                           QStringLiteral("levels: ") + PSDNotes::adjustmentApproximate(),
                                           QStringLiteral("curves: ") + PSDNotes::adjustmentApproximate(),
                                           QStringLiteral("map: ") + PSDNotes::adjustmentSkipped()}));

    // Drawn shapes count against the pixels the read may take.
    try {
        readLayers({shapeLayer("drawn", QRectF(1, 1, 8, 6), false, false, {}, triangle)}, 47);
        QFAIL("a drawn shape of 48 pixels was read within 47");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::OverBudget);
    }
}

void tst_PSDDocumentBuilder::liveShapesAndCurvesSaveAndReload()
{
    const PSDDocument document =
        readLayers({shapeLayer("rect", QRectF(2, 1, 6, 4), true, true),
                    adjustmentLayer("curves", "curv", compositeCurve({{0, 0}, {200, 128}, {255, 255}}))});
    EditorSession session;
    session.insertPhotoshop(PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document)),
                            QStringLiteral("shapes.psd"), std::nullopt);
    QCOMPARE(session.document->layers.size(), size_t(2));
    const ImageLayer shape = session.document->layers[0];
    const ImageLayer curves = session.document->layers[1];
    QVERIFY(shape.liveShape() && curves.adjustment);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shapes.tavr"));
    ProjectStore::save(*session.projectSnapshot(), path, std::nullopt);
    const CanvasDocument loaded(ProjectStore::load(path));
    QCOMPARE(loaded.layers.size(), size_t(2));
    QCOMPARE(loaded.layers[0].liveShape()->style, shape.liveShape()->style);
    QCOMPARE(loaded.layers[0].transform, shape.transform);
    QCOMPARE(loaded.layers[1].adjustment, curves.adjustment);

    QFile manifest(path + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QJsonArray layers = QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("layers")).toArray();
    QCOMPARE(layers.size(), 2);
    const QJsonObject style = layers[0].toObject().value(QStringLiteral("shape")).toObject();
    QCOMPARE(style.value(QStringLiteral("kind")).toString(), QStringLiteral("Rectangle"));
    QCOMPARE(style.value(QStringLiteral("red")).toDouble(), 1.0);
    const QJsonObject adjustment = layers[1].toObject().value(QStringLiteral("adjustment")).toObject();
    QCOMPARE(adjustment.value(QStringLiteral("kind")).toString(), QStringLiteral("Curves"));
}

void tst_PSDDocumentBuilder::realShapeAndAdjustmentFiles()
{
    if (testDataFolder().isEmpty() || !QDir(testDataPath(QStringLiteral("psd"))).exists())
        QSKIP("no Photoshop test files");
    const auto read = [](const QString &name) {
        const PSDDocument document = PSDReader::read(testDataPath(QStringLiteral("psd/") + name), 100'000'000);
        return std::pair(document, PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document)));
    };
    // One adjustment layer each, of its own kind.
    for (const auto &[name, kind] : {std::pair(QStringLiteral("layers/levels.psd"), AdjustmentKind::levels),
                                     std::pair(QStringLiteral("layers/curves.psd"), AdjustmentKind::curves),
                                     std::pair(QStringLiteral("layers/hue-saturation.psd"), AdjustmentKind::hueSaturation)}) {
        const auto [document, import] = read(name);
        QCOMPARE(import.layers.size(), size_t(1));
        QVERIFY2(import.layers[0].adjustment && import.layers[0].adjustment->kind == kind, qPrintable(name));
        QVERIFY(import.layers[0].adjustment->isValid());
    }
    // The mask of an adjustment layer stays with it.
    const auto [masked, maskedImport] = read(QStringLiteral("layers/curves-with-vectormask.psd"));
    QVERIFY(masked.records.at(0).mask);
    QVERIFY(maskedImport.layers.at(0).mask && maskedImport.layers.at(0).adjustment);

    // Curves 2 of curves_rgb.psd stores the composite and blue lists (channel bits 0 and 3);
    // psd-tools reads them as (3, 26), (84, 55), (170, 171), (255, 255) and (0, 0), (110, 167),
    // (166, 255), output first.
    const auto [curvesFile, curvesImport] = read(QStringLiteral("adjustments/curves_rgb.psd"));
    const ImageLayer &curves2 = layerNamed(curvesImport, QStringLiteral("Curves 2"));
    const auto &channels = curves2.adjustment->curves.channels;
    QCOMPARE(channels[0], (std::vector<CurvePoint>{{0, 3}, {26, 3}, {55, 84}, {171, 170}, {255, 255}}));
    QCOMPARE(channels[1], (std::vector<CurvePoint>{{0, 0}, {255, 255}}));
    QCOMPARE(channels[3], (std::vector<CurvePoint>{{0, 0}, {167, 110}, {255, 166}}));

    // Live rectangles and ellipses, and the shapes stored without pixels drawn from their
    // outlines.
    const auto [vectors, vectorsImport] = read(QStringLiteral("vector-mask2.psd"));
    QCOMPARE(layerNamed(vectorsImport, QStringLiteral("Rectangle 1")).liveShape()->style.kind, ShapeKind::rectangle);
    QCOMPARE(layerNamed(vectorsImport, QStringLiteral("Ellipse 1")).liveShape()->style.kind, ShapeKind::ellipse);
    QVERIFY(!layerNamed(vectorsImport, QStringLiteral("Polygon 1")).liveShape());
    const auto [note, noteImport] = read(QStringLiteral("note.psd"));
    for (const PSDRecord &record : note.records) {
        if (record.name.startsWith(QStringLiteral("Shape")))
            QVERIFY2(record.kind == PSDRecord::Shape && record.pixels && !record.pixels->isNull(), qPrintable(record.name));
    }
}

QTEST_GUILESS_MAIN(tst_PSDDocumentBuilder)
#include "tst_PSDDocumentBuilder.moc"
