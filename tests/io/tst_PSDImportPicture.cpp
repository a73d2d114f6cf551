// Photoshop files imported and drawn by the editor's own renderer, against the picture the
// format's rule gives for them, worked out here: clipping stacks over hidden and unfilled bases,
// and a pixel mask beside a vector mask at their densities. Where the editor cannot draw the
// file's picture, the conversion sheet must name the layer.
#include "io/ImageExporter.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDNotes.h"
#include "io/PSDReader.h"
#include "session/EditorSession.h"
#include "support/PsdBuilder.h"
#include "support/PsdShapeBlocks.h"

#include <QtTest>

#include <array>
#include <cmath>

namespace {

using PsdBuilder::Block;
using PsdBuilder::Layer;
using Colour = std::array<double, 3>;

constexpr int canvasWidth = 8;
constexpr int canvasHeight = 2;
constexpr Colour background{40, 80, 120};

// An opaque layer of one colour over columns [left, right) of the canvas.
Layer box(const QByteArray &name, int left, int right, const Colour &colour)
{
    const int width = right - left;
    return Layer::pixels(left, 0, width, canvasHeight,
                         {PsdBuilder::plane(width, canvasHeight, int(colour[0])),
                          PsdBuilder::plane(width, canvasHeight, int(colour[1])),
                          PsdBuilder::plane(width, canvasHeight, int(colour[2]))},
                         name);
}

struct Imported
{
    QImage picture; // the import drawn over white, RGB
    QStringList notes; // "layer: note"
};

Imported imported(std::vector<Layer> layers)
{
    PsdBuilder::File file;
    file.width = canvasWidth;
    file.height = canvasHeight;
    layers.insert(layers.begin(), box("Background", 0, canvasWidth, background));
    file.layers = std::move(layers);
    const PSDDocument document = PSDReader::read(file.build(), 1'000'000);
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    Imported result;
    result.picture = ImageExporter::flattened(ImageExporter::render(EditorSession::snapshotOf(*session.document, std::nullopt)),
                                              Qt::white)
                         .convertToFormat(QImage::Format_RGB888);
    for (const PSDConversion &conversion : import.conversions)
        result.notes << conversion.layerName + QStringLiteral(": ") + conversion.note;
    return result;
}

// `top` at alpha (0 to 1) over `below`.
Colour over(const Colour &top, double alpha, const Colour &below)
{
    return {top[0] * alpha + below[0] * (1 - alpha), top[1] * alpha + below[1] * (1 - alpha),
            top[2] * alpha + below[2] * (1 - alpha)};
}

// The first column whose pixels lie more than two levels from the expected colours.
QString firstMiss(const QImage &picture, const std::array<Colour, canvasWidth> &expected)
{
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            const QColor got = picture.pixelColor(x, y);
            const Colour &want = expected[size_t(x)];
            const int values[] = {got.red(), got.green(), got.blue()};
            for (int c = 0; c < 3; ++c) {
                if (std::abs(values[c] - want[size_t(c)]) > 2)
                    return QStringLiteral("at (%1, %2): (%3, %4, %5), expected (%6, %7, %8)")
                        .arg(x)
                        .arg(y)
                        .arg(got.red())
                        .arg(got.green())
                        .arg(got.blue())
                        .arg(want[0], 0, 'f', 1)
                        .arg(want[1], 0, 'f', 1)
                        .arg(want[2], 0, 'f', 1);
            }
        }
    }
    return {};
}

// A mask at a density (0 to 255): v' = 255 − density × (255 − v) / 255.
double atDensity(double value, double density)
{
    return 255 - density * (255 - value) / 255;
}

} // namespace

class tst_PSDImportPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clippingBase_data();
    void clippingBase();
    void pixelMaskBesideVectorMask_data();
    void pixelMaskBesideVectorMask();
};

