#include "io/PSDDocumentBuilder.h"

#include "io/PSDNotes.h"
#include "support/TestSupport.h"

#include <QtTest>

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

private slots:
    void emptyDocumentGivesNothing();
    void layersKeepTheRecordsFacts();
    void opacityIsClamped_data();
    void opacityIsClamped();
    void assetsAreMadeOncePerRecord();
    void notes_data();
    void notes();
    void notesComeInOrder();
    void masksLandOnTheLayerGrid();
    void clippingLinksAndSkippedBases();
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

QTEST_GUILESS_MAIN(tst_PSDDocumentBuilder)
#include "tst_PSDDocumentBuilder.moc"
