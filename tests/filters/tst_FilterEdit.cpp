/*
 * Checks filter editing from the reduced preview up to the committed layer. Most tests build a
 * FilterEdit or a FilterJob directly, run the job on the spot and compare its pixels with a direct
 * PixelAdjust call or with a fully rendered level. The Camera Raw tests go through an
 * EditorSession instead: they begin a filter, update its settings, wait until isRendering falls,
 * and then cancel or commit. Sizes, margins and scales are compared as exact numbers, so a change
 * to how previews are reduced or grown shows up here.
 */
#include "document/ProjectError.h"
#include "filters/FilterEdit.h"
#include "filters/PixelFilter.h"
#include "filters/ReducedPreview.h"
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"

#include "support/TestSupport.h"

#include <QtTest>

namespace {

// The thumbnail comes from the same image. A test that depends on where the layer lies sets its
// transform afterwards.
ImageLayer layerOf(const QImage &image)
{
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L")), QPointF(0, 0));
}

// The radius is stored as given, without normalizing, so a test can also pass one that is out of
// range, such as 1000.
FilterSettings blur(double radius)
{
    FilterSettings settings;
    settings.blurRadius = radius;
    return settings;
}

// A frame that grows by the same margin on all sides keeps this point, which is how the blur test
// checks that the layer does not shift.
QPointF centre(const LayerTransform &t)
{
    return QPointF(t.x + t.width / 2, t.y + t.height / 2);
}

// The clip, the area and the level stay at their defaults. The scale multiplies the lengths in the
// settings, so that a reduced source gets an equally reduced blur.
FilterJob jobOf(FilterKind kind, const QImage &source, const FilterSettings &settings, double scale)
{
    FilterJob job;
    job.kind = kind;
    job.source = source;
    job.settings = settings;
    job.scale = scale;
    return job;
}

} // namespace

// Qt Test runs these slots in the order they are declared, so moving a declaration changes which
// tests run first.
class tst_FilterEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reducedPreview();
    void viewPartIsTheWholeLevels_data();
    void viewPartIsTheWholeLevels();
    void growsForBlur();
    void growLimit();
    void previewImage();
    void runScalesAndClamps();
    void bloom();
    void clipWithoutCoverage();
    // Before any other camera-raw test: the tables must not have loaded yet in this process.
    void cameraRawTableFailureReachesTheEdit();
    void cameraRawCommitsThroughTheSession();
};

void tst_FilterEdit::reducedPreview()
{
    const QImage image = TestSupport::solidImage(4096, 1024, 10, 20, 30, 255);
    FilterEdit edit(FilterKind::gaussianBlur, layerOf(image), std::nullopt, FilterSettings(), std::nullopt);
    // The layer raster itself reduces to 2048 × 512; the default radius grows it by 5 pixels.
    QCOMPARE(edit.grownMargin, 5.0);
    QCOMPARE(edit.previewSource.width(), 2048);
    QVERIFY(edit.grownSource == std::nullopt); // the full grown raster is made in the jobs
    // The margin counts on both sides: 4096 + 2 × 5 = 4106 and 1024 + 2 × 5 = 1034. The working
    // raster has this full size although no grown raster is stored.
    QCOMPARE(edit.workingRaster().size(), QSize(4106, 1034));
    // Prepared on edit.transform, the preview has the layer's own shape without the margin, and
    // its scale is 2048 / 4096 = 0.5.
    edit.prepare(edit.transform, std::nullopt);
    QCOMPARE(edit.previewSource.size(), QSize(2048, 512));
    QCOMPARE(edit.previewScale, 0.5);

    const FilterEdit vignette(FilterKind::vignette, layerOf(image), std::nullopt, FilterSettings(), std::nullopt);
    QCOMPARE(vignette.previewSource.size(), QSize(2048, 512));
    QCOMPARE(vignette.previewScale, 0.5);
    // Noise keeps every pixel: grain made on a half-size raster would look coarser than the grain
    // of the final result.
    const FilterEdit noise(FilterKind::addNoise, layerOf(image), std::nullopt, FilterSettings(), std::nullopt);
    QCOMPARE(noise.previewSource.size(), QSize(4096, 1024));
    QCOMPARE(noise.previewScale, 1.0);

    // 8192 is reduced to 2048, a scale of 0.25. The height would be 3 × 0.25 = 0.75, and it must
    // come out as 1, since a raster with a side of 0 holds no pixels.
    const FilterEdit thin(FilterKind::lensCorrection, layerOf(TestSupport::solidImage(8192, 3, 1, 1, 1, 255)),
                          std::nullopt, FilterSettings(), std::nullopt);
    QCOMPARE(thin.previewSource.size(), QSize(2048, 1));
    QCOMPARE(thin.previewScale, 0.25);
}

