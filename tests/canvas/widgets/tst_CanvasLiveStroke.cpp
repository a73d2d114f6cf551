/*
 * Checks what the canvas shows while a brush gesture is still running, and what the gesture leaves
 * behind. Most tests send mouse events at document points through the fixture, then compare the
 * pixels shown in the view with those stored in the layer. Others put a raster edit into the
 * session by hand, raise previewRevision and call synchronizeDisplay(), which gives them a stroke
 * with an exactly known layer or changed area. Repaints are measured by recording paint events, so
 * pending ones have to be processed and cleared before the step under test.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"
#include "support/widgets/BrushCanvas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// Records the rectangles of the paint events a widget receives.
class PaintRecorder : public QObject
{
public:
    // The filter sees events of this one widget only, and Qt removes it when the recorder is
    // destroyed.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(event)->rect());
        // Lets the event go on to the widget; returning true would keep the canvas from painting.
        return false;
    }
};

// The layer is opaque and placed at (0, 0), so a document point and the layer pixel under it have
// the same coordinates.
ImageLayer pixelLayer(int width, int height, uchar r, uchar g, uchar b)
{
    const QImage image = TestSupport::solidImage(width, height, r, g, b, 255);
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
}

// Without a placement the mask is linked and lies where its layer lies; with one it is unlinked
// and lies in the given box.
LayerMask solidMask(int width, int height, uchar value, std::optional<LayerTransform> placement = std::nullopt)
{
    return LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(width, height, value)), true, placement,
                     !placement);
}

using CanvasLiveStrokeFixture = BrushCanvas;

// The checkerboard behind transparent areas is taken as any neutral grey from 61 to 99. Black
// paint, white pixels and the grey 115 of the sample ring all fall outside that range.
bool isChecker(const Pixel &p)
{
    return p[0] == p[1] && p[1] == p[2] && p[0] > 60 && p[0] < 100;
}

// Sends the press alone, without a release, straight to the target widget.
void key(QWidget *target, Qt::Key code, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
}

} // namespace

class tst_CanvasLiveStroke : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void strokeShowsBeforeTheRelease_data();
    void strokeShowsBeforeTheRelease();
    void movesRepaintOnlyTheStroke();
    void shiftLocksAnAxis_data();
    void shiftLocksAnAxis();
    void rightDragSetsSizeAndHardness_data();
    void rightDragSetsSizeAndHardness();
    void brushKeys();
    void altPressSamplesTheForeground_data();
    void altPressSamplesTheForeground();
    void sampleRingFollowsItsOption_data();
    void sampleRingFollowsItsOption();
    void maskAloneBackground_data();
    void maskAloneBackground();
    void maskAloneShowsItsOwnStrokeOnly();
    void clonePreviewAndTip();
};

void tst_CanvasLiveStroke::strokeShowsBeforeTheRelease_data()
{
    // 0 pixels, 1 linked mask, 2 group mask, 3 unlinked mask without pixels, 4 a layer without
    // pixels, 5 unlinked mask
    QTest::addColumn<int>("target");
    // Black is paint on the pixels. The checkerboard appears where the stroke hides the layer
    // through a mask, or where the layer has no pixels to show.
    QTest::addColumn<int>("expected"); // 0 black, 1 checkerboard
    QTest::newRow("pixels") << 0 << 0;
    QTest::newRow("linked mask cuts the layer") << 1 << 1;
    QTest::newRow("group mask cuts the group") << 2 << 1;
    QTest::newRow("unlinked mask of a layer without pixels") << 3 << 1;
    QTest::newRow("a layer without pixels yet") << 4 << 0;
    QTest::newRow("unlinked mask cuts the layer") << 5 << 1;
}

void tst_CanvasLiveStroke::strokeShowsBeforeTheRelease()
{
    QFETCH(int, target);
    QFETCH(int, expected);
    std::vector<ImageLayer> layers;
    ImageLayer white = pixelLayer(300, 200, 255, 255, 255);
    switch (target) {
    case 0:
        layers = {white};
        break;
    case 1:
        white.mask = solidMask(300, 200, 255);
        layers = {white};
        break;
    // The stroke goes into the mask of the group, but the white pixels belong to its child, so the
    // child has to be cut by its parent's mask while the stroke runs.
    case 2: {
        ImageLayer group(QStringLiteral("Group"), QSizeF(300, 200));
        group.isGroup = true;
        group.mask = solidMask(300, 200, 255);
        white.parentID = group.id;
        layers = {white, group};
        break;
    }
    // The mask starts black and is painted white, so the stroke really changes it. The layer still
    // has no pixels to reveal, and the checkerboard must stay.
    case 3: {
        ImageLayer empty(QStringLiteral("Empty"), QSizeF(300, 200));
        empty.mask = solidMask(300, 200, 0, TestSupport::box(0, 0, 300, 200));
        layers = {empty};
        break;
    }
    case 4:
        layers = {ImageLayer(QStringLiteral("Empty"), QSizeF(300, 200))};
        break;
    default:
        // The box equals the layer's own area, so the unlinked mask must give the same picture as
        // the linked one of target 1.
        white.mask = solidMask(300, 200, 255, TestSupport::box(0, 0, 300, 200));
        layers = {white};
        break;
    }
    const bool empty = target == 3 || target == 4;
    // The last argument sends the stroke to the mask; targets 0 and 4 paint pixels instead.
    CanvasLiveStrokeFixture f(layers, std::nullopt, target != 0 && target != 4);
    f.session.maskPaintWhite = target == 3;
    QCOMPARE(isChecker(f.shown(QPointF(150, 100))), empty);

    f.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(f.session.brushStroke);
    f.mouse(QEvent::MouseMove, QPointF(150, 100), Qt::NoButton, Qt::LeftButton);
    f.mouse(QEvent::MouseMove, QPointF(200, 100), Qt::NoButton, Qt::LeftButton);
    QVERIFY(f.session.brushStroke);
    // Read while the button is still down: this is the live preview, not the finished layer.
    const Pixel mid = f.shown(QPointF(150, 100));
    if (expected == 0)
        QCOMPARE(mid, (Pixel{0, 0, 0, 255}));
    else
        QVERIFY2(isChecker(mid), qPrintable(TestSupport::pixelText(mid)));
    // Away from the stroke, the layer as it was.
    QCOMPARE(isChecker(f.shown(QPointF(150, 160))), empty);
    // The preview shows black here while the stored pixel is still white, so the stroke has not
    // been written into the layer yet.
    if (target == 0)
        QCOMPARE(f.stored(150, 100), (Pixel{255, 255, 255, 255}));
    f.mouse(QEvent::MouseButtonRelease, QPointF(200, 100), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!f.session.brushStroke);
    // The finished stroke must look exactly like its preview, or the picture would jump at the
    // release.
    const Pixel after = f.shown(QPointF(150, 100));
    QCOMPARE(after, mid);
}

void tst_CanvasLiveStroke::movesRepaintOnlyTheStroke()
{
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 255, 255, 255)});
    f.session.zoom(2, QPointF(300, 200));
    // Lets the repaint caused by the zoom finish before recording starts; it would break the size
    // limit below.
    QCoreApplication::processEvents();
    PaintRecorder recorder(&f.view);
    f.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
    f.mouse(QEvent::MouseMove, QPointF(104, 100), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!recorder.rects.empty());
    // The move covers 4 document pixels, 8 view pixels at zoom 2. The limit of 200 leaves ample
    // room for the brush and only has to rule out a repaint of the whole view.
    for (const QRect &rect : recorder.rects)
        QVERIFY2(rect.width() < 200 && rect.height() < 200, qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
    f.mouse(QEvent::MouseButtonRelease, QPointF(104, 100), Qt::LeftButton, Qt::NoButton);

    // A changed area of 10 x 10 document pixels at zoom 2, ratio 1: 20 view pixels and 2 round it.
    const ImageLayer layer = f.session.document->layers.back();
    f.session.isMaskSelected = false;
    // An edit made by hand receives no mouse points, so its changed area is exactly the one set on
    // the next line.
    f.session.brushStroke = f.session.makeRasterEdit(layer, f.session.brushSettings, false);
    f.session.brushStroke->changedArea = QRectF(100, 50, 10, 10);
    // Marks the preview as changed, since no mouse event does so here.
    ++f.session.previewRevision;
    // Processes and then clears what is still pending, so that the single rectangle counted below
    // comes from synchronizeDisplay().
    QCoreApplication::processEvents();
    recorder.rects.clear();
    f.view.synchronizeDisplay();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.rects.size(), size_t(1));
    const QPointF corner = f.at(QPointF(100, 50));
    const QRect expected = QRectF(corner - QPointF(2, 2), QSizeF(24, 24)).toAlignedRect();
    QCOMPARE(recorder.rects.front(), expected);
    // Only a corner on whole pixels gives exactly 24. A corner at 100.5 would span 98.5 to 122.5,
    // which toAlignedRect() widens to 98 to 123, or 25 pixels.
    if (corner == corner.toPoint())
        QCOMPARE(recorder.rects.front().size(), QSize(24, 24));

    // Without a changed area the whole view is repainted.
    f.session.brushStroke->changedArea.reset();
    ++f.session.previewRevision;
    recorder.rects.clear();
    f.view.synchronizeDisplay();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.rects.size(), size_t(1));
    QCOMPARE(recorder.rects.front(), f.view.rect());
    // Drops the handmade edit, so that none is left running when the fixture goes.
    f.session.cancelBrush();
}

void tst_CanvasLiveStroke::shiftLocksAnAxis_data()
{
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("second");
    QTest::addColumn<QPointF>("painted");
    QTest::addColumn<QPointF>("untouched");
    // The strokes start at (100, 100). The first move is off by 10 across and 4 down, so the lock
    // is horizontal, and the pointer at (150, 130) paints at (150, 100).
    QTest::newRow("horizontal") << QPointF(110, 104) << QPointF(150, 130) << QPointF(150, 100) << QPointF(150, 130);
    QTest::newRow("vertical") << QPointF(104, 110) << QPointF(130, 150) << QPointF(100, 150) << QPointF(130, 150);
    QTest::newRow("equal offsets lock horizontally") << QPointF(103, 103) << QPointF(150, 140) << QPointF(150, 100)
                                                      << QPointF(150, 140);
    // Offsets of (1, 2) and (1.5, 1.5) are too small to choose an axis, so only the dab at the
    // anchor is painted; the point 12 pixels below it stays white.
    QTest::newRow("within 3 pixels: at the anchor") << QPointF(101, 102) << QPointF(101.5, 101.5)
                                                     << QPointF(100, 100) << QPointF(100, 112);
}

void tst_CanvasLiveStroke::shiftLocksAnAxis()
{
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);
    QFETCH(QPointF, painted);
    QFETCH(QPointF, untouched);
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 255, 255, 255)});
    // A tip 6 pixels wide reaches 3 from its centre, well short of the untouched points, the
    // nearest of which is 12 away.
    f.session.brushSettings.size = 6;
    f.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    // This offset of (1, 1) is too small to choose an axis, so the choice is left to the next
    // move.
    f.mouse(QEvent::MouseMove, QPointF(101, 101), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    f.mouse(QEvent::MouseMove, first, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    f.mouse(QEvent::MouseMove, second, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    f.mouse(QEvent::MouseButtonRelease, second, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(f.stored(int(painted.x()), int(painted.y())), (Pixel{0, 0, 0, 255}));
    QCOMPARE(f.stored(int(untouched.x()), int(untouched.y())), (Pixel{255, 255, 255, 255}));
}

void tst_CanvasLiveStroke::rightDragSetsSizeAndHardness_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("move"); // view pixels
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("hardness");
    // The size grows by twice the horizontal drag in document pixels. At zoom 2, 10 view pixels
    // are 5 document pixels, so 40 becomes 50; at zoom 0.5 they are 20, so 40 becomes 80.
    QTest::newRow("200 %") << 2.0 << QPointF(10, 0) << false << 50.0 << 0.5;
    QTest::newRow("50 %") << 0.5 << QPointF(10, 0) << false << 80.0 << 0.5;
    // Hardness changes by 1 for 200 view pixels, so 10 pixels turn 0.5 into 0.55, and the size
    // stays.
    QTest::newRow("hardness with Shift") << 2.0 << QPointF(10, 0) << true << 40.0 << 0.55;
    QTest::newRow("vertical does nothing") << 2.0 << QPointF(0, 60) << false << 40.0 << 0.5;
    QTest::newRow("size stops at 1") << 2.0 << QPointF(-200, 0) << false << 1.0 << 0.5;
    // 500 view pixels at zoom 0.5 are 1000 document pixels; 40 + 2000 would be 2040, which is held
    // at 2000.
    QTest::newRow("size stops at 2000") << 0.5 << QPointF(500, 0) << false << 2000.0 << 0.5;
    QTest::newRow("hardness stops at 1") << 2.0 << QPointF(200, 0) << true << 40.0 << 1.0;
    QTest::newRow("hardness stops at 0") << 2.0 << QPointF(-200, 0) << true << 40.0 << 0.0;
}

void tst_CanvasLiveStroke::rightDragSetsSizeAndHardness()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, move);
    QFETCH(bool, shift);
    QFETCH(double, size);
    QFETCH(double, hardness);
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 255, 255, 255)});
    f.session.zoom(zoom, QPointF(300, 200));
    f.session.brushSettings.size = 40;
    f.session.brushSettings.hardness = 0.5;
    // The expected sizes hold only where a view pixel is a device pixel.
    QCOMPARE(f.session.viewport.devicePixelRatio, 1.0);
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    const QPointF start(300, 200);
    // Takes view pixels, in which the drags of the table are given, whereas the fixture's mouse()
    // takes document points.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, f.view.mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(&f.view, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    // A stop halfway must not count twice: in the first row the size goes from 40 to 45 and then
    // to 50, not to 55.
    send(QEvent::MouseMove, start + move / 2, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseMove, start + move, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, start + move, Qt::RightButton, Qt::NoButton);
    QVERIFY(!f.session.brushStroke);
    QCOMPARE(f.session.brushSettings.size, size);
    // QCOMPARE allows doubles a small relative error, but an expected 0 is met only by exactly 0,
    // so the lower stop has to be exact.
    QCOMPARE(f.session.brushSettings.hardness, hardness);
}

void tst_CanvasLiveStroke::brushKeys()
{
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 255, 255, 255)});
    f.session.selectTool(NavigationTool::spotHealing);
    f.view.setFocus();
    QCoreApplication::processEvents();
    // The window system may hand over the focus later, so this waits for it instead of checking
    // once.
    QTRY_COMPARE(QApplication::focusWidget(), &f.view);
    key(&f.view, Qt::Key_E, QStringLiteral("e"));
    QCOMPARE(f.session.tool, NavigationTool::brush);
    QCOMPARE(f.session.brushMode, BrushToolMode::Erase);
    key(&f.view, Qt::Key_B, QStringLiteral("b"));
    // The mode was Erase just before, so B has to change it even though the brush is already the
    // tool.
    QCOMPARE(f.session.brushMode, BrushToolMode::Paint);
    f.session.selectTool(NavigationTool::spotHealing);
    key(&f.view, Qt::Key_B, QStringLiteral("b"), Qt::ControlModifier);
    QCOMPARE(f.session.tool, NavigationTool::spotHealing);
}

void tst_CanvasLiveStroke::altPressSamplesTheForeground_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("samples");
    QTest::newRow("brush with Alt") << int(NavigationTool::brush) << true << true;
    QTest::newRow("spot healing with Alt") << int(NavigationTool::spotHealing) << true << true;
    // The clone stamp is the exception: Alt with it leaves the foreground colour alone.
    QTest::newRow("clone stamp with Alt") << int(NavigationTool::cloneStamp) << true << false;
    QTest::newRow("eyedropper") << int(NavigationTool::eyedropper) << false << true;
}

void tst_CanvasLiveStroke::altPressSamplesTheForeground()
{
    QFETCH(int, tool);
    QFETCH(bool, alt);
    QFETCH(bool, samples);
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 40, 120, 200)});
    f.session.selectTool(NavigationTool(tool));
    const Qt::KeyboardModifiers modifiers = alt ? Qt::AltModifier : Qt::NoModifier;
    f.mouse(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton, modifiers);
    // Brush and spot healing would otherwise start painting at this press.
    QVERIFY(!f.session.brushStroke);
    f.mouse(QEvent::MouseButtonRelease, QPointF(50, 50), Qt::LeftButton, Qt::NoButton, modifiers);
    // Where nothing is sampled, the foreground stays at the default colour. Comparing the hex text
    // below avoids differences in the last digits of the doubles.
    const PaletteColor expected = samples ? PaletteColor{40 / 255.0, 120 / 255.0, 200 / 255.0} : PaletteColor{};
    QCOMPARE(f.session.foregroundColor().hex(), expected.hex());
    QCOMPARE(f.session.history.undoEntries().size(), size_t(0));
}

void tst_CanvasLiveStroke::sampleRingFollowsItsOption_data()
{
    QTest::addColumn<bool>("ring");
    QTest::newRow("Sample Ring on") << true;
    QTest::newRow("Sample Ring off") << false;
}

void tst_CanvasLiveStroke::sampleRingFollowsItsOption()
{
    QFETCH(bool, ring);
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 40, 120, 200)});
    f.session.selectTool(NavigationTool::eyedropper);
    f.session.showsSampleRing = ring;
    PaintRecorder recorder(&f.view);
    f.mouse(QEvent::MouseButtonPress, QPointF(150, 100), Qt::LeftButton, Qt::LeftButton);
    const QPointF centre = f.at(QPointF(150, 100));
    // The conversion puts the bytes in the order red, green, blue, alpha, as in the Pixel values
    // below.
    const QImage image = f.view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The grey band 53 pixels above the point, the prior colour (black) 43 below.
    const Pixel band = TestSupport::pixelAt(image, int(centre.x()), int(centre.y()) - 53);
    const Pixel prior = TestSupport::pixelAt(image, int(centre.x()), int(centre.y()) + 43);
    if (ring) {
        QCOMPARE(band, (Pixel{115, 115, 115, 255}));
        QCOMPARE(prior, (Pixel{0, 0, 0, 255}));
    } else {
        // Without the ring, both points show the plain colour of the layer.
        QCOMPARE(band, (Pixel{40, 120, 200, 255}));
        QCOMPARE(prior, (Pixel{40, 120, 200, 255}));
    }
    // Finishes the repaints of the press first, so that only those of the release are recorded.
    QCoreApplication::processEvents();
    recorder.rects.clear();
    f.mouse(QEvent::MouseButtonRelease, QPointF(150, 100), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    // Hiding the ring repaints its old square.
    const QRect square = QRectF(centre - QPointF(58, 58), QSizeF(116, 116)).toAlignedRect();
    // One repaint has to cover the whole square of 116 pixels, 58 to each side of the point. With
    // the ring off none may, which also rules out a repaint of the whole view.
    const bool repainted = std::any_of(recorder.rects.begin(), recorder.rects.end(),
                                       [&](const QRect &r) { return r.contains(square); });
    QCOMPARE(repainted, ring);
}

void tst_CanvasLiveStroke::maskAloneBackground_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("white mask on white") << 255;
    QTest::newRow("black mask on black") << 0;
}

void tst_CanvasLiveStroke::maskAloneBackground()
{
    QFETCH(int, level);
    // Smaller than the document, so that (200, 150) lies outside the layer and its mask while (50,
    // 50) lies inside.
    ImageLayer small = pixelLayer(100, 100, 200, 0, 0);
    small.mask = solidMask(100, 100, uchar(level));
    CanvasLiveStrokeFixture f({small}, std::nullopt, true);
    f.session.viewsMaskAlone = true;
    f.view.synchronizeDisplay();
    // The area round the mask takes the level of the mask, and the red of the layer appears
    // nowhere.
    QCOMPARE(f.shown(QPointF(200, 150)), (Pixel{level, level, level, 255}));
    QCOMPARE(f.shown(QPointF(50, 50)), (Pixel{level, level, level, 255}));
}

void tst_CanvasLiveStroke::maskAloneShowsItsOwnStrokeOnly()
{
    ImageLayer shown = pixelLayer(300, 200, 200, 0, 0);
    shown.mask = solidMask(300, 200, 255);
    ImageLayer other = pixelLayer(300, 200, 0, 200, 0);
    other.mask = solidMask(300, 200, 255);
    // Index 0 makes the lower layer the active one, so its mask is the one viewed although the
    // other layer lies above it.
    CanvasLiveStrokeFixture f({shown, other}, 0, true);
    f.session.viewsMaskAlone = true;
    f.view.synchronizeDisplay();
    QCOMPARE(f.shown(QPointF(150, 100)), (Pixel{255, 255, 255, 255}));

    // A stroke painting black into the other layer's mask leaves this one as stored.
    BrushSettings settings = f.session.brushSettings;
    settings.color = PaletteColor{0, 0, 0};
    // The edit belongs to the other layer while the first stays active. The view has to go by the
    // layer of the edit and not merely by a stroke being there.
    f.session.brushStroke = f.session.makeRasterEdit(f.session.document->layers.back(), settings, false);
    f.session.brushStroke->append(QPointF(140, 100));
    f.session.brushStroke->append(QPointF(160, 100));
    f.session.brushStroke->flush();
    ++f.session.previewRevision;
    f.view.synchronizeDisplay();
    QCOMPARE(f.shown(QPointF(150, 100)), (Pixel{255, 255, 255, 255}));

    // The same stroke on this layer's mask shows in it.
    f.session.brushStroke = f.session.makeRasterEdit(f.session.document->layers.front(), settings, false);
    // Same points and colour as before, so the layer of the edit is the only difference between
    // the two results.
    f.session.brushStroke->append(QPointF(140, 100));
    f.session.brushStroke->append(QPointF(160, 100));
    f.session.brushStroke->flush();
    ++f.session.previewRevision;
    f.view.synchronizeDisplay();
    QCOMPARE(f.shown(QPointF(150, 100)), (Pixel{0, 0, 0, 255}));
    QCOMPARE(f.shown(QPointF(150, 160)), (Pixel{255, 255, 255, 255}));
    f.session.cancelBrush();
}

void tst_CanvasLiveStroke::clonePreviewAndTip()
{
    CanvasLiveStrokeFixture f({pixelLayer(300, 200, 40, 120, 200)});
    f.session.zoom(4, QPointF(300, 200));
    // 300 document pixels at zoom 4 would be 1200 device pixels: the preview stops at 1024.
    const QImage preview = f.view.clonePreview(QPointF(150, 100), 300, *f.session.document);
    QCOMPARE(preview.size(), QSize(1024, 1024));
    // Pixel 512 is the middle, document point (150, 100). Row 10 lies at about 100 - 150 + 10 *
    // 300 / 1024 = -47, above the top of the layer.
    QCOMPARE(TestSupport::pixelAt(preview, 512, 512), (Pixel{40, 120, 200, 255}));
    // The square reaches beyond the layer above and below: transparent there.
    QCOMPARE(TestSupport::pixelAt(preview, 512, 10), (Pixel{0, 0, 0, 0}));
    // Asked again with nothing changed: the kept image.
    QCOMPARE(f.view.clonePreview(QPointF(150, 100), 300, *f.session.document).cacheKey(), preview.cacheKey());
    // 10 document pixels at zoom 4 are 40, below the limit. The new size also means that the image
    // kept from the last call must not be returned.
    QCOMPARE(f.view.clonePreview(QPointF(150, 100), 10, *f.session.document).size(), QSize(40, 40));

    // A tip narrower than a pixel still gets one pixel, never an empty image.
    const QImage small = f.view.cloneTip(0.4, 1);
    QCOMPARE(small.size(), QSize(1, 1));
    const QImage tip = f.view.cloneTip(20, 1);
    QCOMPARE(tip.size(), QSize(20, 20));
    QCOMPARE(TestSupport::pixelAt(tip, 10, 10), (Pixel{255, 255, 255, 255}));
    // The tip is round: the corner is more than 13 pixels from the centre, beyond the radius of
    // 10, and so fully transparent.
    QCOMPARE(TestSupport::pixelAt(tip, 0, 0), (Pixel{0, 0, 0, 0}));
}

QTEST_MAIN(tst_CanvasLiveStroke)
#include "tst_CanvasLiveStroke.moc"
