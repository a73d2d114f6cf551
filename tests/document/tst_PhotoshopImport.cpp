// Photoshop files in the import queue: the read job, the conversion sheet's request and answer,
// the composite path, and inserting an accepted file.
#include "document/ProjectError.h"
#include "io/ImageImportError.h"
#include "io/PSDError.h"
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "support/PsdBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using PsdBuilder::Block;
using PsdBuilder::File;
using PsdBuilder::Layer;

// Taken from PSDError itself, so the expected text follows the wording of the error class.
QString damaged()
{
    return QString::fromUtf8(PSDError(PSDError::Damaged).what());
}

// Only red varies between layers; green is 20 and blue is 30 throughout. A layer made with red 250
// must therefore read back as (250, 20, 30).
Layer pixelLayer(const QByteArray &name, int left, int top, int width, int height, int red)
{
    return Layer::pixels(left, top, width, height,
                         {PsdBuilder::plane(width, height, red), PsdBuilder::plane(width, height, 20),
                          PsdBuilder::plane(width, height, 30)},
                         name);
}

// Begins a group. Records are listed from bottom to top, so the marker comes before the group's
// members and the folder record after them. It gives no layer of its own in the document.
Layer marker()
{
    Layer layer;
    layer.nameBytes = "</Layer group>";
    layer.blocks.push_back(Block{"lsct", PsdBuilder::Writer().u32(3).bytes});
    return layer;
}

// Ends the group that the nearest open marker() began, and carries its name. A group is written as
// marker(), members, folder(name); leaving one of the pair out would change the nesting of the
// layers around it.
Layer folder(const QByteArray &name)
{
    Layer layer;
    layer.nameBytes = name;
    layer.blendKey = "pass";
    layer.blocks.push_back(Block{"lsct", PsdBuilder::Writer().u32(1).bytes});
    return layer;
}

// A 40 x 30 file of the layers, with a grey composite.
QByteArray psdOf(std::vector<Layer> layers)
{
    // With an empty vector the file holds nothing but its composite, which is the case where the
    // import has to fall back to that grey picture.
    File file;
    file.width = 40;
    file.height = 30;
    file.layers = std::move(layers);
    file.composite = File::rawComposite({PsdBuilder::plane(40, 30, 128), PsdBuilder::plane(40, 30, 128),
                                         PsdBuilder::plane(40, 30, 128)});
    return file.build();
}

// A background, a group holding one layer, and a layer with effects on top.
QByteArray effectsFile()
{
    // The records run from bottom to top: Inside lies between the marker and the folder, so it
    // belongs to Group, while Background and Shadow stay at the top level.
    Layer shadow = pixelLayer("Shadow", 5, 5, 10, 10, 200);
    // This block makes Shadow the one layer that is listed as a conversion, and so makes the sheet
    // wait for an answer.
    shadow.blocks.push_back(Block{"lfx2", QByteArray(16, '\0')});
    return psdOf({pixelLayer("Background", 0, 0, 40, 30, 255), marker(), pixelLayer("Inside", 2, 3, 4, 5, 90),
                  folder("Group"), shadow});
}

// Opening for writing truncates, so tests may reuse a name such as art.psd in the shared
// directory. A failed write ends the run through qFatal, because the QtTest macros return without
// a value and cannot be used in a function that returns a URL.
QUrl writeBytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write the fixture %s", qPrintable(file.fileName()));
    // The file is flushed and closed when the local QFile is destroyed on return, so the caller's
    // import reads the complete bytes.
    return QUrl::fromLocalFile(file.fileName());
}

// Gives the session a blank document, so that an import is added to it. Without one the imported
// file becomes the document.
void openDocument(EditorSession &session, int width, int height)
{
    session.document = CanvasDocument(width, height);
}

// The raster gets the size given, cut to whole pixels, so callers should pass whole sizes. The
// colour is not looked at by the test that uses it; only the placement matters.
ImageLayer pixelLayerAt(double x, double y, double width, double height)
{
    const QImage image = TestSupport::solidImage(int(width), int(height), 1, 2, 3, 255);
    ImageLayer layer(ImportedImage(image, image, QStringLiteral("p")), QPointF(x, y));
    return layer;
}

// Builds the result of a read by hand, so the insertion can be tested without a file. The size of
// 300 x 200 and the resolution of 240 turn up again where the import makes the document.
PSDImport importOf(std::vector<ImageLayer> layers)
{
    PSDImport import;
    import.width = 300;
    import.height = 200;
    import.resolution = 240;
    import.layers = std::move(layers);
    return import;
}