void tst_FilterEdit::viewPartIsTheWholeLevels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<FilterSettings>("settings");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QRectF>("region"); // the document rectangle the view shows
    QTest::addColumn<bool>("partOnly"); // only a part of the level is rendered
    QTest::addColumn<bool>("selected"); // through a selection with a soft edge across the view
    // A 1203 × 1001 layer at the origin of its document, shown at 25 %: previews come from its
    // quarter level (a level pixel is 4 document pixels).
    const QRectF inside(400, 300, 320, 240);
    const QRectF corner(1000, 800, 600, 600);
    const QRectF off(2000, 2000, 300, 300);
    // The kind goes in as int to match its column, and the test casts it back.
    const auto row = [](const char *name, FilterKind kind, FilterSettings settings, double angle, QRectF region,
                        bool partOnly, bool selected = false) {
        QTest::newRow(name) << int(kind) << settings << angle << region << partOnly << selected;
    };
    FilterSettings motion;
    motion.motionDistance = 40;
    motion.motionAngle = 30;
    FilterSettings exposure;
    exposure.exposureSettings.exposure = 1;
    exposure.exposureSettings.gamma = 1.3;
    FilterSettings lens;
    lens.lensDistortion = 40;
    row("blur, view inside", FilterKind::gaussianBlur, blur(8), 0, inside, true);
    // At a quarter of the size this radius is 15 level pixels, against 2 for the row above, so the
    // rendered part needs a much wider margin.
    row("blur, large kernel", FilterKind::gaussianBlur, blur(60), 0, inside, true);
    row("blur, view past the layer's corner", FilterKind::gaussianBlur, blur(8), 0, corner, true);
    row("blur, layer off the view", FilterKind::gaussianBlur, blur(8), 0, off, true);
    row("blur, turned layer", FilterKind::gaussianBlur, blur(8), 30, inside, true);
    row("blur through a selection", FilterKind::gaussianBlur, blur(8), 30, inside, true, true);
    row("motion blur", FilterKind::motionBlur, motion, 0, inside, true);
    row("bloom", FilterKind::bloomGlow, FilterSettings(), 0, inside, true);
    row("tonal contrast", FilterKind::tonalContrast, FilterSettings(), 0, inside, true);
    row("exposure, view inside", FilterKind::exposure, exposure, 0, inside, true);
    row("exposure, view past the layer's corner", FilterKind::exposure, exposure, 0, corner, true);
    row("exposure, layer off the view", FilterKind::exposure, exposure, 0, off, true);
    row("exposure through a selection", FilterKind::exposure, exposure, 0, inside, true, true);
    row("vignette", FilterKind::vignette, FilterSettings(), 0, inside, true);
    // A kind without a reach cannot be rendered in part, so partOnly is false and every pixel of
    // the level is compared.
    row("lens correction: the whole level", FilterKind::lensCorrection, lens, 0, inside, false);
}

