#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "document/ProjectError.h"
#include "project/ProjectFixtures.h"
#include "document/ProjectSnapshot.h"
#include "project/ProjectStore.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <vector>

namespace {

// One premultiplied RGBA pixel.
using Px = std::array<int, 4>;

constexpr Px clear{0, 0, 0, 0};

QImage pixelsOf(int width, int height, const std::vector<Px> &pixels)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const Px &p = pixels.at(size_t(y * width + x));
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = uchar(p[size_t(c)]);
        }
    }
    return image;
}

// A row of pixels, one pixel high.
QImage rowOf(const std::vector<Px> &pixels)
{
    return pixelsOf(int(pixels.size()), 1, pixels);
}

QImage greyRow(const std::vector<int> &values)
{
    QImage image(int(values.size()), 1, QImage::Format_Grayscale8);
    for (size_t x = 0; x < values.size(); ++x)
        image.scanLine(0)[x] = uchar(values[x]);
    return image;
}

// The first pixel whose channels differ by more than `tolerance` (the rounding of QPainter's
// integer compositing), as text; empty when none does.
QString difference(const QImage &actual, const QImage &expected, int tolerance)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    if (actual.format() != QImage::Format_RGBA8888_Premultiplied)
        return QStringLiteral("format %1").arg(int(actual.format()));
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const uchar *a = actual.constScanLine(y) + 4 * x;
            const uchar *e = expected.constScanLine(y) + 4 * x;
            for (int c = 0; c < 4; ++c) {
                if (std::abs(int(a[c]) - int(e[c])) > tolerance)
                    return QStringLiteral("pixel (%1, %2): (%3, %4, %5, %6), expected (%7, %8, %9, %10)")
                        .arg(x).arg(y).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3])
                        .arg(e[0]).arg(e[1]).arg(e[2]).arg(e[3]);
            }
        }
    }
    return {};
}

// Builds small projects layer by layer, bottom first.
class Project
{
public:
    Project(qint64 width, qint64 height)
    {
        snapshot.manifest.width = width;
        snapshot.manifest.height = height;
    }

    // A pixel layer showing `image` in the box (x, y, width, height), nearest sampling so that
    // pixels land one to one.
    ProjectLayerRecord &pixels(int n, const QImage &image, QRectF box)
    {
        ProjectLayerRecord record = base(n, box);
        record.imageFile = QStringLiteral("%1.png").arg(n);
        snapshot.images.emplace(record.id, ProjectFixtures::raster(image));
        return add(record);
    }
    ProjectLayerRecord &pixels(int n, const QImage &image)
    {
        return pixels(n, image, QRectF(0, 0, image.width(), image.height()));
    }

    ProjectLayerRecord &group(int n, QRectF box = QRectF(0, 0, 1, 1))
    {
        ProjectLayerRecord record = base(n, box);
        record.isGroup = true;
        return add(record);
    }

    void mask(int n, const QImage &grey, bool enabled = true)
    {
        ProjectLayerRecord &record = layer(n);
        record.maskFile = QStringLiteral("%1.mask.png").arg(n);
        record.maskEnabled = enabled;
        snapshot.masks.emplace(record.id, ProjectFixtures::raster(grey));
    }

    ProjectLayerRecord &layer(int n)
    {
        for (ProjectLayerRecord &record : snapshot.manifest.layers) {
            if (record.id == ProjectFixtures::fixedId(n))
                return record;
        }
        qFatal("no layer %d", n);
    }

    static QUuid id(int n) { return ProjectFixtures::fixedId(n); }

    ProjectSnapshot snapshot;

private:
    static ProjectLayerRecord base(int n, QRectF box)
    {
        ProjectLayerRecord record;
        record.id = id(n);
        record.name = QStringLiteral("Layer %1").arg(n);
        record.transform = ProjectFixtures::placement(box.x(), box.y(), box.width(), box.height());
        record.transform.sampling = LayerSampling::nearest;
        return record;
    }
    ProjectLayerRecord &add(const ProjectLayerRecord &record)
    {
        snapshot.manifest.layers.push_back(record);
        return snapshot.manifest.layers.back();
    }
};

