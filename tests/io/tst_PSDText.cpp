// Photoshop type layers: type-tool blocks built here read into a text style and placement, the
// text drawn where the anchor says, the font check, whole blocks through the layered read and the
// document builder, and the type layers of the real test files.
#include "document/ProjectError.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDReader.h"
#include "io/PSDText.h"
#include "support/PsdBuilder.h"
#include "support/PsdDescriptors.h"
#include "support/TestData.h"
#include "tools/TextLayout.h"
#include "tools/TextLines.h"
#include "tools/TextRaster.h"

#include <QLoggingCategory>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace PsdDescriptors;
using Transform = std::array<double, 6>;

// QTest keeps the values of a data table by metatype, so the transform column of placement_data
// needs this registration. The macro takes one argument; the alias is what hides the comma inside
// std::array<double, 6>.
Q_DECLARE_METATYPE(Transform)

namespace {

// The first four numbers are the matrix and the last two the offset; the placement test reads
// entries 4 and 5 back as the anchor.
constexpr Transform identity{1, 0, 0, 1, 0, 0};

// EngineData of one run whose style sheet holds `sheet`, the paragraph's `properties`, and a
// font list of two fonts.
QByteArray engine(const QByteArray &sheet, const QByteArray &properties = {})
{
    // The two font names come in both string forms, the first as hex digits behind a byte order
    // mark, the second as a literal in parentheses, so rows that expect "Sans" or "Serif-Bold"
    // also cover how each form is read. An empty sheet or empty properties still leave well-formed
    // dictionaries. The closing ">> >>" ends the resource dictionary and then the whole tree, and
    // style_data relies on that to insert more entries.
    return "<< /EngineDict << /Editor << /Text <FEFF00480069> >>"
           " /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << "
           + sheet + " >> >> >> ] >>"
           " /ParagraphRun << /RunArray [ << /ParagraphSheet << /Properties << " + properties + " >> >> >> ] >> >>"
           " /ResourceDict << /FontSet [ << /Name <FEFF00530061006E0073> >> << /Name (Serif-Bold) >> ] >> >>";
}

// A type-tool block of the transform, the text descriptor's items and the warp.
QByteArray block(const Transform &transform, const std::vector<Item> &items,
                 const std::optional<std::vector<Item>> &warp = std::nullopt)
{
    // Leaving the warp out is different from passing an empty list of warp items, hence the
    // optional.
    return typeBlock(transform, items, warp);
}

std::vector<Item> textItems(const QByteArray &engineData, const QString &text = QStringLiteral("Hi"))
{
    // The orientation is written as horizontal because a vertical one makes the parser refuse the
    // block.
    std::vector<Item> items{PsdDescriptors::text("Txt ", text), enumerated("Ornt", "Ornt", "Hrzn")};
    // A null array leaves the EngineData item out altogether, which is how withoutEngineData gets
    // its blocks; a test for emptiness would also drop data that is present but has no bytes.
    if (!engineData.isNull())
        items.push_back(raw("EngineData", engineData));
    return items;
}

std::optional<PSDText::Source> parsed(const QByteArray &typeBlock, const QString &key = QStringLiteral("TySh"))
{
    // The parser takes a list of keyed blocks and picks from it. This hands it one, so a refusal
    // cannot be hidden by a second block; notesComeInOrder calls PSDText::parse itself to offer
    // two.
    return PSDText::parse({{key, typeBlock}});
}

// Every unit of a premultiplied raster, compared.
bool samePixels(const QImage &a, const QImage &b)
{
    // Both sides go to one format first because QImage's comparison also looks at format, and
    // equal pictures held differently would otherwise count as different.
    return a.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
        == b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// A type layer of a 64 x 48 file, its stored pixels grey.
PsdBuilder::Layer typeLayer(const QByteArray &typeBlock)
{
    // The stored pixels are 8 x 8, a size none of the text rasters here share, so later tests can
    // tell by the size alone whether a layer kept its pixels or was drawn from its text.
    PsdBuilder::Layer layer = PsdBuilder::Layer::pixels(
        4, 4, 8, 8, {PsdBuilder::plane(8, 8, 90), PsdBuilder::plane(8, 8, 90), PsdBuilder::plane(8, 8, 90)}, "Title");
    layer.blocks.push_back({"TySh", typeBlock});
    return layer;
}

PSDDocument readFile(const std::vector<PsdBuilder::Layer> &layers)
{
    // The layers keep the order they are given in, and the tests index document.records by it. The
    // million passed to the reader is its budget, far above the 64 x 48 canvas.
    PsdBuilder::File file;
    file.width = 64;
    file.height = 48;
    file.layers = layers;
    return PSDReader::read(file.build(), 1'000'000);
}

// The pixels of a raster with any coverage, their bounding box, and the colour of its fully
// covered ones (all alike, or invalid when they differ or there are none).
struct Ink
{
    // Pixels with partial coverage count too, so this is larger than the number of pixels that
    // decide the solid colour.
    int count = 0;
    // Starts as a null rectangle, so uniting it with the first pixel gives exactly that pixel and
    // an empty raster leaves it null.
    QRect box;
    QColor solid;
};

Ink inkOf(const QImage &image)
{
    // In this format the bytes of a pixel lie in memory as red, green, blue, alpha on any machine,
    // so p[3] below is the coverage whatever format the raster came in.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Ink ink;
    bool mixed = false;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar *p = row + 4 * x;
            if (p[3] == 0)
                continue;
            ++ink.count;
            ink.box |= QRect(x, y, 1, 1);
            // At full coverage the premultiplied bytes equal the plain colour. On an edge they do
            // not: half-covered red is stored as about 128, which would look like another colour.
            if (p[3] == 255) {
                const QColor colour(p[0], p[1], p[2]);
                // Each pixel is compared with the one before it and a difference is remembered for
                // good, so red, blue, blue still ends as mixed although the last two agree.
                mixed = mixed || (ink.solid.isValid() && ink.solid != colour);
                ink.solid = colour;
            }
        }
    }
    // Cleared after the loop rather than inside it, because the next fully covered pixel would set
    // the colour again.
    if (mixed)
        ink.solid = QColor();
    return ink;
}

QStringList notesOf(const PSDImport &import)
{
    // Notes of all layers end up in one list without their layer names, which is enough to ask
    // whether a note was raised at all.
    QStringList notes;
    for (const PSDConversion &conversion : import.conversions)
        notes << conversion.note;
    return notes;
}

QString installedFont()
{
    // Returns an empty string on a machine without fonts; the tests that need a real face check
    // for that and skip instead of failing.
    const QStringList fonts = TextLayout::availableFonts();
    return fonts.isEmpty() ? QString() : fonts.front();
}

} // namespace

