/*
 * Checks the navigator, a small picture of the document with the outline of the visible part,
 * against a real session. A change in the session makes the navigator decide whether it is shown
 * and whether its picture is out of date; if so, a single-shot timer waits, a render runs on the
 * thread pool, and the rendered signal announces the result. Tests therefore wait on that signal
 * before reading the picture. Clicks go the other way, from a point in the navigator to the
 * session's viewport. The visibility setting lives in QSettings, which outlasts a test, so it is
 * cleared before each one.
 */
#include "canvas/widgets/NavigatorMinimap.h"
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// A session on a 400 x 300 document of one red layer, in a view of 800 x 600, with the navigator
// switched on, at the given zoom, centred.
struct NavigatorMinimapFixture
{
    // Declared before the navigator, which refers to it, so that it is destroyed after it.
    EditorSession session;
    std::unique_ptr<NavigatorMinimap> navigator;

    // The navigator is created last, when the setting, document and zoom already meet its
    // conditions, so its first render starts without a further change. The default zoom of 3 is
    // the lowest at which it is shown.
    explicit NavigatorMinimapFixture(double zoom = 3)
    {
        NavigatorMinimap::setVisibleSetting(true);
        session.createDocument(400, 300, false, 72, std::nullopt);
        session.insert(ImportedImage(TestSupport::solidImage(400, 300, 255, 0, 0, 255), QImage(),
                                     QStringLiteral("red")),
                       std::nullopt);
        session.viewport.resize(QSizeF(800, 600), 1, QSizeF(400, 300));
        session.zoom(zoom, std::nullopt);
        navigator = std::make_unique<NavigatorMinimap>(session);
    }

    // The timer that delays a render after an edit, found by object name so that tests can read or
    // shorten the delay.
    QTimer *wait() const { return navigator->findChild<QTimer *>(QStringLiteral("navigatorWait")); }

    // The document point at the view's centre.
    QPointF viewCentre() const { return session.viewport.documentPoint(QPointF(400, 300), QSizeF(400, 300)); }
};

} // namespace

class tst_NavigatorMinimap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sizeFor_data();
    void sizeFor();
    void shownFrom300Percent_data();
    void shownFrom300Percent();
    void rendersThePictureOffTheGuiThread();
    void thePictureIsTheSessionsNavigatorImage();
    void onlyChangesOfTheKeyRender();
    void clicksCentreTheView_data();
    void clicksCentreTheView();
    void theSettingIsStored();
    void aPictureThatCannotBeMadeShowsTheDarkBox();
};

// Runs before each test and each data row. The fixture stores the setting as true, and without
// this it would reach theSettingIsStored, which expects to start from nothing.
void tst_NavigatorMinimap::init()
{
    QSettings().clear();
}

// The document is fitted into 126 x 90 and each side rounded. 4000 x 1000 is limited by width: 126
// / 4000 x 1000 = 31.5, so 32. 400 x 300 is limited by height: 90 / 300 x 400 = 120. The 4 x 3 row
// shows that small documents are scaled up, and a zero side gives an empty size, not a division by
// zero.
void tst_NavigatorMinimap::sizeFor_data()
{
    QTest::addColumn<QSizeF>("document");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("wide: 31.5 rounds up") << QSizeF(4000, 1000) << QSizeF(126, 32);
    QTest::newRow("tall: 22.5 rounds up") << QSizeF(1000, 4000) << QSizeF(23, 90);
    QTest::newRow("4:3") << QSizeF(400, 300) << QSizeF(120, 90);
    QTest::newRow("tiny") << QSizeF(4, 3) << QSizeF(120, 90);
    QTest::newRow("empty") << QSizeF(0, 300) << QSizeF(0, 0);
}

void tst_NavigatorMinimap::sizeFor()
{
    QFETCH(QSizeF, document);
    QFETCH(QSizeF, size);
    QCOMPARE(NavigatorMinimap::sizeFor(document), size);
}

void tst_NavigatorMinimap::shownFrom300Percent_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("canvasOnly");
    QTest::addColumn<bool>("shown");
    QTest::newRow("2.9") << 2.9 << true << false << false;
    QTest::newRow("3.0") << 3.0 << true << false << true;
    QTest::newRow("3.0, switched off") << 3.0 << false << false << false;
    QTest::newRow("3.0, canvas only") << 3.0 << true << true << false;
}

