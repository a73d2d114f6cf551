/*
 * Checks how an EditorSession stores a document as a ProjectSnapshot and brings it back, and how
 * it creates, fills, installs, reloads and clears projects. Going out, projectSnapshot writes
 * layers and guides into a manifest and puts pixels and masks into maps keyed by layer ID; coming
 * back, CanvasDocument is built from that snapshot, or installProject and reloadProject put it
 * into a session. The tests make their own sessions; what they share is the captured log, which
 * LogCapture empties and then fills while it is alive.
 */
#include "session/EditorSession.h"
#include "document/ProjectError.h"
#include "document/ProjectSnapshot.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// The picture also serves as its own thumbnail. The name matters: insert gives it to the new
// layer, and insertPlacement expects "Photo" there.
ImportedImage raster(int width, int height, uchar value = 9)
{
    const QImage image = TestSupport::solidImage(width, height, value, value, value, 255);
    return ImportedImage(image, image, QStringLiteral("Photo"));
}

ImportedImage maskRaster()
{
    const QImage image = TestSupport::solidGrey(3, 2, 255);
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

// Log lines of the two categories the session writes, as "category: text".
QStringList captured;
void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    captured << QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
}

// Redirects Qt's log output for as long as it lives. The constructor empties the list, so lines
// from an earlier test cannot satisfy a check, and the destructor puts the earlier handler back
// even when a failing QVERIFY returns early. It has to be a named local; a temporary would end at
// once.
struct LogCapture
{
    LogCapture()
    {
        captured.clear();
        previous = qInstallMessageHandler(capture);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

// Group G (collapsed elsewhere), pixel layer A in G with a mask, plain layer B on top, guides.
CanvasDocument richDocument()
{
    // Uses values that differ from the defaults, such as resolution 300 instead of 72, opacity 0.5
    // instead of 1 and multiply instead of normal, so a field lost in storing shows up as a
    // difference.
    CanvasDocument document(200, 100);
    document.resolution = 300;
    ImageLayer group(QStringLiteral("G"), QSizeF(200, 100));
    group.isGroup = true;
    group.opacity = 0.5;
    ImageLayer a(raster(20, 10), QPointF(3, 4));
    a.parentID = group.id;
    a.blendMode = LayerBlendMode::multiply;
    a.mask = LayerMask(maskRaster(), false, a.transform, false);
    LayerShapeStyle style;
    style.kind = ShapeKind::ellipse;
    style.green = 1;
    // Ties the shape to the identity of this very raster. It needs a.image to exist already, and
    // replacing the image afterwards would leave the shape tied to the old one.
    a.shape = LayerShape{style, a.image->identity()};
    ImageLayer b(QStringLiteral("B"), QSizeF(200, 100));
    b.isVisible = false;
    b.maskSourceID = a.id;
    // Order counts: the tests reach A as layers[1], and the stored records are compared index by
    // index.
    document.layers = {group, a, b};
    document.guides = {CanvasGuide{QUuid::createUuid(), CanvasGuide::Axis(1), 42.5}};
    return document;
}

// Needs a count of at least 1, because front() on an empty vector is undefined. The first layer is
// the stored active one, and reloadProject depends on that when the active layer disappears.
ProjectSnapshot snapshotOfLayers(int count)
{
    EditorSession session;
    CanvasDocument document(64, 32);
    for (int i = 0; i < count; ++i)
        document.layers.push_back(ImageLayer(raster(4, 4), QPointF(i, 0)));
    session.document = document;
    session.activeLayerID = document.layers.front().id;
    return *session.projectSnapshot();
}

} // namespace

// QtTest runs the private slots as tests in the order declared here; a slot ending in _data is not
// a test of its own but supplies the rows for the slot with the same name without the ending, and
// initTestCase runs once before them all.
class tst_SessionProjects : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void snapshotOfDocument();
    void snapshotAssetNames();
    void snapshotOfMaskWithoutPixels();
    void storedFormRoundTrip();
    void documentFromStoredDefaults();
    void layerFromRecordDefaults();
    void createDocument();
    void createDocumentRefusals_data();
    void createDocumentRefusals();
    void createDocumentResolution_data();
    void createDocumentResolution();
    void hugeBackgroundRefused();
    void firstLayer();
    void createNewProject();
    void insertPlacement_data();
    void insertPlacement();
    void insertIntoEmptyTab();
    void insertIntoGroups();
    void installProject();
    void reloadProject();
    void reloadWithoutPath();
    void clearProject();
};

