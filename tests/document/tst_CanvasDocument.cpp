/*
 * Checks the document model without a session: what new layers and documents contain, when two of
 * them are equal, and the small helpers for layer lookup, typed dimensions, trimming, tool labels
 * and guides. The equality tests copy a value, change one member and compare in both directions,
 * so a member left out of the comparison shows up. Layers compare their rasters by identity and
 * not by pixels. The tables feed the slots of the same name, and some expect the lack of a result.
 */
#include "document/CanvasGuide.h"
#include "document/CanvasDocument.h"
#include "document/ImageLayer.h"
#include "document/NavigationTool.h"
#include "document/TrimmedWhitespaces.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// An opaque grey image that serves as its own thumbnail. Each call makes a new raster with a new
// identity, even for the same arguments.
ImportedImage raster(int width, int height, uchar value, const QString &name = QStringLiteral("r"))
{
    const QImage image = TestSupport::solidImage(width, height, value, value, value, 255);
    return ImportedImage(image, image, name);
}

} // namespace

class tst_CanvasDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newLayerWithoutPixels();
    void newLayerFromImage();
    void newDocument();
    void layerEqualityByRasterIdentity();
    void layerEqualityMembers();
    void documentEquality();
    void indexOfLayers();
    void validDimension_data();
    void validDimension();
    void trimmedWhitespaces_data();
    void trimmedWhitespaces();
    void toolLabels_data();
    void toolLabels();
    void toolFamilies();
    void labelOutsideTheTools();
    void guides();
};

void tst_CanvasDocument::newLayerWithoutPixels()
{
    const ImageLayer a(QStringLiteral("Group 1"), QSizeF(640, 480));
    const ImageLayer b(QStringLiteral("Group 1"), QSizeF(640, 480));
    QVERIFY(!a.id.isNull());
    // The name and size are the same, so the ids are what tells the two layers apart.
    QVERIFY(a.id != b.id);
    // A layer can have a size without having pixels, so code that reads the image must check for
    // it first.
    QVERIFY(!a.image);
    QCOMPARE(a.name, QStringLiteral("Group 1"));
    QCOMPARE(a.transform.x, 0.0);
    QCOMPARE(a.transform.y, 0.0);
    QCOMPARE(a.transform.width, 640.0);
    QCOMPARE(a.transform.height, 480.0);
    QCOMPARE(a.transform.angle, 0.0);
    QVERIFY(!a.transform.flipX && !a.transform.flipY);
    QCOMPARE(a.transform.sampling, LayerSampling::highQuality);
    QVERIFY(a.isVisible);
    QVERIFY(!a.parentID && !a.isGroup && !a.maskSourceID);
    QCOMPARE(a.opacity, 1.0);
    QCOMPARE(a.blendMode, LayerBlendMode::normal);
    QVERIFY(!a.mask && !a.adjustment && !a.shape && !a.effects && !a.text);
}

void tst_CanvasDocument::newLayerFromImage()
{
    const ImportedImage image = raster(30, 20, 9, QStringLiteral("Beach"));
    const ImageLayer layer(image, QPointF(-4.5, 7));
    QVERIFY(!layer.id.isNull());
    QVERIFY(layer.image);
    // The layer takes over the raster as it is, without making a new one. Its name comes from the
    // image, its size from the pixels and its position from the point, which may be negative or
    // fractional.
    QVERIFY(layer.image->identity() == image.identity());
    QCOMPARE(layer.name, QStringLiteral("Beach"));
    QCOMPARE(layer.transform.x, -4.5);
    QCOMPARE(layer.transform.y, 7.0);
    QCOMPARE(layer.transform.width, 30.0);
    QCOMPARE(layer.transform.height, 20.0);
    QCOMPARE(layer.transform.angle, 0.0);
    QCOMPARE(layer.transform.sampling, LayerSampling::highQuality);
    QVERIFY(layer.isVisible && !layer.isGroup && !layer.mask);
}

void tst_CanvasDocument::newDocument()
{
    const CanvasDocument a(1200, 800);
    const CanvasDocument b(1200, 800);
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id);
    // The id takes part in the comparison, so two new documents of the same size are not equal.
    QVERIFY(!(a == b));
    QCOMPARE(a.width, 1200);
    QCOMPARE(a.height, 800);
    QCOMPARE(a.resolution, 72.0);
    QVERIFY(a.layers.empty() && a.guides.empty() && !a.selection);
}

