// Photoshop shape blocks made by hand: path records, descriptor values found by byte search,
// live rectangles and ellipses, and outlines drawn into pixels.
#include "io/PSDVector.h"

#include "io/ImageImportError.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "raster/CancellationError.h"
#include "raster/RenderStop.h"
#include "support/PsdDescriptors.h"
#include "support/PsdShapeBlocks.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QPen>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace PsdShapeBlocks;
using Blocks = std::map<QString, QByteArray>;

Q_DECLARE_METATYPE(Blocks)
Q_DECLARE_METATYPE(std::optional<LayerShapeStyle>)

namespace {

const QSizeF canvas(400, 300);
const TestSupport::Pixel clear{0, 0, 0, 0};
const TestSupport::Pixel red{255, 0, 0, 255};
const TestSupport::Pixel green{0, 255, 0, 255};
const TestSupport::Pixel blue{0, 0, 255, 255};
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The sum of an image's alpha in whole pixels.
double coverage(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            sum += row[x * 4 + 3];
    }
    return sum / 255;
}

// A closed circle of four curved knots, clockwise from the top, with the usual control distance.
QByteArray circle(QPointF centre, double radius, QSizeF on)
{
    const double k = radius * 4 * (std::numbers::sqrt2 - 1) / 3;
    const double x = centre.x();
    const double y = centre.y();
    return pathBlock({{Knot{{x - k, y - radius}, {x, y - radius}, {x + k, y - radius}},
                       Knot{{x + radius, y - k}, {x + radius, y}, {x + radius, y + k}},
                       Knot{{x + k, y + radius}, {x, y + radius}, {x - k, y + radius}},
                       Knot{{x - radius, y + k}, {x - radius, y}, {x - radius, y - k}}}},
                     on);
}

Blocks shape(const QByteArray &solid, const QByteArray &originData, const QByteArray &outline = {},
             const QByteArray &strokeData = {})
{
    Blocks blocks;
    if (!solid.isEmpty())
        blocks[QStringLiteral("SoCo")] = solid;
    if (!originData.isEmpty())
        blocks[QStringLiteral("vogk")] = originData;
    if (!outline.isEmpty())
        blocks[QStringLiteral("vmsk")] = outline;
    if (!strokeData.isEmpty())
        blocks[QStringLiteral("vstk")] = strokeData;
    return blocks;
}

LayerShapeStyle style(ShapeKind kind, double red, double green, double blue, double radius)
{
    LayerShapeStyle s;
    s.kind = kind;
    s.red = red;
    s.green = green;
    s.blue = blue;
    s.cornerRadius = radius;
    return s;
}

} // namespace

class tst_PSDVector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptorValues();
    void colours_data();
    void colours();
    void paths();
    void closedCurvesKeepTheirArea();
    void live_data();
    void live();
    void liveImage();
    void drawn();
    void sizesRefuseTheRead();
    void outlineWorkIsBounded();
    void drawnInBandsAsInOnePiece();
    void drawingStopsWhenCancelled();
    void fillsWithoutOutline();
    void gradientFills_data();
    void gradientFills();
    void gradientStopsFollowTheFormula_data();
    void gradientStopsFollowTheFormula();
};

void tst_PSDVector::descriptorValues()
{
    const QByteArray d = boolean("fillEnabled", false) + boolean("strokeEnabled", true) + untF("Left", 12.5)
                       + doub("Wdth", 3) + untF("Left", 40);
    QCOMPARE(PSDVector::boolean(d, "fillEnabled"), std::optional(false));
    QCOMPARE(PSDVector::boolean(d, "strokeEnabled"), std::optional(true));
    QCOMPARE(PSDVector::boolean(d, "Wdth"), std::nullopt); // a double, not a boolean
    QCOMPARE(PSDVector::boolean(d.left(d.indexOf("strokeEnabled") + 17), "strokeEnabled"), std::nullopt);
    QCOMPARE(PSDVector::unit(d, "Left", 0), std::optional(12.5));
    QCOMPARE(PSDVector::unit(d, "Left", d.indexOf("Wdth")), std::optional(40.0)); // the first one from there
    QCOMPARE(PSDVector::unit(d, "Left", d.size()), std::nullopt);
    QCOMPARE(PSDVector::unit(d, "Left", -1), std::nullopt);
    QCOMPARE(PSDVector::unit(d.chopped(1), "Left", d.indexOf("Wdth")), std::nullopt);
    QCOMPARE(PSDVector::unit(d, "Rght", 0), std::nullopt);
}

