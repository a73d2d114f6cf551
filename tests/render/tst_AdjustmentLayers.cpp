#include "document/CanvasDocument.h"
#include "filters/LevelsFilter.h"
#include "io/ImageExporter.h"
#include "document/ProjectSnapshot.h"
#include "session/EditorSession.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// An opaque 256 × 64 ramp: red x, green 255 − x, blue 3x + y.
QImage ramp()
{
    QImage image(256, 64, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
            uchar *p = image.scanLine(y) + 4 * x;
            p[0] = uchar(x), p[1] = uchar(255 - x), p[2] = uchar((3 * x + y) % 256), p[3] = 255;
        }
    }
    return image;
}

LevelsSettings redBlack128()
{
    LevelsSettings settings;
    settings.ranges[1].black = 128;
    return settings;
}

// A session whose document is the ramp under one adjustment layer.
void fill(EditorSession &session, const LayerAdjustment &adjustment, double opacity, std::optional<QImage> mask)
{
    session.createDocument(256, 64, false, 72, std::nullopt);
    CanvasDocument &document = *session.document;
    document.layers.push_back(ImageLayer(ImportedImage(ramp(), QImage(), QStringLiteral("ramp")), QPointF(0, 0)));
    ImageLayer layer(QStringLiteral("Adjust"), QSizeF(256, 64));
    layer.adjustment = adjustment;
    layer.opacity = opacity;
    if (mask)
        layer.mask = LayerMask(ImportedImage(*mask, QImage(), QStringLiteral("mask")), true, std::nullopt, true);
    document.layers.push_back(layer);
}

QImage exported(const EditorSession &session)
{
    const std::optional<ProjectSnapshot> snapshot = session.projectSnapshot();
    if (!snapshot)
        return QImage();
    return ImageExporter::render(*snapshot).image;
}

int differingRows(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        differing += std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0;
    return differing;
}

} // namespace

class tst_AdjustmentLayers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelsLayerIsExported();
    void opacityAndMaskMixTheResult();
    void unmaskedLayerMatchesTheMixedPath_data();
    void unmaskedLayerMatchesTheMixedPath();
    void failingAdjustmentDrawsTheBackdrop();
};

void tst_AdjustmentLayers::levelsLayerIsExported()
{
    LayerAdjustment levels;
    levels.kind = AdjustmentKind::levels;
    levels.levels = redBlack128();
    EditorSession session;
    fill(session, levels, 1, std::nullopt);
    const QImage out = exported(session);
    const QImage expected = LevelsFilter::run(LevelsJob{ramp(), redBlack128(), std::nullopt, QTransform()});
    QCOMPARE(differingRows(out, expected), 0);
    QVERIFY(differingRows(out, ramp()) > 0);
}

void tst_AdjustmentLayers::opacityAndMaskMixTheResult()
{
    // Half opacity through a mask black on the left half: each byte of the right half moves
    // half-way from the backdrop R to the adjusted A, lround((A − R) · 0.5 + R); the left half
    // keeps the backdrop. The right half is large enough for the mix to work from its table.
    QImage mask(256, 64, QImage::Format_Grayscale8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            mask.scanLine(y)[x] = x < 128 ? 0 : 255;
    LayerAdjustment levels;
    levels.kind = AdjustmentKind::levels;
    levels.levels = redBlack128();
    levels.levels.ranges[0].gamma = 1.6;
    EditorSession session;
    fill(session, levels, 0.5, mask);
    const QImage out = exported(session);
    const QImage backdrop = ramp();
    const QImage adjusted = LevelsFilter::run(LevelsJob{backdrop, levels.levels, std::nullopt, QTransform()});
    QCOMPARE(out.size(), backdrop.size());
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int i = 0; i < 256 * 4; ++i) {
            const double r = backdrop.constScanLine(y)[i];
            const double a = adjusted.constScanLine(y)[i];
            const double u = i / 4 < 128 ? 0 : 0.5;
            wrong += out.constScanLine(y)[i] != std::lround((a - r) * u + r);
        }
    }
    QCOMPARE(wrong, 0);
}

void tst_AdjustmentLayers::unmaskedLayerMatchesTheMixedPath_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("levels, adjusted in place") << int(AdjustmentKind::levels);
    QTest::newRow("invert, adjusted through a copy") << int(AdjustmentKind::invert);
}

void tst_AdjustmentLayers::unmaskedLayerMatchesTheMixedPath()
{
    // An unmasked opaque layer writes its result straight over the backdrop; behind a white mask
    // the same layer goes through the coverage and the mix. Both give the same bytes.
    QFETCH(int, kind);
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind(kind);
    adjustment.levels = redBlack128();
    adjustment.levels.ranges[0].gamma = 1.6;
    QImage white(256, 64, QImage::Format_Grayscale8);
    white.fill(255);
    EditorSession plain;
    fill(plain, adjustment, 1, std::nullopt);
    EditorSession masked;
    fill(masked, adjustment, 1, white);
    const QImage direct = exported(plain);
    QCOMPARE(differingRows(direct, exported(masked)), 0);
    QVERIFY(differingRows(direct, ramp()) > 0);
}

void tst_AdjustmentLayers::failingAdjustmentDrawsTheBackdrop()
{
    // A kind outside the enumeration makes apply throw: the frame is still drawn and exported,
    // showing what lies below, and the failure is logged.
    LayerAdjustment broken;
    broken.kind = static_cast<AdjustmentKind>(12);
    EditorSession session;
    fill(session, broken, 1, std::nullopt);
    QTest::ignoreMessage(QtWarningMsg, "an adjustment could not be drawn: unknown adjustment kind");
    const QImage out = exported(session);
    QCOMPARE(differingRows(out, ramp()), 0);
}

QTEST_GUILESS_MAIN(tst_AdjustmentLayers)
#include "tst_AdjustmentLayers.moc"