// Qt Test calls the private slots in the order they are declared, initTestCase first. Where a slot
// has a partner ending in _data, the partner fills the table and the slot runs once for each row,
// so a new case is usually one more row. Slots without a partner run once.
class tst_PSDText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void placement_data();
    void placement();
    void style_data();
    void style();
    void content_data();
    void content();
    void blocksThatGiveNoSource_data();
    void blocksThatGiveNoSource();
    void notesComeInOrder();
    void boxOrPoint();
    void withoutEngineData_data();
    void withoutEngineData();
    void renderPutsTheAnchorInPlace_data();
    void renderPutsTheAnchorInPlace();
    void renderGrowsAShortBox();
    void renderRefusals();
    void missingFontNote();
    void wholeBlockThroughTheImport();
    void textCountsAgainstTheBudget();
    void realFiles();
};

void tst_PSDText::initTestCase()
{
    // Turns off the warnings of this one logging category for the whole run; other levels and
    // categories still print.
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.warning=false"));
}

void tst_PSDText::placement_data()
{
    QTest::addColumn<Transform>("transform");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("flipped");
    // The engine data in placement() says 12, so a scale of 2 must give 12 * 2 = 24. The offset
    // 100, 50 must come through without being scaled.
    QTest::newRow("scale 2") << Transform{2, 0, 0, 2, 100, 50} << true << 24.0 << 0.0 << false;
    // Both axes keep length 1, so the size stays 12 and the whole matrix goes into the angle. The
    // row also fixes the sign: this matrix is +90, not -90.
    QTest::newRow("quarter turn") << Transform{0, -1, 1, 0, 0, 0} << true << 12.0 << 90.0 << false;
    // The determinant is 1 * -1 = -1, so the matrix holds a reflection. It must be reported as a
    // flip with angle 0, not as a half turn.
    QTest::newRow("mirrored") << Transform{1, 0, 0, -1, 0, 0} << true << 12.0 << 0.0 << true;
    // A small difference between the axes is accepted, and the size shows how it is settled: 12 *
    // 1 = 12. An average of the two lengths would give 12.06 and fail.
    QTest::newRow("1 % apart converts") << Transform{1, 0, 0, 1.01, 0, 0} << true << 12.0 << 0.0 << false;
    QTest::newRow("3 % apart") << Transform{1, 0, 0, 1.03, 0, 0} << false << 0.0 << 0.0 << false;
    // The two axes (1, 0.5) and (0, 1) have a dot product of 0.5, so they are not at right angles,
    // and no mix of size, angle and flip describes that.
    QTest::newRow("shear 0.5") << Transform{1, 0.5, 0, 1, 0, 0} << false << 0.0 << 0.0 << false;
    QTest::newRow("no scale") << Transform{0, 0, 0, 0, 0, 0} << false << 0.0 << 0.0 << false;
    // The determinant 1 * 0 - 1 * 0 is 0: the text would collapse onto a line, although not all of
    // its entries are zero as in the row above.
    QTest::newRow("flat") << Transform{1, 1, 0, 0, 0, 0} << false << 0.0 << 0.0 << false;
    // The matrix itself is the identity and the bad number sits in the offset, so the check has to
    // cover all six values and not just the scale.
    QTest::newRow("NaN") << Transform{1, 0, 0, 1, std::nan(""), 0} << false << 0.0 << 0.0 << false;
    QTest::newRow("infinite") << Transform{std::numeric_limits<double>::infinity(), 0, 0, 1, 0, 0} << false << 0.0
                              << 0.0 << false;
}

void tst_PSDText::placement()
{
    QFETCH(Transform, transform);
    QFETCH(bool, converts);
    const std::optional<PSDText::Source> source = parsed(block(transform, textItems(engine("/FontSize 12"))));
    QCOMPARE(source.has_value(), converts);
    // The rows that must not convert have nothing further to compare, and the lines below
    // dereference the source.
    if (!converts)
        return;
    QTEST(source->style.fontSize, "fontSize");
    QFETCH(double, angle);
    QFETCH(bool, flipped);
    // An absolute tolerance, because the relative comparison QCOMPARE uses for doubles is of no
    // use when the expected angle is 0.
    QVERIFY2(std::abs(source->angle - angle) < 1e-9, qPrintable(QString::number(source->angle)));
    QCOMPARE(source->flipped, flipped);
    // The block holds no bounds rectangles, so it has to be read as point text with the
    // transform's offset as its anchor.
    QCOMPARE(source->boxed, false);
    QCOMPARE(source->anchor, QPointF(transform[4], transform[5]));
}

