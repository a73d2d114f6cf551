/*
 * Drives the shape tool as a pointer would, with beginShape, dragShape and finishShape on an
 * EditorSession, then reads back the layer, the undo entry and the draft. open() supplies a
 * document with one layer, so a second layer shows that a shape was committed and a count of one
 * shows that it was refused. Other cases change a finished layer's transform or pixels and call
 * redrawShape, to learn when it still counts as a live shape. The geometry and corner radius cases
 * call the drawing functions directly, without a session.
 */
#include "document/ProjectError.h"
#include "document/ProjectLayerRecord.h"
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "tools/ShapeTool.h"

#include <QtTest>

#include <cmath>

using namespace TestSupport;

namespace {

ImportedImage raster(const QImage &image)
{
    return ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer"));
}

// A 200 x 100 document with one opaque white layer "Layer 1", active, with the shape tool.
void open(EditorSession &session)
{
    CanvasDocument document(200, 100);
    ImageLayer layer(raster(solidImage(200, 100, 255, 255, 255, 255)), QPointF(0, 0));
    layer.name = QStringLiteral("Layer 1");
    document.layers.push_back(layer);
    session.document = document;
    // The active and selected ids come from the local copy, so this relies on the copy stored in
    // the document keeping the same id.
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::shape;
}

// Runs a whole gesture with a single move. For a large shape finishShape returns before the layer
// exists, so a caller that draws one has to wait, as largeShapesRenderInTheBackground() does.
void drag(EditorSession &session, QPointF from, QPointF to, bool square = false, bool centre = false)
{
    session.beginShape(from);
    session.dragShape(to, square, centre);
    session.finishShape();
}

// Taking the text from the exception itself keeps the expected message in step with its wording.
QString overLimits()
{
    return QString::fromUtf8(ProjectError(ProjectError::overLimits).what());
}

} // namespace

class tst_ShapeTool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void geometry();
    void line();
    void rectangleAndDrafts();
    void cornerRadiusIsClamped();
    void names();
    void clicksAndLimits_data();
    void clicksAndLimits();
    void resizeRedrawsALiveShape();
    void paintedShapeScalesAndIsNotStored();
    void transformPreview();
    void kindCycles();
    void largeShapesRenderInTheBackground();
};

void tst_ShapeTool::geometry()
{
    // A radius of 50 is more than a 40 x 30 rectangle can hold; the outline must still fill
    // exactly the given rectangle.
    QCOMPARE(path(ShapeKind::rectangle, QRectF(0, 0, 40, 30), 50).boundingRect(), QRectF(0, 0, 40, 30));
    // (1, 1) is inside the bounding box but outside the curve: (19/20)² + (14/15)² is about 1.77,
    // above 1.
    QVERIFY(!path(ShapeKind::ellipse, QRectF(0, 0, 40, 30), 0).contains(QPointF(1, 1)));
    // A line of no length still leaves a dot of half the width, here radius 2: a point 1.5 away is
    // inside and one 2.5 away is not.
    QVERIFY(strokedLine(QPointF(5, 5), QPointF(5, 5), 4).contains(QPointF(6.5, 5)));
    QVERIFY(!strokedLine(QPointF(5, 5), QPointF(5, 5), 4).contains(QPointF(7.5, 5)));
    // The caps add half the width at both ends, so a line from 0 to 10 with width 2 spans -1 to
    // 11.
    const QRectF line = strokedLine(QPointF(0, 0), QPointF(10, 0), 2).boundingRect();
    QVERIFY(std::abs(line.left() + 1) < 1e-6 && std::abs(line.right() - 11) < 1e-6);
}

