// The type bar, each beside its yardstick in the same run:
// - filling the face list with the faces' own fonts (own-name answers cached) beside
//   QComboBox::addItems of the same names, both on a new combo box;
// - the own-name job over every installed face beside loading each face as a raw font;
// - a first popup after the job has finished beside a plain combo box's popup of the same names;
// - synchronize on a 10,000-character draft beside a copy of its style: it lays out no text.
#include "session/EditorSession.h"
#include "tools/TextLayout.h"
#include "tools/widgets/TypeControls.h"
#include "tools/widgets/TypeFontPicker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QRawFont>

#include <benchmark/benchmark.h>

static void FaceList_baseline(benchmark::State &state)
{
    const QStringList names = TextLayout::availableFonts();
    for (auto _ : state) {
        QComboBox box;
        box.view();
        box.addItems(names);
        benchmark::DoNotOptimize(box.count());
    }
    state.counters["faces"] = double(names.size());
}
BENCHMARK(FaceList_baseline)->Name("FaceList/baseline_addItems")->Unit(benchmark::kMicrosecond);

static void FaceList_fill(benchmark::State &state)
{
    TypeFontPicker warm({}, nullptr);
    warm.fillList(); // the own-name answers are cached once per process
    for (auto _ : state) {
        TypeFontPicker picker({}, nullptr);
        picker.fillList();
        benchmark::DoNotOptimize(picker.count());
    }
}
BENCHMARK(FaceList_fill)->Name("FaceList/item_fonts")->Unit(benchmark::kMicrosecond);

static void OwnNames_baseline(benchmark::State &state)
{
    const QStringList names = TextLayout::availableFonts();
    LayerTextStyle sample;
    sample.fontSize = 72;
    for (auto _ : state) {
        for (const QString &name : names)
            benchmark::DoNotOptimize(QRawFont::fromFont(TextLayout::font(sample, name)).isValid());
    }
}
BENCHMARK(OwnNames_baseline)->Name("OwnNames/baseline_raw_fonts")->Unit(benchmark::kMillisecond);

static void OwnNames_job(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TypeFontPicker::prepareOwnNames().result().size());
}
BENCHMARK(OwnNames_job)->Name("OwnNames/job")->Unit(benchmark::kMillisecond);

static void FirstPopup_baseline(benchmark::State &state)
{
    const QStringList names = TextLayout::availableFonts();
    for (auto _ : state) {
        QComboBox box;
        box.addItems(names);
        box.show();
        box.showPopup();
        box.hidePopup();
    }
}
BENCHMARK(FirstPopup_baseline)->Name("FirstPopup/baseline_plain_combo")->Unit(benchmark::kMillisecond);

static void FirstPopup_picker(benchmark::State &state)
{
    TypeFontPicker::prepareOwnNames().waitForFinished();
    for (auto _ : state) {
        TypeFontPicker picker({}, nullptr);
        picker.sync(QStringLiteral("DejaVuSans"));
        picker.show();
        picker.showPopup();
        picker.hidePopup();
    }
}
BENCHMARK(FirstPopup_picker)->Name("FirstPopup/picker")->Unit(benchmark::kMillisecond);

namespace {

// A session typing 10,000 characters with a colour run and a face run, the caret at the end.
void typeLongDraft(EditorSession &session)
{
    session.document = CanvasDocument(800, 600);
    session.tool = NavigationTool::type;
    TextDraft draft;
    draft.id = QUuid::createUuid();
    draft.documentID = session.document->id;
    draft.style = EditorSession::defaultTextStyle();
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    while (draft.style.content.size() < 10'000)
        draft.style.content += words;
    draft.style.content.truncate(10'000);
    draft.style.setColor(PaletteColor{1, 0, 0}, TextSpan{100, 50});
    draft.style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{200, 50});
    draft.selection = TextSpan{10'000, 0};
    session.setTextDraft(draft);
}

} // namespace

static void TypeBarSync_baseline(benchmark::State &state)
{
    EditorSession session;
    typeLongDraft(session);
    for (auto _ : state) {
        LayerTextStyle copy = session.textDraft->style;
        benchmark::DoNotOptimize(copy.content.size());
    }
}
BENCHMARK(TypeBarSync_baseline)->Name("TypeBarSync/baseline_style_copy")->Unit(benchmark::kMicrosecond);

static void TypeBarSync_synchronize(benchmark::State &state)
{
    EditorSession session;
    typeLongDraft(session);
    TypeControls bar(session, nullptr);
    bar.findChild<TypeFontPicker *>(QStringLiteral("typeFont"))->fillList();
    for (auto _ : state)
        bar.synchronize();
}
BENCHMARK(TypeBarSync_synchronize)->Name("TypeBarSync/synchronize")->Unit(benchmark::kMicrosecond);

// For scale: Qt shares the content of a copied style, so the yardstick above is a reference
// count; copying the 10,000 characters themselves costs this.
static void TypeBarSync_deepCopy(benchmark::State &state)
{
    EditorSession session;
    typeLongDraft(session);
    for (auto _ : state) {
        LayerTextStyle copy = session.textDraft->style;
        copy.content.detach();
        benchmark::DoNotOptimize(copy.content.constData());
    }
}
BENCHMARK(TypeBarSync_deepCopy)->Name("TypeBarSync/deep_style_copy")->Unit(benchmark::kMicrosecond);