void tst_PSDText::style_data()
{
    QTest::addColumn<QByteArray>("engineData");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("font");
    // The expected size is the one after scaling: /FontSize times the scale column, then held
    // between 1 and 2000.
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<QList<double>>("color");
    // The enum travels as an int, so the table needs no metatype for it.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("tracking");
    QTest::addColumn<double>("leading");
    QTest::addColumn<QStringList>("notes");
    const QString helvetica = QStringLiteral("Helvetica");
    const QList<double> black{0, 0, 0};
    const QStringList none;
    const int left = int(TextAlignment::left);

    // With an empty sheet the size falls back to 12 and the font to the first entry of the list,
    // while 0 for the leading stands for automatic.
    QTest::newRow("defaults") << engine("") << 1.0 << QStringLiteral("Sans") << 12.0 << black << left << 0.0 << 0.0 << none;
    // Of four values the first is the alpha and is skipped: [1 1 0 0] is opaque red, not yellow.
    QTest::newRow("ARGB red") << engine("/FontSize 10 /FillColor << /Values [1 1 0 0] >>") << 1.0
                              << QStringLiteral("Sans") << 10.0 << QList<double>{1, 0, 0} << left << 0.0 << 0.0 << none;
    // A single value is a grey level and is repeated for all three channels.
    QTest::newRow("grey") << engine("/FontSize 10 /FillColor << /Values [0.5] >>") << 1.0 << QStringLiteral("Sans")
                          << 10.0 << QList<double>{0.5, 0.5, 0.5} << left << 0.0 << 0.0 << none;
    // Values above 1 are taken as 0 to 255, so 128 becomes 128 / 255, about 0.502.
    QTest::newRow("0-255 RGB") << engine("/FontSize 10 /FillColor << /Values [255 128 0] >>") << 1.0
                               << QStringLiteral("Sans") << 10.0 << QList<double>{1, 128 / 255.0, 0} << left << 0.0
                               << 0.0 << none;
    // The scale is chosen for each value by itself. After the alpha, 0.2 stays as it is, 300 / 255
    // is about 1.18 and is cut to 1, and -1 is raised to 0. Dividing all of them by 255 would turn
    // the 0.2 into nearly black.
    QTest::newRow("mixed scales") << engine("/FontSize 10 /FillColor << /Values [1 0.2 300 -1] >>") << 1.0
                                  << QStringLiteral("Sans") << 10.0 << QList<double>{0.2, 1, 0} << left << 0.0 << 0.0
                                  << none;
    // Tracking is in thousandths of the font size after scaling: 50 / 1000 * (12 * 2) = 1.2.
    QTest::newRow("tracking 50 at 24") << engine("/FontSize 12 /Tracking 50") << 2.0 << QStringLiteral("Sans") << 24.0
                                       << black << left << 1.2 << 0.0 << none;
    // 1000000 / 1000 * 12 would be 12000; the result is held to 1000.
    QTest::newRow("tracking capped") << engine("/FontSize 12 /Tracking 1000000") << 1.0 << QStringLiteral("Sans")
                                     << 12.0 << black << left << 1000.0 << 0.0 << none;
    // The leading is a length, so it scales with the text: 30 * 2 = 60. It counts here because
    // automatic leading is switched off explicitly.
    QTest::newRow("fixed leading") << engine("/FontSize 12 /AutoLeading false /Leading 30") << 2.0
                                   << QStringLiteral("Sans") << 24.0 << black << left << 0.0 << 60.0 << none;
    // The same /Leading 30 without the /AutoLeading key is ignored, since a missing key means
    // automatic.
    QTest::newRow("auto leading by default") << engine("/FontSize 12 /Leading 30") << 2.0 << QStringLiteral("Sans")
                                             << 24.0 << black << left << 0.0 << 0.0 << none;
    // Font numbers count from 0, so 1 is the second name in the list.
    QTest::newRow("second font") << engine("/Font 1 /FontSize 12") << 1.0 << QStringLiteral("Serif-Bold") << 12.0
                                 << black << left << 0.0 << 0.0 << none;
    // The index is a real number in the data. Rounding gives 1 and the second font; cutting it off
    // would give 0 and "Sans".
    QTest::newRow("font 0.5 rounds away") << engine("/Font 0.5 /FontSize 12") << 1.0 << QStringLiteral("Serif-Bold")
                                          << 12.0 << black << left << 0.0 << 0.0 << none;
    // A run without a font of its own is set in the default style sheet's font.
    const auto withSheets = [](const QByteArray &sheet, const QByteArray &sheets, const QByteArray &normal = {}) {
        // The last ">> >>" closes the resource dictionary and the tree, so the insertion lands
        // inside the resource dictionary, behind the font list. Searching from the front would hit
        // one of the inner dictionaries instead.
        QByteArray data = engine(sheet);
        data.insert(data.lastIndexOf(">> >>"), " /StyleSheetSet [ " + sheets + " ] " + normal);
        return data;
    };
    // No sheet is named as the normal one, so the first sheet of the set serves.
    QTest::newRow("default sheet's font")
        << withSheets("/FontSize 12", "<< /StyleSheetData << /Font 1 >> >>") << 1.0 << QStringLiteral("Serif-Bold")
        << 12.0 << black << left << 0.0 << 0.0 << none;
    // The two sheets disagree on purpose: taking the first one would give "Sans", so the expected
    // name proves that the index was followed.
    QTest::newRow("the named normal sheet's font")
        << withSheets("/FontSize 12", "<< /StyleSheetData << /Font 0 >> >> << /StyleSheetData << /Font 1 >> >>",
                      "/TheNormalStyleSheet 1")
        << 1.0 << QStringLiteral("Serif-Bold") << 12.0 << black << left << 0.0 << 0.0 << none;
    // The run's own number is 0, which must count as given. Treating 0 as absent would let the
    // default sheet win with "Serif-Bold".
    QTest::newRow("own font before the default")
        << withSheets("/Font 0 /FontSize 12", "<< /StyleSheetData << /Font 1 >> >>") << 1.0 << QStringLiteral("Sans")
        << 12.0 << black << left << 0.0 << 0.0 << none;
    // With two fonts in the list, 3 is out of range. It is not pulled back to the last entry; the
    // font of the starting style, Helvetica, stays.
    QTest::newRow("font past the list") << engine("/Font 3 /FontSize 12") << 1.0 << helvetica << 12.0 << black << left
                                        << 0.0 << 0.0 << none;
    QTest::newRow("font -1") << engine("/Font -1 /FontSize 12") << 1.0 << helvetica << 12.0 << black << left << 0.0
                             << 0.0 << none;
    // 500 * 10 = 5000, above the largest size of 2000.
    QTest::newRow("size capped") << engine("/FontSize 500") << 10.0 << QStringLiteral("Sans") << 2000.0 << black
                                 << left << 0.0 << 0.0 << none;
    QTest::newRow("size raised to 1") << engine("/FontSize 0.1") << 1.0 << QStringLiteral("Sans") << 1.0 << black
                                      << left << 0.0 << 0.0 << none;
    // In the data 1 is right and 2 is centre, so the number cannot be cast straight to an
    // alignment on the assumption of the order left, centre, right.
    QTest::newRow("right") << engine("/FontSize 12", "/Justification 1") << 1.0 << QStringLiteral("Sans") << 12.0
                           << black << int(TextAlignment::right) << 0.0 << 0.0 << none;
    QTest::newRow("center") << engine("/FontSize 12", "/Justification 2") << 1.0 << QStringLiteral("Sans") << 12.0
                            << black << int(TextAlignment::center) << 0.0 << 0.0 << none;
    // Justified text has no counterpart among the expected alignments: it comes in as left aligned
    // and the loss is reported. The next row shows that 6 is treated the same way.
    QTest::newRow("justified") << engine("/FontSize 12", "/Justification 3") << 1.0 << QStringLiteral("Sans") << 12.0
                               << black << left << 0.0 << 0.0 << QStringList{PSDText::justifyNote()};
    QTest::newRow("justified all") << engine("/FontSize 12", "/Justification 6") << 1.0 << QStringLiteral("Sans")
                                   << 12.0 << black << left << 0.0 << 0.0 << QStringList{PSDText::justifyNote()};
    // The style drops the artificial bold or italic but the rest of the run is kept, and one note
    // covers both kinds.
    QTest::newRow("faux bold") << engine("/FontSize 12 /FauxBold true") << 1.0 << QStringLiteral("Sans") << 12.0
                               << black << left << 0.0 << 0.0 << QStringList{PSDText::fauxNote()};
    QTest::newRow("faux italic") << engine("/FontSize 12 /FauxItalic true") << 1.0 << QStringLiteral("Sans") << 12.0
                                 << black << left << 0.0 << 0.0 << QStringList{PSDText::fauxNote()};
    // A size of 0 leaves the whole starting style and raises nothing.
    QTest::newRow("size 0") << engine("/FontSize 0 /Font 1 /FauxBold true /FillColor << /Values [1 1 0 0] >>",
                                      "/Justification 3")
                            << 1.0 << helvetica << 72.0 << black << left << 0.0 << 0.0 << none;

    // Neither run names a font and there is no font list, which is why the rows built from this
    // expect Helvetica. The placeholder sits in the second run's width alone.
    const QByteArray twoRuns = "<< /EngineDict << /StyleRun << /RunArray [ "
                               "<< /StyleSheet << /StyleSheetData << /FontSize 12 /HorizontalScale 1 >> >> >> "
                               "<< /StyleSheet << /StyleSheetData << /FontSize 12 /HorizontalScale %1 >> >> >> ] >> >> >>";
    // Size and everything else agree, and a width of 1 against 1.5 is enough to raise the note.
    // The array is copied first because replace() changes it in place.
    QTest::newRow("runs differ in width") << QByteArray(twoRuns).replace("%1", "1.5") << 1.0 << helvetica << 12.0
                                          << black << left << 0.0 << 0.0 << QStringList{PSDText::firstStyleNote()};
    QTest::newRow("runs alike") << QByteArray(twoRuns).replace("%1", "1") << 1.0 << helvetica << 12.0 << black << left
                                << 0.0 << 0.0 << none;
    // The sizes lie in the runs themselves and not in a style sheet, so the 9 is not picked up and
    // the default of 12 stands. Two such runs do not count as different either.
    QTest::newRow("runs without sheets") << QByteArray("<< /EngineDict << /StyleRun << /RunArray [ << /FontSize 9 >> "
                                                       "<< /FontSize 9 >> ] >> >> >>")
                                         << 1.0 << helvetica << 12.0 << black << left << 0.0 << 0.0 << none;
    // Without any run array the values are taken from where they stand in the tree: size 20, and
    // tracking 100 / 1000 * 20 = 2.
    QTest::newRow("no run array") << QByteArray("<< /FontSize 20 /Tracking 100 >>") << 1.0 << helvetica << 20.0
                                  << black << left << 2.0 << 0.0 << none;
    // The dictionary is never closed, so nothing in it counts, not even the size that could be
    // made out. The result is the one for missing data, 12 * 3 = 36 and not 20 * 3 = 60.
    QTest::newRow("unparsable") << QByteArray("<< /FontSize 20") << 3.0 << helvetica << 36.0 << black << left << 0.0
                                << 0.0 << none;
}