void tst_PSDImportPicture::clippingBase_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<int>("fill");
    QTest::addColumn<QByteArray>("blendKey");
    QTest::addColumn<bool>("second"); // a second clipped layer, at opacity 128
    QTest::addColumn<bool>("drawn");  // false: the sheet names the base instead
    QTest::newRow("shown") << false << 255 << 255 << QByteArray("norm") << false << true;
    QTest::newRow("at opacity 200") << false << 200 << 255 << QByteArray("norm") << true << true;
    QTest::newRow("hidden") << true << 255 << 255 << QByteArray("norm") << true << true;
    QTest::newRow("hidden at fill 0") << true << 255 << 0 << QByteArray("norm") << false << true;
    QTest::newRow("fill 0") << false << 255 << 0 << QByteArray("norm") << false << true;
    QTest::newRow("fill 0 under two") << false << 255 << 0 << QByteArray("norm") << true << true;
    QTest::newRow("fill 0 at opacity 128") << false << 128 << 0 << QByteArray("norm") << false << true;
    QTest::newRow("fill 0 at opacity 128 under two") << false << 128 << 0 << QByteArray("norm") << true << false;
    QTest::newRow("fill 0, Multiply") << false << 255 << 0 << QByteArray("mul ") << false << false;
    QTest::newRow("fill 128") << false << 255 << 128 << QByteArray("norm") << false << false;
}

void tst_PSDImportPicture::clippingBase()
{
    QFETCH(bool, hidden);
    QFETCH(int, opacity);
    QFETCH(int, fill);
    QFETCH(QByteArray, blendKey);
    QFETCH(bool, second);
    QFETCH(bool, drawn);
    // The base over columns 0 to 5, a layer clipped to it over 3 to 7, and another over 5 to 7.
    const Colour baseColour{200, 40, 40};
    const Colour clippedColour{20, 200, 60};
    const Colour secondColour{240, 220, 10};
    Layer base = box("base", 0, 6, baseColour);
    base.opacity = quint8(opacity);
    base.flags = hidden ? 0x02 : 0;
    base.blendKey = blendKey;
    base.blocks.push_back(Block{"iOpa", PsdBuilder::Writer().u8(quint32(fill)).u8(0).u8(0).u8(0).bytes});
    Layer clipped = box("clipped", 3, 8, clippedColour);
    clipped.clipping = 1;
    std::vector<Layer> layers{base, clipped};
    if (second) {
        Layer top = box("second", 5, 8, secondColour);
        top.clipping = 1;
        top.opacity = 128;
        layers.push_back(top);
    }
    const Imported result = imported(layers);

    const QString note = QStringLiteral("base: ") + PSDNotes::clippingBaseFill();
    if (!drawn) {
        QCOMPARE(result.notes, QStringList{note});
        return;
    }
    QVERIFY2(result.notes.isEmpty(), qPrintable(result.notes.join(QLatin1Char('\n'))));
    // The stack is composed on its own, then laid over the background at the base's opacity:
    // the base's pixels at its fill, each clipped layer over them at its own opacity within the
    // base's shape; nothing of it while the base is hidden.
    std::array<Colour, canvasWidth> expected;
    for (int x = 0; x < canvasWidth; ++x) {
        Colour colour{0, 0, 0}; // premultiplied
        double alpha = 0;
        const auto paint = [&](const Colour &top, double a) {
            for (size_t c = 0; c < 3; ++c)
                colour[c] = top[c] * a + colour[c] * (1 - a);
            alpha = a + alpha * (1 - a);
        };
        if (x < 6) {
            paint(baseColour, fill / 255.0);
            if (x >= 3)
                paint(clippedColour, 1);
            if (second && x >= 5)
                paint(secondColour, 128 / 255.0);
        }
        const double strength = hidden ? 0 : opacity / 255.0;
        for (size_t c = 0; c < 3; ++c)
            expected[size_t(x)][c] = colour[c] * strength + background[c] * (1 - alpha * strength);
    }
    const QString miss = firstMiss(result.picture, expected);
    QVERIFY2(miss.isEmpty(), qPrintable(miss));
}