void tst_SessionProjects::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("VellanorTests"));
}

void tst_SessionProjects::snapshotOfDocument()
{
    EditorSession session;
    QVERIFY(!session.projectSnapshot());

    const CanvasDocument document = richDocument();
    session.document = document;
    session.activeLayerID = document.layers[1].id;
    const ProjectSnapshot snapshot = *session.projectSnapshot();
    const ProjectManifest &m = snapshot.manifest;
    QCOMPARE(m.format, QStringLiteral("com.tavrisk.project"));
    QCOMPARE(m.version, 11);
    QCOMPARE(m.colorSpace, QStringLiteral("sRGB"));
    QCOMPARE(m.resolution, std::optional(300.0));
    QCOMPARE(m.documentID, document.id);
    QCOMPARE(m.width, 200);
    QCOMPARE(m.height, 100);
    QCOMPARE(m.activeLayerID, std::optional(document.layers[1].id));
    QCOMPARE(m.layers.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i)
        QCOMPARE(m.layers[i], document.layers[i].hierarchyRecord());
    QCOMPARE(m.guides, std::optional(document.guides));
    // Only A has pixels and a mask, so both maps hold a single entry under A's ID; the group and B
    // appear in the manifest alone.
    QCOMPARE(snapshot.images.size(), size_t(1));
    QVERIFY(snapshot.images.at(document.layers[1].id) == *document.layers[1].image);
    QCOMPARE(snapshot.masks.size(), size_t(1));
    QVERIFY(snapshot.masks.at(document.layers[1].id) == document.layers[1].mask->image);

    // Without guides the stored form has no "guides" key at all.
    session.document->guides.clear();
    QCOMPARE(session.projectSnapshot()->manifest.guides, std::nullopt);
    QVERIFY(!session.projectSnapshot()->manifest.encoded().contains("guides"));
}