// Renders the same job twice, once as the whole level and once as only the part the view needs,
// and requires equal pixels wherever the view can show them.
void tst_FilterEdit::viewPartIsTheWholeLevels()
{
    QFETCH(int, kind);
    QFETCH(FilterSettings, settings);
    QFETCH(double, angle);
    QFETCH(QRectF, region);
    QFETCH(bool, partOnly);
    QFETCH(bool, selected);
    std::optional<SelectionClip> clip;
    if (selected) {
        // A soft disc, its edge crossing the view's part.
        QImage cover(300, 200, QImage::Format_Grayscale8);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                cover.scanLine(y)[x] = uchar(std::clamp(255 - std::hypot(x - 150, y - 100) * 2.5, 0.0, 255.0));
        // The mask has half the resolution of its rectangle, so one mask pixel stands for 2
        // document pixels. The disc's centre falls on document point (650, 450) and its coverage
        // reaches 0 at 255 / 2.5 = 102 mask pixels, or 204 document pixels. Its left edge is
        // therefore near x = 446, inside a view that starts at 400.
        clip = SelectionClip{QRectF(350, 250, 600, 400), cover};
    }
    ImageLayer layer = layerOf(TestSupport::noiseImage(1203, 1001, 88));
    // The view rectangles are in document coordinates, so the layer's corner has to lie exactly at
    // the origin for them to hit the parts named above.
    layer.transform.x = 0;
    layer.transform.y = 0;
    layer.transform.angle = angle;
    const FilterEdit edit(FilterKind(kind), layer, clip, settings, std::nullopt);
    const FilterJob job = edit.viewJob(0.25, region);
    // Level 2 is the source halved twice, which matches the zoom of 0.25.
    QCOMPARE(job.level, 2);
    const FilterJob level = FilterEdit::atLevel(job);
    const QImage whole = PixelFilter::run(level);
    // The same render function makes both images, so a difference can come only from how the part
    // is cut out and put back.
    const QImage part = FilterEdit::renderedAtLevel(job, PixelFilter::run);
    QCOMPARE(part.size(), whole.size());
    // The pixels the view shows, and the two a side the canvas smooths across, are the whole
    // level's; past the kind's reach nothing is rendered.
    const QRect shown = ReducedPreview::covering(whole.size(), level.transform, region, 2);
    // The reach is how far from a pixel the kind reads, taken at the level's scale. It is empty
    // when no such limit is known, and then the whole level counts as rendered.
    const std::optional<int> reach = FilterEdit::reach(FilterKind(kind), edit.settings, level.scale);
    QCOMPARE(bool(reach), partOnly);
    const QRect rendered =
        reach ? ReducedPreview::covering(whole.size(), level.transform, region, *reach + 2) : whole.rect();
    QCOMPARE(rendered != whole.rect(), partOnly);
    // Only the rows with the view off the layer start at 2000. Nothing is shown there.
    QCOMPARE(shown.isEmpty(), region.left() >= 2000);
    // Both go to one format so that a pixel can be compared as a single 32-bit value.
    const QImage a = part.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage b = whole.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        const quint32 *got = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const quint32 *want = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (!shown.contains(x, y) && rendered.contains(x, y))
                continue; // the margin a blur reads
            // Shown pixels must equal the whole level's, and pixels outside the rendered part must
            // be 0. Those between the two are skipped above: their own neighbourhood was cut off,
            // so their values may differ.
            if (got[x] != (shown.contains(x, y) ? want[x] : 0))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3, the whole level's %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got[x], 8, 16)
                                     .arg(want[x], 8, 16)));
        }
    }
}

void tst_FilterEdit::growsForBlur()
{
    const ImageLayer layer = layerOf(TestSupport::solidImage(100, 100, 0, 0, 255, 255));
    FilterEdit edit(FilterKind::gaussianBlur, layer, std::nullopt, blur(10), std::nullopt);
    // The margin fits three times the radius plus 2: 32 for a radius of 10 and 62 for 20. The
    // raster is then 100 + 2 × 32 = 164 pixels a side.
    QCOMPARE(edit.grownMargin, 32.0);
    QVERIFY(edit.grownTransform);
    QCOMPARE(edit.previewSource.size(), QSize(164, 164));
    QCOMPARE(edit.grownTransform->width, 164.0);
    QCOMPARE(centre(*edit.grownTransform), centre(layer.transform));
    // The layer sits in the middle of the grown raster.
    COMPARE_PIXEL(edit.previewSource, 31, 31, (TestSupport::Pixel{0, 0, 0, 0}), 0);
    // With a margin of 32, index 31 is the last clear pixel and 32 the first of the layer.
    COMPARE_PIXEL(edit.previewSource, 32, 32, (TestSupport::Pixel{0, 0, 255, 255}), 0);

    // Settings assigned directly are normalized by hand here, and growForBlur() then has to be
    // called for the margin to follow.
    edit.settings = blur(20).normalized();
    edit.growForBlur();
    QCOMPARE(edit.grownMargin, 62.0);
    edit.settings = blur(10).normalized();
    edit.growForBlur();
    // The margin does not shrink when the radius goes back to 10. The raster keeps its 100 + 2 ×
    // 62 = 224 pixels a side.
    QCOMPARE(edit.grownMargin, 62.0);
    QCOMPARE(edit.previewSource.size(), QSize(224, 224));

    // The kind decides, not the radius: noise gets no margin even with a blur radius in its
    // settings.
    const FilterEdit noise(FilterKind::addNoise, layer, std::nullopt, blur(10), std::nullopt);
    QCOMPARE(noise.grownMargin, 0.0);
    QVERIFY(!noise.grownTransform);
}