void tst_PSDText::style()
{
    QFETCH(QByteArray, engineData);
    QFETCH(double, scale);
    QFETCH(QList<double>, color);
    QFETCH(QStringList, notes);
    // The scale is uniform and the offset zero, so placement cannot make a row fail and
    // differences come from the engine data.
    const std::optional<PSDText::Source> source =
        parsed(block(Transform{scale, 0, 0, scale, 0, 0}, textItems(engineData)));
    QVERIFY(source);
    const LayerTextStyle &style = source->style;
    QTEST(style.fontName, "font");
    QTEST(style.fontSize, "fontSize");
    // qFuzzyCompare is relative and would reject tiny deviations from a channel of 0; adding 1 to
    // both sides gives it a sensible range.
    QVERIFY2(qFuzzyCompare(1 + style.baseColor.red, 1 + color[0]) && qFuzzyCompare(1 + style.baseColor.green, 1 + color[1])
                 && qFuzzyCompare(1 + style.baseColor.blue, 1 + color[2]),
             qPrintable(style.baseColor.hex()));
    QTEST(int(style.alignment), "alignment");
    QFETCH(double, tracking);
    QVERIFY2(std::abs(style.tracking - tracking) < 1e-12, qPrintable(QString::number(style.tracking)));
    QTEST(style.leading, "leading");
    QCOMPARE(QStringList(source->notes.begin(), source->notes.end()), notes);
    // One style is applied to the whole text, so even data with several differing runs must leave
    // the run lists unset.
    QVERIFY(!style.colorRuns && !style.fontRuns && !style.boxSize);
    // The content comes from the descriptor and not from the engine data, so it is "Hi" for the
    // unparsable row as well.
    QCOMPARE(style.content, QStringLiteral("Hi"));
}