void tst_SessionProjects::snapshotAssetNames()
{
    EditorSession session;
    CanvasDocument document(10, 10);
    ImageLayer layer(raster(2, 2), QPointF());
    // A fixed ID makes the file names predictable. It is given in lower case, while the names use
    // upper case without braces; the mask adds .mask before .png, so the two files of one layer do
    // not collide.
    layer.id = QUuid(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    layer.mask = LayerMask(maskRaster(), true, std::nullopt, true);
    document.layers = {layer};
    session.document = document;
    const ProjectLayerRecord record = session.projectSnapshot()->manifest.layers.front();
    QCOMPARE(record.imageFile, std::optional(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.png")));
    QCOMPARE(record.maskFile, std::optional(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.mask.png")));
}

// A layer without pixels can still have a mask: the images map stays empty while the masks map has
// an entry. No active layer was set either, so the manifest leaves that field unset.
void tst_SessionProjects::snapshotOfMaskWithoutPixels()
{
    EditorSession session;
    CanvasDocument document(10, 10);
    ImageLayer layer(QStringLiteral("Empty"), QSizeF(10, 10));
    layer.mask = LayerMask(maskRaster(), true, std::nullopt, true);
    document.layers = {layer};
    session.document = document;
    const ProjectSnapshot snapshot = *session.projectSnapshot();
    QVERIFY(snapshot.images.empty());
    QCOMPARE(snapshot.masks.count(layer.id), size_t(1));
    QVERIFY(!session.projectSnapshot()->manifest.activeLayerID);
}

void tst_SessionProjects::storedFormRoundTrip()
{
    EditorSession session;
    const CanvasDocument document = richDocument();
    session.document = document;
    // The snapshot is the only input, so whatever the rebuilt document holds has passed through
    // the manifest and the two maps. The shape in particular is recorded as a style without a
    // raster identity and has to be bound again.
    const CanvasDocument rebuilt(*session.projectSnapshot());
    QVERIFY(rebuilt == document);
    // The shape is still live: it is bound to the same raster.
    QVERIFY(rebuilt.layers[1].shape);
    QVERIFY(rebuilt.layers[1].hierarchyRecord().shape);
}

// Sets only the ID, the size and two layers. The rest takes fallbacks: 72 for the resolution, no
// guides and no selection. A record that names an image file for which no raster is held still
// gives a layer, only one without pixels.
void tst_SessionProjects::documentFromStoredDefaults()
{
    ProjectSnapshot snapshot;
    snapshot.manifest.documentID = QUuid::createUuid();
    snapshot.manifest.width = 30;
    snapshot.manifest.height = 20;
    ProjectLayerRecord first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("first");
    first.imageFile = QStringLiteral("missing.png"); // but no raster held
    ProjectLayerRecord second;
    second.id = QUuid::createUuid();
    second.name = QStringLiteral("second");
    snapshot.manifest.layers = {first, second};

    const CanvasDocument document(snapshot);
    QCOMPARE(document.id, snapshot.manifest.documentID);
    QCOMPARE(document.width, 30);
    QCOMPARE(document.height, 20);
    QCOMPARE(document.resolution, 72.0);
    QVERIFY(document.guides.empty());
    QVERIFY(!document.selection);
    QCOMPARE(document.layers.size(), size_t(2));
    QCOMPARE(document.layers[0].name, QStringLiteral("first"));
    QCOMPARE(document.layers[1].name, QStringLiteral("second"));
    QVERIFY(!document.layers[0].image);
}

void tst_SessionProjects::layerFromRecordDefaults()
{
    ProjectLayerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("L");
    record.isVisible = false;
    record.transform.width = 5;
    LayerShapeStyle shapeStyle;
    shapeStyle.kind = ShapeKind::line;
    record.shape = shapeStyle;
    // A valid style, with content and a size of 12, so its absence in the first case can only be
    // due to the missing raster.
    LayerTextStyle goodText;
    goodText.content = QStringLiteral("Hi");
    goodText.fontSize = 12;
    record.text = goodText;

    // Without a raster: defaults, and neither shape nor text can be live.
    const ImageLayer bare(record, std::nullopt, std::nullopt);
    QCOMPARE(bare.id, record.id);
    QVERIFY(!bare.isVisible);
    QCOMPARE(bare.transform.width, 5.0);
    QCOMPARE(bare.opacity, 1.0);
    QCOMPARE(bare.blendMode, LayerBlendMode::normal);
    QVERIFY(!bare.isGroup);
    QVERIFY(!bare.shape && !bare.text && !bare.image && !bare.mask);

    // With a raster both bind to it.
    const ImportedImage pixels = raster(5, 5);
    const ImageLayer live(record, pixels, LayerMask(maskRaster(), true, std::nullopt, true));
    QVERIFY(live.shape && live.text && live.mask);
    QVERIFY(live.shape->identity == pixels.identity());
    QVERIFY(live.text->imageIdentity == pixels.identity());

    // A text style out of range is dropped; the pixels stay.
    record.text->fontSize = 0;
    const ImageLayer plain(record, pixels, std::nullopt);
    QVERIFY(!plain.text);
    QVERIFY(plain.image);
}

void tst_SessionProjects::createDocument()
{
    EditorSession session;
    const LogCapture log;
    session.createDocument(1920, 1080, true, 300, QColor(Qt::white));
    QVERIFY(session.document);
    QCOMPARE(session.document->width, 1920);
    QCOMPARE(session.document->resolution, 300.0);
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &background = session.document->layers.front();
    QCOMPARE(background.name, QStringLiteral("Background"));
    QCOMPARE(session.activeLayerID, std::optional(background.id));
    QCOMPARE(background.image->size(), QSize(1920, 1080));
    QCOMPARE(background.image->image().pixelColor(10, 10), QColor(Qt::white));
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("New Canvas"));
    QVERIFY(captured.contains(QStringLiteral("vellanor.app: new canvas 1920 x 1080")));

    // Undoing the new canvas brings back no document.
    session.undo();
    QVERIFY(!session.document);

    // Without a first layer: an empty document and no active layer.
    session.createDocument(10, 10, false, 72, std::nullopt);
    QVERIFY(session.document->layers.empty());
    QVERIFY(!session.activeLayerID);
}

// State 1 stands for a busy project, 2 for a running import and 0 for neither. The last two rows
// use a valid 10 x 10 size, so only the state can cause the refusal. 30001 is one past the largest
// side: 30000 is accepted in hugeBackgroundRefused.
void tst_SessionProjects::createDocumentRefusals_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("state");
    QTest::newRow("width 30001") << 30001 << 10 << 0;
    QTest::newRow("height 0") << 10 << 0 << 0;
    QTest::newRow("negative") << -5 << 10 << 0;
    QTest::newRow("busy") << 10 << 10 << 1;
    QTest::newRow("importing") << 10 << 10 << 2;
}

void tst_SessionProjects::createDocumentRefusals()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, state);
    EditorSession session;
    session.isProjectBusy = state == 1;
    session.isImporting = state == 2;
    // Created after the two flags are set, so it counts only what the two calls signal. A refused
    // call must leave no document, no undo entry and no signal.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.createDocument(width, height, true, 72, QColor(Qt::white));
    session.createNewProject(width, height, 72, QColor(Qt::white));
    QVERIFY(!session.document);
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(changed.count(), 0);
}

// 1 and 9600 are themselves accepted. A value outside them is not moved to the nearer limit but
// replaced by 72, so 10000 gives 72 and not 9600; NaN ends the same way.
void tst_SessionProjects::createDocumentResolution_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("expected");
    QTest::newRow("0.5") << 0.5 << 72.0;
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("9600") << 9600.0 << 9600.0;
    QTest::newRow("10000") << 10000.0 << 72.0;
    QTest::newRow("NaN") << qQNaN() << 72.0;
}