void tst_PSDVector::colours_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<std::optional<PaletteColor>>("expected");
    QTest::newRow("blue") << color(0, 0, 255) << std::optional(PaletteColor{0, 0, 1});
    QTest::newRow("128 of 255") << color(128, 300, 0) << std::optional(PaletteColor{128.0 / 255, 1, 0});
    QTest::newRow("1 is full") << color(1, 0.5, 0) << std::optional(PaletteColor{1, 0.5, 0});
    QTest::newRow("negative and NaN are 0") << color(-4, notANumber, 255) << std::optional(PaletteColor{0, 0, 1});
    QTest::newRow("a component missing") << color(1, 2, 3).chopped(12) << std::optional<PaletteColor>();
    QTest::newRow("not a double") << key("Rd  ") + "long" + QByteArray(4, 1) + doub("Grn ", 0) + doub("Bl  ", 0)
                                  << std::optional<PaletteColor>();
}

void tst_PSDVector::colours()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(std::optional<PaletteColor>, expected);
    QCOMPARE(PSDVector::rgb(descriptor), expected);
}

void tst_PSDVector::paths()
{
    const QByteArray square = rectanglePath(QRectF(40, 30, 100, 60), canvas);
    const std::optional<QPainterPath> path = PSDVector::path(square, canvas);
    QVERIFY(path);
    QCOMPARE(path->boundingRect(), QRectF(40, 30, 100, 60));
    QVERIFY(path->contains(QPointF(90, 60)));
    QVERIFY(!path->contains(QPointF(150, 60)));

    // Records past the announced count, a cut record and an empty canvas are not read.
    QVERIFY(!PSDVector::path(square, QSizeF(0, 300)));
    QVERIFY(!PSDVector::path(square.left(7), canvas));
    QVERIFY(!PSDVector::path(square.left(8 + 26 + 25), canvas)); // the start record and a cut knot
    // A block cut after three knots: a closed triangle, the upper right half of the rectangle.
    const std::optional<QPainterPath> triangle = PSDVector::path(square.left(8 + 26 * 4), canvas);
    QVERIFY(triangle && triangle->contains(QPointF(130, 80)) && !triangle->contains(QPointF(50, 80)));

    // An open subpath is not closed: its three knots make no area.
    const QByteArray open = pathBlock({{corner(10, 10), corner(60, 10), corner(60, 60)}}, canvas, false);
    const std::optional<QPainterPath> line = PSDVector::path(open, canvas);
    QVERIFY(line);
    QCOMPARE(line->elementAt(line->elementCount() - 1).x, 60.0);
    QCOMPARE(line->elementAt(line->elementCount() - 1).y, 60.0);

    // Two subpaths, and an unknown selector between them changes nothing.
    QByteArray two = rectanglePath(QRectF(0, 0, 10, 10), canvas);
    two += QByteArray("\0\x06", 2) + QByteArray(24, '\0'); // the fill rule record
    two += rectanglePath(QRectF(200, 100, 10, 10), canvas).mid(8);
    const std::optional<QPainterPath> both = PSDVector::path(two, canvas);
    QVERIFY(both && both->contains(QPointF(5, 5)) && both->contains(QPointF(205, 105)));
}

void tst_PSDVector::closedCurvesKeepTheirArea()
{
    // A closed circle of four knots ends with its fourth curve, back to the first knot.
    const Blocks blocks{{QStringLiteral("vmsk"), circle(QPointF(200, 150), 100, canvas)},
                        {QStringLiteral("SoCo"), color(0, 0, 0)}};
    const std::optional<PSDVector::Raster> drawn = PSDVector::raster(blocks, canvas, 1'000'000);
    QVERIFY(drawn);
    QCOMPARE(drawn->bounds, QRectF(100, 50, 200, 200));
    const double area = std::numbers::pi * 100 * 100;
    QVERIFY2(std::abs(coverage(drawn->image) - area) < 0.01 * area, qPrintable(QString::number(coverage(drawn->image))));
}

