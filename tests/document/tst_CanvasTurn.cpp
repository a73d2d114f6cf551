/*
 * Tests turning and mirroring a canvas, first as plain geometry on single placements and guides,
 * then through an EditorSession on complete documents. The session tests share one course:
 * redLayer builds the layers, open puts them into the session, an edit runs, and the document and
 * undo titles are compared. Later tests cover what surrounds an edit: unfinished transforms and
 * opacity drags become steps of their own, and an edit that would push a layer out of range
 * changes nothing.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"

#include "support/TestSupport.h"

#include <QtTest>

using TestSupport::Pixel;

using TestSupport::box;

namespace {

// The raster gets as many pixels as the box is wide and high, so the layer is drawn unscaled. The
// casts cut to whole pixels, so a fractional size would no longer match.
ImageLayer redLayer(const QString &name, const LayerTransform &placement)
{
    QImage image = TestSupport::solidImage(int(placement.width), int(placement.height), 255, 0, 0, 255);
    // Has to be made before the next statement moves the image away.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), QPointF());
    layer.name = name;
    layer.transform = placement;
    return layer;
}

CanvasGuide guide(CanvasGuide::Axis axis, double position)
{
    return CanvasGuide{QUuid::createUuid(), axis, position};
}

// Writes the document without going through an edit, so the undo list stays empty and a test can
// compare the full list of titles afterwards.
void open(EditorSession &session, int width, int height, const std::vector<ImageLayer> &layers,
          std::optional<QUuid> active)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
    session.setActiveLayerID(active);
}

// Runs from the oldest step to the newest, so last() names the latest edit.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

} // namespace

// QTest calls each slot ending in _data first, to fill the table for the test of the same name.
class tst_CanvasTurn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quarterTurned_data();
    void quarterTurned();
    void guideTurned_data();
    void guideTurned();
    void mirrored_data();
    void mirrored();
    void rotateCanvas();
    void fourTurnsRestore();
    void turnedPixelsLand();
    void flipCanvas();
    void masksStayAligned();
    void flipSingleLayer();
    void flipSelectedLayersReversesOrder();
    void pendingTransformIsCommittedFirst();
    void openOpacityDragIsClosedFirst();
    void beyondLimitsIsRefused_data();
    void beyondLimitsIsRefused();
};

// The centre moves with the canvas, the box keeps its width and height, and the angle takes up the
// turn. Clockwise, a centre (cx, cy) goes to (300 - cy, cx): (50, 25) lands at (275, 50), so the
// corner is 275 - 50 = 225 and 50 - 25 = 25.
void tst_CanvasTurn::quarterTurned_data()
{
    QTest::addColumn<LayerTransform>("before");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<LayerTransform>("after");

    // A 400 x 300 canvas.
    QTest::newRow("clockwise") << box(0, 0, 100, 50) << true << box(225, 25, 100, 50, 90);
    // The centre goes to (cy, 400 - cx) = (25, 350). The unrotated box starts at x -25, yet the
    // layer as drawn covers x 0 to 50.
    QTest::newRow("counterclockwise") << box(0, 0, 100, 50) << false << box(-25, 325, 100, 50, -90);
    QTest::newRow("clockwise from -90") << box(0, 0, 100, 50, -90) << true << box(225, 25, 100, 50, 0);
    // 270 + 90 is a full circle and has to come out as 0, the same as -90 + 90.
    QTest::newRow("clockwise from 270") << box(0, 0, 100, 50, 270) << true << box(225, 25, 100, 50, 0);
}

void tst_CanvasTurn::quarterTurned()
{
    QFETCH(LayerTransform, before);
    QFETCH(bool, clockwise);
    QFETCH(LayerTransform, after);
    QCOMPARE(before.quarterTurned(clockwise, QSizeF(400, 300)), after);
}

void tst_CanvasTurn::guideTurned_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<int>("turnedAxis");
    QTest::addColumn<double>("position");

    // Guides at 100 on a 400 x 300 canvas.
    QTest::newRow("vertical, clockwise") << int(CanvasGuide::vertical) << true << int(CanvasGuide::horizontal) << 100.0;
    // The left edge becomes the bottom one, so the position is taken from the old width: 400 - 100
    // = 300.
    QTest::newRow("vertical, counterclockwise") << int(CanvasGuide::vertical) << false << int(CanvasGuide::horizontal)
                                                << 300.0;
    // The top edge becomes the right one, so the old height counts: 300 - 100 = 200.
    QTest::newRow("horizontal, clockwise") << int(CanvasGuide::horizontal) << true << int(CanvasGuide::vertical) << 200.0;
    QTest::newRow("horizontal, counterclockwise") << int(CanvasGuide::horizontal) << false << int(CanvasGuide::vertical)
                                                  << 100.0;
}

void tst_CanvasTurn::guideTurned()
{
    QFETCH(int, axis);
    QFETCH(bool, clockwise);
    QFETCH(int, turnedAxis);
    QFETCH(double, position);
    const CanvasGuide before = guide(CanvasGuide::Axis(axis), 100);
    const CanvasGuide after = before.quarterTurned(clockwise, QSizeF(400, 300));
    QCOMPARE(after.id, before.id);
    QCOMPARE(int(after.axis), turnedAxis);
    QCOMPARE(after.position, position);
}

// The new corner is 2 * axis - corner - size: 2 * 200 - 0 - 100 = 300 across and 2 * 150 - 0 - 50
// = 250 down. The tilt of the first row changes sign, as a mirror image leans the other way.
void tst_CanvasTurn::mirrored_data()
{
    QTest::addColumn<LayerTransform>("before");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<double>("axis");
    QTest::addColumn<LayerTransform>("after");

    LayerTransform across = box(300, 10, 100, 50, -30);
    across.flipX = true;
    LayerTransform down = box(0, 250, 100, 50, 0);
    down.flipY = true;
    QTest::newRow("horizontal across the canvas middle") << box(0, 10, 100, 50, 30) << true << 200.0 << across;
    QTest::newRow("vertical across the canvas middle") << box(0, 0, 100, 50) << false << 150.0 << down;
}

void tst_CanvasTurn::mirrored()
{
    QFETCH(LayerTransform, before);
    QFETCH(bool, horizontal);
    QFETCH(double, axis);
    QFETCH(LayerTransform, after);
    QCOMPARE(before.mirrored(horizontal, axis), after);
    // Mirroring twice gives back the start only if the flip is toggled rather than set.
    QCOMPARE(before.mirrored(horizontal, axis).mirrored(horizontal, axis), before);
}

void tst_CanvasTurn::rotateCanvas()
{
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(0, 0, 100, 50));
    open(session, 400, 300, {layer}, layer.id);
    session.rotateCanvas(true);

    QCOMPARE(session.document->width, 300);
    QCOMPARE(session.document->height, 400);
    QCOMPARE(session.document->layers[0].transform, box(225, 25, 100, 50, 90));
    QCOMPARE(titles(session), QStringList{QStringLiteral("Rotate Canvas 90° Clockwise")});
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(layer.id));
    // The raster is the same one: a turn never touches pixels.
    QVERIFY(session.document->layers[0].image == layer.image);

    // The canvas is 300 x 400 now, and this turn has to use that size: the centre (275, 50) goes
    // to (50, 300 - 275) = (50, 25), the starting place.
    session.rotateCanvas(false);
    QCOMPARE(titles(session).last(), QStringLiteral("Rotate Canvas 90° Counterclockwise"));
    QCOMPARE(session.document->layers[0].transform, box(0, 0, 100, 50, 0));
}

void tst_CanvasTurn::fourTurnsRestore()
{
    EditorSession session;
    const ImageLayer a = redLayer(QStringLiteral("A"), box(10, 20, 100, 50, 15));
    const ImageLayer b = redLayer(QStringLiteral("B"), box(-40, 150, 30, 60));
    open(session, 400, 300, {a, b}, a.id);
    // Set on the document directly, so the four undo steps counted below come from the turns
    // alone. The vertical guide goes through 100, 300, 300 and back to 100 while its axis
    // alternates.
    session.document->guides = {guide(CanvasGuide::vertical, 100), guide(CanvasGuide::horizontal, 75)};
    QPainterPath path;
    path.addRect(QRectF(10, 20, 30, 40));
    session.document->selection = DocumentSelection(path, true, 2);
    const CanvasDocument before = *session.document;

    // The last angle shows the wrap: 285 + 90 = 375 comes out as 15.
    const double angles[] = {105, 195, 285, 15};
    for (const double angle : angles) {
        session.rotateCanvas(true);
        QCOMPARE(session.document->layers[0].transform.angle, angle);
    }
    QVERIFY(*session.document == before);
    QCOMPARE(session.history.undoEntries().size(), size_t(4));
}

void tst_CanvasTurn::turnedPixelsLand()
{
    // A 10 x 5 red layer in the top-left corner of a 40 x 30 canvas lies along the right edge's
    // top once the canvas turned clockwise: x 25 to 30, y 0 to 10 of the 30 x 40 canvas.
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(0, 0, 10, 5));
    open(session, 40, 30, {layer}, layer.id);
    session.rotateCanvas(true);

    const QImage image = ImageExporter::render(*session.projectSnapshot()).image;
    QCOMPARE(image.size(), QSize(30, 40));
    COMPARE_PIXEL(image, 27, 5, (Pixel{255, 0, 0, 255}), 0);
    // Red only if the angle is drawn too: the unrotated box covers y 2.5 to 7.5 and would leave
    // this row empty.
    COMPARE_PIXEL(image, 26, 1, (Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, 22, 5, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(image, 27, 12, (Pixel{0, 0, 0, 0}), 0);
}

void tst_CanvasTurn::flipCanvas()
{
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(0, 10, 100, 50, 30));
    open(session, 400, 300, {layer}, layer.id);
    const CanvasGuide vertical = guide(CanvasGuide::vertical, 100);
    const CanvasGuide horizontal = guide(CanvasGuide::horizontal, 100);
    session.document->guides = {vertical, horizontal};
    QPainterPath path;
    path.addRect(QRectF(0, 0, 10, 10));
    session.document->selection = DocumentSelection(path);
    session.flipCanvas(true);

    const LayerTransform &t = session.document->layers[0].transform;
    QCOMPARE(QRectF(t.x, t.y, t.width, t.height), QRectF(300, 10, 100, 50));
    QVERIFY(t.flipX);
    QCOMPARE(t.angle, -30.0);
    // The mirror axis is the canvas middle, x 200, so the vertical guide goes to 400 - 100 = 300.
    // A horizontal guide has no x position and stays put.
    QCOMPARE(session.document->guides[0].position, 300.0);
    QCOMPARE(session.document->guides[1].position, 100.0);
    QCOMPARE(session.document->selection->path.boundingRect(), QRectF(390, 0, 10, 10));
    QCOMPARE(session.document->width, 400);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Flip Canvas Horizontal")});

    session.flipCanvas(false);
    QCOMPARE(titles(session).last(), QStringLiteral("Flip Canvas Vertical"));
    QVERIFY(session.document->layers[0].transform.flipY);
    QCOMPARE(session.document->layers[0].transform.y, 240.0);
}

void tst_CanvasTurn::masksStayAligned()
{
    // The mask has its own placement 10 pixels right of the layer's box: after a turn and a flip
    // it keeps that relation to the layer.
    EditorSession session;
    ImageLayer layer = redLayer(QStringLiteral("A"), box(40, 30, 100, 50));
    LayerMask mask = LayerMask::solid(true);
    mask.placement = box(50, 30, 100, 50);
    layer.mask = mask;
    ImageLayer follows = redLayer(QStringLiteral("B"), box(0, 0, 20, 20));
    follows.mask = LayerMask::solid(true);
    open(session, 400, 300, {layer, follows}, layer.id);

    session.rotateCanvas(true);
    const ImageLayer &turned = session.document->layers[0];
    QCOMPARE(*turned.mask->placement, box(50, 30, 100, 50).quarterTurned(true, QSizeF(400, 300)));
    // The offset turns with the layer: 10 to the right becomes 10 down.
    QCOMPARE(turned.mask->placement->center() - turned.transform.center(), QPointF(0, 10));
    // A mask without a placement of its own must not be given one by the turn.
    QVERIFY(!session.document->layers[1].mask->placement);

    session.flipCanvas(true);
    const ImageLayer &flipped = session.document->layers[0];
    // A horizontal mirror negates the x part of an offset only, so (0, 10) is unchanged.
    QCOMPARE(flipped.mask->placement->center() - flipped.transform.center(), QPointF(0, 10));
}

void tst_CanvasTurn::flipSingleLayer()
{
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(30, 40, 100, 50, 20));
    open(session, 400, 300, {layer}, layer.id);
    session.flipLayers(true);

    const LayerTransform &t = session.document->layers[0].transform;
    // With one layer to flip, the axis is the layer's own centre, so it keeps its place while its
    // flip and angle change.
    QCOMPARE(t.center(), layer.transform.center());
    QVERIFY(t.flipX);
    QCOMPARE(t.angle, -20.0);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Flip Horizontal")});
    session.flipLayers(true);
    QCOMPARE(session.document->layers[0].transform, layer.transform);
    session.flipLayers(false);
    QCOMPARE(titles(session).last(), QStringLiteral("Flip Vertical"));
}

void tst_CanvasTurn::flipSelectedLayersReversesOrder()
{
    EditorSession session;
    const ImageLayer a = redLayer(QStringLiteral("A"), box(0, 0, 10, 10));
    const ImageLayer b = redLayer(QStringLiteral("B"), box(40, 0, 10, 10));
    const ImageLayer c = redLayer(QStringLiteral("C"), box(90, 0, 10, 10));
    const ImageLayer outside = redLayer(QStringLiteral("D"), box(200, 0, 10, 10));
    open(session, 400, 300, {a, b, c, outside}, a.id);
    // With several layers selected, the axis is the middle of their common box, here x 50, and not
    // the centre of each.
    session.selectedLayerIDs = {a.id, b.id, c.id};
    session.flipLayers(true);

    // Their common box spans x 0 to 100: A lands at 90, B at 50, C at 0; D stays.
    QCOMPARE(session.document->layers[0].transform.x, 90.0);
    // Places on the canvas are reversed, not the list: index 1 is still B, at 100 - 40 - 10 = 50.
    QCOMPARE(session.document->layers[1].transform.x, 50.0);
    QCOMPARE(session.document->layers[2].transform.x, 0.0);
    QCOMPARE(session.document->layers[3].transform, outside.transform);
}

void tst_CanvasTurn::pendingTransformIsCommittedFirst()
{
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(0, 0, 100, 50));
    open(session, 400, 300, {layer}, layer.id);
    session.beginTransform(true, false);
    // The preview is left uncommitted and the crop open, so the turn meets both.
    session.previewTransform(box(10, 0, 100, 50));
    session.setCropRect(QRectF(0, 0, 10, 10));
    session.rotateCanvas(true);

    QVERIFY(!session.transformEdit);
    QVERIFY(!session.cropRect);
    QCOMPARE(titles(session), (QStringList{QStringLiteral("Transform Layer"), QStringLiteral("Rotate Canvas 90° Clockwise")}));
    // The previewed box is what gets turned: its centre (60, 25) goes to (275, 60). As two steps,
    // the move and the turn can be undone separately.
    QCOMPARE(session.document->layers[0].transform, box(10, 0, 100, 50).quarterTurned(true, QSizeF(400, 300)));
}

void tst_CanvasTurn::openOpacityDragIsClosedFirst()
{
    // Each edit is its own step, not folded into the opacity drag that was still open.
    EditorSession session;
    const ImageLayer layer = redLayer(QStringLiteral("A"), box(0, 0, 100, 50));
    open(session, 400, 300, {layer}, layer.id);
    // No call here ends a drag; the turn and the flip have to close the one they find open.
    session.beginOpacityEdit();
    session.setLayerOpacity(0.5);
    session.rotateCanvas(true);
    session.beginOpacityEdit();
    session.setLayerOpacity(0.25);
    session.flipLayers(true);
    QCOMPARE(titles(session), (QStringList{QStringLiteral("Layer Opacity"), QStringLiteral("Rotate Canvas 90° Clockwise"),
                                           QStringLiteral("Layer Opacity"), QStringLiteral("Flip Horizontal")}));
}

void tst_CanvasTurn::beyondLimitsIsRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("turn") << "turn";
    QTest::newRow("canvas flip") << "canvasFlip";
}

void tst_CanvasTurn::beyondLimitsIsRefused()
{
    QFETCH(QString, operation);
    EditorSession session;
    // A layer far above a canvas turns to lie beyond 1,000,000 pixels right of it; a wide layer
    // far right of a 400-pixel canvas mirrors beyond 1,000,000 pixels left of it.
    const ImageLayer near = redLayer(QStringLiteral("Near"), box(0, 0, 10, 10));
    // Both start within range. Turned, the centre's y of -999,974 becomes x 300 + 999,974 =
    // 1,000,274. Mirrored, the corner goes to 400 - 999,999 - 500 = -1,000,099; with a width of
    // 100 it would be -999,699 and still in range.
    const ImageLayer far = redLayer(QStringLiteral("Far"), operation == QLatin1String("turn")
                                                               ? box(0, -999'999, 100, 50)
                                                               : box(999'999, 0, 500, 10));
    open(session, 400, 300, {near, far}, far.id);
    const CanvasDocument before = *session.document;

    if (operation == QLatin1String("turn"))
        session.rotateCanvas(true);
    else
        session.flipCanvas(true);
    // The near layer would fit by itself, but the edit is refused as a whole, so it must not move
    // either.
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(session.brushError.has_value());
}

// Starts a QCoreApplication only, so the tests need no window system.
QTEST_GUILESS_MAIN(tst_CanvasTurn)
#include "tst_CanvasTurn.moc"
