/*
 * Checks trimming a canvas to its content and resizing a canvas, down to the stored positions of
 * layers and guides. The trim rectangle is tested first on bare images, by a table of cases; the
 * later tests run the trim on a stored project, where a new canvas origin has to shift the
 * contents. The resize tests cover the refused sizes and offsets, and how an anchor or an explicit
 * offset becomes a shift. The small builders at the top make the images, options and project that
 * the tests share.
 */
#include "session/EditorSession.h"
#include "project/ImageTrim.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "project/CanvasResizer.h"
#include "document/ProjectError.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <stdexcept>

namespace {

// The flags go top, bottom, left, right. They are plain booleans, so a swapped pair would still
// compile and test the wrong side.
TrimOptions sides(TrimBasedOn basedOn, bool top, bool bottom, bool left, bool right)
{
    TrimOptions options;
    options.basedOn = basedOn;
    options.top = top;
    options.bottom = bottom;
    options.left = left;
    options.right = right;
    return options;
}

TrimOptions all(TrimBasedOn basedOn = TrimBasedOn::transparentPixels)
{
    return sides(basedOn, true, true, true, true);
}

// QRect's bottom() and right() are the last row and column inside the area, hence the <= in both
// loops. setPixel does no premultiplying of its own; the callers here pass opaque colours, which
// are the same in both forms.
void fill(QImage &image, const QRect &area, QRgb premultiplied)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixel(x, y, premultiplied);
}

// A 100 x 80 transparent canvas, opaque only in x 10 to 19, y 5 to 9.
QImage island()
{
    QImage image = TestSupport::solidImage(100, 80, 0, 0, 0, 0);
    fill(image, QRect(10, 5, 10, 5), qRgba(0, 0, 255, 255));
    return image;
}

ImageLayer layerOf(const QString &name, QImage image, QPointF at)
{
    // The thumbnail has to be made before the image is moved into the ImportedImage on the next
    // line; the other way round it would be built from an emptied image.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    return layer;
}

// The stored form of a 100 x 80 document holding one full-canvas layer of the given pixels, a
// second layer at (30, 40), and a vertical guide at 50.
ProjectSnapshot project(const QImage &pixels)
{
    CanvasDocument document(pixels.width(), pixels.height());
    document.layers.push_back(layerOf(QStringLiteral("Content"), pixels, QPointF(0, 0)));
    ImageLayer hidden = layerOf(QStringLiteral("Hidden"), TestSupport::solidImage(5, 5, 9, 9, 9, 255), QPointF(30, 40));
    // An invisible layer takes no part in the rendered picture, but its stored position must still
    // move with the canvas.
    hidden.isVisible = false;
    document.layers.push_back(hidden);
    document.guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 50});
    return EditorSession::snapshotOf(document, std::nullopt);
}

} // namespace

class tst_ImageTrim : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawValues();
    // Each of the three _data slots fills the table for the slot of the same name, which then runs
    // once per row.
    void trimRect_data();
    void trimRect();
    void trimProject();
    void trimKeepsWholeCanvas();
    void trimFindsNothing();
    void resizeSameSizeIsUnchanged();
    void resizeRefusals_data();
    void resizeRefusals();
    void anchorOffsets_data();
    void anchorOffsets();
};

