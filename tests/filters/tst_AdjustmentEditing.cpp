// Adjustment layers in the session: adding them, writing their settings, and editing one on a
// render of what lies below it.
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "project/ManifestJson.h"
#include "raster/DocumentLimits.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A pixel layer of one colour, width × 1 pixels, at (x, 0).
ImageLayer strip(const QString &name, int x, int width, QRgb colour, std::optional<QUuid> parent = std::nullopt)
{
    QImage image = TestSupport::solidImage(width, 1, uchar(qRed(colour)), uchar(qGreen(colour)),
                                           uchar(qBlue(colour)), 255);
    // The thumbnail has to be made before the next statement, which moves the image into the layer
    // and leaves nothing here to scale.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), QPointF(x, 0));
    layer.name = name;
    layer.parentID = parent;
    return layer;
}

// An adjustment layer with the default settings of its kind, put straight into the list given to
// open(). It bypasses addAdjustment, so it leaves no history entry and no editing id behind.
ImageLayer adjustmentLayer(const QString &name, AdjustmentKind kind, std::optional<QUuid> parent = std::nullopt)
{
    // 4 × 1 matches the canvas most tests open. The export test uses it on an 8 pixel canvas on
    // purpose.
    ImageLayer layer(name, QSizeF(4, 1));
    LayerAdjustment adjustment;
    adjustment.kind = kind;
    layer.adjustment = adjustment;
    layer.parentID = parent;
    return layer;
}

// A group holds no list of its children. They name it through parentID, so a test keeps the
// returned layer, passes its id to the children and puts the same object into the list.
ImageLayer group(const QString &name)
{
    ImageLayer layer(name, QSizeF(4, 1));
    layer.isGroup = true;
    return layer;
}

// Replaces the document directly instead of through a session operation, then empties the history
// and the selection, so that tests can count entries from zero. It does not end a running editor
// or clear the editing id; a test that opens twice has to cancel its editor in between.
void open(EditorSession &session, int width, int height, std::vector<ImageLayer> layers,
          std::optional<QUuid> active = std::nullopt)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(std::move(layers));
    session.document = document;
    session.history.reset();
    session.selectedLayerIDs.clear();
    // Set last, once the document holds the layer the id refers to.
    session.setActiveLayerID(active);
}

// Finds the first layer of that name from the bottom. The reference points into the document's
// list, so callers copy the id or the settings before anything that changes the layers. A missing
// name aborts the run through qFatal, which is why nothing is returned after the loop.
const ImageLayer &named(const EditorSession &session, const QString &name)
{
    for (const ImageLayer &layer : session.document->layers) {
        if (layer.name == name)
            return layer;
    }
    qFatal("no layer named %s", qPrintable(name));
}

// Titles of the entries that undo can take back, oldest first: an added and then edited layer
// gives "New …" before "Edit …".
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Names bottom to top, "/<group>" after a layer inside a group.
QStringList stack(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers) {
        QString text = layer.name;
        // The parent must be in the document itself, because its index is used without a check.
        if (layer.parentID)
            text += QLatin1Char('/') + session.document->layers[size_t(indexOf(session.document->layers, layer.parentID))].name;
        result << text;
    }
    return result;
}

// Asks for the editor of the layer as the layers panel does, and waits for the render to end.
bool edit(EditorSession &session, QUuid id)
{
    // The id is the wish for an editor and comes before the start, in the order the panel uses.
    // Starting takes the wish as already recorded.
    session.setAdjustmentEditingID(id);
    bool ended = false;
    session.beginAdjustmentEditing(id, [&] { ended = true; });
    // The callback also runs when the start is refused or the render fails, so its arrival alone
    // proves nothing. Only a recorded original shows that the editor opened.
    return QTest::qWaitFor([&] { return ended; }, 20000) && session.adjustmentEditingOriginal.has_value();
}

// Collects the log messages written while it lives. Tests create it just before the call whose
// message they look for.
struct LogCapture
{
    // Static because Qt takes a plain function pointer as handler, so the lambda cannot capture
    // the object. Two captures alive at once would therefore share one list.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        // Drops what an earlier test left in the shared list.
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            lines << text;
        });
    }
    // Puts back the handler that was active before, so later messages reach the test log again.
    ~LogCapture() { qInstallMessageHandler(previous); }
    bool contains(const QString &text) const { return lines.join(QLatin1Char('\n')).contains(text); }
};

