/*
 * Tests the tool, selection and eyedropper glyphs by painting them and looking at the pixels.
 * Images start transparent, so an alpha above zero marks what was drawn. The helpers blank(),
 * drawn() and coveredPixels() make, fill and measure these images, and comparing two of them shows
 * whether scale, origin or mode changes a glyph. Some tests also check which painter state a call
 * leaves behind, on success and on failure.
 */
#include "app/ToolIcons.h"
#include "canvas/EyedropperIcon.h"
#include "canvas/SelectionIcons.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <stdexcept>

class tst_ToolIcons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fadePattern();
    void everyToolDrawsAtAnyScale();
    void noToolThrowsBeforeDrawing();
    void modeVariants_data();
    void modeVariants();
    void selectionIconOutOfRange();
    void eyedropper();
};

namespace {

QImage blank(int side)
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(NavigationTool tool, ToolIconKind kind, int side = 36)
{
    QImage image = blank(side);
    QPainter painter(&image);
    ToolIcons::paint(painter, tool, QPointF(0, 0), side, Qt::black, kind);
    return image;
}

int coveredPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

void tst_ToolIcons::fadePattern()
{
    // A 16 x 16 grid of switches, off along the left edge and on along the right.
    const ToolIcons::FadePattern &pattern = ToolIcons::fadePattern();
    int on = 0;
    for (int row = 0; row < 16; ++row) {
        QVERIFY(!pattern[row][0]);
        QVERIFY(pattern[row][15]);
        for (bool cell : pattern[row])
            on += cell;
    }
    // About half of the 256 cells: 128, give or take less than 28.
    QVERIFY2(on > 100 && on < 156, qPrintable(QString::number(on)));
    // The same address on a second call shows that one shared pattern is returned, not a new one.
    QCOMPARE(&ToolIcons::fadePattern(), &pattern);
}

void tst_ToolIcons::everyToolDrawsAtAnyScale()
{
    for (int value = 0; value <= 14; ++value) {
        const auto tool = NavigationTool(value);
        // Size 36 is the 18-unit glyph at twice the scale, pen 3 units wide.
        const QImage big = drawn(tool, ToolIconKind::plain);
        QImage scaled = blank(36);
        {
            // The block ends the painter before the image is compared.
            QPainter painter(&scaled);
            painter.scale(2, 2);
            const QTransform before = painter.transform();
            ToolIcons::paint(painter, tool, QPointF(0, 0), 18, Qt::black);
            QCOMPARE(painter.transform(), before);
            QCOMPARE(painter.pen().color(), QColor(Qt::black));
            QCOMPARE(painter.brush().style(), Qt::NoBrush);
        }
        // Drawing at 36 and drawing at 18 under a doubled scale must agree in every pixel, so line
        // widths have to grow with the size.
        QVERIFY2(big == scaled, qPrintable(label(tool)));
        // Two blank images would be equal as well, so some pixels must be covered.
        QVERIFY2(coveredPixels(big) > 20, qPrintable(label(tool)));

        // The origin moves the glyph and nothing else.
        QImage moved = blank(46);
        {
            QPainter painter(&moved);
            ToolIcons::paint(painter, tool, QPointF(10, 10), 36, Qt::black);
        }
        QVERIFY2(moved.copy(10, 10, 36, 36) == big, qPrintable(label(tool)));
    }
}

void tst_ToolIcons::noToolThrowsBeforeDrawing()
{
    QImage image = blank(18);
    QPainter painter(&image);
    // An offset unlike the default, so that a transform changed before the exception would show.
    painter.translate(3, 3);
    try {
        ToolIcons::paint(painter, NavigationTool::none, QPointF(0, 0), 18, Qt::black);
        QFAIL("drew a glyph for no tool");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("no tool has no icon"));
    }
    QCOMPARE(painter.transform(), QTransform::fromTranslate(3, 3));
    // Painting has to be finished before the pixels are read.
    painter.end();
    QCOMPARE(coveredPixels(image), 0);
}

