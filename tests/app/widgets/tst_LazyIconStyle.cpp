/*
 * Compares the icons handed out by LazyIconStyle with those of a plain Fusion style, pixel for
 * pixel. A data row picks the standard pixmap, whether a style option is passed, and its layout
 * direction; the test then asks both styles for the icon and compares sizes, pixmaps and painted
 * output. The lazy icon is requested with an option that is destroyed before anything is drawn, so
 * an icon that kept the pointer instead of the values would read a dead object.
 */
#include "widgets/LazyIconStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>

#include <memory>

// The deferred standard icons draw as the base style's own.
class tst_LazyIconStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconsMatchTheBaseStyle_data();
    void iconsMatchTheBaseStyle();
};

void tst_LazyIconStyle::iconsMatchTheBaseStyle_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("withOption");
    QTest::addColumn<Qt::LayoutDirection>("direction");

    QTest::newRow("tool bar extension") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << true << Qt::LeftToRight;
    QTest::newRow("right to left") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << true << Qt::RightToLeft;
    QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton) << true << Qt::LeftToRight;
    QTest::newRow("without option") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << false << Qt::LeftToRight;
    QTest::newRow("not deferred") << int(QStyle::SP_ArrowUp) << true << Qt::LeftToRight;
}

void tst_LazyIconStyle::iconsMatchTheBaseStyle()
{
    QFETCH(int, which);
    QFETCH(bool, withOption);
    QFETCH(Qt::LayoutDirection, direction);

    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // A second Fusion instance, not the one held by the unique_ptr, so the two styles share no
    // object.
    const LazyIconStyle lazy(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOption option;
    option.direction = direction;
    const auto pixmap = QStyle::StandardPixmap(which);

    // Asked for before it is drawn, as a tool bar does; the option is gone by then.
    QIcon late;
    {
        const QStyleOption shortLived = option;
        late = lazy.standardIcon(pixmap, withOption ? &shortLived : nullptr);
    }
    const QIcon own = fusion->standardIcon(pixmap, withOption ? &option : nullptr);
    // Checked first because two null icons would agree in the comparisons below without drawing
    // anything.
    QVERIFY(!own.isNull());
    QVERIFY(!late.isNull());
    QCOMPARE(late.availableSizes(), own.availableSizes());
    for (const int side : {8, 16, 32}) {
        QCOMPARE(late.actualSize(QSize(side, side)), own.actualSize(QSize(side, side)));
        QCOMPARE(late.pixmap(side).toImage(), own.pixmap(side).toImage());
        QCOMPARE(late.pixmap(QSize(side, side), 2.0).toImage(), own.pixmap(QSize(side, side), 2.0).toImage());
        // Painted into a larger square, centred, on a plain and a high-density surface.
        for (const qreal ratio : {1.0, 2.0}) {
            // Sized in device pixels: side 8 at ratio 2 gives 28 pixels, which the painter sees as
            // the 14-unit square.
            QImage lateDrawn(int((side + 6) * ratio), int((side + 6) * ratio), QImage::Format_ARGB32_Premultiplied);
            lateDrawn.setDevicePixelRatio(ratio);
            lateDrawn.fill(Qt::transparent);
            // Copied after the fill, so both images start out transparent with the same pixel
            // ratio.
            QImage ownDrawn = lateDrawn;
            const QRect square(0, 0, side + 6, side + 6);
            {
                // The inner scope ends the painter before its image is compared.
                QPainter painter(&lateDrawn);
                late.paint(&painter, square, Qt::AlignCenter, QIcon::Disabled);
            }
            {
                QPainter painter(&ownDrawn);
                own.paint(&painter, square, Qt::AlignCenter, QIcon::Disabled);
            }
            QCOMPARE(lateDrawn, ownDrawn);
        }
    }
}

QTEST_MAIN(tst_LazyIconStyle)
#include "tst_LazyIconStyle.moc"