void tst_PSDImportPicture::pixelMaskBesideVectorMask_data()
{
    QTest::addColumn<int>("pixelDensity");
    QTest::addColumn<int>("vectorDensity");
    QTest::addColumn<double>("outlineRight"); // the vector mask covers columns 0 to this
    QTest::addColumn<int>("pixelLeft");       // where the pixel mask's rectangle starts
    QTest::newRow("pixel mask at 128") << 128 << 255 << 4.0 << 0;
    QTest::newRow("pixel mask at 128, vector mask at 64") << 128 << 64 << 4.0 << 0;
    QTest::newRow("vector mask at 128") << 255 << 128 << 4.0 << 0;
    QTest::newRow("pixel mask at 64, vector mask at 191") << 64 << 191 << 4.0 << 0;
    // An outline that does not agree with the combined mask Photoshop stored cannot stand for
    // the vector mask where the pixel mask hides it.
    QTest::newRow("outline elsewhere") << 128 << 255 << 8.0 << 0;
    // Both masks together would span more than a side may.
    QTest::newRow("masks far apart") << 128 << 255 << 4.0 << 2'000'000'000;
}

void tst_PSDImportPicture::pixelMaskBesideVectorMask()
{
    QFETCH(int, pixelDensity);
    QFETCH(int, vectorDensity);
    QFETCH(double, outlineRight);
    QFETCH(int, pixelLeft);
    // A layer over the canvas whose vector mask V shows columns 0 to 3 and whose pixel mask P
    // holds the values below; Photoshop stores the two combined, V × P / 255, as the mask it
    // rendered from the vector mask.
    const std::array<int, canvasWidth> pixel{255, 100, 0, 0, 255, 100, 0, 20};
    const std::array<int, canvasWidth> vector{255, 255, 255, 255, 0, 0, 0, 0};
    QByteArray combinedRow;
    QByteArray pixelRow;
    for (int x = 0; x < canvasWidth; ++x) {
        combinedRow.append(char(std::lround(vector[size_t(x)] * pixel[size_t(x)] / 255.0)));
        pixelRow.append(char(pixel[size_t(x)]));
    }
    const Colour colour{220, 30, 30};
    Layer layer = box("masked", 0, canvasWidth, colour);
    layer.maskData = PsdBuilder::maskDataWithReal(0, 0, canvasHeight, canvasWidth, 0, 0x18, 0, pixelLeft, canvasHeight,
                                                  pixelLeft + canvasWidth, 0, 0)
        + PsdBuilder::Writer().u8(0x01 | 0x04).u8(quint32(pixelDensity)).u8(quint32(vectorDensity)).u8(0).bytes;
    layer.channels.push_back(PsdBuilder::Channel{-2, PsdBuilder::rawChannel(combinedRow.repeated(canvasHeight))});
    layer.channels.push_back(PsdBuilder::Channel{-3, PsdBuilder::rawChannel(pixelRow.repeated(canvasHeight))});
    layer.blocks.push_back(Block{"vmsk", PsdShapeBlocks::rectanglePath(QRectF(0, 0, outlineRight, canvasHeight),
                                                                      QSizeF(canvasWidth, canvasHeight))});
    const Imported result = imported({layer});

    if (outlineRight != 4 || pixelLeft != 0) {
        QCOMPARE(result.notes, QStringList{QStringLiteral("masked: ") + PSDNotes::maskDensitiesLeftOut()});
        return;
    }
    QVERIFY2(result.notes.isEmpty(), qPrintable(result.notes.join(QLatin1Char('\n'))));
    // Each mask at its own density, the two multiplied.
    std::array<Colour, canvasWidth> expected;
    for (int x = 0; x < canvasWidth; ++x) {
        const double shown = atDensity(vector[size_t(x)], vectorDensity) * atDensity(pixel[size_t(x)], pixelDensity)
            / (255.0 * 255.0);
        expected[size_t(x)] = over(colour, shown, background);
    }
    const QString miss = firstMiss(result.picture, expected);
    QVERIFY2(miss.isEmpty(), qPrintable(miss));
}

QTEST_MAIN(tst_PSDImportPicture)
#include "tst_PSDImportPicture.moc"
