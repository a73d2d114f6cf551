// Text layout and rasters beside Qt's own layout of the same text, and run edits beside a plain
// copy of as many colours.
#include "session/EditorSession.h"
#include "tools/TextLayout.h"
#include "tools/TextLines.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QTextLayout>

#include <vector>

namespace {

// 10,000 characters of words, in `paragraphs` paragraphs, DejaVu Sans at 24 px.
LayerTextStyle sample(int paragraphs, int colourRuns = 0)
{
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    QString content;
    // With 200 paragraphs this is 50: 49 characters and a newline for each but the last, which has
    // 50 characters, 10,000 in all. The division is exact for the counts used here (1, 100 and
    // 200); another count could give a shorter text.
    const int perParagraph = 10'000 / paragraphs;
    for (int p = 0; p < paragraphs; ++p) {
        QString paragraph;
        // Whole sentences of 45 characters are added until the paragraph is long enough, then the
        // excess is cut. For a length of 50, two sentences make 90 characters, cut to 49 or 50.
        while (paragraph.size() < perParagraph - 1)
            paragraph += words;
        paragraph.truncate(perParagraph - (p + 1 < paragraphs ? 1 : 0));
        content += paragraph;
        if (p + 1 < paragraphs)
            content += u'\n';
    }
    LayerTextStyle style;
    style.content = content;
    style.fontName = QStringLiteral("DejaVuSans");
    style.fontSize = 24;
    // Each run colours two characters and leaves the next two plain, so equal colours never touch
    // and cannot form one run. 2,500 runs just fit in 10,000 characters: the last starts at 9,996.
    for (int r = 0; r < colourRuns; ++r)
        style.setColor(PaletteColor{1, 0, 0}, TextSpan{qint64(r) * 4, 2});
    return style;
}

// Shared by the Qt baseline and the TextLines benchmark, so both wrap the same text at the same
// width.
constexpr double layoutWidth = 776;

// The same characters as point text short enough a line to fit a raster: 200 paragraphs.
LayerTextStyle pointSample()
{
    return sample(200);
}

// One QTextLayout of the whole text, lines as wide as the layout.
void qtLayout(QTextLayout &layout, double width = layoutWidth)
{
    // Lines may only be created between beginLayout and endLayout. The width is set before the
    // height is read and the next line is created, because it decides how much text the line
    // takes; createLine returns an invalid line once the text is used up.
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

static void TextLines_baseline_qtLayout(benchmark::State &state)
{
    const LayerTextStyle style = sample(1);
    const QFont font = TextLayout::font(style);
    for (auto _ : state) {
        // A new layout for each iteration, so the text is shaped again every time. The font comes
        // from TextLayout and is made before timing.
        QTextLayout layout(style.content, font);
        qtLayout(layout);
        benchmark::DoNotOptimize(layout.lineCount());
    }
}
BENCHMARK(TextLines_baseline_qtLayout)->Name("TextLines/baseline_qtLayout")->Unit(benchmark::kMillisecond);

static void TextLines_layout(benchmark::State &state)
{
    const LayerTextStyle style = sample(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const TextLines lines(style, QSizeF(layoutWidth, 1e6));
        benchmark::DoNotOptimize(lines.lines.size());
    }
}
// The arguments are paragraphs, then colour runs. {1, 0} has the same text as the Qt baseline; the
// other two each change one thing, the first splitting the text into 100 paragraphs, the second
// colouring half of its characters.
BENCHMARK(TextLines_layout)->Name("TextLines/paragraphs_runs")->Args({1, 0})->Args({100, 0})->Args({1, 2500})
    ->Unit(benchmark::kMillisecond);

static void TextImage_baseline_qtLayoutAndDraw(benchmark::State &state)
{
    const LayerTextStyle style = pointSample();
    const QFont font = TextLayout::font(style);
    // Rendered once, untimed, only for its size, so that the baseline fills and draws into an
    // image as large as the one textImage returns.
    const QImage measured = EditorSession::textImage(style);
    QString text = style.content;
    // QTextLayout lays out a single paragraph and does not break at a newline; a line separator
    // forces the break and keeps the length unchanged.
    text.replace(u'\n', QChar::LineSeparator);
    for (auto _ : state) {
        QTextLayout layout(text, font);
        // The 24 is the 12-pixel inset used by the draw below, taken from both sides.
        qtLayout(layout, measured.width() - 24);
        QImage image(measured.size(), QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(12, 12));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(TextImage_baseline_qtLayoutAndDraw)->Name("TextImage/baseline_qtLayoutAndDraw")->Unit(benchmark::kMillisecond);

static void TextImage_pointText(benchmark::State &state)
{
    const LayerTextStyle style = pointSample();
    for (auto _ : state) {
        const QImage image = EditorSession::textImage(style);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(TextImage_pointText)->Name("TextImage/point_text")->Unit(benchmark::kMillisecond);

static void ReplaceCharacters_baseline_copy(benchmark::State &state)
{
    const std::vector<PaletteColor> source(100'000, PaletteColor{1, 0, 0});
    for (auto _ : state) {
        std::vector<PaletteColor> copy = source;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(ReplaceCharacters_baseline_copy)->Name("ReplaceCharacters/baseline_copy")->Unit(benchmark::kMicrosecond);

static void ReplaceCharacters_runs(benchmark::State &state)
{
    LayerTextStyle style;
    style.content = QString(100'000, u'a');
    std::vector<LayerTextColorRun> runs;
    // Runs start at 0, 4, 8 and so on up to 99,996, so the last ends at 99,998, inside the 100,000
    // characters.
    for (qint64 r = 0; r < 25'000; ++r)
        runs.push_back({r * 4, 2, PaletteColor{1, 0, 0}});
    style.colorRuns = runs;
    for (auto _ : state) {
        // Each edit needs an unedited style to start from, so the copy is made inside the loop and
        // its cost is part of the measured time.
        LayerTextStyle edited = style;
        // An insertion: an empty span replaced by one character. Position 50,000 is where run
        // 12,500 starts, so half of the runs lie before the edit and half at or after it.
        edited.replaceCharacters(TextSpan{50'000, 0}, 1);
        benchmark::DoNotOptimize(edited.colorRuns->data());
    }
}
BENCHMARK(ReplaceCharacters_runs)->Name("ReplaceCharacters/100000_units_25000_runs")->Unit(benchmark::kMicrosecond);
