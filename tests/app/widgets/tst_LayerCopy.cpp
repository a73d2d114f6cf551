/*
 * Checks how ProjectWorkspace copies layers between tabs: onto an existing tab, into new tabs and
 * by paste. The helpers fill tabs with plain-coloured layers, build drag data and run a copy to
 * its end. A copy between tabs finishes in the event loop and reports through a callback, with
 * managing raised in the meantime. It leaves the receiving tab selected, so tests select the
 * source tab again before the next copy.
 */
#include "app/widgets/ProjectWorkspace.h"
#include "project/widgets/ProjectTab.h"
#include "document/UuidString.h"
#include "raster/DocumentLimits.h"

#include <QMimeData>
#include <QtTest>

namespace {

// The format can be chosen because the budget test needs images with many pixels and few bytes.
ImportedImage picture(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(width, height, format);
    image.fill(colour);
    return ImportedImage(image, QImage(), QStringLiteral("picture"));
}

// A tab with a width × height document holding the layers, bottom to top.
ProjectTab &project(ProjectWorkspace &workspace, int width, int height, const std::vector<ImageLayer> &layers)
{
    // The workspace's current tab is used while it has no document, and a new one is added
    // otherwise. The first call in a test therefore fills the initial tab, and tab counts start
    // from there.
    ProjectTab &tab = workspace.current().session.document ? workspace.addTab(false) : workspace.current();
    tab.session.createDocument(width, height, false, 300, std::nullopt);
    // The layers go in as copies with their ids unchanged, so a test can name a layer in the
    // document by the id of its local variable.
    for (const ImageLayer &layer : layers)
        tab.session.document->layers.push_back(layer);
    return tab;
}

ImageLayer layerAt(const ImportedImage &image, QPointF topLeft, const QString &name)
{
    ImageLayer layer(image, topLeft);
    layer.name = name;
    return layer;
}

// Builds the data of a layer drag: one id per line as UTF-8. The ids are written in upper case,
// and the workspace must still match them to its layers.
std::unique_ptr<QMimeData> rows(const std::vector<QUuid> &ids)
{
    auto data = std::make_unique<QMimeData>();
    QStringList lines;
    for (const QUuid &id : ids)
        lines << uuidString(id).toUpper();
    data->setData(ProjectWorkspace::layerType, lines.join(QLatin1Char('\n')).toUtf8());
    return data;
}

// Runs a copy to its end.
void copyAndWait(ProjectWorkspace &workspace, const std::vector<QUuid> &ids, std::optional<QUuid> target,
                 std::optional<QPointF> point = std::nullopt)
{
    // Set by the callback, which has to come for refused copies as well as for completed ones. By
    // the time it is seen, managing must already be lowered again.
    bool done = false;
    workspace.copyNext(ids, target, point, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(!workspace.managing);
}

} // namespace

class tst_LayerCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dropOnAnotherTabCopiesOnTopAsOneStep()
    {
        ProjectWorkspace workspace;
        const ImageLayer low = layerAt(picture(100, 100, Qt::red), {0, 0}, QStringLiteral("Low"));
        const ImageLayer high = layerAt(picture(100, 100, Qt::blue), {300, 0}, QStringLiteral("High"));
        ProjectTab &a = project(workspace, 400, 400, {low, high});
        ProjectTab &b = project(workspace, 1000, 1000, {layerAt(picture(10, 10, Qt::green), {0, 0}, "Base")});
        workspace.select(a.id);
        // Counted before the copy, so that the test can demand exactly one more step however many
        // the tab started with.
        const int undoSteps = int(b.session.history.undoEntries().size());

        // The source never takes its own rows; other tabs and new tabs do.
        const std::unique_ptr<QMimeData> dragged = rows({high.id, low.id});
        const QMimeData &data = *dragged;
        QCOMPARE(workspace.draggedLayerSource(data), std::optional<QUuid>(a.id));
        QVERIFY(!workspace.canReceiveDrag(data, a.id));
        QVERIFY(workspace.canReceiveDrag(data, b.id));
        QVERIFY(workspace.canReceiveDrag(data, std::nullopt));

