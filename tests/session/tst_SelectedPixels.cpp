/*
 * Exercises the commands that work on the pixels under a selection: fill, clear, copy, cut, paste,
 * invert and move. Most tests prepare a session with open and select, which write to its document
 * directly, run a command and then check the layer's pixels and the undo titles. Two tests drive a
 * BrushStroke without a session to look at the lifted pixels and tiles themselves. Completions
 * arrive through the event loop, so the tests count them and wait rather than trust the return of
 * a call.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "tools/BrushStroke.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QtTest>

#include <cmath>

using namespace TestSupport;

namespace {

ImageLayer pixels(QImage image, QPointF at, const QString &name = QStringLiteral("L"))
{
    // The image is given away on the next line, so the thumbnail has to come first.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    return layer;
}

// A session on a width x height document with one layer of the image at `at`.
void open(EditorSession &session, int width, int height, const QImage &image, QPointF at = QPointF(0, 0))
{
    CanvasDocument document(width, height);
    document.layers = LayerList({pixels(image, at)});
    session.document = document;
    // Starts every test with an empty undo list, so titles shows only what the test itself did.
    session.history.reset();
    session.setActiveLayerID(document.layers.back().id);
}

// Writes the selection into the document without an undo entry, so the document must be open
// already. Note that DocumentSelection takes antialiased before feather, the reverse of the order
// here.
void select(EditorSession &session, const QRectF &rect, double feather = 0, bool antialiased = false)
{
    QPainterPath path;
    path.addRect(rect);
    session.document->selection = DocumentSelection(path, antialiased, feather);
}

int grey(const QImage &image, int x, int y)
{
    // The converted image lives until the end of the expression, long enough to read the byte. x
    // and y are not checked against the size.
    return image.convertToFormat(QImage::Format_Grayscale8).constScanLine(y)[x];
}

// Oldest first, so back() is the latest command.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// The active layer must hold an image, which a group need not. The conversion gives every check
// the same premultiplied RGBA values.
QImage activeImage(const EditorSession &session)
{
    return session.activeLayer()->image->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

class tst_SelectedPixels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fillInsideTheSelectionOnly();
    void featheredFillBlendsByCoverage();
    void fillWithoutSelectionGrowsTheLayer();
    void fillOnTheMaskIsGrey();
    void clearAndDelete();
    void refusalsRunTheCompletionOnceQueued();
    void copyPutsPixelsAndPng();
    void renderedPixelsAreTheLayerTimesCoverage();
    void copyOfAGroupPutsOnlyTheMarker();
    void failedCopyLeavesCutUndone();
    void pasteCentresForeignImages();
    void pasteOfOwnPixelsLandsWhereCopied();
    void pasteAndLayerViaCopyRespectTheLimits();
    void nextLayerNameFillsGaps();
    void layerViaCopy();
    void invertTwiceRestores();
    void invertSolidMaskThroughSelection();
    void liftAndMoveSelectedPixels();
    void movesAcrossTilesRedrawOnlyWhatChanged();
    void pixelMoveRoundsCommitsAndUndoes();
    void nudgeWithoutSelection();
};

void tst_SelectedPixels::fillInsideTheSelectionOnly()
{
    EditorSession session;
    open(session, 40, 30, solidImage(40, 30, 10, 20, 30, 255));
    select(session, QRectF(5, 5, 10, 8));
    session.setForegroundColor(PaletteColor{1, 0, 0});
    int completions = 0;
    session.fillSelection(EditorSession::FillSource::foreground, [&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Fill")});
    const QImage image = activeImage(session);
    // The selection takes columns 5 to 14 and rows 5 to 12. The probes are its first and last
    // pixel, then the neighbours one column beyond the right and left edges.
    COMPARE_PIXEL(image, 5, 5, (Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, 14, 12, (Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, 15, 12, (Pixel{10, 20, 30, 255}), 0);
    COMPARE_PIXEL(image, 4, 5, (Pixel{10, 20, 30, 255}), 0);
    session.undo();
    COMPARE_PIXEL(activeImage(session), 5, 5, (Pixel{10, 20, 30, 255}), 0);
}

// The selection's own coverage is the reference: inside full colour, outside every byte kept,
// the edge blended by coverage.
void tst_SelectedPixels::featheredFillBlendsByCoverage()
{
    EditorSession session;
    const QImage original = noiseImage(64, 48, 7, 255);
    open(session, 64, 48, original);
    select(session, QRectF(16, 12, 32, 24), 6);
    session.setBackgroundColor(PaletteColor{0, 0, 1});
    int completions = 0;
    session.fillSelection(EditorSession::FillSource::background, [&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    // The fill leaves the selection in place, so its coverage can be worked out afterwards.
    const SelectionClip clip = session.selection()->clip(QSizeF(64, 48));
    const QImage coverage = PixelAdjust::coverage(clip, 64, 48, QTransform());
    const QImage image = activeImage(session);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int c = grey(coverage, x, y);
            const Pixel before = pixelAt(original, x, y);
            // The fill is pure blue, so only the blue channel gains. With c = 51 and a value of
            // 100 before, red becomes (100 × 204 + 127) / 255 = 80 and blue (255 × 51 + 100 × 204
            // + 127) / 255 = 131. The 127 rounds to nearest.
            const Pixel expected{(before[0] * (255 - c) + 127) / 255, (before[1] * (255 - c) + 127) / 255,
                                 (255 * c + before[2] * (255 - c) + 127) / 255, 255};
            // Where nothing is covered the pixel must be unchanged, so no tolerance is given
            // there.
            COMPARE_PIXEL(image, x, y, expected, c == 0 ? 0 : 1);
        }
    }
}

void tst_SelectedPixels::fillWithoutSelectionGrowsTheLayer()
{
    EditorSession session;
    open(session, 50, 40, solidImage(10, 10, 0, 0, 0, 255), QPointF(20, 20));
    session.setForegroundColor(PaletteColor{0, 1, 0});
    int completions = 0;
    session.fillSelection(EditorSession::FillSource::foreground, [&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    // With no selection the fill reaches the whole canvas. The 10 x 10 layer at (20, 20) has to
    // become 50 x 40 with its left edge at 0, or the colour beside it would have nowhere to go.
    QCOMPARE(session.activeLayer()->image->size(), QSize(50, 40));
    QCOMPARE(session.activeLayer()->transform.x, 0.0);
    COMPARE_PIXEL(activeImage(session), 0, 0, (Pixel{0, 255, 0, 255}), 0);
}

void tst_SelectedPixels::fillOnTheMaskIsGrey()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 9, 9, 9, 255));
    session.addLayerMask(true);
    session.setIsMaskSelected(true);
    select(session, QRectF(0, 0, 10, 20));
    int completions = 0;
    session.fillSelection(EditorSession::FillSource::foreground, [&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QCOMPARE(titles(session).back(), QStringLiteral("Fill Mask"));
    const QImage mask = session.activeLayer()->mask->image.image();
    QCOMPARE(mask.size(), QSize(20, 20));
    // No foreground was set, and the default one fills the mask with 0. Column 15 lies beyond the
    // ten selected columns and keeps its 255.
    QCOMPARE(grey(mask, 2, 2), 0);
    QCOMPARE(grey(mask, 15, 2), 255);
}

void tst_SelectedPixels::clearAndDelete()
{
    EditorSession session;
    open(session, 30, 30, solidImage(30, 30, 50, 60, 70, 255));
    select(session, QRectF(10, 10, 5, 5));
    session.deleteKeyPressed();
    // The key press takes no completion, so its end is read from the busy flag and the title.
    QTRY_VERIFY(!session.isProjectBusy);
    QTRY_COMPARE(titles(session), QStringList{QStringLiteral("Clear")});
    const QImage image = activeImage(session);
    COMPARE_PIXEL(image, 12, 12, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(image, 9, 12, (Pixel{50, 60, 70, 255}), 0);
    // With a selection the key clears pixels and leaves the layer in the list.
    QCOMPARE(session.document->layers.size(), size_t(1));

    // A hidden layer: nothing cleared, no layer deleted.
    session.document->layers.edit(0).isVisible = false;
    session.deleteKeyPressed();
    // Nothing is meant to happen, so there is no signal to wait for. The pause gives an unwanted
    // clear time to appear.
    QTest::qWait(20);
    QCOMPARE(titles(session).size(), qsizetype(1));
    QCOMPARE(session.document->layers.size(), size_t(1));
}

// A layer lying one to one on whole pixels, partly beside the region: each pixel is the layer's
// times the selection coverage, transparent beside the layer.
void tst_SelectedPixels::renderedPixelsAreTheLayerTimesCoverage()
{
    EditorSession session;
    const QImage original = noiseImage(30, 20, 11, 200);
    open(session, 50, 40, original, QPointF(3, 2));
    select(session, QRectF(1, 1, 30, 25), 4);
    const ImageLayer layer = *session.activeLayer();
    const std::optional<CopiedPixels> copied = session.renderSelectedPixels(layer, false);
    QVERIFY(copied);
    const QRectF region = copied->region;
    const SelectionClip clip = session.selection()->clip(QSizeF(50, 40));
    const QImage coverage = PixelAdjust::coverage(clip, 50, 40, QTransform());
    const QImage premultiplied = original.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < int(region.height()); ++y) {
        for (int x = 0; x < int(region.width()); ++x) {
            // The copy starts at the region's corner, so its pixel (x, y) is the document's (x +
            // region.x, y + region.y).
            const int dx = x + int(region.x()), dy = y + int(region.y());
            const int c = grey(coverage, dx, dy);
            // The 30 x 20 layer at (3, 2) takes columns 3 to 32 and rows 2 to 21; the selection
            // begins at 1, outside it.
            const bool inside = dx >= 3 && dx < 33 && dy >= 2 && dy < 22;
            const Pixel p = inside ? pixelAt(premultiplied, dx - 3, dy - 2) : Pixel{0, 0, 0, 0};
            // The values are premultiplied, so colour and alpha scale alike: 200 at a coverage of
            // 128 gives (200 × 128 + 127) / 255 = 100.
            const Pixel expected{(p[0] * c + 127) / 255, (p[1] * c + 127) / 255, (p[2] * c + 127) / 255,
                                 (p[3] * c + 127) / 255};
            COMPARE_PIXEL(copied->image, x, y, expected, 1);
        }
    }
}

void tst_SelectedPixels::refusalsRunTheCompletionOnceQueued()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 1, 2, 3, 255));
    int completions = 0;
    session.clearSelectedPixels([&] { ++completions; }); // no selection
    // Still zero on return: a refusal queues its completion, so callers see the same order of
    // events whether or not the command did any work.
    QCOMPARE(completions, 0);
    QTRY_COMPARE(completions, 1);
    select(session, QRectF(100, 100, 5, 5)); // beside the canvas
    session.fillSelection(EditorSession::FillSource::foreground, [&] { ++completions; });
    QCOMPARE(completions, 1);
    QTRY_COMPARE(completions, 2);
    // Allows a second run of the same completion to show, which the wait above would not notice.
    QTest::qWait(20);
    QCOMPARE(completions, 2);
    QVERIFY(titles(session).isEmpty());
}

void tst_SelectedPixels::copyPutsPixelsAndPng()
{
    EditorSession session;
    open(session, 200, 150, noiseImage(200, 150, 3, 255));
    // Overhanging a pixel edge by less than 0.001 px does not widen the copy.
    select(session, QRectF(20.0004, 10, 99.999, 80));
    QVERIFY(session.canCopyPixels());
    QVERIFY(session.copySelection());
    QVERIFY(session.pixelClipboard());
    // The rectangle ends at 20.0004 + 99.999 = 119.9994, so it takes columns 20 to 119, a hundred
    // of them, and its origin is the whole pixel 20.
    QCOMPARE(session.pixelClipboard()->image.size(), QSize(100, 80));
    QCOMPARE(session.pixelClipboard()->origin, QPointF(20, 10));
    // The clipboard owns this object, so it is read before the clipboard is set again.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->hasImage());
    QVERIFY(data->formats().contains(QStringLiteral("image/png")));
    QByteArray png = data->data(QStringLiteral("image/png"));
    // The buffer reads the array in place, so png has to outlive the reader.
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    QCOMPARE(reader.read().size(), QSize(100, 80));
    QVERIFY(session.canPaste());
    // Copied pixels and a copied layer are kept apart: after a pixel copy there is no layer to
    // paste.
    QVERIFY(!session.copiedLayer());
}

void tst_SelectedPixels::copyOfAGroupPutsOnlyTheMarker()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 1, 2, 3, 255));
    session.addGroup();
    const QUuid group = *session.activeLayerID;
    QVERIFY(session.activeLayer()->isGroup);
    QVERIFY(session.copySelection());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // A group has no pixels of its own to offer, so no image format may appear beside the marker.
    QCOMPARE(data->formats(), QStringList{QStringLiteral("com.tavrisk.copied-layer")});
    const QByteArray marker = data->data(QStringLiteral("com.tavrisk.copied-layer"));
    // A UUID without braces is 32 hex digits and 4 hyphens. Qt writes it in lower case, hence the
    // toUpper in the next check.
    QCOMPARE(marker.size(), 36);
    QCOMPARE(marker, group.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    QVERIFY(!session.canPaste());
    QVERIFY(session.copiedLayer());
    QVERIFY(EditorSession::clipboardHolds(session.copiedLayer()->mimeData));
}

void tst_SelectedPixels::failedCopyLeavesCutUndone()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 1, 2, 3, 255));
    select(session, QRectF(2, 2, 5, 5));
    // The hook is static and so reaches every session. It makes the copying half of the cut fail.
    EditorSession::beforeCopyRender = [] { throw RasterError(RasterError::renderFailed); };
    int completions = 0;
    session.cutSelection([&] { ++completions; });
    // The copy runs within cutSelection itself, so the hook can go as soon as the call returns.
    // Left in place it would make later copies fail too.
    EditorSession::beforeCopyRender = {};
    QCOMPARE(completions, 0);
    QTRY_COMPARE(completions, 1);
    QTest::qWait(20);
    QCOMPARE(completions, 1);
    // A cut clears only after its copy has succeeded; otherwise the pixels would be gone from the
    // layer without being on the clipboard.
    QVERIFY(titles(session).isEmpty());
    QVERIFY(session.brushError);
    COMPARE_PIXEL(activeImage(session), 3, 3, (Pixel{1, 2, 3, 255}), 0);

    // And a cut that copies clears.
    session.setBrushError(std::nullopt);
    session.cutSelection([&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Clear")});
    COMPARE_PIXEL(activeImage(session), 3, 3, (Pixel{0, 0, 0, 0}), 0);
}

void tst_SelectedPixels::pasteCentresForeignImages()
{
    EditorSession session;
    open(session, 101, 81, solidImage(101, 81, 1, 2, 3, 255));
    select(session, QRectF(2, 2, 5, 5));
    // Set past the session, so the image comes with no origin to return to.
    QGuiApplication::clipboard()->setImage(solidImage(64, 48, 200, 100, 0, 255));
    QVERIFY(session.canPaste());
    session.paste();
    QCOMPARE(session.document->layers.size(), size_t(2));
    QCOMPARE(session.activeLayer()->name, QStringLiteral("Layer 1"));
    // Centred on the canvas, not on the selection: (101 - 64) / 2 = 18.5 and (81 - 48) / 2 = 16.5,
    // taken as 18 and 16 so that the layer lies on whole pixels.
    QCOMPARE(session.activeLayer()->transform.x, 18.0);
    QCOMPARE(session.activeLayer()->transform.y, 16.0);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Paste")});
    QVERIFY(!session.selection());

    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    QVERIFY(!session.canPaste());
}

void tst_SelectedPixels::pasteOfOwnPixelsLandsWhereCopied()
{
    EditorSession session;
    open(session, 60, 60, noiseImage(60, 60, 5, 255));
    select(session, QRectF(7, 9, 11, 13));
    QVERIFY(session.copySelection());
    session.paste();
    QCOMPARE(session.document->layers.size(), size_t(2));
    // The origin remembered by the copy wins over centring, which would put the layer near x = (60
    // - 11) / 2 = 24.5.
    QCOMPARE(session.activeLayer()->transform.x, 7.0);
    QCOMPARE(session.activeLayer()->transform.y, 9.0);
    QCOMPARE(session.activeLayer()->image->size(), QSize(11, 13));
}

void tst_SelectedPixels::pasteAndLayerViaCopyRespectTheLimits()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 1, 2, 3, 255));
    std::vector<ImageLayer> many;
    // Counts from 1 because the pixel layer is there already: 9,999 more make 10,000.
    for (int i = 1; i < 10'000; ++i)
        many.emplace_back(QStringLiteral("G"), QSizeF(20, 20));
    // Inserted below the pixel layer, which stays active because the session knows it by id.
    session.document->layers.insert(0, std::move(many));
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    select(session, QRectF(2, 2, 5, 5));
    session.layerViaCopy();
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    QVERIFY(session.brushError);
    QVERIFY(session.brushError->contains(QStringLiteral("document limit")));
    QVERIFY(titles(session).isEmpty());
    // Copying adds no layer and still works at the limit; the paste that follows is what has to be
    // refused.
    QVERIFY(session.copySelection());
    session.paste();
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    QVERIFY(titles(session).isEmpty());
}

void tst_SelectedPixels::nextLayerNameFillsGaps()
{
    EditorSession session;
    open(session, 10, 10, solidImage(10, 10, 1, 2, 3, 255));
    session.document->layers.edit(0).name = QStringLiteral("Layer 1");
    std::vector<ImageLayer> more;
    more.emplace_back(QStringLiteral("Layer 3"), QSizeF(10, 10));
    // Lower case on purpose: names are compared with case, so this one does not take the number 2,
    // and the gap between 1 and 3 is still free.
    more.emplace_back(QStringLiteral("layer 2"), QSizeF(10, 10));
    session.document->layers.insert(1, std::move(more));
    QCOMPARE(session.nextLayerName(), QStringLiteral("Layer 2"));
}

void tst_SelectedPixels::layerViaCopy()
{
    EditorSession session;
    open(session, 40, 40, noiseImage(40, 40, 9, 255));
    const QImage original = activeImage(session);
    session.layerViaCopy(); // no selection: a duplicate
    QCOMPARE(titles(session), QStringList{QStringLiteral("Duplicate Layer")});
    QCOMPARE(session.document->layers.size(), size_t(2));
    select(session, QRectF(4, 6, 10, 12));
    session.layerViaCopy();
    QCOMPARE(titles(session).back(), QStringLiteral("Layer via Copy"));
    QCOMPARE(session.document->layers.size(), size_t(3));
    QCOMPARE(session.activeLayer()->image->size(), QSize(10, 12));
    QCOMPARE(session.activeLayer()->transform.x, 4.0);
    QVERIFY(!session.selection());
    // The new layer's first pixel is the document's (4, 6). The source is the duplicate made
    // above, which has the same pixels as the original.
    COMPARE_PIXEL(activeImage(session), 0, 0, pixelAt(original, 4, 6), 0);
    select(session, QRectF(4, 6, 0, 12)); // empty selection: nothing
    session.layerViaCopy();
    QCOMPARE(session.document->layers.size(), size_t(3));
}

void tst_SelectedPixels::invertTwiceRestores()
{
    EditorSession session;
    open(session, 4, 4, solidImage(4, 4, 100, 50, 0, 128));
    QVERIFY(session.canInvert());
    int completions = 0;
    session.invertPixels([&] { ++completions; });
    QVERIFY(session.isProjectBusy);
    QVERIFY(!session.canInvert());
    QTRY_COMPARE(completions, 1);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Invert")});
    // In premultiplied form each colour is taken from alpha, not from 255: 128 - 100 = 28, 128 -
    // 50 = 78 and 128 - 0 = 128. Alpha stays, so a second inversion gives back the first values
    // exactly.
    COMPARE_PIXEL(activeImage(session), 1, 1, (Pixel{28, 78, 128, 128}), 0);
    session.invertPixels([&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    COMPARE_PIXEL(activeImage(session), 1, 1, (Pixel{100, 50, 0, 128}), 0);

    session.document->layers.edit(0).isVisible = false;
    QVERIFY(!session.canInvert());
    // Refused on a hidden layer, yet the completion still runs. The undo list keeps its two
    // entries.
    session.invertPixels([&] { ++completions; });
    QTRY_COMPARE(completions, 3);
    QCOMPARE(titles(session).size(), qsizetype(2));
}

void tst_SelectedPixels::invertSolidMaskThroughSelection()
{
    EditorSession session;
    open(session, 20, 10, solidImage(20, 10, 1, 2, 3, 255));
    session.addLayerMask(true);
    // A mask with one value throughout is stored as a single pixel.
    QCOMPARE(session.activeLayer()->mask->image.size(), QSize(1, 1));
    session.setIsMaskSelected(true);
    select(session, QRectF(0, 0, 5, 10));
    int completions = 0;
    session.invertPixels([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QCOMPARE(titles(session).back(), QStringLiteral("Invert Mask"));
    const QImage mask = session.activeLayer()->mask->image.image();
    // Inverting only part of it needs two values, so the single pixel has to grow to the layer's
    // size first.
    QCOMPARE(mask.size(), QSize(20, 10));
    QCOMPARE(grey(mask, 2, 5), 0);
    QCOMPARE(grey(mask, 12, 5), 255);
}

void tst_SelectedPixels::liftAndMoveSelectedPixels()
{
    const QImage image = noiseImage(40, 30, 11, 255);
    const ImageLayer layer = pixels(image, QPointF(0, 0));
    BrushStroke stroke(layer, false, BrushSettings(), QSizeF(40, 30), true);
    // Lifting needs a selection clip and reports false without one, so the clip is set before the
    // second try.
    QVERIFY(!stroke.liftSelection()); // no selection
    QPainterPath path;
    path.addRect(QRectF(5, 5, 10, 10));
    stroke.selectionClip = DocumentSelection(path, false, 0).clip(QSizeF(40, 30));
    QVERIFY(stroke.liftSelection());
    QCOMPARE(stroke.lifted->rect, QRectF(4, 4, 12, 12)); // the clip keeps a pixel of room

    // Fetched anew for each check, since every move changes the tile. This small layer fits in the
    // first tile, so one patch shows it all.
    const auto tileImage = [&] { return stroke.patches().front().image; };
    stroke.moveLifted(QSizeF(10, 0), false);
    // The offset (10, 0) carries the corners (5, 5) to (15, 5) and (14, 14) to (24, 14), and the
    // old place is left transparent.
    COMPARE_PIXEL(tileImage(), 15, 5, pixelAt(image, 5, 5), 0);
    COMPARE_PIXEL(tileImage(), 24, 14, pixelAt(image, 14, 14), 0);
    COMPARE_PIXEL(tileImage(), 5, 5, (Pixel{0, 0, 0, 0}), 0);
    // With true the pixels also stay at their old place. The same offset can thus change from
    // moving to duplicating within one stroke.
    stroke.moveLifted(QSizeF(10, 0), true);
    COMPARE_PIXEL(tileImage(), 5, 5, pixelAt(image, 5, 5), 0);
    // Half a pixel forces a resampled drawing. Returning to zero must give the exact image again,
    // which holds only if each move starts from the lifted pixels and not from the last result.
    stroke.moveLifted(QSizeF(0.5, 0), false);
    stroke.moveLifted(QSizeF(0, 0), false);
    QCOMPARE(largestDifference(tileImage(), image), 0);
}

// Several steps across tile edges: the stroke's tiles always equal the layer with the old place
// cut out and the lift drawn at the last offset.
void tst_SelectedPixels::movesAcrossTilesRedrawOnlyWhatChanged()
{
    const QImage image = noiseImage(600, 300, 17, 255);
    const ImageLayer layer = pixels(image, QPointF(0, 0));
    BrushStroke stroke(layer, false, BrushSettings(), QSizeF(600, 300), true);
    QPainterPath path;
    path.addRect(QRectF(200, 100, 100, 80));
    stroke.selectionClip = DocumentSelection(path, false, 0).clip(QSizeF(600, 300));
    QVERIFY(stroke.liftSelection());
    const QImage lift = image.copy(200, 100, 100, 80);
    // Each offset is measured from the original place, not from the one before. The last puts the
    // lift at y 250 to 330, past the bottom of the 300 rows, so part of it is cut off.
    for (const QSizeF offset : {QSizeF(50, 0), QSizeF(120, 30), QSizeF(-10, -5), QSizeF(250, 150)}) {
        stroke.moveLifted(offset, false);
        QImage expected = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        {
            QPainter painter(&expected);
            // Clear makes the area transparent whatever the brush colour, so the black below
            // leaves no trace.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(QRect(200, 100, 100, 80), Qt::black);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(QPointF(200 + offset.width(), 100 + offset.height()), lift);
        }
        // The tiles are laid over the untouched layer, so a tile missing from the patches would
        // show as old pixels.
        QImage shown = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        {
            QPainter painter(&shown);
            // Source replaces alpha as well. Blended over instead, the transparent hole would let
            // the original pixels show through.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const BrushPatch &patch : stroke.patches())
                painter.drawImage(patch.rect.topLeft(), patch.image);
        }
        QCOMPARE(largestDifference(shown, expected), 0);
    }
}

void tst_SelectedPixels::pixelMoveRoundsCommitsAndUndoes()
{
    EditorSession session;
    const QImage original = noiseImage(40, 30, 13, 255);
    open(session, 40, 30, original);
    select(session, QRectF(5, 5, 10, 10));
    QVERIFY(session.beginPixelMove(false));
    session.movePixels(QSizeF(0.4, -0.4));
    // Offsets are rounded to whole pixels, so 0.4 and -0.4 both become 0. Finishing such a move
    // leaves no undo entry but still runs the completion.
    QCOMPARE(session.pixelMove->offset, QSizeF(0, 0));
    int completions = 0;
    session.finishPixelMove([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QVERIFY(!session.pixelMove);
    QVERIFY(titles(session).isEmpty());

    QVERIFY(session.beginPixelMove(false));
    session.movePixels(QSizeF(0.5, -0.5));
    // Halves round away from zero: 0.5 to 1 and -0.5 to -1.
    QCOMPARE(session.pixelMove->offset, QSizeF(1, -1));
    session.movePixels(QSizeF(10, 2));
    // An offset replaces the earlier one instead of adding to it: 5 + 10 = 15 and 5 + 2 = 7. The
    // outline shown follows the pixels while the move is still open.
    QCOMPARE(session.displayedSelection()->path.boundingRect(), QRectF(15, 7, 10, 10));
    // An open move blocks other pixel commands until it is finished.
    QVERIFY(!session.canInvert());
    session.finishPixelMove([&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    QVERIFY(!session.pixelMove);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Move Pixels")});
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(15, 7, 10, 10));
    const QImage moved = activeImage(session);
    COMPARE_PIXEL(moved, 15, 7, pixelAt(original, 5, 5), 0);
    COMPARE_PIXEL(moved, 5, 5, (Pixel{0, 0, 0, 0}), 0);
    session.undo();
    QCOMPARE(largestDifference(activeImage(session), original), 0);
    // One undo step brings back the selection together with the pixels.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(5, 5, 10, 10));

    // A duplicate keeps the pixels at their old place too.
    QVERIFY(session.beginPixelMove(true));
    session.movePixels(QSizeF(20, 0));
    session.finishPixelMove([&] { ++completions; });
    QTRY_COMPARE(completions, 3);
    // The undone move is no longer in the list, so the duplicate stands alone.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Duplicate Pixels")});
    COMPARE_PIXEL(activeImage(session), 5, 5, pixelAt(original, 5, 5), 0);
    COMPARE_PIXEL(activeImage(session), 25, 5, pixelAt(original, 5, 5), 0);
}

void tst_SelectedPixels::nudgeWithoutSelection()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 1, 2, 3, 255));
    // This is also an expectation: the test fails if the warning never comes. It has to be
    // registered before the call that logs it.
    QTest::ignoreMessage(QtWarningMsg, "no selected pixels to nudge");
    int completions = 0;
    session.nudgePixels(1, 0, [&] { ++completions; });
    QCOMPARE(completions, 0);
    QTRY_COMPARE(completions, 1);
    QVERIFY(titles(session).isEmpty());
    select(session, QRectF(2, 2, 4, 4));
    session.nudgePixels(1, 0, [&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    // A nudge with a selection is recorded as an ordinary pixel move, under the same title.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Move Pixels")});
}

// The clipboard needs a QGuiApplication, which this form of main provides.
QTEST_MAIN(tst_SelectedPixels)
#include "tst_SelectedPixels.moc"