void tst_PSDText::content_data()
{
    QTest::addColumn<QByteArray>("typeBlock");
    QTest::addColumn<QString>("content"); // null: no source
    const QByteArray data = engine("/FontSize 12");
    // CR LF must turn into a single line break; replacing each CR on its own would leave an empty
    // line between "two" and "three".
    QTest::newRow("CR and CR LF") << block(identity, textItems(data, QStringLiteral("one\rtwo\r\nthree")))
                                  << QStringLiteral("one\ntwo\nthree");
    // The mark and the NULs are taken off at both ends, leaving one letter.
    QTest::newRow("marks and NULs trimmed")
        << block(identity, textItems(data, QString(QChar(0xFEFF)) + QChar(0) + QStringLiteral("A") + QChar(0) + QChar(0)))
        << QStringLiteral("A");
    QTest::newRow("only marks and NULs") << block(identity, textItems(data, QString(QChar(0xFEFF)) + QChar(0)))
                                         << QString();
    // Exactly 100,000 units are still accepted; the next row, one unit longer, gives no source
    // instead of shortened text.
    QTest::newRow("100,000 units") << block(identity, textItems(data, QString(100'000, QLatin1Char('x'))))
                                   << QString(100'000, QLatin1Char('x'));
    QTest::newRow("100,001 units") << block(identity, textItems(data, QString(100'001, QLatin1Char('x')))) << QString();
    // The key without its trailing space is accepted too. The block has no orientation item, so a
    // missing orientation must pass as horizontal.
    QTest::newRow("\"Txt\" serves") << block(identity, {PsdDescriptors::text("Txt", QStringLiteral("short key"))})
                                    << QStringLiteral("short key");
    // The descriptor holds no text of its own, so the /Text string of the engine data is used.
    QTest::newRow("tree text without a descriptor text") << block(identity, {raw("EngineData", data)})
                                                         << QStringLiteral("Hi");
    // An item that is present but empty settles the matter: the engine data still says "Hi", yet
    // the layer has no text. Falling back here would bring text back that the descriptor says is
    // gone.
    QTest::newRow("empty \"Txt \" does not fall back") << block(identity, textItems(data, QString())) << QString();
    QTest::newRow("no text anywhere") << block(identity, {raw("EngineData", "<< /A 1 >>")}) << QString();
}

void tst_PSDText::content()
{
    QFETCH(QByteArray, typeBlock);
    QFETCH(QString, content);
    const std::optional<PSDText::Source> source = parsed(typeBlock);
    // The null string marks the rows without a source, so the test is isNull() and not isEmpty().
    QCOMPARE(source.has_value(), !content.isNull());
    if (source)
        QCOMPARE(source->style.content, content);
}

void tst_PSDText::blocksThatGiveNoSource_data()
{
    QTest::addColumn<QByteArray>("typeBlock");
    const std::vector<Item> items = textItems(engine("/FontSize 12"));
    const QByteArray good = block(identity, items);
    // The rows below change single fields of this block, so it has to parse as it stands;
    // otherwise they would pass for the wrong reason.
    QVERIFY(parsed(good));

    QTest::newRow("vertical") << block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                  enumerated("Ornt", "Ornt", "Vrtc")});
    // The offsets patched here follow the layout: a version of 2 bytes at 0, six doubles of 8
    // bytes from 2, so the text version is at 2 + 48 = 50 and the descriptor version, 4 bytes
    // long, at 52.
    QTest::newRow("version 2") << QByteArray(good).replace(0, 2, Writer().u16(2).bytes);
    QTest::newRow("text version 49") << QByteArray(good).replace(50, 2, Writer().u16(49).bytes);
    QTest::newRow("descriptor version 15") << QByteArray(good).replace(52, 4, Writer().u32(15).bytes);
    // A single missing byte at the end is enough; what was read before it is not used.
    QTest::newRow("truncated") << good.left(good.size() - 1);
    QTest::newRow("non-ASCII key") << block(identity, {PsdDescriptors::text(QByteArray("T\xFFxt", 4), QStringLiteral("Hi"))});
    // The text stands before the item that cannot be read, and still the whole block is refused
    // rather than returned in part. The next two rows do the same with a reference and a list.
    QTest::newRow("unknown item type") << block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                           Item{"what", "what", {}}});
    QTest::newRow("unknown reference form") << block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                                Item{"ref ", "obj ", Writer().u32(1).raw("what").bytes}});
    // The list announces 10,001 entries and carries none of them.
    QTest::newRow("oversize count") << block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                        Item{"list", "VlLs", Writer().u32(10'001).bytes}});
    std::vector<Item> deep{PsdDescriptors::text("Txt ", QStringLiteral("Hi"))};
    std::vector<Item> inner;
    // Each pass wraps the previous object in another. The right-hand side is built from the old
    // value before it is assigned, so after 513 passes the vector holds just the outermost object,
    // one level deeper than 512.
    for (int level = 0; level < 513; ++level)
        inner = {object("next", inner)};
    deep.push_back(inner.front());
    QTest::newRow("nesting past 512") << block(identity, deep);
    // The bounds are far wider than the bounding box, so this reads as box text, and a box of
    // 40,000 units is more than a text style may have.
    QTest::newRow("box too large") << block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("Hi")),
                                                       rectangle("bounds", 0, 0, 40'000, 100),
                                                       rectangle("boundingBox", 0, 0, 10, 10)});
    QByteArray oversize = good;
    // The zeros bring the block to exactly one byte over the limit. They follow a complete block,
    // and notesComeInOrder shows that bytes after the text do not hurt by themselves, so it is the
    // size that is refused.
    oversize.append(QByteArray(8'000'001 - good.size(), '\0'));
    QTest::newRow("block over 8,000,000 bytes") << oversize;
    QTest::newRow("empty block") << QByteArray();
}

void tst_PSDText::blocksThatGiveNoSource()
{
    QFETCH(QByteArray, typeBlock);
    QVERIFY(!parsed(typeBlock));
    // The lower-case key must not be a way around the checks, so each block is tried under both.
    QVERIFY(!parsed(typeBlock, QStringLiteral("tySh")));
}

void tst_PSDText::notesComeInOrder()
{
    // Warp, faux bold, differing runs and full justification, in that order.
    const QByteArray data = "<< /EngineDict << /StyleRun << /RunArray [ "
                            "<< /StyleSheet << /StyleSheetData << /FontSize 12 /FauxBold true >> >> >> "
                            "<< /StyleSheet << /StyleSheetData << /FontSize 14 >> >> >> ] >>"
                            " /ParagraphRun << /RunArray [ << /ParagraphSheet << /Properties << /Justification 4 >> >> >> ] >> >> >>";
    // Besides this warp, the data above gives the first run an artificial bold, the second run
    // another size, and the paragraph justification 4, so all four notes are due at once.
    const std::vector<Item> warp{enumerated("warpStyle", "warpStyle", "warpArc"), number("warpValue", 50)};
    const std::optional<PSDText::Source> source = parsed(block(identity, textItems(data), warp));
    QVERIFY(source);
    // Compares the full list, so a changed order, a repeated note or an extra one fails as well.
    QCOMPARE(QStringList(source->notes.begin(), source->notes.end()),
             (QStringList{PSDText::warpNote(), PSDText::fauxNote(), PSDText::firstStyleNote(), PSDText::justifyNote()}));

    // No warp, an unreadable warp, and a warp block of another version raise nothing.
    const QByteArray plain = engine("/FontSize 12");
    // The first two blocks name a warp that does nothing. The others append their own bytes after
    // the text: the right versions followed by a descriptor that cannot be read, a warp version of
    // 2 with an arc in it, and one byte where the version needs two. A bad warp costs the note but
    // never the text.
    const QList<QByteArray> unwarpedBlocks{
          block(identity, textItems(plain), std::vector<Item>{enumerated("warpStyle", "warpStyle", "warpNone")}),
          block(identity, textItems(plain), std::vector<Item>{enumerated("warpStyle", "warpStyle", "none")}),
          block(identity, textItems(plain)) + Writer().u16(1).u32(16).u32(7).bytes,
          block(identity, textItems(plain)) + Writer().u16(2).raw(descriptor({enumerated("warpStyle", "w", "warpArc")})).bytes,
          block(identity, textItems(plain)) + Writer().u8(1).bytes};
    for (const QByteArray &typeBlock : unwarpedBlocks) {
        const std::optional<PSDText::Source> unwarped = parsed(typeBlock);
        QVERIFY(unwarped);
        QVERIFY(unwarped->notes.empty());
    }

    // "TySh" wins over "tySh".
    const std::optional<PSDText::Source> both =
        PSDText::parse({{QStringLiteral("TySh"), block(identity, textItems(plain, QStringLiteral("upper")))},
                        {QStringLiteral("tySh"), block(identity, textItems(plain, QStringLiteral("lower")))}});
    QVERIFY(both);
    QCOMPARE(both->style.content, QStringLiteral("upper"));
}

void tst_PSDText::boxOrPoint()
{
    const QByteArray data = engine("/FontSize 12");
    // The scale and the offset are both set, so that mixing up their order shows in the anchor.
    const Transform moved{2, 0, 0, 2, 100, 50};
    std::vector<Item> items = textItems(data);
    items.push_back(rectangle("bounds", -10, -20, 190, 80));     // 200 x 100
    items.push_back(rectangle("boundingBox", 0, 0, 150, 30));    // 150 x 30
    // The bounds are 200 wide against 150 for the bounding box, a clear sign of a frame the text
    // does not fill.
    const std::optional<PSDText::Source> box = parsed(block(moved, items));
    QVERIFY(box);
    QVERIFY(box->boxed);
    // The frame is scaled and then gets the inset of 12 on each side, which does not scale: 200 *
    // 2 + 24 = 424 by 100 * 2 + 24 = 224.
    QCOMPARE(box->style.boxSize, std::optional(QSizeF(200 * 2 + 24, 100 * 2 + 24)));
    QCOMPARE(box->anchor, QPointF(100 - 20, 50 - 40)); // the transform applied to the top-left corner

    items = textItems(data);
    // 152 against 150 in width is close enough to be point text, even though the heights are 100
    // and 30. Height alone does not make a box.
    items.push_back(rectangle("bounds", 0, 0, 152, 100));
    items.push_back(rectangle("boundingBox", 0, 0, 150, 30));
    const std::optional<PSDText::Source> point = parsed(block(moved, items));
    QVERIFY(point);
    QVERIFY(!point->boxed);
    QVERIFY(!point->style.boxSize);
    QCOMPARE(point->anchor, QPointF(100, 50));
}

void tst_PSDText::withoutEngineData_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("fontSize");
    QTest::newRow("scale 1") << 1.0 << 12.0;
    // 12 * 0.05 = 0.6 is raised to the smallest size 1, and in the next row 12 * 200 = 2400 is cut
    // to 2000. The limits hold for the default size as well as for one read from the data.
    QTest::newRow("scale 0.05") << 0.05 << 1.0;
    QTest::newRow("scale 200") << 200.0 << 2000.0;
}