// Records the lines logged on "vellanor.io" while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    QStringList lines(QtMsgType type) const
    {
        QStringList result;
        for (const auto &[lineType, message] : s_lines) {
            if (lineType == type)
                result.append(message);
        }
        return result;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (QLatin1String(context.category) == QLatin1String("vellanor.io"))
            s_lines.append({type, message});
    }

    static inline QList<std::pair<QtMsgType, QString>> s_lines;
    QtMessageHandler m_previous = nullptr;
};

const Px backdrop{200, 100, 50, 255};

} // namespace

Q_DECLARE_METATYPE(Px)
Q_DECLARE_METATYPE(std::optional<double>)

class tst_ImageExporterRender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void limits_data();
    void limits();
    void largestCanvas();
    void nothingVisible_data();
    void nothingVisible();
    void resolution_data();
    void resolution();
    void damagedData_data();
    void damagedData();
    void blendModes_data();
    void blendModes();
    void composition_data();
    void composition();
    void everyKindOfLayer();
    void previewSavedWithProject();
    void layerEffects();
    void layerEffectsOverLimits();
};

void tst_ImageExporterRender::limits_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::newRow("200,010,000 pixels") << qint64(30000) << qint64(6667);
    QTest::newRow("width 0") << qint64(0) << qint64(10);
    QTest::newRow("height 0") << qint64(10) << qint64(0);
    QTest::newRow("negative width") << qint64(-5) << qint64(10);
    QTest::newRow("width 30,001") << qint64(30001) << qint64(1);
    QTest::newRow("height 30,001") << qint64(1) << qint64(30001);
    QTest::newRow("product overflows") << (qint64(1) << 40) << (qint64(1) << 40);
}

void tst_ImageExporterRender::limits()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    // A missing image would be a project error: the size is refused before the records are read.
    Project project(width, height);
    project.pixels(1, TestSupport::solidImage(1, 1, 0, 0, 0, 255));
    project.snapshot.images.clear();
    try {
        ImageExporter::render(project.snapshot);
        QFAIL("rendered past the limits");
    } catch (const ExportError &error) {
        QCOMPARE(error.kind, ExportError::tooLarge);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Image export supports canvases up to 200 megapixels and 30,000 pixels per side."));
    }
}