// The texts are compared letter by letter, so rewording one breaks this test. A number that is
// none of the known choices throws from both the name lookup and the calculation, instead of
// falling back to some default.
void tst_ImageTrim::rawValues()
{
    QCOMPARE(rawValue(TrimBasedOn::transparentPixels), QStringLiteral("Transparent Pixels"));
    QCOMPARE(rawValue(TrimBasedOn::topLeftPixelColor), QStringLiteral("Top Left Pixel Color"));
    QCOMPARE(rawValue(TrimBasedOn::bottomRightPixelColor), QStringLiteral("Bottom Right Pixel Color"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(TrimBasedOn(3)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ImageTrim::calculateTrimRect(island(), sides(TrimBasedOn(3), true, false, false, false)));
    QVERIFY(!sides(TrimBasedOn::transparentPixels, false, false, false, false).trimsAny());
}

void tst_ImageTrim::trimRect_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<TrimOptions>("options");
    QTest::addColumn<QRect>("expected"); // a null rectangle: none

    // The two-point form of QRect includes both corners, so (10, 5) to (19, 9) is 10 x 5, the size
    // of the island.
    QTest::newRow("all four sides") << island() << all() << QRect(QPoint(10, 5), QPoint(19, 9));
    // A side that is not chosen keeps the canvas edge: only x starts at 10, while the rectangle
    // still runs to column 99 and row 79.
    QTest::newRow("left only") << island() << sides(TrimBasedOn::transparentPixels, false, false, true, false)
                               << QRect(QPoint(10, 0), QPoint(99, 79));
    QTest::newRow("top and right") << island() << sides(TrimBasedOn::transparentPixels, true, false, false, true)
                                   << QRect(QPoint(0, 5), QPoint(19, 79));
    // There is content here, yet without a chosen side the answer is none, not the whole canvas.
    QTest::newRow("no side") << island() << sides(TrimBasedOn::transparentPixels, false, false, false, false) << QRect();
    QTest::newRow("fully transparent") << TestSupport::solidImage(20, 10, 0, 0, 0, 0) << all() << QRect();
    // The reference pixel has the colour of the whole image, so nothing differs from it and no
    // content is found.
    QTest::newRow("uniform colour, top left") << TestSupport::solidImage(20, 10, 9, 80, 7, 255)
                                              << all(TrimBasedOn::topLeftPixelColor) << QRect();
    QTest::newRow("uniform colour, bottom right") << TestSupport::solidImage(20, 10, 9, 80, 7, 255)
                                                  << all(TrimBasedOn::bottomRightPixelColor) << QRect();
    // Content that reaches the edges gives the full rectangle. That is a result, unlike the none
    // of an image without content.
    QTest::newRow("content at every edge") << TestSupport::solidImage(20, 10, 1, 2, 3, 255) << all()
                                           << QRect(0, 0, 20, 10);

    // A white frame two pixels wide around a grey middle.
    QImage framed = TestSupport::solidImage(20, 10, 255, 255, 255, 255);
    // The grey area covers x 2 to 17 and y 2 to 7. All four corners stay white, so both corner
    // choices must give the same rectangle.
    fill(framed, QRect(2, 2, 16, 6), qRgba(90, 90, 90, 255));
    QTest::newRow("frame, top left colour") << framed << all(TrimBasedOn::topLeftPixelColor)
                                            << QRect(QPoint(2, 2), QPoint(17, 7));
    QTest::newRow("frame, bottom right colour") << framed << all(TrimBasedOn::bottomRightPixelColor)
                                                << QRect(QPoint(2, 2), QPoint(17, 7));

    // The right border differs from the corner colour by one unit in one channel: it stays.
    QImage nearly = framed;
    fill(nearly, QRect(18, 0, 2, 10), qRgba(255, 254, 255, 255));
    // Against the white corner, the grey middle starts at x 2 and the altered border fills columns
    // 18 and 19 in all ten rows. Together they span x 2 to 19 and y 0 to 9.
    QTest::newRow("one unit off is content") << nearly << all(TrimBasedOn::topLeftPixelColor)
                                             << QRect(QPoint(2, 0), QPoint(19, 9));

    // Half-transparent white and black differ once premultiplied; transparent pixels of any
    // colour are the same four zero bytes.
    QImage halves(20, 10, QImage::Format_ARGB32);
    // This format stores colours unmultiplied. At alpha 128, white becomes 128 in each channel and
    // black stays 0, so column 15 alone counts as content.
    halves.fill(qRgba(255, 255, 255, 128));
    for (int y = 0; y < 10; ++y)
        halves.setPixel(15, y, qRgba(0, 0, 0, 128));
    QTest::newRow("half white against half black") << halves << all(TrimBasedOn::topLeftPixelColor)
                                                   << QRect(QPoint(15, 0), QPoint(15, 9));
    QImage clear(20, 10, QImage::Format_ARGB32);
    clear.fill(qRgba(255, 0, 0, 0));
    for (int y = 0; y < 10; ++y)
        clear.setPixel(3, y, qRgba(0, 255, 0, 0));
    // The one visible pixel. If the transparent green in column 3 counted as different, the
    // rectangle would begin at x 3 instead of 7.
    clear.setPixel(7, 6, qRgba(0, 0, 0, 255));
    QTest::newRow("transparent colours are equal") << clear << all(TrimBasedOn::topLeftPixelColor)
                                                   << QRect(QPoint(7, 6), QPoint(7, 6));
}

void tst_ImageTrim::trimRect()
{
    QFETCH(QImage, image);
    QFETCH(TrimOptions, options);
    QFETCH(QRect, expected);
    const std::optional<QRect> found = ImageTrim::calculateTrimRect(image, options);
    // Both must agree on whether there is a rectangle before the values are compared, because a
    // none has nothing to dereference.
    QCOMPARE(found.has_value(), !expected.isNull());
    if (found)
        QCOMPARE(*found, expected);
}

// Trimming moves the canvas origin to (10, 5), so the stored positions lose that much: the first
// layer goes from 0, 0 to -10, -5, the hidden one from 30, 40 to 20, 35, and the vertical guide
// from 50 to 40. The layer rasters keep their full size and simply reach past the new canvas.
void tst_ImageTrim::trimProject()
{
    const ProjectSnapshot before = project(island());
    const std::optional<ProjectSnapshot> after = ImageTrim::trim(before, all());
    QVERIFY(after);
    QCOMPARE(after->manifest.width, 10);
    QCOMPARE(after->manifest.height, 5);
    QCOMPARE(after->manifest.documentID, before.manifest.documentID);
    QCOMPARE(after->manifest.layers.size(), size_t(2));
    QCOMPARE(after->manifest.layers[0].transform.x, -10.0);
    QCOMPARE(after->manifest.layers[0].transform.y, -5.0);
    QCOMPARE(after->manifest.layers[1].transform.x, 20.0);
    QCOMPARE(after->manifest.layers[1].transform.y, 35.0);
    QCOMPARE((*after->manifest.guides)[0].position, 40.0);
    // The rasters are shared, not copied.
    QVERIFY(after->images == before.images);

    // The trimmed project shows exactly the island.
    const QImage shown = ImageExporter::render(*after).image;
    QCOMPARE(shown.size(), QSize(10, 5));
    // Two opposite corners and a pixel inside; a shift by one in either direction would uncover
    // transparency at a corner.
    for (const QPoint p : {QPoint(0, 0), QPoint(9, 4), QPoint(5, 2)})
        COMPARE_PIXEL(shown, p.x(), p.y(), (TestSupport::Pixel{0, 0, 255, 255}), 0);

    // Trimming the left side alone takes 10 off the width, 100 to 90, and leaves the height and
    // the vertical positions as they were.
    const std::optional<ProjectSnapshot> left = ImageTrim::trim(before, sides(TrimBasedOn::transparentPixels, false, false, true, false));
    QVERIFY(left);
    QCOMPARE(left->manifest.width, 90);
    QCOMPARE(left->manifest.height, 80);
    QCOMPARE(left->manifest.layers[0].transform.x, -10.0);
    QCOMPARE(left->manifest.layers[0].transform.y, 0.0);
}

void tst_ImageTrim::trimKeepsWholeCanvas()
{
    QImage full = island();
    // One opaque pixel in each of two opposite corners is enough to stretch the content over the
    // whole canvas. The trim then returns a project equal to the one it was given, where a canvas
    // without content returns none.
    fill(full, QRect(0, 0, 1, 1), qRgba(1, 1, 1, 255));
    fill(full, QRect(99, 79, 1, 1), qRgba(1, 1, 1, 255));
    const ProjectSnapshot before = project(full);
    const std::optional<ProjectSnapshot> after = ImageTrim::trim(before, all());
    QVERIFY(after);
    QVERIFY(*after == before);
}

void tst_ImageTrim::trimFindsNothing()
{
    const ProjectSnapshot before = project(TestSupport::solidImage(100, 80, 0, 0, 0, 0));
    QVERIFY(!ImageTrim::trim(before, all()));
}

void tst_ImageTrim::resizeSameSizeIsUnchanged()
{
    ProjectSnapshot before = project(island());
    // Both values differ from what a real resize writes, so the equality below proves that the
    // same size returns the project untouched, whatever the anchor.
    before.manifest.version = 7;
    before.manifest.colorSpace = QStringLiteral("other");
    CanvasSizeOptions same;
    same.width = 100;
    same.height = 80;
    same.anchor = 8;
    QVERIFY(CanvasResizer::resize(before, same) == before);

    // The same size with an explicit offset moves everything and rewrites the format.
    CanvasSizeOptions moved = same;
    moved.explicitOffset = QPointF(-12.5, 4);
    const ProjectSnapshot after = CanvasResizer::resize(before, moved);
    QCOMPARE(after.manifest.version, 11);
    QCOMPARE(after.manifest.colorSpace, QStringLiteral("sRGB"));
    // 30 - 12.5 = 17.5 and 40 + 4 = 44; the guide goes from 50 to 37.5. Halves are kept, not
    // rounded.
    QCOMPARE(after.manifest.layers[1].transform.x, 17.5);
    QCOMPARE(after.manifest.layers[1].transform.y, 44.0);
    QCOMPARE((*after.manifest.guides)[0].position, 37.5);
}

void tst_ImageTrim::resizeRefusals_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("kind"); // -1: accepted

    QTest::newRow("width 30000") << qint64(30000) << qint64(0) << QPointF() << -1;
    QTest::newRow("width 30001") << qint64(30001) << qint64(0) << QPointF() << int(ProjectError::overLimits);
    QTest::newRow("width 0") << qint64(0) << qint64(0) << QPointF() << int(ProjectError::overLimits);
    // Anchors number the nine positions from 0, top left, to 8, bottom right, so 9 is the first
    // one outside.
    QTest::newRow("anchor 9") << qint64(100) << qint64(9) << QPointF() << int(ProjectError::overLimits);
    // This offset is refused for its own size, as an invalid project. The next row's offset passes
    // that check and fails only because of where it puts a layer, so its kind is another.
    QTest::newRow("offset over a million") << qint64(100) << qint64(0) << QPointF(1'000'001, 0)
                                           << int(ProjectError::invalidProject);
    // The layer at x 30 moved to 1,000,030 leaves the placement limits.
    QTest::newRow("layer beyond the limits") << qint64(100) << qint64(0) << QPointF(1'000'000, 0)
                                             << int(ProjectError::overLimits);
}