        // Pasted without a point, the two move together: their box (0, 0, 400 × 100) is
        // centred on the canvas, a move of (300, 450).
        bool done = false;
        // The ids are passed top layer first, yet the copies must land in document order, with Low
        // below High.
        workspace.copyLayers({high.id, low.id}, b.id, std::nullopt, [&] { done = true; });
        QVERIFY(workspace.managing);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(!workspace.managing);
        QCOMPARE(workspace.selectedID, b.id);
        const LayerList &layers = b.session.document->layers;
        QCOMPARE(int(layers.size()), 3);
        QCOMPARE(layers[1].name, QStringLiteral("Low"));
        QCOMPARE(layers[2].name, QStringLiteral("High"));
        QCOMPARE(QPointF(layers[1].transform.x, layers[1].transform.y), QPointF(300, 450));
        // High keeps its distance of 300 from Low: 300 + 300 = 600 across, and the same 450 down.
        QCOMPARE(QPointF(layers[2].transform.x, layers[2].transform.y), QPointF(600, 450));
        // Copies get ids of their own, so the same layer can exist in two tabs without being
        // confused.
        QVERIFY(layers[1].id != low.id && layers[2].id != high.id);
        QCOMPARE(b.session.selectedLayerIDs, (QSet<QUuid>{layers[1].id, layers[2].id}));
        // Both copies are selected, and the topmost one becomes the active layer.
        QCOMPARE(b.session.activeLayerID, std::optional<QUuid>(layers[2].id));
        QCOMPARE(int(b.session.history.undoEntries().size()), undoSteps + 1);
        QCOMPARE(b.session.history.undoEntries().back().title, QStringLiteral("Copy Layers from Project"));
        // Both sessions were involved in the copy, so both must be free for the next operation.
        QVERIFY(b.session.canStartProjectOperation());
        QVERIFY(a.session.canStartProjectOperation());
        QCOMPARE(int(a.session.document->layers.size()), 2);

        b.session.undo();
        // One undo takes away both copies and leaves only Base.
        QCOMPARE(int(b.session.document->layers.size()), 1);
    }

    void dropAtAPointCentresTheLayerThere()
    {
        ProjectWorkspace workspace;
        const ImageLayer layer = layerAt(picture(100, 50, Qt::red), {10, 10}, QStringLiteral("One"));
        ProjectTab &a = project(workspace, 200, 200, {layer});
        ProjectTab &b = project(workspace, 500, 500, {});
        workspace.select(a.id);
        // The point is where the layer's centre goes, not its corner: a 100 × 50 layer centred on
        // (250, 100) has its top left at (200, 75).
        copyAndWait(workspace, {layer.id}, b.id, QPointF(250, 100));
        const ImageLayer &placed = b.session.document->layers.back();
        QCOMPARE(placed.transform.center(), QPointF(250, 100));
    }

    void rowsOnTheNewCanvasButtonMakeATabEach()
    {
        ProjectWorkspace workspace;
        const ImageLayer one = layerAt(picture(20, 20, Qt::red), {0, 0}, QStringLiteral("One"));
        const ImageLayer two = layerAt(picture(20, 20, Qt::blue), {0, 0}, QStringLiteral("Two"));
        ProjectTab &a = project(workspace, 640, 480, {one, two});
        // With no target each id gets its own new tab, in the order given: the initial tab plus
        // two makes three.
        copyAndWait(workspace, {one.id, two.id}, std::nullopt);
        QCOMPARE(workspace.tabs.size(), size_t(3));
        for (int i : {1, 2}) {
            const CanvasDocument &document = *workspace.tabs[size_t(i)]->session.document;
            QCOMPARE(QSize(document.width, document.height), QSize(640, 480));
            QCOMPARE(document.resolution, 72.0);
            QCOMPARE(int(document.layers.size()), 1);
            QCOMPARE(document.layers[0].name, i == 1 ? QStringLiteral("One") : QStringLiteral("Two"));
            // Each new tab starts with a single undo step.
            QCOMPARE(workspace.tabs[size_t(i)]->session.history.undoEntries().size(), size_t(1));
        }
        // The tab made last ends up selected.
        QCOMPARE(workspace.selectedID, workspace.tabs[2]->id);
        QCOMPARE(int(a.session.document->layers.size()), 2);
    }