void tst_FilterEdit::growLimit()
{
    FilterEdit edit(FilterKind::vignette, layerOf(TestSupport::solidImage(10, 10, 1, 1, 1, 255)), std::nullopt,
                    FilterSettings(), std::nullopt);
    try {
        edit.grow(QRectF(0, 0, 30'001, 10));
        QFAIL("a 30,001-pixel side must be refused");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::overLimits);
    }
    // The refusal must come before anything is stored: after the exception the edit still has its
    // old preview and no grown transform.
    QCOMPARE(edit.previewSource.size(), QSize(10, 10));
    QVERIFY(!edit.grownTransform);

    // This layer has a size but no image, so the constructor itself must throw, and with another
    // kind of error than the size limit.
    ImageLayer empty(QStringLiteral("Empty"), QSizeF(10, 10));
    try {
        FilterEdit none(FilterKind::vignette, empty, std::nullopt, FilterSettings(), std::nullopt);
        QFAIL("a layer without pixels must be refused");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::invalidProject);
    }
}

void tst_FilterEdit::previewImage()
{
    FilterEdit edit(FilterKind::vignette, layerOf(TestSupport::solidImage(10, 10, 1, 1, 1, 255)), std::nullopt,
                    FilterSettings(), std::nullopt);
    // The preview is set by hand, so no render is needed to test who gets to see it.
    edit.preview = TestSupport::solidImage(10, 10, 9, 9, 9, 255);
    QVERIFY(edit.previewImage(edit.layerID));
    // The preview belongs to one layer: any other id gets nothing, and neither does the right id
    // once showsPreview is off.
    QVERIFY(!edit.previewImage(QUuid::createUuid()));
    edit.showsPreview = false;
    QVERIFY(!edit.previewImage(edit.layerID));
    QVERIFY(!edit.previewJob().area);
    // The job takes over the edit's own seed, so repeated renders of one edit draw the same noise.
    QCOMPARE(edit.previewJob().seed, edit.noiseSeed);
}

void tst_FilterEdit::runScalesAndClamps()
{
    const QImage source = TestSupport::noiseImage(40, 30, 7);
    QCOMPARE(PixelFilter::run(jobOf(FilterKind::gaussianBlur, source, blur(10), 0.5)),
             PixelAdjust::gaussianBlur(source, 5, false));
    // The radius is limited first and scaled afterwards: 1000 becomes 250, and 250 × 0.5 is 125.
    // In the other order, 500 would be limited to 250 and the preview would blur too much.
    QCOMPARE(PixelFilter::run(jobOf(FilterKind::gaussianBlur, source, blur(1000), 0.5)),
             PixelAdjust::gaussianBlur(source, 125, false));
    FilterSettings motion;
    motion.motionDistance = 12;
    motion.motionAngle = 30;
    // The distance of 12 becomes 12 × 0.28868 = 3.46, and 30 degrees becomes π / 6.
    QCOMPARE(PixelFilter::run(jobOf(FilterKind::motionBlur, source, motion, 1)),
             PixelAdjust::motionBlur(source, 12 * 0.2886751345948129, M_PI / 6));
}

void tst_FilterEdit::bloom()
{
    const QImage source = TestSupport::noiseImage(30, 20, 3);
    FilterSettings settings;
    settings.bloomAmount = 0;
    // An amount of 0 must give back the source bit for bit.
    QCOMPARE(PixelFilter::run(jobOf(FilterKind::bloomGlow, source, settings, 1)), source);

    settings.bloomAmount = 100;
    settings.bloomRadius = 4;
    const QImage out = PixelFilter::run(jobOf(FilterKind::bloomGlow, source, settings, 1));
    const QImage glow = PixelAdjust::gaussianBlur(source, 4, false);
    for (int y = 0; y < source.height(); y += 3) {
        // x counts bytes, not pixels. A step of 5 moves on one channel each time (bytes 0, 5, 10,
        // 15 are channels 0, 1, 2, 3), so the samples cover alpha as well.
        for (int x = 0; x < source.width() * 4; x += 5) {
            // At an amount of 100 the glow is added twice and the sum stops at 255: a glow of 100
            // over a source of 80 would be 280 and gives 255.
            const int expected = std::min(255, 2 * glow.constScanLine(y)[x] + source.constScanLine(y)[x]);
            QCOMPARE(int(out.constScanLine(y)[x]), expected);
        }
    }
}

// The blend through a selection must be exact at both ends: zero coverage returns the source, and
// full coverage returns the same pixels as a blur without a selection.
void tst_FilterEdit::clipWithoutCoverage()
{
    const QImage source = TestSupport::noiseImage(20, 20, 11);
    FilterJob job = jobOf(FilterKind::gaussianBlur, source, blur(3), 1);
    job.clip = SelectionClip{QRectF(0, 0, 20, 20), TestSupport::solidGrey(20, 20, 0)};
    QCOMPARE(PixelFilter::run(job), source);
    job.clip = SelectionClip{QRectF(0, 0, 20, 20), TestSupport::solidGrey(20, 20, 255)};
    QCOMPARE(PixelFilter::run(job), PixelAdjust::gaussianBlur(source, 3, false));
}