// The images here are one pixel high, so x is enough. The result holds red, green, blue and alpha,
// with alpha at index 3.
TestSupport::Pixel pixel(const QImage &image, int x)
{
    return TestSupport::pixelAt(image, x, 0);
}

} // namespace

// Each test builds its own session and takes nothing from the tests before it. Where an editor
// opens, the usual path is to set the editing id, begin, wait for the posted callback, change
// settings, then commit or cancel and check both layer and history.
class tst_AdjustmentEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addsAboveTheActiveLayer_data();
    void addsAboveTheActiveLayer();
    void refusesWithoutDocumentOrPastTheLimit();
    void gradientMapColoursAndSeeds();
    void updateWritesOrIgnores();
    void gradientMapLayerTakesThePickedColour();
    void editsThroughTheFilterEdit();
    void editsLevelsOnTheCompositeBelow();
    void hueSaturationOpensResolvedAndStoresFullSettings();
    void inputHoldsWhatLiesBelow();
    void exportAppliesTheAdjustmentToWhatLiesBelow();
    void refusedStartWithdrawsTheWish();
    void undoneLayerOpensNoEditor();
    void lostCommitIsReported();
    void failedRenderClearsTheWish();
    void givesWayToAnEditBegunMeanwhile();
};

void tst_AdjustmentEditing::addsAboveTheActiveLayer_data()
{
    // The kind travels as an int and is cast back in the test, so the enum needs no registration
    // as a metatype.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("editing");

    const QStringList none;
    // An empty name means that no layer is made active. The new layer then goes to the top of the
    // stack, outside the group, although the topmost entry B is inside it.
    QTest::newRow("no active layer") << int(AdjustmentKind::curves) << QString() << false
                                     << QStringList{"A", "G", "B/G", "Curves"} << true;
    // A group's entry comes before its children in the list. With the group itself active, the new
    // layer becomes its child directly after that entry, and so below B.
    QTest::newRow("collapsed group") << int(AdjustmentKind::levels) << "G" << true
                                     << QStringList{"A", "G", "Levels/G", "B/G"} << true;
    // The new layer takes over the parent of the active layer and stays in the group.
    QTest::newRow("layer in a group") << int(AdjustmentKind::blackWhite) << "B" << false
                                      << QStringList{"A", "G", "B/G", "Black & White/G"} << true;
    // Invert is the kind here that asks for no editor, so no editing id is expected. The layer
    // goes directly above A and not to the top.
    QTest::newRow("top-level layer") << int(AdjustmentKind::invert) << "A" << false
                                     << QStringList{"A", "Invert", "G", "B/G"} << false;
}