    void clippedLayersBakeOrKeepTheirLink()
    {
        ProjectWorkspace workspace;
        ImageLayer base = layerAt(picture(40, 40, Qt::white), {0, 0}, QStringLiteral("Base"));
        // The 40-pixel-wide image is squeezed to 20, so the base covers x from 0 to 20 of the
        // canvas.
        base.transform.width = 20; // the base covers the left half of the clipped layer
        base.transform.height = 40;
        ImageLayer clipped = layerAt(picture(40, 40, Qt::red), {0, 0}, QStringLiteral("Clipped"));
        clipped.maskSourceID = base.id;
        ProjectTab &a = project(workspace, 40, 40, {base, clipped});
        ProjectTab &b = project(workspace, 40, 40, {});
        workspace.select(a.id);

        // Alone, the clipped layer arrives baked, without the link.
        copyAndWait(workspace, {clipped.id}, b.id);
        const ImageLayer &alone = b.session.document->layers.back();
        QVERIFY(!alone.maskSourceID);
        const QImage baked = alone.image->image();
        // x = 5 lies over the base and stays opaque; x = 35 lies beyond its edge at 20 and is cut
        // away in the pixels themselves.
        QCOMPARE(qAlpha(baked.pixel(5, 20)), 255);
        QCOMPARE(qAlpha(baked.pixel(35, 20)), 0);

        // Copied together with its base (one copy, as a paste makes) it keeps the link, to the
        // base's new id.
        workspace.select(a.id);
        bool done = false;
        workspace.copyLayers({base.id, clipped.id}, b.id, std::nullopt, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        const LayerList &layers = b.session.document->layers;
        // Index 0 is the baked copy from before, so the base is at 1 and the clipped layer at 2.
        QCOMPARE(int(layers.size()), 3);
        QCOMPARE(layers[2].maskSourceID, std::optional<QUuid>(layers[1].id));
        // With the link kept nothing is baked: the pixel at x = 35 is still opaque in the image,
        // and the link does the clipping.
        QCOMPARE(qAlpha(layers[2].image->image().pixel(35, 20)), 255);
    }

    void budgetIsCheckedBeforeCopying()
    {
        ProjectWorkspace workspace;
        const qint64 budget = DocumentLimits::documentPixelBudget();
        // One-bit images reach the budget in little memory.
        const int side = 8192;
        // Big takes about half of the budget in whole rows, and the target is filled with
        // precisely what is left. Were the budget 100,000,000, tall would be 6103 and Big
        // 49,995,776 pixels, leaving 50,004,224.
        const int tall = int(budget / 2 / side);
        const ImageLayer big = layerAt(picture(side, tall, Qt::gray, QImage::Format_Mono), {0, 0}, "Big");
        ProjectTab &a = project(workspace, 1000, 1000, {big});
        const qint64 rest = budget - qint64(side) * tall;
        const ImageLayer fill = layerAt(picture(side, int(rest / side), Qt::gray, QImage::Format_Mono), {0, 0}, "Fill");
        // What whole rows of 8192 cannot cover goes into an image one pixel high. In the same
        // example Fill has 6104 rows, or 50,003,968 pixels, and 256 remain.
        const qint64 remaining = rest - qint64(side) * (rest / side);
        std::vector<ImageLayer> targetLayers{fill};
        // Skipped when the rows come out even, as an image of width 0 would be a null image.
        if (remaining > 0)
            targetLayers.push_back(layerAt(picture(int(remaining), 1, Qt::gray, QImage::Format_Mono), {0, 0}, "Rest"));
        ProjectTab &b = project(workspace, 1000, 1000, targetLayers);
        workspace.select(a.id);

        // Exactly at the budget the copy goes ahead.
        copyAndWait(workspace, {big.id}, b.id);
        QCOMPARE(int(b.session.document->layers.size()), int(targetLayers.size()) + 1);
        b.session.undo();

        // One pixel more shows the message and leaves the target alone.
        ProjectTab &c = project(workspace, 1000, 1000, targetLayers);
        // The target now holds one pixel more than the budget leaves beside Big, the smallest
        // excess possible.
        c.session.document->layers.push_back(layerAt(picture(1, 1, Qt::gray, QImage::Format_Mono), {0, 0}, "One"));
        const size_t before = c.session.document->layers.size();
        workspace.select(a.id);
        // The refused copy must still run its callback, or the wait in copyAndWait would time out.
        // The message is left in the receiving session.
        copyAndWait(workspace, {big.id}, c.id);
        QCOMPARE(c.session.document->layers.size(), before);
        QCOMPARE(c.session.importError,
                 std::optional<QString>(QStringLiteral("The copied layers exceed this project’s %1-megapixel limit.")
                                            .arg(DocumentLimits::documentBudgetMegapixels())));
    }

    void bakeFailureLowersEveryFlag_data()
    {
        QTest::addColumn<bool>("program");
        QTest::newRow("a raster error") << true;
        // Here an int is thrown, which no handler for std::exception catches, so the copy needs a
        // catch-all as well.
        QTest::newRow("a foreign exception") << false;
    }
    void bakeFailureLowersEveryFlag()
    {
        QFETCH(bool, program);
        ProjectWorkspace workspace;
        ImageLayer base = layerAt(picture(10, 10, Qt::white), {0, 0}, QStringLiteral("Base"));
        ImageLayer clipped = layerAt(picture(10, 10, Qt::red), {0, 0}, QStringLiteral("Clipped"));
        // Copying a clipped layer without its base is the case that bakes, and so the one that
        // reaches the replaced baker.
        clipped.maskSourceID = base.id;
        ProjectTab &a = project(workspace, 10, 10, {base, clipped});
        ProjectTab &b = project(workspace, 10, 10, {});
        workspace.select(a.id);
        // The override is static and applies to all workspaces, so it has to be reset before
        // another test copies anything.
        ProjectWorkspace::bakerOverride = [program](const ProjectSnapshot &, QUuid) -> std::optional<ImportedImage> {
            if (program)
                throw std::runtime_error("no memory for the mask");
            throw 42;
        };
        // Resets the override on leaving the function, also when a failed check returns early.
        const auto restore = qScopeGuard([] { ProjectWorkspace::bakerOverride = {}; });
        // A counter instead of a flag, so that a callback run twice is noticed.
        int done = 0;
        // The warning is required, not just tolerated: Qt Test fails the test if an expected
        // message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot copy the layers: ")));
        workspace.copyLayers({clipped.id}, b.id, std::nullopt, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
        QVERIFY(!workspace.managing);
        QVERIFY(!a.session.isProjectBusy);
        QVERIFY(!b.session.isProjectBusy);
        QVERIFY(b.session.importError);
        QCOMPARE(int(b.session.document->layers.size()), 0);
        // Handles events still waiting, in which a second callback could hide, before the count is
        // compared again.
        QCoreApplication::processEvents();
        QCOMPARE(done, 1);
    }

    void pasteCopiesLayersCopiedInAnotherTab()
    {
        ProjectWorkspace workspace;
        const ImageLayer layer = layerAt(picture(10, 10, Qt::red), {0, 0}, QStringLiteral("One"));
        ProjectTab &a = project(workspace, 20, 20, {layer});
        ProjectTab &b = project(workspace, 20, 20, {});
        // Nothing has been copied yet, so paste reports that it did nothing.
        QVERIFY(!workspace.pasteCopiedLayer());

        a.session.selectLayers({layer.id}, layer.id);
        QVERIFY(a.session.canCopyLayer());
        QVERIFY(a.session.copySelection());
        workspace.select(b.id);
        QVERIFY(workspace.pasteCopiedLayer());
        // Pasting into another tab is a copy that ends in the event loop, hence the wait. Pasting
        // in the layer's own tab, further down, is done when the call returns.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.managing && b.session.document->layers.size() == 1, 10000);
        QCOMPARE(b.session.document->layers[0].name, QStringLiteral("One"));

        // In its own tab the copied layer is duplicated under "Paste".
        workspace.select(a.id);
        QVERIFY(workspace.pasteCopiedLayer());
        QCOMPARE(int(a.session.document->layers.size()), 2);
        QCOMPARE(a.session.history.undoEntries().back().title, QStringLiteral("Paste"));
    }

    void refusalsOnlyFinish()
    {
        ProjectWorkspace workspace;
        const ImageLayer layer = layerAt(picture(10, 10, Qt::red), {0, 0}, QStringLiteral("One"));
        ProjectTab &a = project(workspace, 10, 10, {layer});
        // A missing target normally means new tabs, so this count shows that the refused calls did
        // not add one.
        const size_t tabs = workspace.tabs.size();
        // Its own tab, an unknown layer, an empty list, a missing target.
        copyAndWait(workspace, {layer.id}, a.id);
        copyAndWait(workspace, {QUuid::createUuid()}, std::nullopt);
        copyAndWait(workspace, {}, std::nullopt);
        copyAndWait(workspace, {layer.id}, QUuid::createUuid());
        QCOMPARE(workspace.tabs.size(), tabs);
        QCOMPARE(int(a.session.document->layers.size()), 1);
    }
};

QTEST_MAIN(tst_LayerCopy)
#include "tst_LayerCopy.moc"