void tst_FilterEdit::cameraRawTableFailureReachesTheEdit()
{
    EditorSession session;
    CanvasDocument document(16, 16);
    document.layers = LayerList({layerOf(TestSupport::solidImage(16, 16, 128, 128, 128, 255))});
    session.document = document;
    // The document was put in directly, so the history starts empty here and any entry found later
    // comes from the filter.
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
    session.beginFilter(FilterKind::cameraRaw, false);
    QVERIFY(session.filterEdit);
    FilterSettings settings = session.filterEdit->settings;
    settings.cameraRaw.exposure = 1;

    // Unregisters the embedded tables, so the first attempt to load them fails.
    Q_CLEANUP_RESOURCE(CameraRawTables);
    session.updateFilter(settings, true);
    QTRY_VERIFY(!session.filterEdit->isRendering);
    // Registered again before the first comparison: a failed QCOMPARE leaves the function at once,
    // and later tests would then run without the tables.
    Q_INIT_RESOURCE(CameraRawTables);
    QCOMPARE(session.filterEdit->error, std::optional<QString>(QStringLiteral("Camera Raw's tables are missing from the build")));
    QVERIFY(!session.filterEdit->preview);
    QVERIFY(!session.filterEdit->cameraRawPanel.scope);

    // The next render loads them.
    settings.cameraRaw.exposure = 0.5;
    // The earlier failure must not be remembered: this render has to try the load again, clear the
    // error and deliver a preview.
    session.updateFilter(settings, true);
    QTRY_VERIFY(!session.filterEdit->isRendering);
    QVERIFY(!session.filterEdit->error);
    QVERIFY(session.filterEdit->preview);
    session.cancelFilter();
    // Neither the failed render nor the cancelled edit may leave an undo step.
    QVERIFY(session.history.undoEntries().empty());
}

void tst_FilterEdit::cameraRawCommitsThroughTheSession()
{
    EditorSession session;
    const QImage grey = TestSupport::solidImage(64, 48, 128, 128, 128, 255);
    CanvasDocument document(64, 48);
    document.layers = LayerList({layerOf(grey)});
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
    // Kept to compare identities after the undo at the end.
    const ImportedImage before = *session.document->layers[0].image;

    session.beginFilter(FilterKind::cameraRaw, false);
    QVERIFY(session.filterEdit);
    FilterSettings settings = session.filterEdit->settings;
    settings.cameraRaw.exposure = 1;
    session.updateFilter(settings, true);
    QTRY_VERIFY(!session.filterEdit->isRendering);
    QVERIFY(!session.filterEdit->error);
    QVERIFY(session.filterEdit->preview);
    QVERIFY(session.filterEdit->cameraRawPanel.scope);
    // The expected picture comes from applying the same settings directly to the same grey, and
    // both the preview and the committed layer must match it without any difference.
    const QImage developed = settings.cameraRaw.apply(grey, std::nullopt, 1, 0, -1, false, std::nullopt);
    QCOMPARE(TestSupport::largestDifference(*session.filterEdit->preview, developed), 0);
    // The scope is that of the developed picture: all its weight in the bin of the new grey.
    const int level = TestSupport::pixelAt(developed, 0, 0)[0];
    // One stop more must brighten the 128 grey clearly. This also keeps the scope check below from
    // passing on the bin of the unchanged grey.
    QVERIFY(level > 170);
    QVERIFY(session.filterEdit->cameraRawPanel.scope->green[size_t(level)] > 0);

    int completions = 0;
    session.commitFilter([&] { ++completions; });
    // The commit finishes later and reports through the callback, so the test waits for the count,
    // with 20 seconds instead of Qt Test's default of 5.
    QTRY_VERIFY_WITH_TIMEOUT(completions > 0, 20000);
    QVERIFY(!session.filterEdit);
    // The whole edit, settings changes included, becomes a single undo step.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries()[0].title, QStringLiteral("Camera Raw Filter"));
    // The stored image may have another pixel format, so it is converted before the comparison.
    const QImage committed = session.document->layers[0].image->image();
    QCOMPARE(TestSupport::largestDifference(committed.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                                            developed),
             0);

    session.undo();
    // Undo must bring back the original image itself, not just equal pixels, hence the comparison
    // of identities.
    QVERIFY(session.document->layers[0].image->identity() == before.identity());
}

QTEST_MAIN(tst_FilterEdit)
#include "tst_FilterEdit.moc"
