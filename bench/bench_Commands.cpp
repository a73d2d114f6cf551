#include "commands/CommandPaletteSearch.h"
#include "commands/MenuCommand.h"
#include "commands/ShortcutDefinition.h"
#include "commands/ShortcutSettings.h"
#include "commands/widgets/KeyboardShortcutsSheet.h"
#include "commands/widgets/TavriskMenus.h"
#include "session/EditorSession.h"
#include "project/widgets/ProjectController.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextBoundaryFinder>

#include <memory>
#include <vector>

// The menus' state pass runs after every change of the front session, drags included: it is
// measured on a 1,000-layer document beside the least any pass could do, setting the same states
// on the same actions through a prepared id map. With a layer that can be clipped active, most of
// the pass is the session's check of the live-mask graph for the clipping item. And the canvas's key rewriting with 20 overrides
// (every key press on the canvas) beside the copy of the event it makes anyway.
namespace {

constexpr int layerCount = 1000;

struct MenuFixture
{
    MenuFixture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.*.info=false"));
        session.createDocument(256, 256, true, 72, QColor(Qt::white));
        for (int i = 1; i < layerCount; ++i)
            session.addBlankLayer();
        // An active layer in the middle of the stack, with a layer below it to clip to: the
        // clipping item then asks the whole layer graph.
        session.setActiveLayerID(session.document->layers[layerCount / 2].id);
        TavriskMenus::Tabs tabs;
        tabs.current = [this] { return TavriskMenus::FrontTab{id, &session, &controller}; };
        tabs.toggleCanvasOnly = [] {};
        menus = new TavriskMenus(std::move(tabs), *window.menuBar(), window);
        menus->synchronize();
        // What the pass leaves on every action with an id.
        const QList<QAction *> all = window.menuBar()->findChildren<QAction *>();
        for (QAction *each : all) {
            if (each->objectName().isEmpty())
                continue;
            map.insert(each->objectName(), each);
            states.push_back({each->objectName(), each->isEnabled(), each->isChecked(), each->text()});
        }
    }

    struct State
    {
        QString id;
        bool enabled;
        bool checked;
        QString text;
    };

    EditorSession session;
    ProjectController controller{session};
    const QUuid id = QUuid::createUuid();
    QMainWindow window;
    TavriskMenus *menus = nullptr;
    QHash<QString, QAction *> map;
    std::vector<State> states;
};

MenuFixture &menuFixture()
{
    static MenuFixture shared;
    return shared;
}

void preparedMap(benchmark::State &state)
{
    MenuFixture &f = menuFixture();
    for (auto _ : state) {
        for (const MenuFixture::State &each : f.states) {
            QAction *action = f.map.value(each.id);
            action->setText(each.text);
            action->setChecked(each.checked);
            action->setEnabled(each.enabled);
        }
    }
    state.counters["actions"] = double(f.states.size());
}

void synchronize(benchmark::State &state)
{
    MenuFixture &f = menuFixture();
    for (auto _ : state)
        f.menus->synchronize();
}

// The same pass with the bottom layer active: it has nothing below to clip to, so the clipping
// item asks no graph check and what remains is the menus' own share of the pass.
void synchronizeBottomLayer(benchmark::State &state)
{
    MenuFixture &f = menuFixture();
    const std::optional<QUuid> kept = f.session.activeLayerID;
    f.session.setActiveLayerID(f.session.document->layers.front().id);
    for (auto _ : state)
        f.menus->synchronize();
    f.session.setActiveLayerID(kept);
}

struct KeyFixture
{
    KeyFixture()
    {
        // Twenty plain canvas keys moved one row on, in a ring: every key has a new meaning.
        ShortcutSettings::Overrides overrides;
        std::vector<const ShortcutDefinition *> rows;
        for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
            if (definition.section == ShortcutDefinition::canvasSection() && definition.chord.modifiers == 0
                && definition.chord.key.front().isLetter() && rows.size() < 20)
                rows.push_back(&definition);
        }
        for (size_t i = 0; i < rows.size(); ++i)
            overrides.insert(rows[i]->id(), rows[(i + 1) % rows.size()]->chord);
        saved = ShortcutSettings::shared().overrides();
        ShortcutSettings::shared().save(overrides);
    }
    ~KeyFixture() { ShortcutSettings::shared().save(saved); }

    ShortcutSettings::Overrides saved;
    // A key that reads as another (rewritten) and one that no shortcut holds (passed on).
    QKeyEvent remapped{QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e")};
    QKeyEvent plain{QEvent::KeyPress, Qt::Key_Q, Qt::ShiftModifier, QStringLiteral("Q")};
};