void tst_NavigatorMinimap::shownFrom300Percent()
{
    QFETCH(double, zoom);
    QFETCH(bool, setting);
    QFETCH(bool, canvasOnly);
    QFETCH(bool, shown);
    NavigatorMinimapFixture f(zoom);
    NavigatorMinimap::setVisibleSetting(setting);
    if (canvasOnly)
        f.session.setCanvasOnly(true);
    // Setting and mode change after the navigator was built, so the signal is sent by hand to have
    // it look at its conditions again before the checks.
    Q_EMIT f.session.changed();
    QCOMPARE(!f.navigator->isHidden(), shown);
    if (shown) {
        QCOMPARE(f.navigator->size(), QSize(120, 90));
    } else {
        // In the rows at 3.0 the navigator was built with its conditions met and hidden
        // afterwards, so hiding must also leave no picture and no pending wait.
        QVERIFY(f.navigator->picture().isNull());
        QVERIFY(!f.wait()->isActive());
    }
}

void tst_NavigatorMinimap::rendersThePictureOffTheGuiThread()
{
    NavigatorMinimapFixture f;
    QVERIFY(f.navigator->picture().isNull()); // the render runs on the pool
    QSignalSpy rendered(f.navigator.get(), &NavigatorMinimap::rendered);
    // The result arrives through the event loop, which wait() runs; that is why the picture was
    // still null above.
    QVERIFY(rendered.wait(5000));
    const QImage picture = f.navigator->picture();
    // The render is larger than the 120 x 90 widget: its longer side is 300, and 300 x 300 / 400 =
    // 225.
    QCOMPARE(picture.size(), QSize(300, 225));
    COMPARE_PIXEL(picture, 150, 100, (Pixel{255, 0, 0, 255}), 0);

    // Painted: the picture, and the outline of the view (the centre third) in the highlight.
    f.navigator->show();
    const QImage shown = f.navigator->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    COMPARE_PIXEL(shown, 10, 45, (Pixel{255, 0, 0, 255}), 2);
    const QColor highlight = f.navigator->palette().color(QPalette::Active, QPalette::Highlight);
    const QRectF view(f.session.viewport.visibleDocumentRect(QSizeF(400, 300)));
    // At zoom 3 the 800 pixel view shows 266.67 document pixels, from 66.67 to 333.33. The
    // navigator's scale is 120 / 400 = 0.3, so the left edge falls at 20, and 20 + 1.25 rounds to
    // column 21. Column 10, tested above, lies outside the outline and shows plain red.
    const int left = int(std::round(view.left() * 0.3 + 1.25));
    COMPARE_PIXEL(shown, left, 45, (Pixel{highlight.red(), highlight.green(), highlight.blue(), 255}), 40);
}

// The navigator shows the session's own navigator picture, layer effects included.
void tst_NavigatorMinimap::thePictureIsTheSessionsNavigatorImage()
{
    NavigatorMinimapFixture f;
    QSignalSpy rendered(f.navigator.get(), &NavigatorMinimap::rendered);
    QVERIFY(rendered.wait(5000));
    f.session.addEffect(LayerEffectKind::colorOverlay);
    QVERIFY(f.session.activeLayer()->effects);
    // Changing the interval of a running QTimer restarts it, so the render starts at once instead
    // of after the usual delay.
    f.wait()->setInterval(0);
    QVERIFY(rendered.wait(5000));
    const QImage picture = f.navigator->picture();
    const std::optional<QImage> expected = f.session.navigatorImage(300);
    QVERIFY(expected);
    QCOMPARE(picture.size(), expected->size());
    // Both sides are converted to one format so that the comparison is about pixels, not about how
    // each image is stored.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
             expected->convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    COMPARE_PIXEL(picture, 150, 100, (Pixel{255, 255, 255, 255}), 0); // the overlay's white
}