// Exactly 200,000,000 pixels. The canvas comes zeroed from the page allocator, so only the pages
// the layer touches (and those read back) take memory.
void tst_ImageExporterRender::largestCanvas()
{
    Project project(20000, 10000);
    project.pixels(1, rowOf({{10, 20, 30, 255}, {0, 0, 128, 128}}), QRectF(19998, 9999, 2, 1));
    LogCapture log;
    const ExportRaster raster = ImageExporter::render(project.snapshot);
    QCOMPARE(raster.image.size(), QSize(20000, 10000));
    QCOMPARE(raster.image.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(raster.image.pixel(19998, 9999), qRgba(10, 20, 30, 255));
    QCOMPARE(raster.image.pixel(19999, 9999), qRgba(0, 0, 128, 128)); // premultiplied
    QCOMPARE(raster.image.pixel(19997, 9999), qRgba(0, 0, 0, 0));
    QCOMPARE(raster.image.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(log.lines(QtInfoMsg), QStringList{QStringLiteral("rendered 20000 x 10000 from 1 visible layers")});
}

void tst_ImageExporterRender::nothingVisible_data()
{
    QTest::addColumn<ProjectSnapshot>("snapshot");

    QTest::newRow("no layers") << Project(3, 2).snapshot;

    Project hidden(3, 2);
    hidden.pixels(1, TestSupport::solidImage(3, 2, 255, 0, 0, 255)).isVisible = false;
    hidden.group(2).isVisible = false;
    hidden.pixels(3, TestSupport::solidImage(3, 2, 0, 255, 0, 255)).parentID = Project::id(2);
    QTest::newRow("hidden layer, layer in hidden group") << hidden.snapshot;

    Project transparent(3, 2);
    transparent.pixels(1, TestSupport::solidImage(3, 2, 255, 0, 0, 255)).opacity = 0.0;
    transparent.group(2); // a group alone draws nothing
    // but the zero-opacity layer is still a visible layer
    QTest::newRow("zero opacity") << transparent.snapshot;
}

void tst_ImageExporterRender::nothingVisible()
{
    QFETCH(ProjectSnapshot, snapshot);
    LogCapture log;
    const ExportRaster raster = ImageExporter::render(snapshot);
    const QString diff = difference(raster.image, pixelsOf(3, 2, std::vector<Px>(6, clear)), 0);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    const int visible = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("zero opacity") ? 1 : 0;
    QCOMPARE(log.lines(QtInfoMsg), QStringList{QStringLiteral("rendered 3 x 2 from %1 visible layers").arg(visible)});
}

void tst_ImageExporterRender::resolution_data()
{
    QTest::addColumn<std::optional<double>>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("none reads as 72") << std::optional<double>() << 72.0;
    QTest::newRow("300") << std::optional<double>(300.0) << 300.0;
    QTest::newRow("fractional, not rounded") << std::optional<double>(71.5) << 71.5;
}

void tst_ImageExporterRender::resolution()
{
    QFETCH(std::optional<double>, stored);
    QFETCH(double, expected);
    Project project(2, 2);
    project.snapshot.manifest.resolution = stored;
    QCOMPARE(ImageExporter::render(project.snapshot).resolution, expected);
}

void tst_ImageExporterRender::damagedData_data()
{
    QTest::addColumn<ProjectSnapshot>("snapshot");
    QTest::addColumn<int>("kind");
    const QImage red = TestSupport::solidImage(2, 1, 255, 0, 0, 255);

    Project missingHidden(2, 1);
    missingHidden.pixels(1, red);
    missingHidden.pixels(2, red).isVisible = false;
    missingHidden.snapshot.images.erase(Project::id(2));
    QTest::newRow("hidden layer's image missing") << missingHidden.snapshot << int(ProjectError::damagedImage);

    Project missingInHiddenGroup(2, 1);
    missingInHiddenGroup.group(1).isVisible = false;
    missingInHiddenGroup.pixels(2, red).parentID = Project::id(1);
    missingInHiddenGroup.snapshot.images.clear();
    QTest::newRow("image in a hidden group missing") << missingInHiddenGroup.snapshot << int(ProjectError::damagedImage);

    Project missingMask(2, 1);
    missingMask.pixels(1, red);
    missingMask.mask(1, greyRow({255, 0}), false);
    missingMask.snapshot.masks.clear();
    QTest::newRow("disabled mask missing") << missingMask.snapshot << int(ProjectError::damagedImage);

    Project colourMask(2, 1);
    colourMask.pixels(1, red);
    colourMask.mask(1, greyRow({255, 0}));
    colourMask.snapshot.masks.erase(Project::id(1));
    colourMask.snapshot.masks.emplace(Project::id(1), ProjectFixtures::raster(red));
    QTest::newRow("mask raster in colour") << colourMask.snapshot << int(ProjectError::damagedImage);

    Project brokenSource(2, 1);
    brokenSource.pixels(1, red).maskSourceID = Project::id(9);
    QTest::newRow("mask source not in the project") << brokenSource.snapshot << int(ProjectError::invalidProject);

    Project loop(2, 1);
    loop.pixels(1, red).maskSourceID = Project::id(2);
    loop.pixels(2, red).maskSourceID = Project::id(1);
    QTest::newRow("mask sources in a loop") << loop.snapshot << int(ProjectError::invalidProject);
}

void tst_ImageExporterRender::damagedData()
{
    QFETCH(ProjectSnapshot, snapshot);
    QFETCH(int, kind);
    LogCapture log;
    try {
        ImageExporter::render(snapshot);
        QFAIL("rendered a damaged project");
    } catch (const ProjectError &error) {
        QCOMPARE(int(error.kind), kind);
    }
    QVERIFY(log.lines(QtInfoMsg).isEmpty()); // nothing was rendered
}

// A layer of three pixels over a backdrop of two opaque ones and one transparent one.
void tst_ImageExporterRender::blendModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Px>("source");
    QTest::addColumn<Px>("expected"); // over the backdrop (200, 100, 50)

    // multiply: s d / 255
    QTest::newRow("multiply") << int(LayerBlendMode::multiply) << Px{128, 128, 128, 255} << Px{100, 50, 25, 255};
    // screen: s + d - s d / 255
    QTest::newRow("screen") << int(LayerBlendMode::screen) << Px{128, 128, 128, 255} << Px{228, 178, 153, 255};
    // difference: |s - d|
    QTest::newRow("difference") << int(LayerBlendMode::difference) << Px{255, 0, 128, 255} << Px{55, 100, 78, 255};
    // darken: min(s, d)
    QTest::newRow("darken") << int(LayerBlendMode::darken) << Px{100, 150, 20, 255} << Px{100, 100, 20, 255};
    // linear dodge: min(s + d, 255)
    QTest::newRow("linear dodge") << int(LayerBlendMode::linearDodge) << Px{100, 200, 50, 255} << Px{255, 255, 100, 255};
    // subtract: max(d - s, 0)
    QTest::newRow("subtract") << int(LayerBlendMode::subtract) << Px{50, 150, 20, 255} << Px{150, 0, 30, 255};
    // linear burn: max(s + d - 255, 0)
    QTest::newRow("linear burn") << int(LayerBlendMode::linearBurn) << Px{100, 200, 250, 255} << Px{45, 45, 45, 255};
}

void tst_ImageExporterRender::blendModes()
{
    QFETCH(int, mode);
    QFETCH(Px, source);
    QFETCH(Px, expected);
    Project project(3, 1);
    project.pixels(1, rowOf({backdrop, backdrop}), QRectF(0, 0, 2, 1));
    ProjectLayerRecord &top = project.pixels(2, rowOf({source, source, source}));
    top.blendMode = LayerBlendMode(mode);

    // Second pixel at half opacity: halfway between the backdrop and the blend. Third: over
    // nothing, every mode shows the source itself.
    Project half = project;
    half.layer(2).opacity = 0.5;
    Px between;
    for (size_t c = 0; c < 4; ++c)
        between[c] = (backdrop[c] + expected[c] + 1) / 2;
    Px halfSource;
    for (size_t c = 0; c < 4; ++c)
        halfSource[c] = (source[c] + 1) / 2;

    QString diff = difference(ImageExporter::render(project.snapshot).image, rowOf({expected, expected, source}), 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    diff = difference(ImageExporter::render(half.snapshot).image, rowOf({between, between, halfSource}), 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void tst_ImageExporterRender::composition_data()
{
    QTest::addColumn<ProjectSnapshot>("snapshot");
    QTest::addColumn<QImage>("expected");

    const Px red{255, 0, 0, 255};
    const Px green{0, 255, 0, 255};
    const Px blue{0, 0, 255, 255};
    const QImage reds = rowOf({red, red, red});
    const QImage blues = rowOf({blue, blue, blue});

    {
        Project p(3, 1);
        p.pixels(1, reds);
        p.pixels(2, rowOf({green}), QRectF(1, 0, 1, 1));
        p.pixels(3, rowOf({blue}), QRectF(1, 0, 2, 1)); // one pixel stretched over two
        p.layer(3).opacity = 0.5;
        // blue at half over green, then over red
        QTest::newRow("stack, placement, opacity") << p.snapshot << rowOf({red, {0, 128, 128, 255}, {128, 0, 128, 255}});
    }
    {
        Project p(3, 1);
        p.pixels(1, reds);
        p.mask(1, greyRow({255, 128, 0}));
        QTest::newRow("layer mask") << p.snapshot << rowOf({red, {128, 0, 0, 128}, clear});
    }
    {
        Project p(3, 1);
        p.pixels(1, reds);
        p.mask(1, greyRow({255, 128, 0}), false);
        QTest::newRow("disabled layer mask") << p.snapshot << reds;
    }
    {
        // A mask of its own placement: two pixels over the layer's last two.
        Project p(3, 1);
        p.pixels(1, reds);
        p.mask(1, greyRow({0, 255}));
        LayerTransform placement = ProjectFixtures::placement(1, 0, 2, 1);
        placement.sampling = LayerSampling::nearest;
        p.layer(1).maskPlacement = placement;
        p.layer(1).maskLinked = false;
        // Outside its box the re-placed mask takes the level of its border (mean 127.5 reveals).
        QTest::newRow("mask placed apart") << p.snapshot << rowOf({red, clear, red});
    }
    {
        Project p(3, 1);
        p.group(1).opacity = 0.5;
        p.pixels(2, reds).parentID = Project::id(1);
        p.group(3).parentID = Project::id(1);
        p.layer(3).opacity = 0.5;
        p.pixels(4, rowOf({blue}), QRectF(2, 0, 1, 1)).parentID = Project::id(3);
        // red at 0.5; blue at 0.25 over it
        QTest::newRow("group opacity, nested") << p.snapshot
                                               << rowOf({{128, 0, 0, 128}, {128, 0, 0, 128}, {96, 0, 64, 159}});
    }
    {
        Project p(3, 1);
        p.pixels(1, reds);
        p.group(2).isVisible = false;
        p.pixels(3, blues).parentID = Project::id(2);
        QTest::newRow("hidden group") << p.snapshot << reds;
    }
    {
        // The group's mask, placed at the group's box (the first two pixels), clips every layer
        // inside it, nested groups included; the layer outside the group is untouched.
        Project p(3, 1);
        p.pixels(1, rowOf({clear, clear, green}), QRectF(0, 0, 3, 1));
        p.group(2, QRectF(0, 0, 2, 1));
        p.mask(2, greyRow({255, 0}));
        p.pixels(3, rowOf({red, red}), QRectF(0, 0, 2, 1)).parentID = Project::id(2);
        p.group(4).parentID = Project::id(2);
        p.pixels(5, blues).parentID = Project::id(4);
        QTest::newRow("group mask") << p.snapshot << rowOf({blue, clear, green});

        Project disabled = p;
        disabled.layer(2).maskEnabled = false;
        QTest::newRow("group mask disabled") << disabled.snapshot << rowOf({blue, blue, blue});

        Project half = p;
        half.snapshot.masks.erase(Project::id(2));
        half.snapshot.masks.emplace(Project::id(2), ProjectFixtures::raster(greyRow({128, 128})));
        // red and blue each cut to half, blue over red: (0, 0, 128, 128) over (128, 0, 0, 128);
        // the third pixel lies outside the group's box.
        QTest::newRow("group mask at half") << half.snapshot << rowOf({{64, 0, 128, 192}, {64, 0, 128, 192}, green});
    }
    {
        // Members paint over the base as if it were opaque; the base's alpha cuts them all.
        Project p(3, 1);
        p.pixels(1, rowOf({red, {128, 0, 0, 128}, clear}));
        p.pixels(2, blues).maskSourceID = Project::id(1);
        p.pixels(3, rowOf({green}), QRectF(0, 0, 1, 1)).maskSourceID = Project::id(1);
        p.layer(3).opacity = 0.5;
        QTest::newRow("clipping stack") << p.snapshot << rowOf({{0, 128, 128, 255}, {0, 0, 128, 128}, clear});

        Project multiplied = p;
        multiplied.layer(2).blendMode = LayerBlendMode::multiply;
        multiplied.layer(3).opacity = 1.0;
        // blue multiplied over opaque red is black; green then covers the first pixel
        QTest::newRow("clipping stack, multiply member")
            << multiplied.snapshot << rowOf({green, {0, 0, 0, 128}, clear});
    }
    {
        // A live mask whose source is not directly below: the layer is drawn alone, through the
        // source's coverage.
        Project p(3, 1);
        p.pixels(1, rowOf({red, clear, clear}));
        p.pixels(2, rowOf({green}), QRectF(2, 0, 1, 1));
        p.pixels(3, blues).maskSourceID = Project::id(1);
        QTest::newRow("live mask") << p.snapshot << rowOf({blue, clear, green});
    }
    {
        // A clipping stack inside a masked group: the stack is cut by the group mask once.
        Project p(2, 1);
        p.group(1, QRectF(0, 0, 2, 1));
        p.mask(1, greyRow({255, 0}));
        p.pixels(2, rowOf({red, red})).parentID = Project::id(1);
        p.pixels(3, rowOf({blue, blue})).parentID = Project::id(1);
        p.layer(3).maskSourceID = Project::id(2);
        QTest::newRow("clipping stack in a masked group") << p.snapshot << rowOf({blue, clear});
    }
}

void tst_ImageExporterRender::composition()
{
    QFETCH(ProjectSnapshot, snapshot);
    QFETCH(QImage, expected);
    const ExportRaster raster = ImageExporter::render(snapshot);
    const QString diff = difference(raster.image, expected, 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Every kind of stored layer (effects, text, shapes, an adjustment in a masked group, a live mask,
// turned hidden layers) flattens without failing and logs the count of its visible layers.
void tst_ImageExporterRender::everyKindOfLayer()
{
    const ProjectSnapshot snapshot = ProjectFixtures::snapshotOf(ProjectFixtures::everyKindManifest());
    LogCapture log;
    const ExportRaster raster = ImageExporter::render(snapshot);
    QCOMPARE(raster.image.size(), QSize(40, 30));
    QCOMPARE(raster.resolution, 300.0);
    // Painted, Child, Blur, Title, Line; the group and the hidden layer are not drawn.
    QCOMPARE(log.lines(QtInfoMsg), QStringList{QStringLiteral("rendered 40 x 30 from 5 visible layers")});
}

void tst_ImageExporterRender::previewSavedWithProject()
{
    ProjectSnapshot snapshot = ProjectFixtures::snapshotOf(ProjectFixtures::emptyManifest(2000, 1000));
    // One opaque red pixel stretched over the left half; the right half stays transparent.
    ProjectLayerRecord layer = ProjectFixtures::layer(1, QStringLiteral("Red"));
    ProjectFixtures::givePixels(layer);
    layer.transform = ProjectFixtures::placement(0, 0, 1000, 1000);
    snapshot.manifest.layers.push_back(layer);
    snapshot.images.emplace(layer.id, ProjectFixtures::raster(TestSupport::solidImage(1, 1, 255, 0, 0, 255)));

    const std::optional<QuickLookImages> images = ImageExporter::quickLookImages(snapshot);
    QVERIFY(images);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Poster.tavrisk"));
    ProjectStore::save(snapshot, path, images);

    QFile file(path + QStringLiteral("/QuickLook/Preview.jpg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes, images->preview);
    const QImage preview = QImage::fromData(bytes, "jpeg");
    QCOMPARE(preview.size(), QSize(1024, 512));
    const QColor left = preview.pixelColor(256, 256);
    const QColor right = preview.pixelColor(768, 256);
    QVERIFY2(left.red() >= 250 && left.green() <= 5 && left.blue() <= 5, qPrintable(left.name()));
    QVERIFY2(right.red() >= 250 && right.green() >= 250 && right.blue() >= 250, qPrintable(right.name()));
}

// A 200 × 200 blue layer with a hard red shadow 20 below, its right half hidden by its mask:
// red in the 20 rows below the left half only.
void tst_ImageExporterRender::layerEffects()
{
    Project project(300, 300);
    project.pixels(1, pixelsOf(200, 200, std::vector<Px>(200 * 200, Px{0, 0, 255, 255})), QRectF(50, 50, 200, 200));
    QImage mask(200, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            mask.scanLine(y)[x] = x < 100 ? 255 : 0;
    project.mask(1, mask);
    LayerEffects effects;
    PaletteColor red;
    red.red = 1;
    effects.shadow = ShadowEffect{std::nullopt, 90, 20, 0, red, 1};
    project.layer(1).effects = effects;

    const QImage image = ImageExporter::render(project.snapshot).image;
    const auto at = [&](int x, int y) {
        const uchar *p = image.constScanLine(y) + 4 * x;
        return Px{p[0], p[1], p[2], p[3]};
    };
    for (int y = 40; y < 280; y += 3) {
        for (int x = 40; x < 260; x += 3) {
            const bool layer = x >= 50 && x < 150 && y >= 50 && y < 250;
            const bool shadow = x >= 50 && x < 150 && y >= 250 && y < 270;
            const Px expected = layer ? Px{0, 0, 255, 255} : shadow ? Px{255, 0, 0, 255} : clear;
            QVERIFY2(at(x, y) == expected, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        }
    }
}

// Effects too large to make fail the export rather than vanish from it.
void tst_ImageExporterRender::layerEffectsOverLimits()
{
    Project project(300, 300);
    // Padded to 54,290 × 4,390, over 200,000,000 pixels.
    project.pixels(1, pixelsOf(50000, 100, std::vector<Px>(50000 * 100, Px{0, 0, 255, 255})));
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 45, 5000, 500, PaletteColor(), 1};
    project.layer(1).effects = effects;
    try {
        ImageExporter::render(project.snapshot);
        QFAIL("no error");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::overLimits);
    }
}

QTEST_GUILESS_MAIN(tst_ImageExporterRender)
#include "tst_ImageExporterRender.moc"
