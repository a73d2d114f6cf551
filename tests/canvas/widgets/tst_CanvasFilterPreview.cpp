/*
 * Checks that filter and adjustment previews appear on the canvas while an edit is open and vanish
 * without trace when it is cancelled. Each test paints a plain blue layer at 100 %, starts an edit
 * on the session, waits for its preview and paints again, then cancels and expects the first
 * picture back. Painting is done through a pixmap grab, straight into an image, or both, since the
 * canvas may take a different drawing path for each.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

class tst_CanvasFilterPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsPreviewUntilCancel();
    void adjustmentPreviewsUntilCancel_data();
    void adjustmentPreviewsUntilCancel();
};

void tst_CanvasFilterPreview::showsPreviewUntilCancel()
{
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(200, 150, false, 72, std::nullopt);
    // Centred in the 200 x 150 document, the layer spans 50 to 150 across and 35 to 115 down,
    // which leaves empty room for the blur to spread into.
    const QImage image = TestSupport::solidImage(100, 80, 40, 120, 200, 255);
    session.insert(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Blue")), QPointF(100, 75));
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.zoom(1, std::nullopt);
    const auto grab = [&view] {
        // Pending events come first, so that what they change is already in the session when the
        // view synchronizes and is grabbed.
        QCoreApplication::processEvents();
        view.synchronizeDisplay();
        return view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    // As the window's backing store is painted: straight into an image, which takes the canvas's
    // direct row pass where it can.
    const auto painted = [&view] {
        QImage direct(view.size(), QImage::Format_RGB32);
        view.render(&direct);
        return direct.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    const QImage original = grab();

    session.beginFilter(FilterKind::gaussianBlur, false);
    FilterSettings settings;
    settings.blurRadius = 8;
    session.updateFilter(settings, true);
    // The preview arrives later than the call that asks for it, so the test waits until the edit
    // is idle and holds one; a grab before that could still show the unblurred layer.
    QTRY_VERIFY(session.filterEdit && !session.filterEdit->isRendering && session.filterEdit->preview);
    const QImage previewed = grab();
    QCOMPARE(previewed.size(), original.size());
    // The blurred edge spreads past the layer's bounds.
    QVERIFY(TestSupport::largestDifference(previewed, original) > 40);
    QVERIFY(TestSupport::largestDifference(painted(), previewed) <= 1);

    session.cancelFilter();
    // No tolerance here: cancelling must bring back exactly the pixels from before the filter.
    QCOMPARE(TestSupport::largestDifference(grab(), original), 0);
}

void tst_CanvasFilterPreview::adjustmentPreviewsUntilCancel_data()
{
    QTest::addColumn<bool>("levels");
    // Both are drawn in place of the layer's pixels, also by the canvas's direct row pass (the
    // window's backing store), which blends the stored pixels unless told otherwise.
    QTest::newRow("Levels, input white 128") << true;
    QTest::newRow("Hue/Saturation, lightness -60") << false;
}

void tst_CanvasFilterPreview::adjustmentPreviewsUntilCancel()
{
    QFETCH(bool, levels);
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(200, 150, false, 72, std::nullopt);
    // Fills the document with one colour, so the sampled pixel does not depend on exactly where
    // the layer lands in the view.
    const QImage image = TestSupport::solidImage(200, 150, 40, 120, 200, 255);
    session.insert(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Blue")), QPointF(100, 75));
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.zoom(1, std::nullopt);
    const QPoint centre(200, 150);
    const auto painted = [&view, centre] {
        QCoreApplication::processEvents();
        view.synchronizeDisplay();
        QImage direct(view.size(), QImage::Format_RGB32);
        view.render(&direct);
        // QColor built from a QRgb ignores the alpha byte and is opaque, so it can equal the plain
        // colours expected below.
        return QColor(direct.pixel(centre));
    };
    QCOMPARE(painted(), QColor(40, 120, 200));

    if (levels) {
        session.beginLevels();
        QVERIFY(session.levels);
        LevelsSettings settings = session.levels->settings;
        // The range is a copy, so the new white point counts only after setCurrent writes it back.
        // At 128 the blue of 200 would reach 398 and is held at 255.
        LevelRange range = settings.current();
        range.white = 128;
        settings.setCurrent(range);
        session.updateLevels(settings, true);
        QTRY_VERIFY(session.levels->preview);
        // Each channel times 255 / 128: 40, 120, 200 become 80, 239, 255.
        QCOMPARE(painted(), QColor(80, 239, 255));
        session.cancelLevels();
    } else {
        session.beginHueSaturation();
        QVERIFY(session.hueSaturationEdit);
        session.updateHueSaturation(HueSaturationSettings(0, 0, -60, false, ColorRange::master), true);
        QTRY_VERIFY(session.hueSaturationEdit->preview);
        const QColor darker = painted();
        // Only a bound is checked: blue starts at 200 and must fall clearly, without fixing the
        // exact formula for lightness.
        QVERIFY2(darker.blue() < 150, qPrintable(darker.name()));
        session.cancelHueSaturation();
    }
    // Shared by both branches: after either cancel the stored colour must show again.
    QCOMPARE(painted(), QColor(40, 120, 200));
}

QTEST_MAIN(tst_CanvasFilterPreview)
#include "tst_CanvasFilterPreview.moc"