void tst_PSDVector::live_data()
{
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<std::optional<LayerShapeStyle>>("expected");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QStringList>("notes");

    const QByteArray blueFill = color(0, 0, 255);
    const auto none = std::optional<LayerShapeStyle>();
    QTest::newRow("rectangle") << shape(blueFill, origin(1, 10, 20, 110, 70))
                               << std::optional(style(ShapeKind::rectangle, 0, 0, 1, 0)) << QRectF(10, 20, 100, 50)
                               << QStringList();
    QTest::newRow("equal corners within half a pixel")
        << shape(blueFill, origin(2, 10, 20, 110, 70, std::array<double, 4>{10, 10, 10.4, 10}))
        << std::optional(style(ShapeKind::rectangle, 0, 0, 1, 10.4)) << QRectF(10, 20, 100, 50) << QStringList();
    QTest::newRow("unequal corners") << shape(blueFill, origin(2, 10, 20, 110, 70, std::array<double, 4>{10, 11, 10, 11}))
                                     << none << QRectF() << QStringList();
    QTest::newRow("a corner radius not a number")
        << shape(blueFill, origin(2, 10, 20, 110, 70, std::array<double, 4>{notANumber, 10, 10, 10})) << none << QRectF()
        << QStringList();
    QTest::newRow("ellipse with a fractional box")
        << shape(color(255, 128, 0), origin(5, 10.5, 20.2, 60.5, 40))
        << std::optional(style(ShapeKind::ellipse, 1, 128.0 / 255, 0, 0)) << QRectF(10, 20, 51, 20) << QStringList();
    QTest::newRow("stroke dropped with a note")
        << shape(blueFill, origin(1, 10, 20, 110, 70), {}, stroke(std::nullopt, true, 4, std::nullopt))
        << std::optional(style(ShapeKind::rectangle, 0, 0, 1, 0)) << QRectF(10, 20, 100, 50)
        << QStringList{PSDNotes::strokeOmitted()};
    QTest::newRow("fill switched off") << shape(blueFill, origin(1, 10, 20, 110, 70), {}, stroke(false, true, 4, std::nullopt))
                                       << none << QRectF() << QStringList();
    QTest::newRow("no solid fill") << shape({}, origin(1, 10, 20, 110, 70)) << none << QRectF() << QStringList();
    QTest::newRow("unknown type") << shape(blueFill, origin(4, 10, 20, 110, 70)) << none << QRectF() << QStringList();
    QTest::newRow("box under a pixel wide") << shape(blueFill, origin(1, 10, 20, 10.5, 40)) << none << QRectF()
                                            << QStringList();
    QTest::newRow("box not a number") << shape(blueFill, origin(1, notANumber, 20, 110, 70)) << none << QRectF() << QStringList();
    QTest::newRow("origin and outline agree")
        << shape(blueFill, origin(1, 10, 20, 110, 70), rectanglePath(QRectF(10, 20, 100, 50), canvas))
        << std::optional(style(ShapeKind::rectangle, 0, 0, 1, 0)) << QRectF(10, 20, 100, 50) << QStringList();
    // A rectangle turned after it was drawn keeps its upright origin box.
    const QByteArray turned = pathBlock({{corner(60, 10), corner(110, 45), corner(60, 80), corner(10, 45)}}, canvas);
    QTest::newRow("outline off its origin box") << shape(blueFill, origin(1, 10, 20, 110, 70), turned) << none << QRectF()
                                                << QStringList();
    QTest::newRow("plain rectangle outline") << shape(blueFill, {}, rectanglePath(QRectF(8, 6, 30, 20), canvas))
                                             << std::optional(style(ShapeKind::rectangle, 0, 0, 1, 0))
                                             << QRectF(8, 6, 30, 20) << QStringList();
    QTest::newRow("four straight knots not a rectangle") << shape(blueFill, {}, turned) << none << QRectF()
                                                         << QStringList();
    QTest::newRow("curved outline") << shape(blueFill, {}, circle(QPointF(50, 50), 20, canvas)) << none << QRectF()
                                    << QStringList();
    QByteArray twoRectangles = rectanglePath(QRectF(0, 0, 10, 10), canvas);
    twoRectangles += rectanglePath(QRectF(20, 0, 10, 10), canvas).mid(8);
    QTest::newRow("two subpaths") << shape(blueFill, {}, twoRectangles) << none << QRectF() << QStringList();
    QTest::newRow("combined origin shapes") << shape(blueFill, origin(1, 0, 0, 10, 10) + origin(1, 20, 0, 30, 10), twoRectangles)
                                            << none << QRectF() << QStringList();
}

void tst_PSDVector::live()
{
    QFETCH(Blocks, blocks);
    QFETCH(std::optional<LayerShapeStyle>, expected);
    const std::optional<PSDVector::Live> live = PSDVector::live(blocks, canvas, 1'000'000);
    QCOMPARE(live ? std::optional(live->style) : std::nullopt, expected);
    if (!live)
        return;
    QFETCH(QRectF, bounds);
    QFETCH(QStringList, notes);
    QCOMPARE(live->bounds, bounds);
    QCOMPARE(live->image.size(), bounds.size().toSize());
    QCOMPARE(QStringList(live->shapeNotes.begin(), live->shapeNotes.end()), notes);
}