void tst_AdjustmentEditing::addsAboveTheActiveLayer()
{
    QFETCH(int, kind);
    QFETCH(QString, active);
    QFETCH(bool, collapsed);
    QFETCH(QStringList, expected);
    QFETCH(bool, editing);

    EditorSession session;
    // Made before the list, because B and the collapsed set both need its id.
    const ImageLayer folder = group(QStringLiteral("G"));
    open(session, 4, 1, {strip("A", 0, 4, qRgb(10, 20, 30)), folder, strip("B", 0, 1, qRgb(1, 2, 3), folder.id)});
    if (!active.isEmpty())
        session.setActiveLayerID(named(session, active).id);
    if (collapsed)
        session.collapsedGroupIDs.insert(folder.id);

    session.addAdjustment(AdjustmentKind(kind));
    QCOMPARE(stack(session), expected);
    // The same text serves as layer name and inside the history title: "Levels" gives "New Levels
    // Adjustment".
    const QString name = rawValue(AdjustmentKind(kind));
    QCOMPARE(titles(session), QStringList{QStringLiteral("New %1 Adjustment").arg(name)});
    const ImageLayer &added = named(session, name);
    QVERIFY(!added.image);
    // The layer has no image to take a size from; 4 is the width of the canvas.
    QCOMPARE(added.transform.width, 4.0);
    QCOMPARE(added.adjustment->kind, AdjustmentKind(kind));
    QCOMPARE(session.activeLayerID, std::optional(added.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{added.id});
    // Matters in the collapsed row: the group has to open, or the new active layer would be hidden
    // in the panel. In the other rows it was never collapsed.
    QVERIFY(!session.collapsedGroupIDs.contains(folder.id));
    QCOMPARE(session.adjustmentEditingID, editing ? std::optional(added.id) : std::nullopt);
}

void tst_AdjustmentEditing::refusesWithoutDocumentOrPastTheLimit()
{
    EditorSession empty;
    QSignalSpy emptySpy(&empty, &EditorSession::changed);
    empty.addAdjustment(AdjustmentKind::levels);
    QCOMPARE(emptySpy.count(), 0);
    QVERIFY(empty.history.undoEntries().empty());

    std::vector<ImageLayer> layers;
    // Fills the document to one below the limit, so the first add below must still succeed and the
    // second must not.
    for (int i = 0; i < DocumentLimits::maxLayers - 1; ++i)
        layers.push_back(ImageLayer(QStringLiteral("L"), QSizeF(4, 1)));
    EditorSession session;
    open(session, 4, 1, layers);
    // Invert leaves no editing id, so nothing but the limit is left to refuse the second add.
    session.addAdjustment(AdjustmentKind::invert);
    QCOMPARE(session.document->layers.size(), size_t(DocumentLimits::maxLayers));
    // Created after the successful add, so it counts only signals of the refused one.
    QSignalSpy spy(&session, &EditorSession::changed);
    session.addAdjustment(AdjustmentKind::invert);
    QCOMPARE(session.document->layers.size(), size_t(DocumentLimits::maxLayers));
    QCOMPARE(spy.count(), 0);
    // The one entry belongs to the add that succeeded.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
}

void tst_AdjustmentEditing::gradientMapColoursAndSeeds()
{
    EditorSession session;
    open(session, 2, 1, {});
    // The colours are set before the add because the layer takes them when it is made: foreground
    // for the shadows, background for the highlights.
    session.setForegroundColor({1, 0, 0});
    session.setBackgroundColor({0, 0, 1});
    session.addAdjustment(AdjustmentKind::gradientMap);
    // Withdraws the wish for an editor. While it stands, layers cannot be edited, and the adds
    // further down would be held up.
    session.setAdjustmentEditingID(std::nullopt);
    const LayerAdjustment map = *named(session, "Gradient Map").adjustment;
    QCOMPARE(titles(session), QStringList{"New Gradient Map Adjustment"});
    QCOMPARE(map.gradientMap().shadows, (AdjustmentColor{1, 0, 0}));
    QCOMPARE(map.gradientMap().highlights, (AdjustmentColor{0, 0, 1}));
    // One black and one white pixel hit the two ends of the map: tone 0 must come out as the red
    // shadows and tone 255 as the blue highlights.
    QImage tones(2, 1, QImage::Format_RGBA8888_Premultiplied);
    tones.setPixel(0, 0, qRgba(0, 0, 0, 255));
    tones.setPixel(1, 0, qRgba(255, 255, 255, 255));
    const QImage mapped = map.apply(tones, std::nullopt, 1);
    QCOMPARE(pixel(mapped, 0), (TestSupport::Pixel{255, 0, 0, 255}));
    QCOMPARE(pixel(mapped, 1), (TestSupport::Pixel{0, 0, 255, 255}));

    // Each Grain and Add Noise layer draws a seed of its own, which undo and redo keep.
    session.addAdjustment(AdjustmentKind::grain);
    session.setAdjustmentEditingID(std::nullopt);
    session.addAdjustment(AdjustmentKind::grain);
    session.setAdjustmentEditingID(std::nullopt);
    session.addAdjustment(AdjustmentKind::addNoise);
    session.setAdjustmentEditingID(std::nullopt);
    // Each add goes above the layer added before it, so index 0 is the Gradient Map, 1 and 2 are
    // the Grain layers and 3 is Add Noise.
    const auto &layers = session.document->layers;
    const quint32 first = layers[1].adjustment->grain().seed;
    const quint32 second = layers[2].adjustment->grain().seed;
    QVERIFY(layers[1].adjustment->grainSettings && layers[2].adjustment->grainSettings);
    QVERIFY(first != second);
    QVERIFY(layers[3].adjustment->noiseSeed);
    // Add Noise records only its seed. The amount stays unset and is resolved to a default when it
    // is read.
    QVERIFY(!layers[3].adjustment->noiseAmount);
    // Two undos remove Add Noise and the second Grain, and the redo brings that Grain back. Its
    // seed must come from the history; a newly drawn one would change the picture.
    session.undo();
    session.undo();
    session.redo();
    // Read through the document again and not through the reference above, since undo and redo may
    // have replaced what it pointed to.
    QCOMPARE(session.document->layers[2].adjustment->grain().seed, second);
    QCOMPARE(session.document->layers[1].adjustment->grain().seed, first);
}

void tst_AdjustmentEditing::updateWritesOrIgnores()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(9, 9, 9)), adjustmentLayer("Blur", AdjustmentKind::gaussianBlur)});
    const QUuid id = named(session, "Blur").id;
    QSignalSpy spy(&session, &EditorSession::changed);
    const int revision = session.previewRevision;

    LayerAdjustment wide = *named(session, "Blur").adjustment;
    // 300 is outside the radius that updateAdjustment accepts.
    wide.setGaussianRadius(300);
    session.updateAdjustment(id, wide);
    // A fresh id matches no layer, so this call must be ignored as well.
    session.updateAdjustment(QUuid::createUuid(), *named(session, "Blur").adjustment);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(session.previewRevision, revision);
    // The refused radius is dropped as a whole and not clamped: the field is still unset.
    QVERIFY(!named(session, "Blur").adjustment->blurRadius);

    // Equal settings still count as a change of the picture; nothing reaches the history.
    session.updateAdjustment(id, *named(session, "Blur").adjustment);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(session.previewRevision, revision + 1);
    wide.setGaussianRadius(4);
    session.updateAdjustment(id, wide);
    QCOMPARE(named(session, "Blur").adjustment->gaussianRadius(), 4.0);
    session.updateAdjustment(named(session, "P").id, wide); // a pixel layer takes it too
    QVERIFY(named(session, "P").adjustment);
    // Writing settings is only the live part of an edit. The history entry comes from the editor's
    // commit.
    QVERIFY(session.history.undoEntries().empty());
}