// Layers without a raster, so thousands of them press on the layer limit and not on the pixel
// budget.
std::vector<ImageLayer> emptyLayers(size_t count)
{
    std::vector<ImageLayer> layers;
    layers.reserve(count);
    for (size_t i = 0; i < count; ++i)
        layers.emplace_back(QStringLiteral("L"), QSizeF(1, 1));
    return layers;
}

} // namespace

class tst_PhotoshopImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layeredFileIsListedThenInserted();
    void fileWithoutConversionsIsInsertedAtOnce();
    void fileWithoutLayersOpensItsComposite();
    void cancelWhileReading_data();
    void cancelWhileReading();
    void cancelAfterTheListAddsNothing();
    void badFilesGiveOneLineEach();
    void insertIntoDocumentKeepsTheLayerLimit();
    void insertWithoutDocumentMakesTheDocument();
    void dropPointCentresTheContent();

private:
    // One directory for the whole run, removed together with the test object.
    QTemporaryDir m_dir;
    // Set by the completion callback of importImages, which the tests wait for while the event
    // loop runs.
    bool m_done = false;

    void import(EditorSession &session, const QList<QUrl> &urls)
    {
        // Cleared first, since the flag outlives a single test: a true left by the test before
        // would end the wait at once.
        m_done = false;
        // The callback can run after this function has returned, so it captures only the test
        // object and no local variable.
        session.importImages(urls, std::nullopt, [this] { m_done = true; });
    }
};

void tst_PhotoshopImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_PhotoshopImport::layeredFileIsListedThenInserted()
{
    EditorSession session;
    openDocument(session, 50, 50);
    std::vector<PSDConversionRequest> shown;
    connect(&session, &EditorSession::changed, this, [&] {
        // The changed signal can come more than once for the same request, so a request is stored
        // only when it differs from the last one stored. What remains is the series of distinct
        // states the sheet went through.
        if (session.showsConversionSheet && session.conversionRequest
            && (shown.empty() || !(shown.back() == *session.conversionRequest)))
            shown.push_back(*session.conversionRequest);
    });
    import(session, {writeBytes(m_dir, QStringLiteral("art.psd"), effectsFile())});
    // Checked before the event loop has run again: the sheet is up as soon as importImages
    // returns, still in its reading state.
    QVERIFY(session.showsConversionSheet);
    QTRY_VERIFY_WITH_TIMEOUT(session.conversionRequest && !session.conversionRequest->isReading, 5000);
    // First the reading state with no conversions, then the finished list.
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[0].title, QStringLiteral("Open “art.psd”?"));
    QCOMPARE(shown[0].confirmTitle, QStringLiteral("Import"));
    QVERIFY(shown[0].isReading && shown[0].conversions.empty());
    QCOMPARE(shown[1].conversions.size(), size_t(1));
    QCOMPARE(shown[1].conversions[0].layerName, QStringLiteral("Shadow"));
    QCOMPARE(shown[1].conversions[0].note, QStringLiteral("Layer effects were discarded, so the appearance may differ."));
    // Nothing is applied until the answer.
    QCOMPARE(session.document->layers.size(), size_t(0));

    // The answer lets the insertion go on. The sheet and its request are gone as soon as the call
    // returns, while the layers are waited for below.
    session.finishConversion(true);
    QVERIFY(!session.showsConversionSheet && !session.conversionRequest);
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 5000);
    const LayerList &layers = session.document->layers;
    // The file has five records, but the marker gives no layer, which leaves four. The group named
    // after the file makes the fifth.
    QCOMPARE(layers.size(), size_t(5));
    const ImageLayer &group = layers[0];
    QCOMPARE(group.name, QStringLiteral("art"));
    QVERIFY(group.isGroup);
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(group.id));
    QStringList names;
    for (size_t i = 1; i < layers.size(); ++i)
        names << layers[i].name;
    QCOMPARE(names, QStringList({QStringLiteral("Background"), QStringLiteral("Inside"), QStringLiteral("Group"),
                                 QStringLiteral("Shadow")}));
    // Only layers without a parent of their own are put in the file's group. Inside keeps Group as
    // its parent, and Group stands after it, at index 3.
    QCOMPARE(layers[1].parentID, std::optional<QUuid>(group.id));
    QCOMPARE(layers[2].parentID, std::optional<QUuid>(layers[3].id));
    // Without a drop point the layers keep the positions they had in the file.
    QCOMPARE(layers[2].transform.x, 2.0);
    QCOMPARE(layers[2].transform.y, 3.0);
    // The whole file is one undo step, however many layers it brings.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.title(), QStringLiteral("Import Photoshop File"));
    QVERIFY(!session.importError);
}