void tst_PSDVector::liveImage()
{
    // The live shape is drawn as the shape tool draws it: opaque inside, antialiased corners.
    const std::optional<PSDVector::Live> rounded =
        PSDVector::live(shape(color(255, 0, 0), origin(2, 0, 0, 40, 30, std::array<double, 4>{8, 8, 8, 8})), canvas,
                        1'000'000);
    QVERIFY(rounded);
    const QImage &image = rounded->image;
    QCOMPARE(image.size(), QSize(40, 30));
    COMPARE_PIXEL(image, 20, 15, red, 0);
    COMPARE_PIXEL(image, 0, 15, red, 0);
    COMPARE_PIXEL(image, 0, 0, clear, 0); // outside the 8-pixel corner
    QVERIFY(std::abs(coverage(image) - (40 * 30 - (4 - std::numbers::pi) * 64)) < 1.5);
}

void tst_PSDVector::drawn()
{
    const QByteArray square = rectanglePath(QRectF(10, 20, 40, 30), canvas);
    Blocks blocks{{QStringLiteral("vsms"), square}, {QStringLiteral("SoCo"), color(0, 255, 0)}};
    const std::optional<PSDVector::Raster> filled = PSDVector::raster(blocks, canvas, 1'000'000);
    QVERIFY(filled);
    QCOMPARE(filled->bounds, QRectF(10, 20, 40, 30));
    COMPARE_PIXEL(filled->image, 0, 0, green, 0);
    QCOMPARE(coverage(filled->image), 1200.0);

    // Stroke only: the outline, 4 pixels wide, in the stroke's colour, the area grown by 3.
    blocks[QStringLiteral("vstk")] = stroke(false, true, 4, std::array<double, 3>{0, 0, 255});
    const std::optional<PSDVector::Raster> stroked = PSDVector::raster(blocks, canvas, 1'000'000);
    QVERIFY(stroked);
    QCOMPARE(stroked->bounds, QRectF(7, 17, 46, 36));
    COMPARE_PIXEL(stroked->image, 3, 18, blue, 0); // on the left side
    COMPARE_PIXEL(stroked->image, 23, 18, clear, 0);    // inside, not filled
    QCOMPARE(coverage(stroked->image), 44.0 * 34 - 36.0 * 26);

    // Without a fill or a stroke colour, or with no outline, nothing is drawn.
    blocks[QStringLiteral("vstk")] = stroke(false, true, 4, std::nullopt);
    QVERIFY(!PSDVector::raster(blocks, canvas, 1'000'000));
    QVERIFY(!PSDVector::raster({{QStringLiteral("SoCo"), color(0, 255, 0)}}, canvas, 1'000'000));
    blocks[QStringLiteral("vstk")] = stroke(true, false, notANumber, std::nullopt);
    QVERIFY(!PSDVector::raster(blocks, canvas, 1'000'000));
}