void tst_SessionProjects::createDocumentResolution()
{
    QFETCH(double, dpi);
    QFETCH(double, expected);
    EditorSession session;
    session.createDocument(8, 8, false, dpi, std::nullopt);
    QCOMPARE(session.document->resolution, expected);
}

void tst_SessionProjects::hugeBackgroundRefused()
{
    // 900 megapixels is past every machine's document budget: a filled canvas is refused with
    // the limit message, before anything is allocated or the open project is cleared.
    EditorSession session;
    const QString limit = QString::fromUtf8(ProjectError(ProjectError::overLimits).what());
    // Both sides are within the 30000 limit, so it is the area that is refused: 30000 x 30000 =
    // 900,000,000 pixels, or 3.6 GB at four bytes each.
    session.createDocument(30000, 30000, true, 300, QColor(Qt::white));
    QVERIFY(!session.document);
    QCOMPARE(session.importError, std::optional(limit));
    QVERIFY(session.history.undoEntries().empty());
    // Clears the first error; otherwise the later comparison would pass even if createNewProject
    // reported nothing.
    session.setImportError(std::nullopt);
    session.createDocument(20, 10, true, 72, std::nullopt);
    session.createNewProject(30000, 30000, 300, QColor(Qt::white));
    QCOMPARE(session.document->width, 20); // the open document stays
    QCOMPARE(session.importError, std::optional(limit));

    // Without a fill nothing is allocated: the canvas is made with a first layer without pixels.
    session.createDocument(30000, 30000, true, 300, std::nullopt);
    QCOMPARE(session.document->width, 30000);
    QVERIFY(!session.document->layers.front().image);

    // A background that cannot be made at all falls back to a layer without pixels, with a
    // warning.
    const LogCapture log;
    // Called directly, firstLayer skips the refusal that createDocument makes beforehand, so the
    // failure happens while making the background. The layer then looks like an unfilled one,
    // named Layer 1 and without pixels, but keeps its full size.
    const ImageLayer first = EditorSession::firstLayer(QSizeF(30000, 30000), QColor(Qt::white));
    QCOMPARE(first.name, QStringLiteral("Layer 1"));
    QVERIFY(!first.image);
    QCOMPARE(first.transform.width, 30000.0);
    bool warned = false;
    for (const QString &line : std::as_const(captured))
        warned = warned || line.startsWith(QStringLiteral("vellanor.app: a new canvas's background could not be made: "));
    QVERIFY2(warned, qPrintable(captured.join(u'\n')));
}

