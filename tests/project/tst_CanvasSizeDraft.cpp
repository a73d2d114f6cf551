/*
 * Checks the arithmetic of a canvas size being edited: pixel sizes shown in other units, typed
 * values turned back into pixels, the accepted range, and how far the content shifts for an
 * anchor. newWidth and newHeight hold pixels whatever the unit; displayed() reads them and set()
 * writes them, with true choosing the width and false the height. Unit, relative and lockAspect
 * decide how set() takes its number, so the tests assign them before the call they should affect.
 */
#include "project/CanvasSizeDraft.h"
#include "project/CanvasSizeOptions.h"

#include <QtTest>

#include <limits>

class tst_CanvasSizeDraft : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void displayed_data();
    void displayed();
    void lockedFollowsTheOriginalRatio();
    void relativeSet_data();
    void relativeSet();
    void valid_data();
    void valid();
    void anchorOffsets_data();
    void anchorOffsets();
    void unitTexts();
};

void tst_CanvasSizeDraft::displayed_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    // 1920 x 1080 at 72 pixels per inch.
    QTest::newRow("pixels") << 0 << false << 1920.0 << 1080.0;
    // Percent is measured against the original size, so an untouched draft shows 100, or 0 when
    // the difference is shown.
    QTest::newRow("percent") << 1 << false << 100.0 << 100.0;
    QTest::newRow("percent, relative") << 1 << true << 0.0 << 0.0;
    QTest::newRow("inches") << 2 << false << 1920.0 / 72 << 15.0;
    // The height is 1080 / 72 = 15 inches, and 15 * 2.54 = 38.1.
    QTest::newRow("centimeters") << 3 << false << 1920.0 / 72 * 2.54 << 38.1;
}

void tst_CanvasSizeDraft::displayed()
{
    QFETCH(int, unit);
    QFETCH(bool, relative);
    QFETCH(double, width);
    QFETCH(double, height);
    CanvasSizeDraft draft(1920, 1080, 72);
    draft.unit = CanvasUnit(unit);
    draft.relative = relative;
    QCOMPARE(draft.displayed(true), width);
    QCOMPARE(draft.displayed(false), height);
    // The table computes its width with a formula; the rounded literal checks that formula
    // independently.
    if (unit == 2)
        QVERIFY(qAbs(draft.displayed(true) - 26.6667) < 0.001);
    if (unit == 3)
        QVERIFY(qAbs(draft.displayed(true) - 67.7333) < 0.001);
}

void tst_CanvasSizeDraft::lockedFollowsTheOriginalRatio()
{
    CanvasSizeDraft draft(2000, 1000, 72);
    draft.lockAspect = true;
    draft.unit = CanvasUnit::percent;
    // 50 percent of 2000 is 1000, and the lock takes the height along to 1000 * 1000 / 2000 = 500.
    draft.set(50, true);
    QCOMPARE(draft.newWidth, 1000.0);
    QCOMPARE(draft.newHeight, 500.0);

    CanvasSizeDraft other(2000, 1000, 72);
    // Set while unlocked, so the width stays 2000 and the current ratio departs from the original.
    // Following the current one would later give 75 instead of 250.
    other.set(300, false);
    other.lockAspect = true;
    other.set(500, true);
    QCOMPARE(other.newHeight, 250.0); // from the original ratio, not from 300
}

void tst_CanvasSizeDraft::relativeSet_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("stored");
    // The stored value is absolute: 2000 - 10 = 1990 in pixels, and 100 - 10 = 90 percent of 2000
    // = 1800.
    QTest::newRow("pixels") << 0 << 1990.0;
    QTest::newRow("percent") << 1 << 1800.0;
}

void tst_CanvasSizeDraft::relativeSet()
{
    QFETCH(int, unit);
    QFETCH(double, stored);
    CanvasSizeDraft draft(2000, 1000, 72);
    draft.relative = true;
    draft.unit = CanvasUnit(unit);
    draft.set(-10, true);
    QCOMPARE(draft.newWidth, stored);
}

void tst_CanvasSizeDraft::valid_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<bool>("valid");
    QTest::newRow("0.4") << 0.4 << false;
    // The limits apply to the rounded side: 0.5 counts as 1 and 30000.4 as 30000, while 0.4 falls
    // to 0 and 30000.5 rises to 30001.
    QTest::newRow("0.5") << 0.5 << true;
    QTest::newRow("30000.4") << 30000.4 << true;
    QTest::newRow("30000.5") << 30000.5 << false;
    // NaN compares false with everything, so a check that merely looks for too small or too large
    // would let it through.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("negative") << -5.0 << false;
}

void tst_CanvasSizeDraft::valid()
{
    QFETCH(double, side);
    QFETCH(bool, valid);
    CanvasSizeDraft draft(100, 100, 72);
    draft.newWidth = side;
    QCOMPARE(draft.valid(), valid);
    // The width goes back to a good value first, so the second result depends on the height alone.
    draft.newWidth = 100;
    draft.newHeight = side;
    QCOMPARE(draft.valid(), valid);
}

void tst_CanvasSizeDraft::anchorOffsets_data()
{
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("offset");
    // Half pixels go down, not towards zero: 201 / 2 = 100.5 becomes 100, and -199 / 2 = -99.5
    // becomes -100.
    QTest::newRow("centre, wider by 201") << qint64(4) << QSize(1201, 800) << QPointF(100, 0);
    QTest::newRow("centre, narrower by 199") << qint64(4) << QSize(801, 800) << QPointF(-100, 0);
    QTest::newRow("bottom right") << qint64(8) << QSize(1200, 900) << QPointF(200, 100);
    QTest::newRow("top left") << qint64(0) << QSize(1500, 50) << QPointF(0, 0);
}

void tst_CanvasSizeDraft::anchorOffsets()
{
    QFETCH(qint64, anchor);
    QFETCH(QSize, size);
    QFETCH(QPointF, offset);
    CanvasSizeOptions options;
    options.width = size.width();
    options.height = size.height();
    options.anchor = anchor;
    QCOMPARE(options.offset(1000, 800), offset);
}

void tst_CanvasSizeDraft::unitTexts()
{
    QCOMPARE(rawValue(CanvasUnit(4)), QStringLiteral("Centimeters"));
    QCOMPARE(rawValue(CanvasUnit(1)), QStringLiteral("Percent"));
    // Values outside the enum still yield a text: -1 reads as percent, and 4, one past
    // centimeters, as centimeters.
    QCOMPARE(rawValue(CanvasUnit(-1)), QStringLiteral("Percent"));
    QCOMPARE(rawValue(CanvasUnit::pixels), QStringLiteral("Pixels"));
}

QTEST_GUILESS_MAIN(tst_CanvasSizeDraft)
#include "tst_CanvasSizeDraft.moc"