void tst_CanvasDocument::layerEqualityByRasterIdentity()
{
    const ImageLayer layer(raster(8, 8, 100), QPointF());
    // A copy refers to the same raster and therefore stays equal, without a look at the pixels.
    ImageLayer copy = layer;
    QVERIFY(copy == layer);

    // Identical pixels in a new raster are a different raster.
    copy.image = raster(8, 8, 100);
    QVERIFY(!(copy == layer));

    // A missing image has to be noticed on either side before the identities are compared.
    ImageLayer withoutImage = layer;
    withoutImage.image.reset();
    QVERIFY(!(withoutImage == layer));
    QVERIFY(!(layer == withoutImage));
}

void tst_CanvasDocument::layerEqualityMembers()
{
    const ImageLayer layer(QStringLiteral("Layer"), QSizeF(10, 10));
    // Applies one change to a fresh copy and compares in both orders, so an operator that checks a
    // member on one side alone fails.
    const auto differs = [&](auto change) {
        ImageLayer other = layer;
        change(other);
        return !(other == layer) && !(layer == other);
    };
    QVERIFY(differs([](ImageLayer &l) { l.id = QUuid::createUuid(); }));
    // Positions are compared exactly: even 1e-300 in place of 0 makes a different layer.
    QVERIFY(differs([](ImageLayer &l) { l.transform.x = 1e-300; }));
    QVERIFY(differs([](ImageLayer &l) { l.name = QStringLiteral("layer"); }));
    QVERIFY(differs([](ImageLayer &l) { l.isVisible = false; }));
    QVERIFY(differs([](ImageLayer &l) { l.parentID = QUuid::createUuid(); }));
    QVERIFY(differs([](ImageLayer &l) { l.isGroup = true; }));
    // The nearest double below 1, which a comparison with a tolerance would accept as equal.
    QVERIFY(differs([](ImageLayer &l) { l.opacity = std::nextafter(1.0, 0.0); }));
    QVERIFY(differs([](ImageLayer &l) { l.blendMode = LayerBlendMode::multiply; }));
    QVERIFY(differs([](ImageLayer &l) { l.maskSourceID = QUuid::createUuid(); }));
    // Effects that are present but have default values are not the same as no effects. The same
    // holds for the adjustment below.
    QVERIFY(differs([](ImageLayer &l) { l.effects = LayerEffects(); }));
    QVERIFY(differs([](ImageLayer &l) { l.adjustment = LayerAdjustment(); }));

    // A NaN opacity never equals anything, not even itself.
    ImageLayer nan = layer;
    nan.opacity = std::numeric_limits<double>::quiet_NaN();
    // Compares the object with itself, which would catch an operator that returns true early when
    // both sides have the same address.
    QVERIFY(!(nan == nan));
}

void tst_CanvasDocument::documentEquality()
{
    // The document gets one layer and one guide, so that the changes below have something to edit.
    CanvasDocument document(100, 50);
    document.layers.push_back(ImageLayer(raster(4, 4, 1), QPointF()));
    document.guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 12.5});
    const CanvasDocument before = document;
    QVERIFY(document == before);

    const auto differs = [&](auto change) {
        CanvasDocument other = before;
        change(other);
        return !(other == before) && !(before == other);
    };
    QVERIFY(differs([](CanvasDocument &d) { d.id = QUuid::createUuid(); }));
    QVERIFY(differs([](CanvasDocument &d) { d.width = 101; }));
    QVERIFY(differs([](CanvasDocument &d) { d.height = 51; }));
    QVERIFY(differs([](CanvasDocument &d) { d.resolution = 300; }));
    // Writing through the copy must leave the original list alone. If both shared the edited
    // layer, the name would change in both and they would still be equal.
    QVERIFY(differs([](CanvasDocument &d) { d.layers.edit(0).name = QStringLiteral("x"); }));
    // Adds the same layer again, id included, so the two documents differ in the number of layers
    // alone.
    QVERIFY(differs([](CanvasDocument &d) { d.layers.push_back(d.layers.front()); }));
    QVERIFY(differs([](CanvasDocument &d) { d.guides.front().position = 12.500001; }));
    QVERIFY(differs([](CanvasDocument &d) { d.guides.front().axis = CanvasGuide::horizontal; }));
    QVERIFY(differs([](CanvasDocument &d) { d.guides.clear(); }));

    QPainterPath path;
    path.addRect(1, 2, 3, 4);
    CanvasDocument selected = before;
    selected.selection = DocumentSelection{path, true, 2.0};
    QVERIFY(!(selected == before));
    CanvasDocument sameSelection = selected;
    QVERIFY(sameSelection == selected);
    sameSelection.selection->feather = 2.5;
    QVERIFY(!(sameSelection == selected));
    // Starts again from the unchanged selection, so each comparison differs in a single member.
    sameSelection = selected;
    sameSelection.selection->antialiased = false;
    QVERIFY(!(sameSelection == selected));
    sameSelection = selected;
    QPainterPath other;
    // The same rectangle with a height of 5 instead of 4.
    other.addRect(1, 2, 3, 5);
    sameSelection.selection->path = other;
    QVERIFY(!(sameSelection == selected));
}

