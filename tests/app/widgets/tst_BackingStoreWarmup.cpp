#include "widgets/BackingStoreWarmup.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <QtTest>

// A warmed window keeps its backing store at its size and paints as it would without it.
class tst_BackingStoreWarmup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void warmedWindowPaintsAsBefore();
};

void tst_BackingStoreWarmup::warmedWindowPaintsAsBefore()
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(20, 140, 60));
    window.setPalette(palette);
    window.resize(320, 200);
    window.show();
    warmBackingStore(window);
    QVERIFY(window.backingStore());
    QCOMPARE(window.backingStore()->size(), window.size());
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage shown = window.grab().toImage();
    QCOMPARE(shown.size(), window.size() * window.devicePixelRatio());
    QCOMPARE(shown.pixelColor(0, 0), QColor(20, 140, 60));
    QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() - 1), QColor(20, 140, 60));

    // A child widget is not a window: nothing happens.
    QWidget child(&window);
    warmBackingStore(child);
}

QTEST_MAIN(tst_BackingStoreWarmup)
#include "tst_BackingStoreWarmup.moc"