void tst_PhotoshopImport::fileWithoutConversionsIsInsertedAtOnce()
{
    EditorSession session;
    bool listed = false;
    connect(&session, &EditorSession::changed, this, [&] {
        // Once true it stays true, so even a list that was shown only briefly between two signals
        // is caught.
        listed = listed || (session.conversionRequest && !session.conversionRequest->isReading);
    });
    import(session, {writeBytes(m_dir, QStringLiteral("plain.psd"),
                                psdOf({pixelLayer("Bottom", 0, 0, 40, 30, 10), pixelLayer("Top", 3, 4, 5, 6, 250)}))});
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 5000);
    QVERIFY(!listed);
    QVERIFY(!session.showsConversionSheet);
    // Without a document the file becomes the document: its size and layers, the top one active.
    QCOMPARE(session.document->width, 40);
    QCOMPARE(session.document->height, 30);
    QCOMPARE(session.document->layers.size(), size_t(2));
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(session.document->layers[1].id));
    const QImage top = session.document->layers[1].image->image();
    // The raster has the size of the layer's own rectangle, 5 x 6, and not that of the 40 x 30
    // canvas.
    QCOMPARE(top.size(), QSize(5, 6));
    QCOMPARE(QColor::fromRgba(top.pixel(0, 0)), QColor(250, 20, 30));
}

void tst_PhotoshopImport::fileWithoutLayersOpensItsComposite()
{
    EditorSession session;
    import(session, {writeBytes(m_dir, QStringLiteral("flat.psd"), psdOf({}))});
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 5000);
    QVERIFY(!session.showsConversionSheet && !session.conversionRequest);
    // The composite becomes a single layer named after the file without its suffix, and no group
    // is put around it.
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &layer = session.document->layers[0];
    QCOMPARE(layer.name, QStringLiteral("flat"));
    QCOMPARE(layer.image->size(), QSize(40, 30));
    QCOMPARE(QColor::fromRgba(layer.image->image().pixel(7, 7)), QColor(128, 128, 128));
}

void tst_PhotoshopImport::cancelWhileReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An empty text means that the cancelled read must leave no error behind.
    QTest::addColumn<QString>("error");
    QTest::newRow("layered") << effectsFile() << QString();
    QTest::newRow("without layers") << psdOf({}) << QString();
    // A failure found before the cancel is looked at (the header) is still recorded.
    File sixteen;
    sixteen.depth = 16;
    QTest::newRow("16-bit") << sixteen.build()
                            << QStringLiteral("file.psd: Only 8-bit RGB Photoshop files can be imported.");
}

void tst_PhotoshopImport::cancelWhileReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    EditorSession session;
    openDocument(session, 50, 50);
    import(session, {writeBytes(m_dir, QStringLiteral("file.psd"), bytes)});
    // No events have been handled since importImages returned, so the request is still in its
    // reading state and the cancel below comes before any list is shown.
    QVERIFY(session.conversionRequest && session.conversionRequest->isReading);
    session.finishConversion(false);
    // The sheet closes at once, but the read still has to come to its end. The flag marks it as
    // cancelled until then, and m_done is waited for separately.
    QVERIFY(session.conversionCancelled);
    QVERIFY(!session.showsConversionSheet);
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 5000);
    QCOMPARE(session.document->layers.size(), size_t(0));
    // A missing error and an empty text count as the same here, which lets one comparison serve
    // every row.
    QCOMPARE(session.importError.value_or(QString()), error);
    QVERIFY(!session.conversionRequest);
}

void tst_PhotoshopImport::cancelAfterTheListAddsNothing()
{
    EditorSession session;
    openDocument(session, 50, 50);
    import(session, {writeBytes(m_dir, QStringLiteral("art.psd"), effectsFile())});
    QTRY_VERIFY_WITH_TIMEOUT(session.conversionRequest && !session.conversionRequest->isReading, 5000);
    session.finishConversion(false);
    QVERIFY(!session.conversionCancelled); // only a cancel while reading marks the read
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 5000);
    QCOMPARE(session.document->layers.size(), size_t(0));
    QVERIFY(!session.importError);
    QCOMPARE(session.history.undoEntries().size(), size_t(0));
}

