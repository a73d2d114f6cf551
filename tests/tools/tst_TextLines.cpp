/*
 * Checks how styled text becomes lines: finding the font, splitting paragraphs, wrapping, placing
 * the caret and drawing. A case builds a LayerTextStyle with style(), constructs TextLines from it
 * and a box size, and reads the finished layout. Expected values are either plain arithmetic on
 * size and leading or widths measured with QFontMetricsF on the same font. DejaVu Sans therefore
 * has to be available, which one case checks outright.
 */
#include "tools/TextLayout.h"
#include "tools/TextLines.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <stdexcept>

class tst_TextLines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void faceTableKeepsTheFirstFace();
    void fontsByPostScriptOrFamilyName();
    void fontSizeRoundsToWholePixels_data();
    void fontSizeRoundsToWholePixels();
    void paragraphsAndBreaks_data();
    void paragraphsAndBreaks();
    void boxHeightLimitsTheLines();
    void lineGeometry();
    void trackingAndTabs();
    void wrappedLinesEndBeforeTheirSpace();
    void drawInksOnlyInsideTheText();
};

namespace {

// Leading is left at its default, so lines are 1.2 x the size: 60 px for the default 50.
LayerTextStyle style(const QString &content, double size = 50)
{
    LayerTextStyle result;
    result.content = content;
    result.fontName = QStringLiteral("DejaVuSans");
    result.fontSize = size;
    return result;
}

// Large enough that the short texts here neither wrap nor run out of height.
const QSizeF unbounded(100'000, 100'000);

} // namespace

void tst_TextLines::faceTableKeepsTheFirstFace()
{
    // Entries are PostScript name, family and style. The one without a PostScript name is dropped,
    // and the second "A-Bold" does not replace the first, so four entries leave two.
    const TextLayout::FaceTable table = TextLayout::faceTable({
        {QStringLiteral("B-Regular"), QStringLiteral("B"), QStringLiteral("Regular")},
        {QStringLiteral("A-Bold"), QStringLiteral("A"), QStringLiteral("Bold")},
        {QString(), QStringLiteral("Nameless"), QStringLiteral("Regular")},
        {QStringLiteral("A-Bold"), QStringLiteral("Other"), QStringLiteral("Heavy")},
    });
    QCOMPARE(table.size(), size_t(2));
    // "B-Regular" was given first, yet the table is ordered by name.
    QCOMPARE(table.begin()->first, QStringLiteral("A-Bold"));
    QCOMPARE(table.at(QStringLiteral("A-Bold")), std::pair(QStringLiteral("A"), QStringLiteral("Bold")));
    QVERIFY(TextLayout::faceTable({}).empty());
}