void tst_ImageTrim::resizeRefusals()
{
    QFETCH(qint64, width);
    QFETCH(qint64, anchor);
    QFETCH(QPointF, offset);
    QFETCH(int, kind);
    CanvasSizeOptions options;
    options.width = width;
    options.height = 80;
    options.anchor = anchor;
    // A null point in the table stands for no explicit offset, which leaves the shift to the
    // anchor.
    if (!offset.isNull())
        options.explicitOffset = offset;
    const ProjectSnapshot before = project(island());
    try {
        const ProjectSnapshot after = CanvasResizer::resize(before, options);
        // Arriving here means the resize was accepted, so a row that expects a refusal fails on
        // this comparison.
        QCOMPARE(kind, -1);
        QCOMPARE(after.manifest.width, width);
    } catch (const ProjectError &error) {
        QCOMPARE(int(error.kind), kind);
    }
}

void tst_ImageTrim::anchorOffsets_data()
{
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("offset");

    // From 1000 x 800.
    QTest::newRow("centre, growing by 201") << qint64(4) << QSize(1201, 800) << QPointF(100, 0);
    QTest::newRow("centre, shrinking by 199") << qint64(4) << QSize(801, 800) << QPointF(-100, 0);
    // The far corner takes the whole difference, 1200 - 1000 and 900 - 800, while the near corner
    // takes none of it.
    QTest::newRow("bottom right") << qint64(8) << QSize(1200, 900) << QPointF(200, 100);
    QTest::newRow("top left") << qint64(0) << QSize(1200, 900) << QPointF(0, 0);
}

void tst_ImageTrim::anchorOffsets()
{
    QFETCH(qint64, anchor);
    QFETCH(QSize, size);
    QFETCH(QPointF, offset);
    CanvasSizeOptions options;
    options.width = size.width();
    options.height = size.height();
    options.anchor = anchor;
    QCOMPARE(options.offset(1000, 800), offset);
    // An explicit offset wins over the anchor and the sizes, and keeps its fraction.
    options.explicitOffset = QPointF(-12.5, -40);
    QCOMPARE(options.offset(1000, 800), QPointF(-12.5, -40));
}

QTEST_GUILESS_MAIN(tst_ImageTrim)
#include "tst_ImageTrim.moc"