// Tool and kind are the numeric values of the enumerators, cast back in modeVariants(), so
// renumbering either enum changes what a row tests.
void tst_ToolIcons::modeVariants_data()
{
    // A point of the 18-unit box (drawn at size 36) that one variant covers and the other not.
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("covered");
    QTest::newRow("wand sparkle") << 3 << 0 << QPoint(13, 5) << true;
    QTest::newRow("object selection has no sparkle") << 3 << 4 << QPoint(13, 5) << false;
    QTest::newRow("eraser base line") << 5 << 3 << QPoint(12, 16) << true;
    QTest::newRow("brush has no base line") << 5 << 0 << QPoint(12, 16) << false;
}

void tst_ToolIcons::modeVariants()
{
    QFETCH(int, tool);
    QFETCH(int, kind);
    QFETCH(QPoint, point);
    QFETCH(bool, covered);
    const QImage image = drawn(NavigationTool(tool), ToolIconKind(kind));
    // Sample a 2 x 2 block: dashes may leave a single pixel of an edge empty.
    int alpha = 0;
    // Point (13, 5) is pixel (26, 10) at size 36, and the block covers x 25 to 26 and y 9 to 10.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            alpha = std::max(alpha, qAlpha(image.pixel(point.x() * 2 - 1 + dx, point.y() * 2 - 1 + dy)));
    QCOMPARE(alpha > 0, covered);

    // Each mode variant draws a glyph of its own.
    QVERIFY(drawn(NavigationTool::marquee, ToolIconKind::ellipticalMarquee) != drawn(NavigationTool::marquee, ToolIconKind::plain));
    QVERIFY(drawn(NavigationTool::lasso, ToolIconKind::polygonalLasso) != drawn(NavigationTool::lasso, ToolIconKind::plain));
    // A kind that does not belong to the tool falls back to the plain glyph.
    QVERIFY(drawn(NavigationTool::marquee, ToolIconKind::eraser) == drawn(NavigationTool::marquee, ToolIconKind::plain));
}

void tst_ToolIcons::selectionIconOutOfRange()
{
    QImage image = blank(18);
    QPainter painter(&image);
    const QPen pen(Qt::red, 1.5);
    painter.setPen(pen);
    // A value outside the enum must return before the pen is touched.
    SelectionIcons::paint(painter, SelectionIcon(5));
    QCOMPARE(painter.pen(), pen);
    SelectionIcons::paint(painter, SelectionIcon::rectangularMarquee);
    // A valid icon leaves its own pen set on the painter. Qt measures dash lengths in pen widths,
    // not in units.
    QCOMPARE(painter.pen().dashPattern(), (QList<qreal>{2.2, 1.8}));
    QCOMPARE(painter.pen().capStyle(), Qt::FlatCap);
    painter.end();
    QVERIFY(coveredPixels(image) > 0);
}

void tst_ToolIcons::eyedropper()
{
    const QPointF tip = EyedropperIcon::tip();
    QVERIFY(qAbs(tip.x() - 3.0603) < 1e-4);
    QVERIFY(qAbs(tip.y() - 14.9397) < 1e-4);

    const QIcon icon = EyedropperIcon::icon(Qt::white, 2);
    // 14 units at a scale of 2 make 28 pixels.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(28, 28)});
    const QPixmap pixmap = icon.pixmap(QSize(14, 14), 2.0);
    QCOMPARE(pixmap.size(), QSize(28, 28));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QVERIFY(coveredPixels(pixmap.toImage()) > 20);

    // The glyph's tip is drawn where tip() says.
    QImage image = blank(180);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Ten pixels per unit put the tip at pixel (31, 149), and the pen is 3 pixels wide.
    painter.scale(10, 10);
    painter.setPen(QPen(Qt::black, 0.3));
    EyedropperIcon::paint(painter);
    painter.end();
    QVERIFY(qAlpha(image.pixel(qRound(tip.x() * 10), qRound(tip.y() * 10))) > 0);
    // Eight pixels further down and to the left, at (23, 157), is beyond the tip and the pen's
    // reach, so the glyph must have ended.
    QCOMPARE(qAlpha(image.pixel(qRound(tip.x() * 10) - 8, qRound(tip.y() * 10) + 8)), 0);
}

QTEST_MAIN(tst_ToolIcons)
#include "tst_ToolIcons.moc"