void tst_ShapeTool::line()
{
    EditorSession session;
    open(session);
    session.setShapeKind(ShapeKind::line);
    drag(session, QPointF(10, 10), QPointF(110, 10));
    QCOMPARE(session.document->layers.size(), size_t(2));
    const ImageLayer &layer = session.document->layers.back();
    QCOMPARE(layer.name, QStringLiteral("Line 1"));
    // The layer has to hold the stroke as well as the line: 100 + 4 wide and 4 high, with its
    // corner 2 px up and left of the start, at (8, 8).
    QCOMPARE(layer.image->size(), QSize(104, 4));
    QCOMPARE(layer.transform.x, 8.0);
    QCOMPARE(layer.transform.y, 8.0);
    const std::optional<LayerShape> shape = layer.liveShape();
    QVERIFY(shape);
    // Line ends are kept as fractions of the layer's box, which lets them follow a resize. The
    // start is (10 - 8) / 104 across and 2 / 4 down; the end is (110 - 8) / 104 across.
    QCOMPARE(*shape->style.start, QPointF(2.0 / 104, 0.5));
    QCOMPARE(*shape->style.end, QPointF(102.0 / 104, 0.5));
    QCOMPARE(shape->style.lineWidth, std::optional<double>(4));
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(layer.id));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Line"));
    COMPARE_PIXEL(layer.image->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied), 52, 2,
                  (Pixel{0, 0, 0, 255}), 0);

    // Shift at 30 degrees ends on the 45-degree ray at the full distance.
    session.beginShape(QPointF(0, 0));
    // 30 degrees is 15 away from the diagonal and 30 from the axis, so the line turns to the
    // diagonal. Its length of 20 is kept, giving about 14.14 for x and y; projecting onto the ray
    // would give a length of only 19.3.
    session.dragShape(QPointF(std::cos(M_PI / 6) * 20, std::sin(M_PI / 6) * 20), true, false);
    const QPointF end = session.shapeLineEnds()->second;
    QVERIFY(std::abs(end.x() - 20 / std::sqrt(2.0)) < 1e-9 && std::abs(end.y() - 20 / std::sqrt(2.0)) < 1e-9);
    session.cancelShape();
}

void tst_ShapeTool::rectangleAndDrafts()
{
    EditorSession session;
    open(session);
    session.setForegroundColor(PaletteColor{1, 0, 0});
    session.beginShape(QPointF(20.4, 20.6));
    // The start snaps to whole pixels: 20.4 goes down to 20 and 20.6 up to 21.
    QCOMPARE(session.shapeDraft->start, QPointF(20, 21));
    // Shift makes a square of the larger offset, keeping the drag's direction.
    session.dragShape(QPointF(50, 31), true, false);
    // The offset from (20, 21) is 30 by 10, so the side is 30.
    QCOMPARE(session.shapeDraft->rect, QRectF(20, 21, 30, 30));
    session.dragShape(QPointF(30, 31), true, true);
    // With centre on, the start becomes the middle: an offset of 10 by 10 reaches 10 px to both
    // sides, from (10, 11) to (30, 31). The rectangle is worked out from the start again, not from
    // the previous drag.
    QCOMPARE(session.shapeDraft->rect, QRectF(10, 11, 20, 20));
    session.finishShape();
    const ImageLayer &layer = session.document->layers.back();
    QCOMPARE(layer.name, QStringLiteral("Rectangle 1"));
    QCOMPARE(layer.image->size(), QSize(20, 20));
    COMPARE_PIXEL(layer.image->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied), 10, 10,
                  (Pixel{255, 0, 0, 255}), 0);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Rectangle"));
    QVERIFY(!session.shapeDraft);
}

void tst_ShapeTool::cornerRadiusIsClamped()
{
    const PaletteColor black{0, 0, 0};
    // The radius is limited to half the shorter side, 40 / 2 = 20, so asking for 30 must give the
    // same image as asking for 20.
    const QImage clamped = EditorSession::shapeImage(ShapeKind::rectangle, QSizeF(40, 200), black, 30, 0, {}, {});
    const QImage twenty = EditorSession::shapeImage(ShapeKind::rectangle, QSizeF(40, 200), black, 20, 0, {}, {});
    QCOMPARE(clamped, twenty);
    // Index 3 is alpha. The pixel near the corner lies about 26 px from the arc's centre at (20,
    // 20), beyond the radius of 20, and stays transparent.
    QCOMPARE(pixelAt(twenty, 1, 1)[3], 0);
    QCOMPARE(pixelAt(twenty, 20, 100)[3], 255);
}