void tst_SessionProjects::firstLayer()
{
    // An unfilled layer keeps its fractional size of 40.7. A filled one needs whole pixels and
    // cuts 40.7 x 30.2 down to 40 x 30, which makes (39, 29) the last pixel to check.
    const ImageLayer plain = EditorSession::firstLayer(QSizeF(40.7, 30.2), std::nullopt);
    QCOMPARE(plain.name, QStringLiteral("Layer 1"));
    QVERIFY(!plain.image);
    QCOMPARE(plain.transform.width, 40.7);

    const ImageLayer filled = EditorSession::firstLayer(QSizeF(40.7, 30.2), QColor(255, 0, 0));
    QCOMPARE(filled.name, QStringLiteral("Background"));
    QCOMPARE(filled.image->size(), QSize(40, 30)); // sides truncated
    QCOMPARE(filled.image->name, QStringLiteral("Background"));
    QCOMPARE(filled.image->image().format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(filled.image->image().pixelColor(39, 29), QColor(255, 0, 0));
    QVERIFY(filled.image->thumbnail.width() <= 96);
}

void tst_SessionProjects::createNewProject()
{
    EditorSession session;
    session.createDocument(10, 10, true, 72, std::nullopt);
    session.setProjectPath(QStringLiteral("/tmp/old.tavr"));
    session.createNewProject(50, 40, 72, QColor(Qt::black));
    QCOMPARE(session.document->width, 50);
    QVERIFY(!session.projectPath);
    // One entry and not two: the history starts again with the new project, and undoing leads to
    // no document instead of back to the 10 x 10 canvas.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    session.undo();
    QVERIFY(!session.document);
}

// The top left is the centre minus half the size, rounded down. In the middle of 200 x 100 that is
// (200 - 101) / 2 = 49.5, so 49, and 24.5, so 24. Around the origin, -50.5 and -25.5 become -51
// and -26; cutting off the fraction would give -50 and -25, and only these negative values tell
// the two apart.
void tst_SessionProjects::insertPlacement_data()
{
    QTest::addColumn<std::optional<QPointF>>("centre");
    QTest::addColumn<QPointF>("topLeft");
    QTest::newRow("document middle") << std::optional<QPointF>() << QPointF(49, 24);
    QTest::newRow("centre at the origin") << std::optional(QPointF(0, 0)) << QPointF(-51, -26);
}

void tst_SessionProjects::insertPlacement()
{
    QFETCH(std::optional<QPointF>, centre);
    QFETCH(QPointF, topLeft);
    EditorSession session;
    session.document = CanvasDocument(200, 100);
    session.insert(raster(101, 51), centre);
    const ImageLayer &layer = session.document->layers.back();
    QCOMPARE(QPointF(layer.transform.x, layer.transform.y), topLeft);
    QCOMPARE(layer.transform.width, 101.0);
    QCOMPARE(layer.name, QStringLiteral("Photo"));
    QCOMPARE(session.activeLayerID, std::optional(layer.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({layer.id}));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Import Image"));
}

void tst_SessionProjects::insertIntoEmptyTab()
{
    EditorSession session;
    // Starts from a view that is not fitted, so the later check shows that insert fitted it to the
    // new document. With no document open, the image decides the canvas size and sits at (0, 0).
    session.viewport.viewWidth = 800;
    session.viewport.viewHeight = 600;
    session.viewport.zoom = 5;
    session.viewport.fitted = false;
    session.insert(raster(101, 51), std::nullopt);
    QCOMPARE(session.document->width, 101);
    QCOMPARE(session.document->height, 51);
    QVERIFY(session.viewport.fitted);
    const ImageLayer &layer = session.document->layers.back();
    QCOMPARE(QPointF(layer.transform.x, layer.transform.y), QPointF(0, 0));

    session.undo();
    QVERIFY(!session.document);
    QVERIFY(!session.activeLayerID);
}

void tst_SessionProjects::insertIntoGroups()
{
    EditorSession session;
    CanvasDocument document(100, 100);
    ImageLayer group(QStringLiteral("G"), QSizeF(100, 100));
    group.isGroup = true;
    ImageLayer inside(raster(4, 4), QPointF());
    inside.parentID = group.id;
    document.layers = {group, inside};
    session.document = document;

    // The active layer is a collapsed group: the new layer goes into it, which opens.
    session.activeLayerID = group.id;
    session.collapsedGroupIDs = {group.id};
    session.insert(raster(2, 2), std::nullopt);
    QCOMPARE(session.document->layers.back().parentID, std::optional(group.id));
    QVERIFY(session.collapsedGroupIDs.isEmpty());

    // The active layer is inside the group: the new layer joins it there.
    session.activeLayerID = inside.id;
    session.insert(raster(2, 2), std::nullopt);
    QCOMPARE(session.document->layers.back().parentID, std::optional(group.id));

    // No active layer: top level.
    session.activeLayerID.reset();
    // Without the reset, the layer inserted last would still be active and pull this one into the
    // group.
    session.insert(raster(2, 2), std::nullopt);
    QVERIFY(!session.document->layers.back().parentID);
}

void tst_SessionProjects::installProject()
{
    EditorSession session;
    session.createDocument(10, 10, true, 72, std::nullopt);
    // Fills the state that belongs to the open project, among it a selected mask, a crop and a
    // transform in progress, so the checks at the end can tell clearing from having been empty all
    // along.
    session.collapsedGroupIDs = {QUuid::createUuid()};
    session.isMaskSelected = true;
    session.cropRect = QRectF(0, 0, 5, 5);
    session.transformEdit.emplace();
    session.renamingLayerID = QUuid::createUuid();

    const ProjectSnapshot snapshot = snapshotOfLayers(4);
    const LogCapture log;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.installProject(snapshot, QStringLiteral("/home/a/Trip.tavr"));
    QVERIFY(captured.contains(QStringLiteral("vellanor.app: installed a project of 4 layers from /home/a/Trip.tavr")));
    QVERIFY(changed.count() > 0);
    QCOMPARE(session.document->id, snapshot.manifest.documentID);
    QCOMPARE(session.document->layers.size(), size_t(4));
    QCOMPARE(session.activeLayerID, snapshot.manifest.activeLayerID);
    QCOMPARE(session.projectPath, std::optional(QStringLiteral("/home/a/Trip.tavr")));
    // A freshly installed project has nothing to undo, and its saved revision equals the current
    // one, so it does not count as changed.
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(session.history.savedRevision(), session.history.revision());
    QVERIFY(session.collapsedGroupIDs.isEmpty());
    QVERIFY(!session.isMaskSelected && !session.cropRect && !session.transformEdit && !session.renamingLayerID);
    QVERIFY(session.viewport.fitted);
}

void tst_SessionProjects::reloadProject()
{
    EditorSession session;
    ProjectSnapshot snapshot = snapshotOfLayers(4);
    session.installProject(snapshot, QStringLiteral("/home/a/Trip.tavr"));
    const std::vector<ProjectLayerRecord> records = snapshot.manifest.layers;
    session.viewport.zoom = 3.5;
    session.viewport.panX = 12;
    session.viewport.panY = -7;
    session.viewport.fitted = false;
    session.activeLayerID = records[2].id;
    session.selectedLayerIDs = {records[1].id, records[2].id, records[3].id};
    // One ID belongs to a layer that stays, the other to no layer at all; reloading keeps the
    // first and drops the second. The selection is treated alike: of layers 1, 2 and 3 only 1 and
    // 2 remain.
    session.collapsedGroupIDs = {records[0].id, QUuid::createUuid()};

    // On disk, layer 3 was deleted.
    snapshot.manifest.layers.erase(snapshot.manifest.layers.begin() + 3);
    snapshot.images.erase(records[3].id);
    session.reloadProject(snapshot);
    // Unlike installProject, which fits the view, a reload keeps zoom and pan where they were.
    QCOMPARE(session.viewport.zoom, 3.5);
    QCOMPARE(session.viewport.panX, 12.0);
    QCOMPARE(session.viewport.panY, -7.0);
    QVERIFY(!session.viewport.fitted);
    QCOMPARE(session.document->layers.size(), size_t(3));
    QCOMPARE(session.activeLayerID, std::optional(records[2].id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({records[1].id, records[2].id}));
    QCOMPARE(session.collapsedGroupIDs, QSet<QUuid>({records[0].id}));
    QCOMPARE(session.projectPath, std::optional(QStringLiteral("/home/a/Trip.tavr")));

    // The active layer deleted on disk: the stored active layer takes over.
    snapshot.manifest.layers.erase(snapshot.manifest.layers.begin() + 2);
    // Layer 2 was active, so its loss resets the selection too: it becomes layer 0, the stored
    // active one, alone, even though layer 1 was selected and still exists.
    session.reloadProject(snapshot);
    QCOMPARE(session.activeLayerID, snapshot.manifest.activeLayerID);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({*snapshot.manifest.activeLayerID}));
}

// With no project path set, reloadProject does nothing: the snapshot is not installed and no
// change is signalled.
void tst_SessionProjects::reloadWithoutPath()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.reloadProject(snapshotOfLayers(1));
    QVERIFY(!session.document);
    QCOMPARE(changed.count(), 0);
}

void tst_SessionProjects::clearProject()
{
    EditorSession session;
    session.installProject(snapshotOfLayers(2), QStringLiteral("/p.tavr"));
    // Leaves an undo entry behind, so the empty history at the end is due to clearProject.
    session.insert(raster(2, 2), std::nullopt);
    session.collapsedGroupIDs = {QUuid::createUuid()};
    session.clearProject();
    QVERIFY(!session.document);
    QVERIFY(!session.activeLayerID);
    QVERIFY(session.selectedLayerIDs.isEmpty());
    QVERIFY(!session.projectPath);
    QVERIFY(session.collapsedGroupIDs.isEmpty());
    QVERIFY(session.history.undoEntries().empty());
}

QTEST_GUILESS_MAIN(tst_SessionProjects)
#include "tst_SessionProjects.moc"