// The Shadows swatch of a Gradient Map layer's editor: each picked colour shows through the layer
// at once, cancel puts the layer's colour back, OK keeps the picked one with the editor's commit.
void tst_AdjustmentEditing::gradientMapLayerTakesThePickedColour()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(100, 100, 100))});
    session.setActiveLayerID(named(session, "P").id);
    session.addAdjustment(AdjustmentKind::gradientMap); // black shadows, white highlights
    const QUuid id = named(session, "Gradient Map").id;
    bool ended = false;
    // addAdjustment has already set the editing id, so the start needs no further preparation
    // here.
    session.beginAdjustmentEditing(id, [&] { ended = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(session.filterEdit);
    QCOMPARE(session.filterEdit->kind, FilterKind::gradientMap);

    // False chooses the shadows, hence the black initial colour.
    session.openGradientMapColorPicker(false);
    QVERIFY(session.colorPicker);
    QCOMPARE(session.colorPicker->initial, (PaletteColor{0, 0, 0}));
    // Hue 0 at full saturation and brightness is pure red, which becomes {1, 0, 0} in the layer.
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewGradientMapColor();
    QCOMPARE(named(session, "Gradient Map").adjustment->gradientMap().shadows, (AdjustmentColor{1, 0, 0}));
    session.closeColorPicker(false);
    QCOMPARE(named(session, "Gradient Map").adjustment->gradientMap().shadows, (AdjustmentColor{0, 0, 0}));

    session.openGradientMapColorPicker(false);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewGradientMapColor();
    // Committed with the picker still open: the previewed colour has to be kept and the picker
    // closed along with the editor.
    session.commitFilter({});
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit && !session.adjustmentEditingID, 20000);
    QVERIFY(!session.colorPicker);
    QCOMPARE(named(session, "Gradient Map").adjustment->gradientMap().shadows, (AdjustmentColor{1, 0, 0}));
    QCOMPARE(named(session, "Gradient Map").adjustment->gradientMap().highlights, (AdjustmentColor{1, 1, 1}));
}