void tst_PSDText::withoutEngineData()
{
    QFETCH(double, scale);
    // The null array makes textItems leave the item out, so size and font have to come from the
    // starting style and there is nothing to raise a note about.
    const std::optional<PSDText::Source> source =
        parsed(block(Transform{scale, 0, 0, scale, 0, 0}, textItems(QByteArray())));
    QVERIFY(source);
    QTEST(source->style.fontSize, "fontSize");
    QCOMPARE(source->style.fontName, QStringLiteral("Helvetica"));
    QVERIFY(source->notes.empty());
}

void tst_PSDText::renderPutsTheAnchorInPlace_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("flipped");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("boxed");
    QTest::newRow("left") << 0.0 << false << int(TextAlignment::left) << false;
    QTest::newRow("center") << 0.0 << false << int(TextAlignment::center) << false;
    QTest::newRow("right turned") << 30.0 << false << int(TextAlignment::right) << false;
    QTest::newRow("flipped") << 0.0 << true << int(TextAlignment::left) << false;
    QTest::newRow("flipped and turned") << 90.0 << true << int(TextAlignment::center) << false;
    QTest::newRow("box turned") << -45.0 << false << int(TextAlignment::center) << true;
}

void tst_PSDText::renderPutsTheAnchorInPlace()
{
    QFETCH(double, angle);
    QFETCH(bool, flipped);
    QFETCH(int, alignment);
    QFETCH(bool, boxed);
    // Filled in by hand instead of parsed, so a failure here points to render() and not to the
    // reading of blocks.
    PSDText::Source source;
    source.style.content = QStringLiteral("Type\nlayer");
    source.style.fontName = QStringLiteral("Helvetica");
    source.style.fontSize = 20;
    source.style.baseColor = PaletteColor{0.2, 0.4, 0.6};
    source.style.alignment = TextAlignment(alignment);
    if (boxed)
        source.style.boxSize = QSizeF(160, 90);
    // Neither coordinate is a whole number, so a placement rounded to pixels would miss the
    // tolerance of 1e-6 below.
    source.anchor = QPointF(300.5, 200.25);
    source.angle = angle;
    source.flipped = flipped;
    source.boxed = boxed;

    const PSDText::Rendered rendered = PSDText::render(source);
    // The text fits, so render() must hand the style back unchanged; renderGrowsAShortBox covers
    // the case where it may not.
    QVERIFY(rendered.style == source.style);
    QVERIFY(samePixels(rendered.image, TextRaster::image(source.style)));
    const Ink ink = inkOf(rendered.image);
    QVERIFY(ink.count > 100);
    // The fractions fall on whole bytes, 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, so
    // an exact comparison with the 8-bit pixels works.
    QCOMPARE(ink.solid, QColor::fromRgbF(0.2f, 0.4f, 0.6f).toRgb());
    const LayerTransform &placement = rendered.transform;
    // The layer is as large as its raster, one pixel to one unit. The font size already holds the
    // scale, and a placement that scaled again would apply it twice.
    QCOMPARE(placement.width, double(rendered.image.width()));
    QCOMPARE(placement.height, double(rendered.image.height()));
    QCOMPARE(placement.angle, angle);
    QCOMPARE(placement.flipY, flipped);
    QVERIFY(!placement.flipX);
    QCOMPARE(placement.sampling, LayerSampling::highQuality);

    // The raster point that must land on the anchor: the box's inner corner, or the first
    // baseline at the alignment point.
    const double width = rendered.image.width();
    const double height = rendered.image.height();
    // The 12 is the margin that each side of the raster keeps around the text.
    QPointF origin(12, 12);
    if (!boxed) {
        // The lines are laid out in the raster less both margins, 24 in each direction, and the
        // baseline measured there is moved back by 12 to count from the raster's top.
        const TextLines lines(source.style, QSizeF(width - 24, height - 24));
        origin = QPointF(alignment == int(TextAlignment::left) ? 12 : alignment == int(TextAlignment::center) ? width / 2
                                                                                                              : width - 12,
                         lines.baseline(0) + 12);
    }
    // The placement maps the unit square to the document, so the point is first divided by the
    // raster's size. Turn and flip are part of the mapping, which is what lets one check serve all
    // rows.
    const QPointF landed = placement.unitToDocument().map(QPointF(origin.x() / width, origin.y() / height));
    QVERIFY2(QLineF(landed, source.anchor).length() < 1e-6,
             qPrintable(QStringLiteral("%1, %2").arg(landed.x()).arg(landed.y())));
}