void tst_TextLines::fontsByPostScriptOrFamilyName()
{
    QVERIFY(TextLayout::availableFonts().contains(QStringLiteral("DejaVuSans")));
    LayerTextStyle s = style(QStringLiteral("a"), 20);
    s.tracking = 3;
    const QFont face = TextLayout::font(s);
    QCOMPARE(face.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(face.pixelSize(), 20);
    // Without kerning or hinting, letter pairs and pixel rounding do not alter the advances, and
    // tracking is a fixed number of pixels.
    QVERIFY(!face.kerning());
    QCOMPARE(face.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(face.letterSpacing(), 3.0);
    QCOMPARE(face.hintingPreference(), QFont::PreferNoHinting);
    // The second argument takes the place of the style's own font name.
    const QFont bold = TextLayout::font(s, QStringLiteral("DejaVuSans-Bold"));
    QCOMPARE(bold.family(), QStringLiteral("DejaVu Sans"));
    QVERIFY(bold.weight() >= QFont::Bold);
    // A name that is no PostScript name is a family name.
    const QFont family = TextLayout::font(s, QStringLiteral("Helvetica"));
    // QFont::family() returns the name asked for, so this holds whether or not the family is
    // installed.
    QCOMPARE(family.family(), QStringLiteral("Helvetica"));
    QVERIFY(family.styleName().isEmpty());
}

void tst_TextLines::fontSizeRoundsToWholePixels_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("pixels");
    // A half rounds up, because a QFont pixel size is a whole number.
    QTest::newRow("12.5") << 12.5 << 13;
    QTest::newRow("12.4") << 12.4 << 12;
    QTest::newRow("1") << 1.0 << 1;
}

void tst_TextLines::fontSizeRoundsToWholePixels()
{
    QFETCH(double, size);
    QFETCH(int, pixels);
    QCOMPARE(TextLayout::font(style(QStringLiteral("a"), size)).pixelSize(), pixels);
}

void tst_TextLines::paragraphsAndBreaks_data()
{
    QTest::addColumn<QString>("content");
    // Starts are character positions of paragraphs. usedLines leaves out the empty line after a
    // final break, which is laid but not counted in the used height.
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("trailingBreak");
    QTest::addColumn<int>("usedLines");
    QTest::newRow("empty") << QString() << QList<int>{0} << 1 << false << 1;
    QTest::newRow("a LF") << QStringLiteral("a\n") << QList<int>{0, 2} << 2 << true << 1;
    // U+2028 starts a new line inside the same paragraph, so there are two lines but one start.
    QTest::newRow("a U+2028") << (QStringLiteral("a") + QChar(0x2028)) << QList<int>{0} << 2 << true << 1;
    // CR LF is one break of two characters, which puts b at position 3. A CR alone, as in the next
    // row, is a break too.
    QTest::newRow("a CR LF b") << QStringLiteral("a\r\nb") << QList<int>{0, 3} << 2 << false << 2;
    QTest::newRow("a CR b LF c") << QStringLiteral("a\rb\nc") << QList<int>{0, 2, 4} << 3 << false << 3;
    QTest::newRow("a U+2029 b") << (QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b")) << QList<int>{0, 2}
                                << 2 << false << 2;
}

void tst_TextLines::paragraphsAndBreaks()
{
    QFETCH(QString, content);
    QFETCH(QList<int>, starts);
    QFETCH(int, lines);
    QFETCH(bool, trailingBreak);
    QFETCH(int, usedLines);
    const TextLines laid(style(content), unbounded);
    QCOMPARE(QList<int>(laid.paragraphStarts.begin(), laid.paragraphStarts.end()), starts);
    QCOMPARE(int(laid.lines.size()), lines);
    QCOMPARE(laid.trailingBreak, trailingBreak);
    QVERIFY(!laid.overflows);
    // Break characters count towards the visible length.
    QCOMPARE(laid.visibleLength, int(content.size()));
    QCOMPARE(laid.usedSize().height(), usedLines * 60.0);
    // The position after a break lies on the first line of the next paragraph.
    if (starts.size() > 1)
        QCOMPARE(laid.lineOf(starts.at(1)), std::optional(int(laid.lines.size()) - (lines - 1)));
    // The position right after the last character still belongs to a line; one further does not.
    QCOMPARE(laid.lineOf(laid.visibleLength + 1), std::nullopt);
}

void tst_TextLines::boxHeightLimitsTheLines()
{
    LayerTextStyle s = style(QStringLiteral("one\ntwo"));
    s.leading = 40;
    // Lines are 40 high: a height of 50 holds one, and the second would need 80. The visible
    // length of 4 includes the break after "one".
    const TextLines fifty(s, QSizeF(1000, 50));
    QCOMPARE(fifty.lines.size(), size_t(1));
    QVERIFY(fifty.overflows);
    QCOMPARE(fifty.visibleLength, 4);
    // One pixel too little for even the first line leaves nothing laid and a used size of zero.
    const TextLines thirtyNine(s, QSizeF(1000, 39));
    QVERIFY(thirtyNine.lines.empty());
    QVERIFY(thirtyNine.overflows);
    QCOMPARE(thirtyNine.usedSize(), QSizeF(0, 0));
    // A final break's empty line is laid even where it would not fit, without overflowing.
    s.content = QStringLiteral("one\n");
    const TextLines exact(s, QSizeF(1000, 40));
    QCOMPARE(exact.lines.size(), size_t(2));
    QVERIFY(!exact.overflows);
    // Leading 0 is Auto: 1.2 x the size.
    QCOMPARE(TextLines(style(QStringLiteral("a")), unbounded).lineHeight, 60.0);
}

void tst_TextLines::lineGeometry()
{
    LayerTextStyle s = style(QStringLiteral("ab\ncd"));
    s.leading = 80;
    const TextLines laid(s, unbounded);
    const QFontMetricsF metrics(TextLayout::font(s));
    // Text sits at the bottom of its line, so extra leading goes above it: the baseline is the
    // line's lower edge, 80 or 160, less the descent.
    QCOMPARE(laid.baseline(0), 80 - metrics.descent());
    QCOMPARE(laid.baseline(1), 160 - metrics.descent());
    QCOMPARE(laid.lineStart(1), 3);
    QCOMPARE(laid.lineEnd(1), 5);
    // Position 4 is between c and d. The caret spans the whole line height and stands one c from
    // the left.
    const std::optional<QRectF> caret = laid.caret(4);
    QVERIFY(caret);
    QCOMPARE(caret->y(), 80.0);
    QCOMPARE(caret->height(), 80.0);
    QCOMPARE(caret->x(), metrics.horizontalAdvance(QStringLiteral("c")));
    // An x beyond either end is held to the line: 5 is the end of "cd" and 0 the start of "ab".
    QCOMPARE(laid.position(1, 1000), 5);
    QCOMPARE(laid.position(0, -5), 0);
}

void tst_TextLines::trackingAndTabs()
{
    LayerTextStyle s = style(QStringLiteral("abc"), 30);
    const double plain = TextLines(s, unbounded).usedSize().width();
    s.tracking = 10;
    // Tracking is added after the last letter as well, so three letters gain 3 x 10.
    QCOMPARE(TextLines(s, unbounded).usedSize().width(), plain + 30);
    // Tight tracking never measures below zero.
    LayerTextStyle tight = style(QStringLiteral("iii"), 72);
    tight.tracking = -100;
    QCOMPARE(TextLines(tight, unbounded).usedSize().width(), 0.0);
    const TextLines tabbed(style(QStringLiteral("a\tb"), 12), unbounded);
    // Position 2 is just after the tab, so this is the place the tab moves b to.
    QCOMPARE(tabbed.caret(2)->x(), 28.0);
}

void tst_TextLines::wrappedLinesEndBeforeTheirSpace()
{
    const LayerTextStyle s = style(QStringLiteral("word word"), 20);
    const double oneWord = QFontMetricsF(TextLayout::font(s)).horizontalAdvance(QStringLiteral("word"));
    // Room for one word but not for two.
    const TextLines laid(s, QSizeF(oneWord + 4, 1000));
    QCOMPARE(laid.lines.size(), size_t(2));
    QCOMPARE(laid.lineStart(1), 5);
    // The space at position 4 belongs to neither line's text: the first ends before it and the
    // second starts after it, at 5.
    QCOMPARE(laid.lineEnd(0), 4);
    QCOMPARE(laid.lineEnd(1), 9);
    // A word wider than the width breaks inside.
    const TextLines broken(style(QStringLiteral("wwwwwwww"), 20), QSizeF(oneWord, 1000));
    QVERIFY(broken.lines.size() > 1);
}

void tst_TextLines::drawInksOnlyInsideTheText()
{
    LayerTextStyle s = style(QStringLiteral("HH"), 40);
    // The run starts at character 1 and is one long, so the second H is blue and the first keeps
    // the pen's red.
    s.colorRuns = std::vector<LayerTextColorRun>{{1, 1, PaletteColor{0, 0, 1}}};
    const TextLines laid(s, unbounded);
    QImage image(200, 100, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined pixels, which the ink count below would pick up.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(255, 0, 0));
    laid.draw(painter, QPointF(10, 10), TextRange{}, {}, QColor());
    painter.end();
    const double split = 10 + QFontMetricsF(TextLayout::font(s)).horizontalAdvance(QStringLiteral("H"));
    int redInk = 0;
    int blueInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed edge pixels are partly transparent and give no reliable colour, so nearly
            // opaque ones alone are judged.
            if (c.alpha() < 200)
                continue;
            // The line box runs from the origin at y = 10 for 1.2 x 40 = 48 px.
            QVERIFY(y >= 10 && y < 10 + 48);
            if (x < split) {
                QVERIFY(c.red() > 200 && c.blue() < 50);
                ++redInk;
            } else {
                QVERIFY(c.blue() > 200 && c.red() < 50);
                ++blueInk;
            }
        }
    }
    // Without these counts a blank image would pass, since the checks in the loop run just where
    // there is ink.
    QVERIFY(redInk > 50);
    QVERIFY(blueInk > 50);
}

// Fonts need a QGuiApplication, so the main without a GUI would not do here.
QTEST_MAIN(tst_TextLines)
#include "tst_TextLines.moc"