void tst_AdjustmentEditing::editsThroughTheFilterEdit()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(100, 100, 100))});
    session.setActiveLayerID(named(session, "P").id);
    session.addAdjustment(AdjustmentKind::addNoise);
    const QUuid id = named(session, "Add Noise").id;
    // Noted before any edit, to show at the end that a changed amount keeps the same noise
    // pattern.
    const quint32 seed = named(session, "Add Noise").adjustment->resolvedNoiseSeed();
    QCOMPARE(session.adjustmentEditingID, std::optional(id));
    // The wish alone already blocks layer edits and project operations, before any render has
    // started.
    QVERIFY(!session.canEditLayers());
    QVERIFY(!session.canStartProjectOperation());
    bool ended = false;
    session.beginAdjustmentEditing(id, [&] { ended = true; });
    QVERIFY(!ended); // posted, never called inside
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(session.adjustmentEditingOriginal);
    QVERIFY(session.filterEdit);
    QCOMPARE(session.filterEdit->kind, FilterKind::addNoise);
    // The layer has no recorded amount, so the editor opens on the resolved default of 10.
    QCOMPARE(session.filterEdit->settings.noiseAmount, 10.0);
    QCOMPARE(session.filterEdit->source.image().size(), QSize(4, 1));
    // The one entry is from adding the layer; opening the editor adds none.
    QCOMPARE(session.history.depth(), 1);

    // Each change shows through the layer itself; no preview job runs and no entry is added.
    const int revision = session.previewRevision;
    FilterSettings settings = session.filterEdit->settings;
    settings.noiseAmount = 25;
    session.updateFilter(settings, true);
    QVERIFY(!session.filterPreviewRunning);
    QVERIFY(!session.filterEdit->preview);
    QCOMPARE(named(session, "Add Noise").adjustment->resolvedNoiseAmount(), 25.0);
    QCOMPARE(session.previewRevision, revision + 1);
    session.updateFilter(settings, false); // the preview switch off shows the recorded look
    // The recorded look is the unset amount, not a written 10. Going back has to restore the
    // absence of the value too.
    QCOMPARE(named(session, "Add Noise").adjustment->noiseAmount, std::nullopt);
    // Switched on again so that cancel below has a changed layer to restore.
    session.updateFilter(settings, true);

    // Cancel restores and leaves nothing.
    session.cancelFilter();
    QVERIFY(!session.filterEdit && !session.adjustmentEditingID && !session.adjustmentEditingOriginal);
    QCOMPARE(named(session, "Add Noise").adjustment->noiseAmount, std::nullopt);
    QCOMPARE(titles(session), QStringList{"New Add Noise Adjustment"});
    QVERIFY(session.canEditLayers());

    // Commit without a change leaves nothing; with one, one entry that undo takes back.
    QVERIFY(edit(session, id));
    int completions = 0;
    session.commitFilter([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    // The settings equal the original, so the commit ends the editor without an entry.
    QCOMPARE(titles(session), QStringList{"New Add Noise Adjustment"});
    QVERIFY(edit(session, id));
    // Reuses the settings with amount 25 from the cancelled edit.
    session.updateFilter(settings, true);
    session.commitFilter({});
    // Checked without waiting: the entry is there when commitFilter returns. An empty callback is
    // accepted.
    QCOMPARE(titles(session), (QStringList{"New Add Noise Adjustment", "Edit Add Noise Adjustment"}));
    QCOMPARE(named(session, "Add Noise").adjustment->resolvedNoiseAmount(), 25.0);
    QCOMPARE(named(session, "Add Noise").adjustment->resolvedNoiseSeed(), seed);
    session.undo();
    QCOMPARE(named(session, "Add Noise").adjustment->noiseAmount, std::nullopt);
}

void tst_AdjustmentEditing::editsLevelsOnTheCompositeBelow()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(100, 100, 100))});
    session.setActiveLayerID(named(session, "P").id);
    session.addAdjustment(AdjustmentKind::levels);
    const QUuid id = named(session, "Levels").id;
    QVERIFY(edit(session, id));
    // Levels has an edit state of its own; exactly one of the three kinds of edit may be open.
    QVERIFY(session.levels && !session.filterEdit && !session.hueSaturationEdit);
    // The histogram is counted from the composite below: grey 100 only.
    QTRY_VERIFY_WITH_TIMEOUT(session.levels->histogramsCounted, 20000);
    // Index 0 is the composite histogram. Counting ends some time after the editor has opened,
    // hence the wait above.
    const auto &composite = session.levels->histograms[0];
    double total = 0;
    for (const double count : composite)
        total += count;
    // Without this check an empty histogram would pass the next comparison as 0 equal to 0.
    QVERIFY(composite[100] > 0);
    QCOMPARE(composite[100], total);

    // Input black 128 changes the layer, with no entry and no preview job; preview off shows
    // the recorded settings; Cancel restores them and adds nothing.
    const QStringList added{"New Levels Adjustment"};
    LevelsSettings settings = session.levels->settings;
    // current() hands out a copy of the range, so the change takes effect only through setCurrent.
    LevelRange range = settings.current();
    range.black = 128;
    settings.setCurrent(range);
    session.updateLevels(settings, true);
    QVERIFY(!session.levelsPreviewRunning && !session.levels->preview);
    QCOMPARE(named(session, "Levels").adjustment->levels.current().black, 128.0);
    QCOMPARE(titles(session), added);
    session.updateLevels(settings, false);
    QCOMPARE(named(session, "Levels").adjustment->levels.current().black, 0.0);
    session.updateLevels(settings, true);
    session.cancelLevels();
    QVERIFY(!session.levels && !session.adjustmentEditingID);
    QCOMPARE(named(session, "Levels").adjustment->levels.current().black, 0.0);
    QCOMPARE(titles(session), added);

    // OK keeps them as one entry; undo restores.
    QVERIFY(edit(session, id));
    session.updateLevels(settings, true);
    int completions = 0;
    session.commitLevels([&] { ++completions; });
    // The editor is gone as soon as the commit returns, while the completion callback arrives
    // later through the event loop.
    QVERIFY(!session.levels && !session.adjustmentEditingID);
    QTRY_COMPARE(completions, 1);
    QCOMPARE(titles(session), (QStringList{"New Levels Adjustment", "Edit Levels Adjustment"}));
    QCOMPARE(named(session, "Levels").adjustment->levels.current().black, 128.0);
    session.undo();
    QCOMPARE(named(session, "Levels").adjustment->levels.current().black, 0.0);
}