void tst_PSDText::renderGrowsAShortBox()
{
    // A box one line high by Photoshop's measure but shorter than this program's line: it grows
    // downwards until the line shows, its top-left corner staying on the anchor.
    PSDText::Source source;
    source.style.content = QStringLiteral("A\nB");
    source.style.fontName = QStringLiteral("Helvetica");
    source.style.fontSize = 30;
    source.style.alignment = TextAlignment::center;
    // The inner height of 35.5 is half a unit less than one line of 30 * 1.2 = 36.
    source.style.boxSize = QSizeF(56, 24 + 35.5); // two lines of 36 need 72
    source.anchor = QPointF(0, 1.3);
    source.boxed = true;
    QVERIFY(source.style.isValid());
    const PSDText::Rendered rendered = PSDText::render(source);
    // The height becomes 2 * 36 + 24 = 96, enough for both lines, and the width stays 56.
    QCOMPARE(rendered.style.boxSize, std::optional(QSizeF(56, 24 + 72)));
    QCOMPARE(rendered.image.size(), QSize(56, 96));
    QVERIFY(samePixels(rendered.image, TextRaster::image(rendered.style)));
    const Ink ink = inkOf(rendered.image);
    // The second line begins at 12 + 36 = 48, so the ink has to reach from above that row to below
    // it.
    QVERIFY2(ink.box.top() < 36 + 12 && ink.box.bottom() >= 36 + 12, "both lines show");
    // The corner inside the margin sits on the anchor, so the layer starts at 0 - 12 and 1.3 - 12
    // = -10.7. Growing around the middle would have moved y up.
    QCOMPARE(rendered.transform.x, -12.0);
    QCOMPARE(rendered.transform.y, 1.3 - 12);

    // A box that holds its lines keeps its size.
    source.style.boxSize = QSizeF(56, 24 + 80);
    QCOMPARE(PSDText::render(source).style, source.style);
}

void tst_PSDText::renderRefusals()
{
    PSDText::Source source;
    source.style.content = QStringLiteral("Hi");
    source.style.fontName = QStringLiteral("Helvetica");
    source.style.fontSize = 0; // invalid
    // Turns the outcome into a number QCOMPARE can show: the kind of the error, or -1 when
    // render() succeeds.
    const auto kindOf = [](const PSDText::Source &tried, qint64 budget) {
        try {
            PSDText::render(tried, budget);
        } catch (const ProjectError &error) {
            return int(error.kind);
        }
        return -1;
    };
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    // The style is checked even when the budget could never be the reason for a refusal.
    QCOMPARE(kindOf(source, unlimited), int(ProjectError::invalidProject));
    source.style.fontSize = 30;
    source.style.boxSize = QSizeF(100, 60);
    source.boxed = true;
    // The box leaves 60 - 24 = 36 inside, exactly one line at size 30, so it does not grow and the
    // raster is 100 * 60 = 6000 pixels. A budget of that size is just enough; one pixel less, in
    // the next line, is refused.
    QCOMPARE(kindOf(source, 100 * 60), -1);
    QCOMPARE(kindOf(source, 100 * 60 - 1), int(ProjectError::overLimits));
    source.anchor = QPointF(2'000'000, 0); // past where a layer may lie
    QCOMPARE(kindOf(source, unlimited), int(ProjectError::overLimits));
}

void tst_PSDText::missingFontNote()
{
    QCOMPARE(PSDText::missingFontNote(QStringLiteral("No-Such-Face")),
             QStringLiteral("The font “No-Such-Face” isn’t installed, so the text was drawn with a substitute font."));
    const QString installed = installedFont();
    if (installed.isEmpty())
        QSKIP("no font face is installed");
    QCOMPARE(PSDText::missingFontNote(installed), std::nullopt);
    // Photoshop's invisible placeholder font is never missing.
    QCOMPARE(PSDText::missingFontNote(QStringLiteral("AdobeInvisFont")), std::nullopt);
    // Picks a spelling that differs from the installed one, whichever case that is in. The name
    // must match exactly, so the other spelling is reported as missing.
    const QString otherCase = installed.toUpper() == installed ? installed.toLower() : installed.toUpper();
    QCOMPARE(PSDText::missingFontNote(otherCase),
             QStringLiteral("The font “%1” isn’t installed, so the text was drawn with a substitute font.").arg(otherCase));
}

void tst_PSDText::wholeBlockThroughTheImport()
{
    // A type layer whose font is installed, one whose font is not, and one the reader refuses.
    const QString installed = installedFont();
    if (installed.isEmpty())
        QSKIP("no font face is installed");
    // The installed name goes in as a literal string, so the test works with whatever face the
    // machine lists first.
    const QByteArray fontSet = "/ResourceDict << /FontSet [ << /Name (" + installed.toLatin1() + ") >> ] >>";
    // The four colour values start with the alpha, so [1 0 0 1] is blue.
    const QByteArray kept = "<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << "
                            "/Font 0 /FontSize 10 /FillColor << /Type 1 /Values [1 0 0 1] >> >> >> >> ] >> >> "
                            + fontSet + " >>";
    // The run gives no font number and there is no default sheet, so the first and only entry of
    // the list applies, a font that is not installed.
    const QByteArray missing = "<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << "
                               "/FontSize 10 >> >> >> ] >> >> /ResourceDict << /FontSet [ << /Name (Nope-Regular) >> ] >> >>";
    PsdBuilder::Layer vertical = typeLayer(block(identity, {PsdDescriptors::text("Txt ", QStringLiteral("V")),
                                                           enumerated("Ornt", "Ornt", "Vrtc")}));
    // The layers get names of their own because the conversions checked at the end identify a
    // layer by name, and typeLayer calls each one "Title".
    vertical.nameBytes = "Vertical";
    PsdBuilder::Layer substituted = typeLayer(block(Transform{1, 0, 0, 1, 20, 30}, textItems(missing, QStringLiteral("Sub"))));
    substituted.nameBytes = "Substituted";
    const PSDDocument document =
        readFile({typeLayer(block(Transform{2, 0, 0, 2, 10, 40}, textItems(kept, QStringLiteral("Ok")))), substituted,
                  vertical});
    QCOMPARE(document.records.size(), size_t(3));
    // The refused layer is still recognised as a type layer; it merely has no text. That is what
    // lets the builder add the note about kept pixels.
    for (const PSDRecord &record : document.records)
        QCOMPARE(record.kind, PSDRecord::Text);
    QVERIFY(document.records[0].text && document.records[1].text && !document.records[2].text);
    QCOMPARE(document.records[0].text->style.fontName, installed);
    // The engine data says 10 and the transform doubles it.
    QCOMPARE(document.records[0].text->style.fontSize, 20.0);
    QCOMPARE(document.records[0].text->style.baseColor, (PaletteColor{0, 0, 1}));

    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    QCOMPARE(import.layers.size(), size_t(3));
    // The first two layers, the one with a substituted font included, become live text whose
    // raster equals a fresh drawing of the same style.
    for (int i = 0; i < 2; ++i) {
        const ImageLayer &layer = import.layers[size_t(i)];
        QVERIFY(layer.text);
        QCOMPARE(layer.text->style, document.records[size_t(i)].text->style);
        QVERIFY(layer.image && samePixels(layer.image->image(), TextRaster::image(layer.text->style)));
        QVERIFY(layer.liveText());
        QVERIFY(inkOf(layer.image->image()).count > 20);
    }
    QCOMPARE(inkOf(import.layers[0].image->image()).solid, QColor(0, 0, 255));
    const LayerTransform &placement = import.layers[0].transform;
    QCOMPARE(placement.x, 10.0 - 12); // point text, left aligned: the inset lands on the anchor
    QVERIFY(!import.layers[2].text);
    QCOMPARE(import.layers[2].image->image().size(), QSize(8, 8)); // the stored pixels

    // The first layer converts without loss and must not appear, so there are exactly two entries,
    // in the order of the layers.
    QCOMPARE(import.conversions.size(), size_t(2));
    QCOMPARE(import.conversions[0].layerName, QStringLiteral("Substituted"));
    QCOMPARE(import.conversions[0].note, *PSDText::missingFontNote(QStringLiteral("Nope-Regular")));
    QCOMPARE(import.conversions[1].layerName, QStringLiteral("Vertical"));
    QCOMPARE(import.conversions[1].note, PSDText::rasterizedNote());
}