void tst_PSDVector::sizesRefuseTheRead()
{
    const QByteArray square = rectanglePath(QRectF(10, 20, 40, 30), canvas);
    const auto refused = [](const std::function<void()> &read) {
        try {
            read();
        } catch (const ImageImportError &error) {
            return error.kind == ImageImportError::OverBudget;
        }
        return false;
    };
    Blocks stroked{{QStringLiteral("vmsk"), square}, {QStringLiteral("SoCo"), color(0, 0, 0)},
                   {QStringLiteral("vstk"), stroke(true, true, 40'000, std::array<double, 3>{0, 0, 0})}};
    QVERIFY(refused([&] { PSDVector::raster(stroked, canvas, 1'000'000); }));
    // The same width on a stroke that is switched off draws the fill alone.
    stroked[QStringLiteral("vstk")] = stroke(true, false, 40'000, std::array<double, 3>{0, 0, 0});
    QCOMPARE(PSDVector::raster(stroked, canvas, 1'000'000)->bounds, QRectF(10, 20, 40, 30));
    // Over the pixels left: 40 x 30 needs 1,200.
    QVERIFY(refused([&] { PSDVector::raster(stroked, canvas, 1'199); }));
    QVERIFY(refused([&] { PSDVector::live(shape(color(0, 0, 0), origin(1, 0, 0, 40, 30)), canvas, 1'199); }));
    QVERIFY(PSDVector::live(shape(color(0, 0, 0), origin(1, 0, 0, 40, 30)), canvas, 1'200));
    QVERIFY(refused([&] { PSDVector::live(shape(color(0, 0, 0), origin(1, 0, 0, 30'001, 30)), canvas, 1'000'000'000); }));
}

// A closed zigzag of `points` straight-sided knots running from the top edge of the area to
// its bottom edge and back, left to right: every row crosses every edge.
QByteArray zigzag(int points, QSizeF area)
{
    std::vector<Knot> knots;
    for (int i = 0; i < points; ++i)
        knots.push_back(corner(i * area.width() / points, (i % 2) * area.height()));
    return pathBlock({knots}, area);
}

void tst_PSDVector::outlineWorkIsBounded()
{
    const QSizeF area(100, 80);
    const Blocks blocks{{QStringLiteral("vmsk"), zigzag(30, area)}, {QStringLiteral("SoCo"), color(200, 40, 40)}};
    const std::optional<QPainterPath> outline = PSDVector::path(blocks.at(QStringLiteral("vmsk")), area);
    QVERIFY(outline);
    // 30 knots drawn as cubic segments, closed by one more: 91 points, control points included.
    QCOMPARE(outline->elementCount(), 91);
    const QSize drawnSize(97, 80); // the knots span x from 0 to 96.67
    // 29 edges run from the top to the bottom row and the closing one back: each crosses every
    // row. The work is those crossings times the width.
    const qint64 crossings = PSDVector::rowCrossings(*outline, 80);
    QVERIFY2(crossings >= 30 * 80 && crossings <= 30 * 81 + 91, qPrintable(QString::number(crossings)));
    const qint64 work = crossings * 97;
    QCOMPARE(PSDVector::outlineWork(*outline, drawnSize), work);
    // A narrow image counts as wide as it is high; rows beyond the image are not crossed.
    QCOMPARE(PSDVector::outlineWork(*outline, QSize(10, 80)), crossings * 80);
    QVERIFY(PSDVector::rowCrossings(*outline, 40) <= 30 * 41 + 91);
    // An outline of many points whose edges each span few rows costs little: a polygon of 2,000
    // points round a circle over 3,000 x 3,000 pixels crosses each row about twice.
    QPainterPath circle;
    for (int i = 0; i < 2000; ++i) {
        const QPointF point(1500 + 1400 * std::cos(i * 2 * std::numbers::pi / 2000), 1500 + 1400 * std::sin(i * 2 * std::numbers::pi / 2000));
        i == 0 ? circle.moveTo(point) : circle.lineTo(point);
    }
    circle.closeSubpath();
    QVERIFY(PSDVector::outlineWork(circle, QSize(2801, 2801)) < 3LL * 2801 * 2801 + 2001 * 2801);

    // Within what is left: drawn, and its work taken off.
    PSDWorkAllowance exact(work);
    const std::optional<PSDVector::Raster> drawn = PSDVector::raster(blocks, area, 1'000'000, exact, QStringLiteral("Zigzag"));
    QVERIFY(drawn);
    QCOMPARE(drawn->image.size(), drawnSize);
    QCOMPARE(exact.left(), 0);

    // One point-pixel short: refused before anything is drawn, saying which layer and how much,
    // and nothing is taken off.
    PSDWorkAllowance oneShort(work - 1);
    try {
        PSDVector::raster(blocks, area, 1'000'000, oneShort, QStringLiteral("Zigzag"));
        QFAIL("an outline over the work left was drawn");
    } catch (const PSDError &error) {
        QCOMPARE(error.kind, PSDError::ShapeTooComplex);
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith(QStringLiteral("The shape layer “Zigzag” is too complex to draw: its outline of 91 "
                                                   "points covers 97 × 80 pixels, and its edges cross the rows %1 times.")
                                        .arg(QLocale().toString(crossings))),
                 qPrintable(message));
        QVERIFY2(message.endsWith(PSDWorkAllowance::limitSentence()), qPrintable(message));
    }
    QCOMPARE(oneShort.left(), work - 1);

    // A stroke is twice the fill's work.
    Blocks stroked = blocks;
    stroked[QStringLiteral("vstk")] = stroke(true, true, 2, std::array<double, 3>{0, 0, 0});
    PSDWorkAllowance whole;
    const std::optional<PSDVector::Raster> both = PSDVector::raster(stroked, area, 1'000'000, whole, QString());
    QVERIFY(both);
    QCOMPARE(whole.spent(), 3 * PSDVector::outlineWork(*outline, both->image.size()));

    // A zigzag of 300 knots over a canvas of 1,000 x 1,000 (minutes of drawing) is refused at once
    // from a read's whole allowance.
    const QSizeF large(1000, 1000);
    const Blocks costly{{QStringLiteral("vmsk"), zigzag(300, large)}, {QStringLiteral("SoCo"), color(0, 0, 0)}};
    QVERIFY_THROWS_EXCEPTION(PSDError, PSDVector::raster(costly, large, 100'000'000));
    // So is the same zigzag squeezed onto a canvas 128 pixels wide: as costly a row by row.
    const QSizeF narrow(128, 1000);
    const Blocks squeezed{{QStringLiteral("vmsk"), zigzag(300, narrow)}, {QStringLiteral("SoCo"), color(0, 0, 0)}};
    QVERIFY_THROWS_EXCEPTION(PSDError, PSDVector::raster(squeezed, narrow, 100'000'000));
}

void tst_PSDVector::drawnInBandsAsInOnePiece()
{
    // A stroked and filled outline of curves and crossing edges, far taller than a band of rows,
    // against one painter drawing the same path over the whole image.
    const QSizeF area(120, 150);
    std::vector<Knot> knots{Knot{{10, 40}, {20, 5}, {60, -10}},   Knot{{110, 20}, {100, 70}, {90, 120}},
                            Knot{{70, 150}, {15, 140}, {5, 100}}, Knot{{60, 90}, {110, 140}, {115, 145}},
                            Knot{{50, 60}, {8, 60}, {5, 50}}};
    const QByteArray outline = pathBlock({knots}, area);
    const Blocks blocks{{QStringLiteral("vmsk"), outline}, {QStringLiteral("SoCo"), color(30, 160, 90)},
                        {QStringLiteral("vstk"), stroke(true, true, 3.5, std::array<double, 3>{200, 20, 120})}};
    const std::optional<PSDVector::Raster> drawn = PSDVector::raster(blocks, area, 1'000'000);
    QVERIFY(drawn);
    QVERIFY(drawn->image.height() > 100);

    QPainterPath path = *PSDVector::path(outline, area);
    path.setFillRule(Qt::WindingFill);
    QImage expected(drawn->image.size(), drawn->image.format());
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-drawn->bounds.topLeft());
    painter.fillPath(path, QColor(30, 160, 90));
    QPen pen(QColor(200, 20, 120), 3.5, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    painter.end();
    QCOMPARE(drawn->image, expected);
}

void tst_PSDVector::drawingStopsWhenCancelled()
{
    const Blocks blocks{{QStringLiteral("vmsk"), rectanglePath(QRectF(10, 20, 40, 30), canvas)},
                        {QStringLiteral("SoCo"), color(0, 255, 0)}};
    std::atomic<bool> stop{true};
    const RenderStop guard(&stop);
    QVERIFY_THROWS_EXCEPTION(CancellationError, PSDVector::raster(blocks, canvas, 1'000'000));
    stop = false;
    QVERIFY(PSDVector::raster(blocks, canvas, 1'000'000));
}

void tst_PSDVector::fillsWithoutOutline()
{
    const QSizeF canvas(6, 4);
    // A solid fill without an outline covers the canvas in its colour.
    const Blocks solid{{QStringLiteral("SoCo"), color(40, 80, 120)}};
    QVERIFY(PSDVector::isFillWithoutOutline(solid));
    const std::optional<PSDVector::Raster> drawn = PSDVector::fill(solid, canvas, 1'000'000);
    QVERIFY(drawn);
    QCOMPARE(drawn->bounds, QRectF(0, 0, 6, 4));
    for (const QPoint at : {QPoint(0, 0), QPoint(5, 3)})
        QCOMPARE(drawn->image.pixelColor(at), QColor(40, 80, 120));
    // With an outline it is a shape, drawn by raster(); a pattern cannot be drawn from its
    // settings; the canvas counts against the budget.
    QVERIFY(!PSDVector::isFillWithoutOutline({{QStringLiteral("SoCo"), color(0, 0, 0)}, {QStringLiteral("vmsk"), QByteArray(8, 0)}}));
    QVERIFY(!PSDVector::fill({{QStringLiteral("SoCo"), color(0, 0, 0)}, {QStringLiteral("vmsk"), QByteArray(8, 0)}}, canvas, 1'000'000));
    QVERIFY(!PSDVector::fill({{QStringLiteral("PtFl"), QByteArray(8, 0)}}, canvas, 1'000'000));
    try {
        PSDVector::fill(solid, canvas, 23);
        QFAIL("a canvas over the budget was drawn");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::OverBudget);
    }
}

void tst_PSDVector::gradientFills_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QList<int>>("columns"); // columns of the 100 x 10 canvas, sampled on row 5
    QTest::addColumn<QList<int>>("greys");   // their grey levels
    QTest::addColumn<QList<int>>("alphas");  // and alphas; -1 for opaque everywhere
    // A linear gradient at 0° runs from the left edge to the right one, sampled as Photoshop does at
    // the pixels' top-left corners: the grey at column x is 255 × x / 100.
    const auto ramp = [](int x) { return int(std::lround(255 * x / 100.0)); };
    GradientFill fill;
    QTest::newRow("linear, 0°") << gradientFill(fill) << QList<int>{0, 49, 99} << QList<int>{ramp(0), ramp(49), ramp(99)}
                                << QList<int>{};
    fill.angle = 180;
    QTest::newRow("linear, 180°") << gradientFill(fill) << QList<int>{0, 99} << QList<int>{ramp(100), ramp(1)} << QList<int>{};
    fill.angle = 0;
    fill.reverse = true;
    QTest::newRow("reversed") << gradientFill(fill) << QList<int>{0, 99} << QList<int>{ramp(100), ramp(1)} << QList<int>{};
    fill.reverse = false;
    // Half the scale: the ramp spans the middle 50 columns, the ends hold beyond it.
    fill.scale = 50;
    QTest::newRow("scale 50 %") << gradientFill(fill) << QList<int>{10, 50, 90}
                                << QList<int>{0, int(std::lround(255 * 25.0 / 50)), 255} << QList<int>{};
    fill.scale = 100;
    // A midpoint at 25 % mixes the two colours half and half a quarter of the way along.
    fill.colours = {{0, 25, 0}, {4096, 50, 255}};
    QTest::newRow("midpoint 25 %") << gradientFill(fill) << QList<int>{0, 24, 99}
                                   << QList<int>{0, int(std::lround(127.5 * 24 / 25)), 255}
                                   << QList<int>{};
    fill.colours = {{0, 50, 0}, {4096, 50, 255}};
    // Opacity stops fade it out; the colour stays.
    fill.opacities = {{0, 100}, {4096, 0}};
    QTest::newRow("opacity stops") << gradientFill(fill) << QList<int>{0, 49, 99} << QList<int>{ramp(0), ramp(49), ramp(99)}
                                   << QList<int>{255 - ramp(0), 255 - ramp(49), 255 - ramp(99)};
    fill.opacities = {{0, 100}, {4096, 100}};
    // Full smoothness eases each span in and out: half the straight mix, half smoothstep's.
    fill.smoothness = 4096;
    const auto eased = [](int x) {
        const double u = x / 100.0;
        return int(std::lround(255 * (0.5 * u + 0.5 * u * u * (3 - 2 * u))));
    };
    QTest::newRow("smoothness 100 %") << gradientFill(fill) << QList<int>{10, 25, 50, 80}
                                      << QList<int>{eased(10), eased(25), eased(50), eased(80)} << QList<int>{};
    fill.smoothness = 0;
    // Radial: from the centre out to half the extent along the angle (90°: half the height, 5).
    fill.style = "Rdl ";
    fill.angle = 90;
    const auto radial = [](int x) {
        return int(std::lround(255 * std::min(1.0, std::abs(x - 50) / 5.0)));
    };
    QTest::newRow("radial") << gradientFill(fill) << QList<int>{50, 52, 70} << QList<int>{radial(50), radial(52), radial(70)}
                            << QList<int>{};
    // What cannot be drawn from the settings: a noise gradient, a diamond.
    fill.form = "ClNs";
    QTest::newRow("noise") << gradientFill(fill) << QList<int>{} << QList<int>{} << QList<int>{};
    fill.form = "CstS";
    fill.style = "Dmnd";
    QTest::newRow("diamond") << gradientFill(fill) << QList<int>{} << QList<int>{} << QList<int>{};
}

void tst_PSDVector::gradientFills()
{
    QFETCH(QByteArray, block);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, greys);
    QFETCH(QList<int>, alphas);
    const std::optional<PSDVector::Raster> drawn =
        PSDVector::fill({{QStringLiteral("GdFl"), block}}, QSizeF(100, 10), 1'000'000);
    QCOMPARE(drawn.has_value(), !columns.isEmpty());
    if (!drawn)
        return;
    const QImage image = drawn->image.convertToFormat(QImage::Format_RGBA8888);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QColor pixel = image.pixelColor(columns[i], 5);
        const int alpha = alphas.isEmpty() ? 255 : alphas[i];
        QVERIFY2(std::abs(pixel.alpha() - alpha) <= 1, qPrintable(QStringLiteral("alpha %1 at %2").arg(pixel.alpha()).arg(columns[i])));
        if (alpha >= 128)
            QVERIFY2(std::abs(pixel.red() - greys[i]) <= 2 && pixel.red() == pixel.green() && pixel.green() == pixel.blue(),
                     qPrintable(QStringLiteral("grey %1 at %2, not %3").arg(pixel.red()).arg(columns[i]).arg(greys[i])));
    }
}

namespace {

// The gradient's value at t worked out from its stops (location 0 … 4096, midpoint percent,
// value) by a scan of the whole list: linear between the two stops around t, bent to mix half
// and half at the first one's midpoint, eased by the smoothness (0 … 1); the ends hold.
double stopValue(std::vector<std::array<double, 3>> stops, double t, double smoothness)
{
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a[0] < b[0]; });
    const auto at = [](const std::array<double, 3> &stop) { return stop[0] / 4096; };
    if (t <= at(stops.front()))
        return stops.front()[2];
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t > at(stops[i]))
            continue;
        const double span = at(stops[i]) - at(stops[i - 1]);
        if (span <= 0)
            return stops[i][2];
        const double u = (t - at(stops[i - 1])) / span;
        const double m = stops[i - 1][1] / 100;
        double w = u <= m ? 0.5 * u / m : 0.5 + 0.5 * (u - m) / (1 - m);
        w += smoothness * 0.5 * (w * w * (3 - 2 * w) - w);
        return stops[i - 1][2] + (stops[i][2] - stops[i - 1][2]) * w;
    }
    return stops.back()[2];
}

} // namespace

void tst_PSDVector::gradientStopsFollowTheFormula_data()
{
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("opacities");
    QTest::addColumn<double>("smoothness"); // 0 … 4096
    QTest::addColumn<int>("points");        // the stops handed to Qt
    // Few stops: every stop and midpoint, and 32 points a span when smooth.
    QTest::newRow("3 stops") << 3 << 2 << 0.0 << 5;
    QTest::newRow("5 stops, smooth") << 5 << 3 << 4096.0 << 8 * 32 + 1;
    // Many: the points a span fall so that the whole stays within 4,096 (897 spans of 4 here:
    // the stops, the colour midpoints and the opacity midpoints between them).
    QTest::newRow("300 stops, smooth") << 300 << 300 << 4096.0 << 897 * 4 + 1;
    QTest::newRow("5,000 stops, smooth") << 5000 << 5000 << 4096.0 << 4095 + 1;
    QTest::newRow("5,000 stops") << 5000 << 10 << 0.0 << 4096;
}

void tst_PSDVector::gradientStopsFollowTheFormula()
{
    QFETCH(int, colours);
    QFETCH(int, opacities);
    QFETCH(double, smoothness);
    QFETCH(int, points);
    // Colour stops alternating black and white at uneven midpoints, opacity stops stepping down.
    GradientFill fill;
    fill.smoothness = smoothness;
    fill.colours.clear();
    for (int i = 0; i < colours; ++i)
        fill.colours.push_back({std::round(i * 4096.0 / (colours - 1)), double(20 + 13 * (i % 5)), 255.0 * (i % 2)});
    fill.opacities.clear();
    for (int i = 0; i < opacities; ++i)
        fill.opacities.push_back({std::round(i * 4096.0 / (opacities - 1)), 100.0 - 90.0 * i / (opacities - 1)});
    const std::optional<QGradientStops> stops = PSDVector::gradientStops(gradientFill(fill));
    QVERIFY(stops);
    QCOMPARE(stops->size(), points);
    QVERIFY(stops->size() <= PSDVector::maxGradientPoints + 1);
    std::vector<std::array<double, 3>> alphaStops;
    for (const auto &[at, percent] : fill.opacities)
        alphaStops.push_back({at, 50, percent / 100});
    double previous = -1;
    for (const QGradientStop &stop : *stops) {
        QVERIFY(stop.first >= previous);
        previous = stop.first;
        const double grey = stopValue(fill.colours, stop.first, smoothness / 4096);
        const double alpha = stopValue(alphaStops, stop.first, smoothness / 4096);
        QVERIFY2(std::abs(stop.second.redF() * 255 - grey) < 0.01 && std::abs(stop.second.alphaF() - alpha) < 1e-4,
                 qPrintable(QStringLiteral("at %1: %2 and %3, not %4 and %5")
                                .arg(stop.first).arg(stop.second.redF() * 255).arg(stop.second.alphaF()).arg(grey).arg(alpha)));
    }
    QCOMPARE(stops->front().first, 0.0);
    QCOMPARE(stops->back().first, 1.0);
}

QTEST_GUILESS_MAIN(tst_PSDVector)
#include "tst_PSDVector.moc"