void tst_AdjustmentEditing::hueSaturationOpensResolvedAndStoresFullSettings()
{
    EditorSession session;
    ImageLayer layer = adjustmentLayer("HS", AdjustmentKind::hueSaturation);
    // Only the three plain numbers are set and hsvSettings stays empty, so the editor has to build
    // its full settings through resolvedHSV().
    layer.adjustment->hue = 30;
    layer.adjustment->saturation = -20;
    layer.adjustment->lightness = 5;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(200, 40, 40)), layer});
    const QUuid id = named(session, "HS").id;
    QVERIFY(edit(session, id));
    QVERIFY(session.hueSaturationEdit && !session.levels && !session.filterEdit);
    QCOMPARE(session.hueSaturationEdit->settings, layer.adjustment->resolvedHSV());
    QCOMPARE(session.hueSaturationEdit->source.image().size(), QSize(4, 1));
    // Left on deliberately: the commit must also end hue targeting.
    session.setHueTargeting(true);
    session.commitHueSaturation({});
    QVERIFY(!session.hueSaturationEdit && !session.hueTargeting && !session.adjustmentEditingID);
    const LayerAdjustment stored = *named(session, "HS").adjustment;
    // Nothing was changed in the editor, yet the commit writes the full settings. The plain hue of
    // 30 stays beside them.
    QCOMPARE(stored.hsvSettings, std::optional(layer.adjustment->resolvedHSV()));
    QCOMPARE(stored.hue, 30.0);
    QVERIFY(ManifestJson::encoded(stored).contains(QStringLiteral("hsvSettings")));
    // The local layer is a copy from before the commit, so it shows that unset full settings are
    // left out of the manifest.
    QVERIFY(!ManifestJson::encoded(*layer.adjustment).contains(QStringLiteral("hsvSettings")));
}