void tst_NavigatorMinimap::onlyChangesOfTheKeyRender()
{
    NavigatorMinimapFixture f;
    QSignalSpy rendered(f.navigator.get(), &NavigatorMinimap::rendered);
    QVERIFY(rendered.wait(5000));
    // A change the picture does not show (the selection, a pan): a repaint, no render.
    f.session.setShowsGuides(false);
    f.session.viewport.translate(QSizeF(10, 0));
    // The viewport is changed directly, so the signal is sent by hand.
    Q_EMIT f.session.changed();
    QVERIFY(!f.wait()->isActive());
    // An edit waits 250 ms, restarted by each change, then renders once.
    f.session.addBlankLayer();
    QVERIFY(f.wait()->isActive());
    QCOMPARE(f.wait()->interval(), 250);
    QVERIFY(f.wait()->isSingleShot());
    // A second change within the wait. It must restart the timer, not queue another render.
    f.session.previewRevision += 1;
    Q_EMIT f.session.changed();
    QVERIFY(f.wait()->isActive());
    QVERIFY(rendered.wait(5000));
    QCOMPARE(rendered.count(), 2);
    // Two renders so far: the first one and one for both edits. 400 ms is longer than the 250 ms
    // wait, so a stray third would show up here.
    QTest::qWait(400);
    QCOMPARE(rendered.count(), 2);
}

// One navigator pixel is 400 / 120 = 3.33 document pixels, so (30, 45) is document point (100,
// 150). Points outside are clamped to the document: x = -10 would be -33.3 and becomes 0, and
// (200, 150) would be (666.7, 500) and becomes the corner (400, 300).
void tst_NavigatorMinimap::clicksCentreTheView_data()
{
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<QPointF>("centre");
    QTest::newRow("inside") << QPointF(30, 45) << QPointF(100, 150);
    QTest::newRow("left of it: the left edge") << QPointF(-10, 45) << QPointF(0, 150);
    QTest::newRow("beyond the corner") << QPointF(200, 150) << QPointF(400, 300);
}

void tst_NavigatorMinimap::clicksCentreTheView()
{
    QFETCH(QPointF, click);
    QFETCH(QPointF, centre);
    NavigatorMinimapFixture f;
    QSignalSpy changed(&f.session, &EditorSession::changed);
    QTest::mousePress(f.navigator.get(), Qt::LeftButton, {}, click.toPoint());
    // One press must announce one change, although it moves the view on both axes.
    QCOMPARE(changed.count(), 1);
    QVERIFY(std::abs(f.viewCentre().x() - centre.x()) < 1e-6);
    QVERIFY(std::abs(f.viewCentre().y() - centre.y()) < 1e-6);
    // A drag follows the pointer while the button is held.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 45), f.navigator->mapToGlobal(QPointF(60, 45)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.navigator.get(), &move);
    // 60 / 0.3 = 200.
    QVERIFY(std::abs(f.viewCentre().x() - 200) < 1e-6);
}

void tst_NavigatorMinimap::theSettingIsStored()
{
    QCOMPARE(NavigatorMinimap::visibleSetting(), false);
    NavigatorMinimap::setVisibleSetting(true);
    QSettings().sync();
    // Read back under its literal key: renaming the key would lose the choice users have already
    // stored.
    QCOMPARE(QSettings().value(QStringLiteral("navigator.visible")).toBool(), true);
    QCOMPARE(NavigatorMinimap::visibleSetting(), true);
}

void tst_NavigatorMinimap::aPictureThatCannotBeMadeShowsTheDarkBox()
{
    NavigatorMinimapFixture f;
    QSignalSpy rendered(f.navigator.get(), &NavigatorMinimap::rendered);
    QVERIFY(rendered.wait(5000));
    CanvasDocument repeated = *f.session.document;
    // The same layer twice, identity included, is a document the render refuses.
    repeated.layers.push_back(repeated.layers.front());
    f.session.document = repeated;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("the navigator's picture could not be made: .*")));
    // Assigning the document sends no signal, so the render is started directly.
    f.navigator->render();
    QVERIFY(rendered.wait(5000));
    // rendered is emitted for a failure too, and the earlier good picture must be dropped, not
    // left standing for a document it no longer matches.
    QVERIFY(f.navigator->picture().isNull());
    f.navigator->show();
    const QImage shown = f.navigator->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    COMPARE_PIXEL(shown, 10, 45, (Pixel{28, 28, 28, 255}), 1);
}

QTEST_MAIN(tst_NavigatorMinimap)
#include "tst_NavigatorMinimap.moc"