void tst_CanvasDocument::indexOfLayers()
{
    const ImageLayer a(QStringLiteral("a"), QSizeF(1, 1));
    const ImageLayer b(QStringLiteral("b"), QSizeF(1, 1));
    // The lookup accepts a plain vector as well as a LayerList. The layer "a" is in it twice on
    // purpose.
    const std::vector<ImageLayer> layers{a, b, a};
    QCOMPARE(indexOf(layers, std::nullopt), -1);
    QCOMPARE(indexOf(LayerList(), a.id), -1);
    QCOMPARE(indexOf(layers, a.id), 0); // an id present twice gives the lower position
    QCOMPARE(indexOf(layers, b.id), 1);
    QCOMPARE(indexOf(layers, QUuid::createUuid()), -1);
}

void tst_CanvasDocument::validDimension_data()
{
    QTest::addColumn<QString>("text");
    // 0 can stand for "none" because the smallest valid side is 1.
    QTest::addColumn<int>("expected"); // 0: none
    QTest::newRow("spaces around") << " 250 " << 250;
    QTest::newRow("tab and no-break space") << QStringLiteral("\t250\u00A0") << 250;
    QTest::newRow("plus sign") << "+12" << 12;
    QTest::newRow("leading zeros") << "007" << 7;
    // Has 25 digits but the value 12: the value decides, not the length of the text.
    QTest::newRow("many leading zeros") << "0000000000000000000000012" << 12;
    QTest::newRow("one") << "1" << 1;
    // The largest side accepted. The next row is one above it.
    QTest::newRow("side limit") << "30000" << 30000;
    QTest::newRow("over the limit") << "30001" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("sign alone") << "+" << 0;
    QTest::newRow("minus alone") << "-" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("letter") << "12a" << 0;
    QTest::newRow("inner space") << "1 2" << 0;
    QTest::newRow("decimal point") << "12.0" << 0;
    QTest::newRow("two signs") << "+-12" << 0;
    // Too large for an int, whose maximum is 2,147,483,647. It has to be refused and must not wrap
    // round to some valid number.
    QTest::newRow("eleven nines") << "99999999999" << 0;
    QTest::newRow("below int range") << "-99999999999" << 0;
    // A line break is not among the blanks that are trimmed, so it makes the text invalid.
    QTest::newRow("final line break") << "12\n" << 0;
    // Unicode counts these as digits, and QChar::isDigit accepts them. Only 0 to 9 are valid here.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << 0;
    QTest::newRow("fullwidth digits") << QStringLiteral("\uFF11\uFF12") << 0;
}

void tst_CanvasDocument::validDimension()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<int> side = CanvasDocument::validDimension(text);
    if (expected == 0)
        QVERIFY2(!side, qPrintable(QString::number(side.value_or(0))));
    else
        QCOMPARE(side, std::optional<int>(expected));
}

void tst_CanvasDocument::trimmedWhitespaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // QString::trimmed would not do: it leaves the zero width space in place, and it removes the
    // line breaks that the rows below keep.
    QTest::newRow("tab, zero width space, no-break space")
        << QStringLiteral("\t\u200BName of it\u00A0") << QStringLiteral("Name of it");
    QTest::newRow("inner spaces stay") << QStringLiteral("  a  b  ") << QStringLiteral("a  b");
    QTest::newRow("final line break stays") << QStringLiteral(" a\n") << QStringLiteral("a\n");
    // The carriage return ends the trimming at the front, so the space after it stays as well.
    QTest::newRow("leading carriage return stays") << QStringLiteral("\r a") << QStringLiteral("\r a");
    QTest::newRow("ideographic and thin spaces") << QStringLiteral("\u3000a\u2009") << QStringLiteral("a");
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("untouched") << QStringLiteral("a") << QStringLiteral("a");
}