void tst_AdjustmentEditing::inputHoldsWhatLiesBelow()
{
    // Base and an Invert below at the top level; inside G a layer below the edited one and one
    // above it; above G another Invert and a layer; a hidden layer below everything stays hidden.
    const ImageLayer folder = group(QStringLiteral("G"));
    // It covers all four pixels in green, so it would show up in every check below if it were
    // rendered.
    ImageLayer hidden = strip("Hidden", 0, 4, qRgb(0, 200, 0));
    hidden.isVisible = false;
    EditorSession session;
    open(session, 4, 1,
         {strip("Base", 0, 1, qRgb(255, 0, 0)), hidden, adjustmentLayer("Invert below", AdjustmentKind::invert),
          folder, strip("In G", 1, 1, qRgb(0, 0, 255), folder.id),
          adjustmentLayer("Edited", AdjustmentKind::curves, folder.id),
          strip("Above in G", 2, 1, qRgb(255, 255, 255), folder.id),
          adjustmentLayer("Invert above", AdjustmentKind::invert), strip("Above", 3, 1, qRgb(255, 255, 0))});
    QVERIFY(edit(session, named(session, "Edited").id));
    // A copy, because cancelling ends the edit that owns the source.
    const QImage input = session.filterEdit->source.image();
    QCOMPARE(input.size(), QSize(4, 1));
    // Base is red and the Invert below turns it to cyan. If the Invert above also counted, the
    // pixel would be red again.
    QCOMPARE(pixel(input, 0), (TestSupport::Pixel{0, 255, 255, 255}));
    // The blue layer in G lies above the lower Invert, so it keeps its colour.
    QCOMPARE(pixel(input, 1), (TestSupport::Pixel{0, 0, 255, 255}));
    // Pixels 2 and 3 are covered only by layers above the edited one and by the hidden one, so
    // they stay transparent. Inverting leaves empty pixels empty.
    QCOMPARE(pixel(input, 2), (TestSupport::Pixel{0, 0, 0, 0}));
    QCOMPARE(pixel(input, 3), (TestSupport::Pixel{0, 0, 0, 0}));
    // The editor must end before open() replaces the document under it.
    session.cancelFilter();

    // At the bottom of the stack the editor works on an empty composite.
    open(session, 4, 1, {adjustmentLayer("Bottom", AdjustmentKind::exposure), strip("Top", 0, 4, qRgb(1, 2, 3))});
    QVERIFY(edit(session, named(session, "Bottom").id));
    const QImage empty = session.filterEdit->source.image();
    for (int x = 0; x < 4; ++x)
        QCOMPARE(pixel(empty, x)[3], 0);
    session.cancelFilter();
}

void tst_AdjustmentEditing::exportAppliesTheAdjustmentToWhatLiesBelow()
{
    EditorSession session;
    // The adjustment layer is 4 wide on an 8 wide canvas. The whole row is compared at the end, so
    // the adjustment must reach past its layer's own size.
    open(session, 8, 1, {strip("P", 0, 8, qRgb(40, 120, 200)), adjustmentLayer("Ex", AdjustmentKind::exposure)});
    QVERIFY(edit(session, named(session, "Ex").id));
    FilterSettings settings = session.filterEdit->settings;
    settings.exposureSettings.exposure = 1;
    session.updateFilter(settings, true);
    // Taken before the commit, which ends the edit holding the source.
    const QImage below = session.filterEdit->source.image();
    session.commitFilter({});
    const LayerAdjustment adjustment = *named(session, "Ex").adjustment;
    QCOMPARE(adjustment.exposure().exposure, 1.0);
    const QImage exported = ImageExporter::render(*session.projectSnapshot()).image;
    // firstDifference describes the first differing pixel, and an empty text means equal images.
    // The export has to match the settings applied directly to the editor's input.
    QCOMPARE(TestSupport::firstDifference(exported, adjustment.apply(below, std::nullopt, 1)), QString());
}

void tst_AdjustmentEditing::refusedStartWithdrawsTheWish()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(1, 1, 1)), adjustmentLayer("C", AdjustmentKind::curves)});
    // A pixel layer has no editor: the refusal clears the id and the waiting save runs.
    session.setAdjustmentEditingID(named(session, "P").id);
    bool saved = false;
    // A file request made while an editor is wanted is held back until the wish ends.
    session.waitForFileRequest([&] { saved = true; });
    QVERIFY(!saved);
    LogCapture log;
    bool completed = false;
    session.beginAdjustmentEditing(named(session, "P").id, [&] { completed = true; });
    QVERIFY(!session.adjustmentEditingID);
    QVERIFY(log.contains(QStringLiteral("an adjustment's editor cannot open here")));
    // Both callbacks are awaited, since neither has to run inside the refused start.
    QTRY_VERIFY(saved && completed);

    // A second start for a layer whose render runs is refused but keeps the wish.
    const QUuid id = named(session, "C").id;
    session.setAdjustmentEditingID(id);
    bool first = false;
    bool second = false;
    session.beginAdjustmentEditing(id, [&] { first = true; });
    // Refused because the first render is still running, but its callback must run all the same,
    // or a caller waiting for it would hang.
    session.beginAdjustmentEditing(id, [&] { second = true; });
    QCOMPARE(session.adjustmentEditingID, std::optional(id));
    QTRY_VERIFY_WITH_TIMEOUT(first && second, 20000);
    QVERIFY(session.adjustmentEditingOriginal);
    // And one for the open editor changes nothing.
    session.beginAdjustmentEditing(id, {});
    // Both the original and the edit survive, so a repeated request cannot make cancel restore the
    // wrong settings.
    QVERIFY(session.adjustmentEditingOriginal && session.filterEdit);
    session.cancelFilter();
}

