#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "tools/TextLayout.h"
#include "tools/widgets/InlineTextEditor.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <vector>

// Typing on the canvas beside laying the same text out once, in one run; 10,000 characters of
// point text in DejaVu Sans at 24 pixels, in paragraphs of 100 (one line would pass the raster's
// side limit).
// - TypingKeystroke: one key from keyPress through publish and synchronize to draftText (the
//   glyph raster the canvas draws). Goal: at most twice the baseline.
// - TypingCaretMove: one Right key (the layout is kept). Goal: at most 0.2 of the baseline.
// - TypingBaseline: one QTextLayout layout of the text plus drawing it into an image.
namespace {

QString sampleText()
{
    QString text;
    const QString words = QStringLiteral("the quick brown fox jumps over a lazy dog ");
    QString line;
    while (text.size() < 10'000) {
        line += words;
        if (line.size() >= 99) {
            text += line.left(99) + QLatin1Char('\n');
            line.clear();
        }
    }
    text.truncate(10'000);
    return text;
}

struct Typing
{
    EditorSession session;
    CanvasView view{session, nullptr};

    Typing()
    {
        QImage white(400, 300, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        session.insert(ImportedImage(white, white.scaled(64, 48), QStringLiteral("Layer 1")), std::nullopt);
        session.newTextStyle.fontName = QStringLiteral("DejaVu Sans");
        session.newTextStyle.fontSize = 24;
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(800, 600);
        session.beginText(QPointF(10, 40), true);
        TextDraft draft = *session.textDraft;
        draft.style.content = sampleText();
        session.setTextDraft(draft);
        view.draftText();
    }
};

void TypingKeystroke(benchmark::State &state)
{
    Typing typing;
    InlineTextEditor *editor = typing.view.textEditor();
    editor->moveTo(5'000, false, false);
    bool add = true;
    for (auto _ : state) {
        // Alternately type a letter and erase it, so the text stays the same length.
        const QKeyEvent key(QEvent::KeyPress, add ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                            add ? QStringLiteral("x") : QString());
        editor->keyPress(key);
        benchmark::DoNotOptimize(typing.view.draftText());
        add = !add;
    }
}
BENCHMARK(TypingKeystroke)->Unit(benchmark::kMillisecond);

void TypingCaretMove(benchmark::State &state)
{
    Typing typing;
    InlineTextEditor *editor = typing.view.textEditor();
    editor->moveTo(0, false, false);
    for (auto _ : state) {
        const QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        editor->keyPress(key);
        if (editor->cursor >= 9'990)
            editor->moveTo(0, false, false);
        benchmark::DoNotOptimize(typing.view.draftText());
    }
}
BENCHMARK(TypingCaretMove)->Unit(benchmark::kMillisecond);

void TypingBaseline(benchmark::State &state)
{
    LayerTextStyle style = EditorSession::defaultTextStyle();
    style.fontName = QStringLiteral("DejaVu Sans");
    style.fontSize = 24;
    style.content = sampleText();
    const QFont font = TextLayout::font(style);
    const QStringList paragraphs = style.content.split(QLatin1Char('\n'));
    for (auto _ : state) {
        std::vector<std::unique_ptr<QTextLayout>> layouts;
        double y = 0;
        double width = 0;
        for (const QString &paragraph : paragraphs) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setPosition(QPointF(0, y));
                y += line.height();
                width = std::max(width, line.naturalTextWidth());
            }
            layout->endLayout();
            layouts.push_back(std::move(layout));
        }
        QImage image(int(std::ceil(width)) + 24, int(std::ceil(y)) + 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const auto &layout : layouts)
            layout->draw(&painter, QPointF(12, 12));
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(TypingBaseline)->Unit(benchmark::kMillisecond);

} // namespace