void tst_ShapeTool::names()
{
    EditorSession session;
    // Naming has to work with no document open, where numbering starts at 1.
    QCOMPARE(session.nextShapeName(ShapeKind::rectangle), QStringLiteral("Rectangle 1"));
    open(session);
    for (const char *name : {"Ellipse 1", "Ellipse 3", "rectangle 1"}) {
        ImageLayer layer(QString::fromLatin1(name), QSizeF(10, 10));
        session.document->layers.push_back(layer);
    }
    // The lowest free number is taken, so the gap between 1 and 3 is filled. The lower-case
    // "rectangle 1" does not block "Rectangle 1", as the comparison heeds case.
    QCOMPARE(session.nextShapeName(ShapeKind::ellipse), QStringLiteral("Ellipse 2"));
    QCOMPARE(session.nextShapeName(ShapeKind::rectangle), QStringLiteral("Rectangle 1"));
}

void tst_ShapeTool::clicksAndLimits_data()
{
    // The kind travels as a plain int and is cast back to ShapeKind in the test. An empty message
    // stands for a gesture that ends without an error.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QString>("message");
    QTest::newRow("click") << 0 << QPointF(10, 10) << QString();
    // 80 px wide but 0 high: a rectangle without area is dropped like a click.
    QTest::newRow("flat rectangle") << 0 << QPointF(90, 10) << QString();
    // 20000 x 20000 is 400 megapixels, twice the limit.
    QTest::newRow("over 200 MP") << 1 << QPointF(20010, 20010)
                                 << "That shape is too large. A shape can cover up to 200 megapixels.";
    // A thin line covers little area, so this one is refused for its length: 32000 px before the
    // stroke's width is added.
    QTest::newRow("32,000 px line") << 2 << QPointF(32010, 10) << overLimits();
}

void tst_ShapeTool::clicksAndLimits()
{
    QFETCH(int, kind);
    QFETCH(QPointF, end);
    QFETCH(QString, message);
    EditorSession session;
    open(session);
    session.setShapeKind(ShapeKind(kind));
    drag(session, QPointF(10, 10), end);
    QCOMPARE(session.document->layers.size(), size_t(1));
    QVERIFY(session.history.undoEntries().empty());
    // An unset brushError reads as an empty string, which lets the silent rows share this
    // comparison.
    QCOMPARE(session.brushError.value_or(QString()), message);
}

void tst_ShapeTool::resizeRedrawsALiveShape()
{
    EditorSession session;
    open(session);
    session.setShapeCornerRadius(10);
    drag(session, QPointF(10, 10), QPointF(60, 40));
    const size_t index = session.document->layers.size() - 1;
    // The mask is there to show what a redraw does to its placement.
    session.document->layers.edit(index).mask = LayerMask::solid(true);
    const QUuid id = session.document->layers[index].id;

    // The transform tool puts the new placement in place, then redraws inside its bracket.
    session.beginEdit(QStringLiteral("Transform Layer"));
    ImageLayer &layer = session.document->layers.edit(index);
    layer.transform.width = 200;
    layer.transform.height = 100;
    const LayerTransform placed = layer.transform;
    session.redrawShape(int(index));
    session.endEdit();

    const ImageLayer &redrawn = session.document->layers[index];
    QCOMPARE(redrawn.id, id);
    // The drag made 50 x 30 pixels; the redraw makes new ones at the size of the transform.
    QCOMPARE(redrawn.image->size(), QSize(200, 100));
    QVERIFY(redrawn.liveShape());
    // The mask is tied to the transform that was set before the redraw.
    QCOMPARE(redrawn.mask->placement, std::optional<LayerTransform>(placed));
    QVERIFY(redrawn.hierarchyRecord().shape);
    // Read back from its record, the layer is a live shape again.
    const ImageLayer loaded(redrawn.hierarchyRecord(), redrawn.image, std::nullopt);
    QVERIFY(loaded.liveShape());

    // Past the side limit the layer keeps its pixels.
    session.document->layers.edit(index).transform.width = 32000;
    session.redrawShape(int(index));
    QCOMPARE(session.document->layers[index].image->size(), QSize(200, 100));
}