void tst_PhotoshopImport::badFilesGiveOneLineEach()
{
    // Folders nested deeper than a document holds: refused whole by the insertion.
    std::vector<Layer> deep;
    // 66 markers, one layer and 66 folders put Deep inside 66 groups, since each folder closes the
    // marker nearest to it.
    for (int i = 0; i < 66; ++i)
        deep.push_back(marker());
    deep.push_back(pixelLayer("Deep", 0, 0, 2, 2, 1));
    for (int i = 0; i < 66; ++i)
        deep.push_back(folder("F"));
    File sixteen;
    sixteen.depth = 16;
    File many; // a layer count past the layer limit
    // One real layer, but a stated count of 10001. The refusal expected below is about the count,
    // not about damaged data.
    many.layers = {pixelLayer("A", 0, 0, 2, 2, 1)};
    many.layerCount = 10001;
    File empty; // a canvas of 0 x 0
    empty.width = 0;
    empty.height = 0;
    // A directory whose name ends like a Photoshop file. It has to be refused as not being a
    // regular file.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.psd")));
    // Seven bad entries come before one good one, all in a single call. A failure must not stop
    // the queue, and the errors must come out in the order of the files, separated by blank lines.
    EditorSession session;
    openDocument(session, 50, 50);
    import(session, {writeBytes(m_dir, QStringLiteral("deep.psd"), psdOf(deep)),
                     writeBytes(m_dir, QStringLiteral("sixteen.psd"), sixteen.build()),
                     writeBytes(m_dir, QStringLiteral("short.psd"), psdOf({}).left(30)),
                     writeBytes(m_dir, QStringLiteral("masks.psd"), PsdBuilder::maskHeavy(40, 10000, 10000, true)),
                     writeBytes(m_dir, QStringLiteral("many.psd"), many.build()),
                     writeBytes(m_dir, QStringLiteral("empty.psd"), empty.build()),
                     QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("folder.psd"))),
                     writeBytes(m_dir, QStringLiteral("fine.psd"), psdOf({pixelLayer("Fine", 0, 0, 2, 2, 1)}))});
    QTRY_VERIFY_WITH_TIMEOUT(m_done, 20000);
    // Each refusal names its own cause: only the masks that cannot fit speak of the budget.
    QCOMPARE(session.importError,
             std::optional<QString>(
                 QStringList({QStringLiteral("deep.psd: ") + QString::fromUtf8(PSDError(PSDError::NestedTooDeeply).what()),
                              QStringLiteral("sixteen.psd: Only 8-bit RGB Photoshop files can be imported."),
                              QStringLiteral("short.psd: ") + damaged(),
                              QStringLiteral("masks.psd: ")
                                  + QString::fromUtf8(
                                      ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget)
                                          .what()),
                              QStringLiteral("many.psd: ") + QString::fromUtf8(PSDError(PSDError::TooManyLayers).what()),
                              QStringLiteral("empty.psd: ") + damaged(),
                              QStringLiteral("folder.psd: ")
                                  + QString::fromUtf8(
                                      ImageImportError(ImageImportError::Unreadable, ImageImportError::Reason::notRegular).what())})
                     .join(QStringLiteral("\n\n"))));
    QCOMPARE(session.document->layers.size(), size_t(2)); // the fine file's group and layer
    QVERIFY(!session.isImporting);
}