void tst_AdjustmentEditing::undoneLayerOpensNoEditor()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(1, 1, 1))});
    session.addAdjustment(AdjustmentKind::colorBalance);
    // Colour Balance has an editor, so the add has set the id and it can be read directly.
    const QUuid id = *session.adjustmentEditingID;
    bool ended = false;
    LogCapture log;
    session.beginAdjustmentEditing(id, [&] { ended = true; });
    session.undo(); // works while the input renders
    QCOMPARE(session.document->layers.size(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(!session.adjustmentEditingID && !session.adjustmentEditingOriginal && !session.filterEdit);
    // Zero because undo took back the add, and the editor that never opened added nothing.
    QCOMPARE(session.history.depth(), 0);
    QVERIFY(session.canEditLayers());
    QVERIFY(log.contains(QStringLiteral("found its layer gone")));
}

void tst_AdjustmentEditing::lostCommitIsReported()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(1, 1, 1)), adjustmentLayer("M", AdjustmentKind::motionBlur)});
    QVERIFY(edit(session, named(session, "M").id));
    // Written past the session, so the editor is not told. The loss is found only when the commit
    // looks for its layer.
    session.document->layers = LayerList(std::vector<ImageLayer>{named(session, "P")}); // changed under the editor
    session.commitFilter({});
    QVERIFY(!session.adjustmentEditingID && !session.filterEdit);
    // No entry may be added for a change that had no layer to go to.
    QCOMPARE(session.history.depth(), 0);
    QCOMPARE(session.brushError, std::optional<QString>("The adjustment layer no longer exists, so the change was not kept."));
}

void tst_AdjustmentEditing::failedRenderClearsTheWish()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(1, 1, 1)), adjustmentLayer("G", AdjustmentKind::grain)});
    // Set after open() and only on the document, so the layers are valid and the render of the
    // input is what fails.
    session.document->width = DocumentLimits::maxSide + 1; // beyond what a render may make
    session.setAdjustmentEditingID(named(session, "G").id);
    bool saved = false;
    // The held save must be released on failure too, otherwise it would wait for an editor that
    // never opens.
    session.waitForFileRequest([&] { saved = true; });
    bool ended = false;
    session.beginAdjustmentEditing(named(session, "G").id, [&] { ended = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ended && saved, 20000);
    QVERIFY(!session.adjustmentEditingID && !session.filterEdit);
    // The input is rendered under the limits of image export, so the user gets that message.
    QCOMPARE(session.brushError, std::optional<QString>("Image export supports canvases up to 200 megapixels and "
                                                        "30,000 pixels per side."));
    QCOMPARE(session.history.depth(), 0);
}

void tst_AdjustmentEditing::givesWayToAnEditBegunMeanwhile()
{
    EditorSession session;
    open(session, 4, 1, {strip("P", 0, 4, qRgb(90, 90, 90)), adjustmentLayer("B", AdjustmentKind::blackWhite)});
    const QUuid id = named(session, "B").id;
    session.setAdjustmentEditingID(id);
    bool ended = false;
    LogCapture log;
    session.beginAdjustmentEditing(id, [&] { ended = true; });
    // The filter is to run on the pixel layer, not on the adjustment whose input is being
    // rendered.
    session.setActiveLayerID(named(session, "P").id);
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(session.filterEdit);
    // Kept to tell this edit from another: a filterEdit that merely exists could also be the
    // adjustment's own.
    const QUuid filter = session.filterEdit->id;
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(!session.adjustmentEditingID && !session.adjustmentEditingOriginal);
    // The late render must leave the newer edit in place and drop its own wish.
    QCOMPARE(session.filterEdit->id, filter);
    QVERIFY(log.contains(QStringLiteral("an adjustment's editor gave way to an edit begun meanwhile")));
    session.cancelFilter();
}

// Generates main(). The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(tst_AdjustmentEditing)
#include "tst_AdjustmentEditing.moc"