void tst_CanvasDocument::trimmedWhitespaces()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The slot has the same name as the function and hides it, so the leading :: is needed.
    QCOMPARE(::trimmedWhitespaces(text), expected);
}

void tst_CanvasDocument::toolLabels_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("label");
    // The numbers are the NavigationTool values, so the table also fixes their order from 0 to 14.
    QTest::newRow("move") << 0 << "Move / Transform (V)";
    QTest::newRow("marquee") << 1 << "Marquee (M)";
    QTest::newRow("lasso") << 2 << "Lasso (L)";
    QTest::newRow("magic") << 3 << QStringLiteral("Magic (W) \u00B7 Tab switches Wand and Object");
    QTest::newRow("crop") << 4 << "Crop (C)";
    QTest::newRow("brush") << 5 << QStringLiteral("Brush (B) \u00B7 Eraser (E)");
    QTest::newRow("spot healing") << 6 << "Spot Healing Brush (J)";
    QTest::newRow("clone stamp") << 7 << QStringLiteral("Clone Stamp (S) \u00B7 Alt-click sets the source");
    QTest::newRow("smear") << 8 << "Smear (R)";
    QTest::newRow("gradient") << 9 << "Gradient (G)";
    QTest::newRow("shape") << 10 << QStringLiteral("Shape (U) \u00B7 Shift-U switches Rectangle/Ellipse");
    QTest::newRow("type") << 11 << "Type (T)";
    QTest::newRow("eyedropper") << 12 << "Eyedropper (I)";
    QTest::newRow("hand") << 13 << "Hand (H)";
    QTest::newRow("zoom") << 14 << "Zoom (Z)";
}

void tst_CanvasDocument::toolLabels()
{
    QFETCH(int, tool);
    QFETCH(QString, label);
    // The variable from QFETCH hides the function of the same name, hence the leading ::.
    QCOMPARE(::label(NavigationTool(tool)), label);
}

void tst_CanvasDocument::toolFamilies()
{
    for (int tool = 0; tool <= 14; ++tool) {
        // Values 5 to 8 are the brush, spot healing, clone stamp and smear tools. Values 1 to 3
        // are the marquee, lasso and magic tools.
        QCOMPARE(isBrushTool(NavigationTool(tool)), tool >= 5 && tool <= 8);
        QCOMPARE(isSelectionTool(NavigationTool(tool)), tool >= 1 && tool <= 3);
    }
}

void tst_CanvasDocument::labelOutsideTheTools()
{
    // One past each end of the range 0 to 14. Such a value must throw and not return an empty or
    // wrong label.
    for (const int tool : {15, -1}) {
        try {
            label(NavigationTool(tool));
            QFAIL("no exception");
        } catch (const std::logic_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("no tool has no label"));
        }
    }
}

void tst_CanvasDocument::guides()
{
    const CanvasGuide vertical{QUuid::createUuid(), CanvasGuide::vertical, 30};
    const CanvasGuide horizontal{QUuid::createUuid(), CanvasGuide::horizontal, 30};
    // The second argument is the centre of the mirroring, so 30 goes to 2 x 50 - 30 = 70. With
    // true the vertical guides move, with false the horizontal ones, and a guide of the other kind
    // comes back unchanged.
    QCOMPARE(vertical.mirrored(true, 50).position, 70.0);
    QCOMPARE(vertical.mirrored(false, 50), vertical);
    QCOMPARE(horizontal.mirrored(false, 50).position, 70.0);
    QCOMPARE(horizontal.mirrored(true, 50), horizontal);
    // The mirrored guide is still the same guide, so it keeps its id.
    QCOMPARE(vertical.mirrored(true, 50).id, vertical.id);

    QCOMPARE(rawValue(CanvasGuide::horizontal), QStringLiteral("horizontal"));
    QCOMPARE(rawValue(CanvasGuide::vertical), QStringLiteral("vertical"));
    QCOMPARE(guideAxis(QStringLiteral("vertical")), std::optional(CanvasGuide::vertical));
    QCOMPARE(guideAxis(QStringLiteral("horizontal")), std::optional(CanvasGuide::horizontal));
    // The names must match exactly, including case. Other text gives no axis, not a default one.
    QVERIFY(!guideAxis(QStringLiteral("Vertical")));
    QVERIFY(!guideAxis(QString()));
}

// Needs no window system: the images and painter paths used here work without a GUI application
// object.
QTEST_GUILESS_MAIN(tst_CanvasDocument)
#include "tst_CanvasDocument.moc"