void tst_PhotoshopImport::insertIntoDocumentKeepsTheLayerLimit()
{
    EditorSession session;
    openDocument(session, 100, 100);
    CanvasDocument document = *session.document;
    // 8999 layers and the outer group make 9000. Adding 1000 layers and the import's own group
    // gives 10001, one too many, while 999 layers and the group give exactly 10000.
    std::vector<ImageLayer> existing = emptyLayers(8999);
    ImageLayer outer(QStringLiteral("Outer"), QSizeF(100, 100));
    outer.isGroup = true;
    existing.push_back(outer);
    document.layers = LayerList(existing);
    session.document = document;
    session.setActiveLayerID(outer.id);
    // The active group starts out collapsed, so the successful insertion has to open it for the
    // new group to be seen.
    session.collapsedGroupIDs.insert(outer.id);

    // Kept for comparison: the refused insertion must leave the document as it was and add no undo
    // entry.
    const CanvasDocument before = *session.document;
    try {
        session.insertPhotoshop(importOf(emptyLayers(1000)), QStringLiteral("big"), std::nullopt);
        QFAIL("the layer limit was passed");
    } catch (const PSDError &error) {
        QCOMPARE(error.kind, PSDError::TooManyLayers); // the limit it passes, not the pixel budget
    }
    QVERIFY(*session.document == before);
    QCOMPARE(session.history.undoEntries().size(), size_t(0));

    session.insertPhotoshop(importOf(emptyLayers(999)), QStringLiteral("fits"), std::nullopt);
    QCOMPARE(session.document->layers.size(), size_t(10000));
    // The existing layers fill the indices 0 to 8999, so the import's group follows at 9000 and
    // its members start at 9001.
    const ImageLayer &group = session.document->layers[9000];
    QCOMPARE(group.name, QStringLiteral("fits"));
    QVERIFY(group.isGroup);
    QCOMPARE(group.parentID, std::optional<QUuid>(outer.id)); // inside the active group, shown open
    QVERIFY(!session.collapsedGroupIDs.contains(outer.id));
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(group.id));
    QCOMPARE(session.document->layers[9001].parentID, std::optional<QUuid>(group.id));
    QCOMPARE(session.history.title(), QStringLiteral("Import Photoshop File"));
}

void tst_PhotoshopImport::insertWithoutDocumentMakesTheDocument()
{
    EditorSession session;
    // The layer limit names itself, not the pixel budget.
    QVERIFY_THROWS_EXCEPTION(PSDError, session.insertPhotoshop(importOf(emptyLayers(10001)),
                                                               QStringLiteral("x"), std::nullopt));
    QVERIFY(!session.document);

    // Exactly the limit is accepted here, because no group is put around the layers when the
    // import makes the document.
    std::vector<ImageLayer> layers = emptyLayers(10000);
    layers[9999].isGroup = true;
    layers[9998].parentID = layers[9999].id; // the topmost layer sits in a group
    session.insertPhotoshop(importOf(layers), QStringLiteral("x"), QPointF(5, 5));
    QCOMPARE(session.document->width, 300);
    QCOMPARE(session.document->height, 200);
    QCOMPARE(session.document->resolution, 240.0);
    QCOMPARE(session.document->layers.size(), size_t(10000));
    // The top-level group becomes active, not the layer at 9998 that lies inside it.
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(layers[9999].id));
    QCOMPARE(session.document->layers[0].transform.x, 0.0); // no drop point without a document
    QVERIFY(session.viewport.fitted);
}

void tst_PhotoshopImport::dropPointCentresTheContent()
{
    EditorSession session;
    openDocument(session, 100, 100);
    // The group's box is 300 x 200, far larger than the pixel layers. If it counted towards the
    // content, the centre would be elsewhere and the offsets below would not hold.
    ImageLayer group(QStringLiteral("G"), QSizeF(300, 200));
    group.isGroup = true;
    ImageLayer a = pixelLayerAt(10, 20, 4, 2);
    ImageLayer b = pixelLayerAt(20, 10, 1, 1);
    b.parentID = group.id;
    session.insertPhotoshop(importOf({a, b, group}), QStringLiteral("drop"), QPointF(50.25, 40));
    // The union of the pixel layers is (10, 10)-(21, 22), centred at (15.5, 16).
    const LayerList &layers = session.document->layers;
    // The drop point less the centre gives the shift: 50.25 - 15.5 = 34.75 across and 40 - 16 = 24
    // down. The indices are one higher than in the import, as the new group takes index 0.
    QCOMPARE(layers[1].transform.x, 10 + 34.75);
    QCOMPARE(layers[1].transform.y, 20 + 24.0);
    QCOMPARE(layers[2].transform.x, 20 + 34.75);
    QCOMPARE(layers[3].transform.x, 34.75); // groups move too
    // Wrapping the import keeps its inner links: b stays in G, and only the parentless G is linked
    // to the new group.
    QCOMPARE(layers[2].parentID, std::optional<QUuid>(group.id));
    QCOMPARE(layers[3].parentID, std::optional<QUuid>(layers[0].id));
}

QTEST_GUILESS_MAIN(tst_PhotoshopImport)
#include "tst_PhotoshopImport.moc"
