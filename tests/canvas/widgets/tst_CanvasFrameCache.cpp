#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QtTest>

// The canvas keeps what it composed and copies it back when an area is repainted unchanged; a
// layer moved alone is composed over the layers under it, kept apart. Whatever was kept, what
// the canvas shows is what a canvas that never painted shows for the same state, to the bit.
namespace {

constexpr QSize kViewSize(640, 480);

// A 900 x 700 document of `count` overlapping translucent layers, fitted below 100 %; many are
// small.
std::vector<QUuid> crowded(EditorSession &session, int count)
{
    session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
    session.createDocument(900, 700, false, 72, std::nullopt);
    std::vector<QUuid> ids;
    const int side = count > 100 ? 20 : 90;
    for (int i = 0; i < count; ++i) {
        const QImage pixels = TestSupport::noiseImage(side + 7 * (i % 5), side - 20 + 5 * (i % 3), quint32(i + 1));
        session.insert(ImportedImage(pixels, QImage(), QStringLiteral("noise")),
                       QPointF(120 + (i * 97) % 660, 100 + (i * 61) % 500));
        ids.push_back(*session.activeLayerID);
    }
    session.fit();
    return ids;
}

// The view painted into an image of `ratio` device pixels per pixel, as the window paints it.
QImage painted(CanvasView &view, double ratio = 1)
{
    QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    view.render(&image);
    return image;
}

// What a canvas that has kept nothing shows for the session now.
QImage direct(EditorSession &session, double ratio = 1)
{
    CanvasView fresh(session, nullptr);
    fresh.resize(kViewSize);
    return painted(fresh, ratio);
}

} // namespace

class tst_CanvasFrameCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keptPixelsMatchADirectDraw_data();
    void keptPixelsMatchADirectDraw();
    void placeholderAreasAreComposedAgain();
};

void tst_CanvasFrameCache::keptPixelsMatchADirectDraw_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("layers");
    QTest::newRow("row click") << QStringList{"select 5", "select 17"} << 1.0 << 24;
    QTest::newRow("nudges of a middle layer") << QStringList{"select 11", "nudge 1 0", "nudge 1 0", "nudge 0 3",
                                                             "nudge -5 -2"} << 1.0 << 24;
    QTest::newRow("nudges of the top layer") << QStringList{"select 23", "nudge 2 0", "nudge 0 -1"} << 1.0 << 24;
    QTest::newRow("nudges of the bottom layer") << QStringList{"select 0", "nudge 3 1", "nudge 3 1"} << 1.0 << 24;
    QTest::newRow("nudge, then another layer") << QStringList{"select 11", "nudge 4 0", "select 12", "nudge 0 4",
                                                              "select 11", "nudge -4 0"} << 1.0 << 24;
    QTest::newRow("nudge after a hidden layer")
        << QStringList{"select 11", "nudge 2 2", "hide 14", "nudge 2 2"} << 1.0 << 24;
    QTest::newRow("opacity after a nudge")
        << QStringList{"select 9", "nudge 6 0", "opacity 0.4", "nudge 6 0"} << 1.0 << 24;
    QTest::newRow("zoom") << QStringList{"select 3", "nudge 1 1", "zoom 0.5", "nudge 1 1"} << 1.0 << 24;
    QTest::newRow("pan") << QStringList{"select 7", "nudge 2 0", "pan 13 -8", "nudge 2 0"} << 1.0 << 24;
    QTest::newRow("canvas only") << QStringList{"select 7", "canvas only", "nudge 2 0", "canvas only"} << 1.0 << 24;
    QTest::newRow("nudges at two device pixels a pixel")
        << QStringList{"select 11", "nudge 1 0", "nudge 0 3"} << 2.0 << 24;
    QTest::newRow("nudges at one and a half") << QStringList{"select 11", "nudge 1 0", "nudge 0 3"} << 1.5 << 24;
    QTest::newRow("nudges among many layers")
        << QStringList{"select 300", "nudge 1 0", "nudge 0 2", "select 599", "select 2", "nudge 3 3", "nudge -2 0",
                       "nudge 0 -5"}
        << 1.0 << 600;
}

void tst_CanvasFrameCache::keptPixelsMatchADirectDraw()
{
    QFETCH(QStringList, steps);
    QFETCH(double, ratio);
    QFETCH(int, layers);

    EditorSession session;
    const std::vector<QUuid> ids = crowded(session, layers);
    CanvasView view(session, nullptr);
    view.resize(kViewSize);
    view.synchronizeDisplay();
    painted(view, ratio);
    QVERIFY(session.viewport.zoom < 2);
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == "select") {
            session.selectLayer(ids[size_t(words[1].toInt())]);
        } else if (words[0] == "nudge") {
            session.nudgeLayer(words[1].toInt(), words[2].toInt());
        } else if (words[0] == "hide") {
            session.toggleLayerVisibility(ids[size_t(words[1].toInt())]);
        } else if (words[0] == "opacity") {
            session.setLayerOpacity(words[1].toDouble());
        } else if (words[0] == "zoom") {
            session.viewport.setZoom(words[1].toDouble(), QPointF(300, 200),
                                     QSizeF(session.document->width, session.document->height));
        } else if (words[0] == "pan") {
            session.viewport.translate(QSizeF(words[1].toDouble(), words[2].toDouble()));
        } else if (words[0] == "canvas") {
            session.setCanvasOnly(!session.canvasOnly);
        }
        view.synchronizeDisplay();
        const QImage shown = painted(view, ratio);
        const QImage expected = direct(session, ratio);
        QVERIFY2(shown == expected,
                 qPrintable(step + QStringLiteral(": ") + TestSupport::firstDifference(shown, expected)));
    }
}

// Levels too costly to make during a paint are drawn from a stand-in until made off the thread:
// the areas drawn so are not kept, and the real levels show once made.
void tst_CanvasFrameCache::placeholderAreasAreComposedAgain()
{
    EditorSession session;
    session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
    session.createDocument(2400, 2400, false, 72, std::nullopt);
    session.insert(ImportedImage(TestSupport::noiseImage(2100, 2100, 99), QImage(), QStringLiteral("large")),
                   QPointF(1200, 1200));
    session.fit();
    CanvasView view(session, nullptr);
    view.resize(kViewSize);
    view.synchronizeDisplay();
    QVERIFY(session.viewport.zoom < 0.5);
    const long long before = DownsampleCache::shared().cachedPixels();
    const QImage standIn = painted(view);
    // The levels are made by a background job; the view is not shown, so nothing repaints it.
    QTRY_VERIFY_WITH_TIMEOUT(DownsampleCache::shared().cachedPixels() >= before + 1050 * 1050, 20000);
    const QImage shown = painted(view);
    const QImage expected = direct(session);
    QVERIFY(standIn != expected);
    QVERIFY2(shown == expected, qPrintable(TestSupport::firstDifference(shown, expected)));
}

QTEST_MAIN(tst_CanvasFrameCache)
#include "tst_CanvasFrameCache.moc"