void cloneEvent(benchmark::State &state)
{
    KeyFixture f;
    for (auto _ : state) {
        std::unique_ptr<QEvent> copy(f.remapped.clone());
        benchmark::DoNotOptimize(copy);
        std::unique_ptr<QEvent> other(f.plain.clone());
        benchmark::DoNotOptimize(other);
    }
}

void canvasEvent(benchmark::State &state)
{
    KeyFixture f;
    const ShortcutSettings &settings = ShortcutSettings::shared();
    for (auto _ : state) {
        std::unique_ptr<QKeyEvent> rewritten = settings.canvasEvent(f.remapped);
        benchmark::DoNotOptimize(rewritten);
        std::unique_ptr<QKeyEvent> passed = settings.canvasEvent(f.plain);
        benchmark::DoNotOptimize(passed);
    }
}


// About 150 palette titles ("Menu › Item" for every menu command, then the tool rows).
std::vector<CommandPaletteEntry> paletteEntries()
{
    std::vector<CommandPaletteEntry> entries;
    const auto add = [&entries](const QString &title) {
        CommandPaletteEntry entry;
        entry.title = title;
        entries.push_back(std::move(entry));
    };
    for (const MenuCommand &command : MenuCommand::all()) {
        if (command.title.isEmpty())
            continue;
        add(MenuCommand::menuTitle(command.menu).remove(QLatin1Char('&')) + QStringLiteral(" › ") + command.title);
    }
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        if (definition.section == ShortcutDefinition::canvasSection())
            add(QStringLiteral("Tool › ") + definition.title);
    }
    return entries;
}

// The least any ranking must do: lower-case, NFC-normalise and split each title into graphemes.
void foldTitles(benchmark::State &state)
{
    const std::vector<CommandPaletteEntry> entries = paletteEntries();
    for (auto _ : state) {
        int graphemes = 0;
        for (const CommandPaletteEntry &entry : entries) {
            const QString folded = entry.title.toLower().normalized(QString::NormalizationForm_C);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
            while (finder.toNextBoundary() != -1)
                ++graphemes;
        }
        benchmark::DoNotOptimize(graphemes);
    }
    state.counters["entries"] = double(entries.size());
}

void rankQuery(benchmark::State &state, QString query)
{
    const std::vector<CommandPaletteEntry> entries = paletteEntries();
    for (auto _ : state) {
        std::vector<CommandPaletteEntry> ranked = CommandPaletteSearch::rank(entries, query);
        benchmark::DoNotOptimize(ranked);
    }
}

// The shortcut sheet's refresh of 116 rows against the validation it runs once per refresh.
void shortcutProblem(benchmark::State &state)
{
    const ShortcutSettings::Overrides pending = ShortcutSettings::shared().overrides();
    for (auto _ : state) {
        std::optional<QString> problem = ShortcutSettings::problem(pending);
        benchmark::DoNotOptimize(problem);
    }
}

void shortcutSheet(benchmark::State &state)
{
    KeyboardShortcutsSheet sheet([] {});
    for (auto _ : state)
        sheet.synchronize();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("MenuState/baseline_prepared_map", preparedMap)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MenuState/synchronize", synchronize)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MenuState/synchronize_bottom_layer", synchronizeBottomLayer)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CanvasKeys/baseline_clone", cloneEvent)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("CanvasKeys/canvasEvent", canvasEvent)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("Palette/baseline_fold_titles", foldTitles)->Unit(benchmark::kMicrosecond);
    for (const char *query : {"", "gbl", "layer new"})
        benchmark::RegisterBenchmark((std::string("Palette/rank/\"") + query + "\"").c_str(), rankQuery,
                                     QString::fromUtf8(query))
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ShortcutSheet/baseline_problem", shortcutProblem)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ShortcutSheet/synchronize", shortcutSheet)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