void tst_PSDText::textCountsAgainstTheBudget()
{
    // The 64 x 48 layer's pixels count first; a text raster that does not fit what they leave
    // keeps the stored pixels.
    const QByteArray data = engine("/FontSize 12");
    std::vector<Item> items = textItems(data);
    // 100 wide against a bounding box of 10, so this is box text and its raster size is known in
    // advance, whatever font draws it.
    items.push_back(rectangle("bounds", 0, 0, 100, 50));
    items.push_back(rectangle("boundingBox", 0, 0, 10, 10));
    const PSDDocument document = readFile({typeLayer(block(identity, items))});
    QVERIFY(document.records[0].text);
    // The box of 100 x 50 with 12 added on each side.
    const QSize box(124, 74);
    const qint64 stored = 8 * 8;
    // Both imports share the same document and assets, so the budget is the one thing that differs
    // between them.
    const auto assets = PSDDocumentBuilder::assets(document);

    // The budget is 64 + 124 * 74 = 9240 pixels, exactly the stored pixels plus the text. One
    // pixel less must drop the text, keep the 8 x 8 pixels and say so in a note, without failing
    // the import.
    const PSDImport fits = PSDDocumentBuilder::makeImport(document, assets, stored + box.width() * box.height());
    QVERIFY(fits.layers[0].text);
    QCOMPARE(fits.layers[0].image->image().size(), box);

    const PSDImport over = PSDDocumentBuilder::makeImport(document, assets, stored + box.width() * box.height() - 1);
    QVERIFY(!over.layers[0].text);
    QCOMPARE(over.layers[0].image->image().size(), QSize(8, 8));
    QVERIFY(notesOf(over).contains(PSDText::rasterizedNote()));
}

void tst_PSDText::realFiles()
{
    // The sample files are optional: without the folder the test counts as skipped.
    if (testDataFolder().isEmpty() || !QDir(testDataPath(QStringLiteral("psd"))).exists())
        QSKIP("no Photoshop test files");
    const qint64 budget = 800'000'000;

    // One type layer "A".
    const PSDDocument minimal = PSDReader::read(testDataPath(QStringLiteral("psd/layers-minimal/type-layer.psd")), budget);
    const PSDImport import = PSDDocumentBuilder::makeImport(minimal, PSDDocumentBuilder::assets(minimal), budget);
    int texts = 0;
    for (const ImageLayer &layer : import.layers) {
        if (!layer.text)
            continue;
        ++texts;
        QCOMPARE(layer.text->style.content, QStringLiteral("A"));
        QVERIFY(samePixels(layer.image->image(), TextRaster::image(layer.text->style)));
        // A red letter where the file's own pixels of it are, within what a substitute font
        // moves it (the file's letter is 22 x 23 pixels at 5, 5).
        const Ink ink = inkOf(layer.image->image());
        QCOMPARE(ink.solid, QColor(255, 0, 0));
        QCOMPARE(layer.transform.angle, 0.0);
        // The ink's box is in raster coordinates. Adding the layer's position is enough to reach
        // document coordinates because the angle was just checked to be 0.
        const QPointF drawn = QPointF(layer.transform.x, layer.transform.y) + QRectF(ink.box).center();
        const QPointF stored = minimal.records.front().bounds.center();
        QVERIFY2(QLineF(drawn, stored).length() < 4,
                 qPrintable(QStringLiteral("drawn at %1, %2; stored at %3, %4")
                                .arg(drawn.x()).arg(drawn.y()).arg(stored.x()).arg(stored.y())));
    }
    // Without this count a file read with no text layer at all would pass, as the loop would have
    // checked nothing.
    QCOMPARE(texts, 1);

    // Files with many type layers, with effects among them: every type layer is editable text,
    // or the file's pixels with the note.
    for (const char *name : {"psd/text.psd", "psd/layer_effects.psd", "psd/text.psb"}) {
        const PSDDocument document = PSDReader::read(testDataPath(QString::fromLatin1(name)), budget);
        const PSDImport imported = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document), budget);
        int editable = 0;
        int rasterized = 0;
        for (const PSDRecord &record : document.records) {
            if (record.kind != PSDRecord::Text)
                continue;
            // Looked up by id, since names can repeat within a file.
            const auto layer = std::find_if(imported.layers.begin(), imported.layers.end(),
                                            [&record](const ImageLayer &made) { return made.id == record.id; });
            QVERIFY(layer != imported.layers.end());
            // A conversion carries the layer's name and no id, so layers that share a name cannot
            // be told apart here.
            const bool noted = std::any_of(imported.conversions.begin(), imported.conversions.end(),
                                           [&record](const PSDConversion &conversion) {
                                               return conversion.layerName == record.name
                                                      && conversion.note == PSDText::rasterizedNote();
                                           });
            if (layer->text) {
                ++editable;
                // An editable layer should not have the note, but one of the same name might; a
                // match is therefore allowed when the name occurs more than once in the file.
                QVERIFY(!noted || std::count_if(document.records.begin(), document.records.end(),
                                                [&record](const PSDRecord &other) { return other.name == record.name; }) > 1);
                QVERIFY(layer->liveText());
            } else {
                ++rasterized;
                // Pixels kept in place of text must be reported, so a type layer that lost its
                // text without a note fails.
                QVERIFY2(noted, qPrintable(record.name));
                QVERIFY(layer->image);
            }
        }
        qInfo() << name << editable << "editable," << rasterized << "as pixels";
        // Guards against a file in which no type layer was recognised, where the loop above would
        // pass without testing anything.
        QVERIFY(editable + rasterized > 0);
    }
}

// Supplies main() with the application object that Qt's fonts and text drawing need. The moc
// include after it is required because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(tst_PSDText)
#include "tst_PSDText.moc"