void tst_ShapeTool::paintedShapeScalesAndIsNotStored()
{
    EditorSession session;
    open(session);
    drag(session, QPointF(10, 10), QPointF(60, 40));
    const size_t index = session.document->layers.size() - 1;
    ImageLayer &layer = session.document->layers.edit(index);
    // The replacement has the same 50 x 30 size as the drawn image, so liveShape() cannot go by
    // size: different pixels end the link to the shape.
    layer.image = raster(solidImage(50, 30, 0, 0, 255, 255)); // painted over
    layer.transform.width = 100;
    session.redrawShape(int(index));
    const ImageLayer &after = session.document->layers[index];
    QCOMPARE(after.image->size(), QSize(50, 30));
    QVERIFY(!after.liveShape());
    // The record leaves the shape out, so loading it cannot bring back a shape that would
    // overwrite the paint.
    QVERIFY(!after.hierarchyRecord().shape);
    QVERIFY(!LayerShape::loaded(std::nullopt, after.image));
}

void tst_ShapeTool::transformPreview()
{
    EditorSession session;
    open(session);
    session.setShapeCornerRadius(50);
    drag(session, QPointF(0, 0), QPointF(100, 50));
    const ImageLayer layer = session.document->layers.back();
    LayerTransform big = layer.transform;
    big.width = 8192;
    big.height = 4096;
    QVERIFY(session.shapeTransformPreview(layer, big).isNull()); // no transform edit open
    session.transformEdit = TransformEdit{};
    const QImage preview = session.shapeTransformPreview(layer, big);
    // 8192 x 4096 is cut by 4 to a longest side of 2048, keeping the 2:1 ratio.
    QCOMPARE(preview.size(), QSize(2048, 1024));
    QCOMPARE(session.shapePreviews.size(), size_t(1));
    QVERIFY(session.shapeTransformPreview(layer, layer.transform).isNull()); // already that size
    session.transformEdit.reset();
    // With the edit closed there is no preview, and after this call the images kept during the
    // edit are gone too.
    QVERIFY(session.shapeTransformPreview(layer, big).isNull());
    QVERIFY(session.shapePreviews.empty());
}

void tst_ShapeTool::kindCycles()
{
    EditorSession session;
    open(session);
    session.beginShape(QPointF(5, 5));
    // Changing the kind in the middle of a drag drops the draft. The cycle runs rectangle,
    // ellipse, line and back, and cycleToolMode() steps through the same one while the shape tool
    // is chosen.
    session.toggleShapeKind();
    QVERIFY(!session.shapeDraft);
    QCOMPARE(session.currentShapeKind, ShapeKind::ellipse);
    session.cycleToolMode();
    QCOMPARE(session.currentShapeKind, ShapeKind::line);
    session.toggleShapeKind();
    QCOMPARE(session.currentShapeKind, ShapeKind::rectangle);
    // Another tool drops the draft.
    session.beginShape(QPointF(5, 5));
    session.selectTool(NavigationTool::brush);
    QVERIFY(!session.shapeDraft);
}

void tst_ShapeTool::largeShapesRenderInTheBackground()
{
    EditorSession session;
    open(session);
    session.setShapeKind(ShapeKind::ellipse);
    // 20 megapixels is within the limit, yet finishShape returns with the work still under way.
    drag(session, QPointF(0, 0), QPointF(5000, 4000));
    QVERIFY(session.isProjectBusy);
    QVERIFY(session.shapeDraft); // shown until the layer lands
    QCOMPARE(session.document->layers.size(), size_t(1));
    // QTRY_VERIFY handles events while it polls, which gives the finished render a chance to be
    // delivered to this thread.
    QTRY_VERIFY(!session.isProjectBusy);
    QVERIFY(!session.shapeDraft);
    QCOMPARE(session.document->layers.size(), size_t(2));
    const ImageLayer &layer = session.document->layers.back();
    QCOMPARE(layer.name, QStringLiteral("Ellipse 1"));
    QCOMPARE(layer.image->size(), QSize(5000, 4000));
    QVERIFY(layer.liveShape());
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Ellipse"));
}

QTEST_GUILESS_MAIN(tst_ShapeTool)
#include "tst_ShapeTool.moc"
