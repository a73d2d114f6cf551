/*
 * Builds the flat list of palette entries from three sources: the menu bar, walked recursively,
 * two layer-mask commands, and a fixed table of tools. Titles, shortcuts and enabled states are
 * read while the list is built and are not updated afterwards. Each entry carries a function that
 * does its work later, so these functions hold guarded pointers and check that their action or
 * session still exists.
 */
#include "commands/widgets/CommandPaletteCommands.h"
#include "commands/widgets/CommandPaletteMenu.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

// What the submenus above an item pass on to it: an item the menu bar cannot reach, because a
// submenu above it is off, is off in the palette too, and for that submenu's reason.
struct Enclosing
{
    bool enabled = true;
    // Has meaning just when `enabled` is false.
    bool keptOffByEdit = false;
};

// An action on which the property was never set reads as false.
bool markedOffForEdit(const QAction &action)
{
    return action.property(CommandPaletteMenu::keptOffByEdit).toBool();
}

// Walks depth first, so entries keep the order of the menus. Titles in `skipped` are compared
// without their path and at each depth; a skipped or hidden submenu takes its contents with it.
void collect(const QList<QAction *> &actions, const QStringList &path, const std::set<QString> &skipped,
             Enclosing enclosing, std::vector<CommandPaletteEntry> &out)
{
    for (QAction *action : actions) {
        const QString title = CommandPaletteMenu::plain(action->text());
        if (action->isSeparator() || !action->isVisible() || skipped.contains(title) || title.isEmpty())
            continue;
        if (QMenu *menu = action->menu()) {
            // A copy, so that a disabled submenu affects its own items and not the siblings that
            // follow it.
            Enclosing inner = enclosing;
            // The outermost disabled submenu sets the reason: once `enabled` is false, disabled
            // submenus further down do not replace it.
            if (inner.enabled && !action->isEnabled())
                inner = Enclosing{false, markedOffForEdit(*action)};
            collect(menu->actions(), path + QStringList{title}, skipped, inner, out);
            continue;
        }
        // The path "Image", "Rotate" with the title "Left" becomes "Image › Rotate › Left".
        const QString joined = (path + QStringList{title}).join(QStringLiteral(" › "));
        const QKeySequence key = action->shortcut();
        std::optional<QString> shortcut;
        if (!key.isEmpty())
            shortcut = key.toString(QKeySequence::NativeText);
        // The menus may be rebuilt between listing and choosing, so the entry must not rely on the
        // action still existing.
        QPointer<QAction> guarded(action);
        const bool enabled = enclosing.enabled && action->isEnabled();
        // Under a disabled submenu the item's own mark does not count, as the submenu is what puts
        // it out of reach.
        const bool keptOff = enclosing.enabled ? markedOffForEdit(*action) : enclosing.keptOffByEdit;
        out.push_back({joined, shortcut, enabled, action->isChecked(),
                       [guarded, joined] {
                           if (guarded)
                               guarded->activate(QAction::Trigger);
                           else
                               qCWarning(lcApp) << "palette: menu entry gone:" << joined;
                       },
                       !enabled && keptOff});
    }
}

} // namespace

// Removes mnemonic marks as Qt writes them: "&File" becomes "File" and "Save && Close" becomes
// "Save & Close". A lone "&" at the end is dropped.
QString CommandPaletteMenu::plain(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break;
        if (text.at(i + 1) == QLatin1Char('&')) {
            out += c;
            // Steps over the second "&" of the pair, which would otherwise be read as the mark of
            // the next character.
            ++i;
        }
    }
    return out;
}

std::vector<CommandPaletteEntry> CommandPaletteMenu::entries(const QMenuBar &bar, const std::set<QString> &skipped)
{
    std::vector<CommandPaletteEntry> out;
    collect(bar.actions(), {}, skipped, Enclosing{}, out);
    return out;
}

std::vector<CommandPaletteEntry> CommandPaletteCommands::layerCommands(EditorSession &session)
{
    const LayerHandle layer = session.activeLayer();
    // Having no active layer does not by itself disable the commands; that is left to
    // canEditMask(). A layer that already has a mask does.
    const bool enabled = session.canEditMask() && (!layer || !layer->mask);
    // The refusal is asked for just when the commands are off. An empty answer leaves the flag
    // false, and the palette then turns the entry down without an explanation.
    const bool keptOff = !enabled && !session.settleRefusal(EditorSession::Settling::command).isEmpty();
    // The selection changes the wording alone; both titles of a pair lead to the same addMask()
    // call.
    const bool selection = session.selection().has_value();
    QPointer<EditorSession> guarded(&session);
    const auto add = [guarded](bool reveal) {
        return [guarded, reveal] {
            if (guarded)
                guarded->addMask(reveal);
        };
    };
    return {
        {selection ? QStringLiteral("Layer › Add Layer Mask from Selection") : QStringLiteral("Layer › Add Layer Mask"),
         std::nullopt, enabled, false, add(true), keptOff},
        {selection ? QStringLiteral("Layer › Add Layer Mask Hiding Selection")
                   : QStringLiteral("Layer › Add Layer Mask (Hide All)"),
         std::nullopt, enabled, false, add(false), keptOff},
    };
}

// Several rows share a tool and a letter and differ by their mode: "Brush" and "Eraser" both
// select NavigationTool::brush and then set another brush mode. A row with an empty mode leaves
// the tool's settings as they are.
std::vector<CommandPaletteEntry> CommandPaletteCommands::tools(EditorSession &session)
{
    using Mode = std::function<void(EditorSession &)>;
    struct Row
    {
        const char *name;
        char letter;
        NavigationTool tool;
        Mode mode;
    };
    const std::vector<Row> rows{
        {"Move / Transform", 'V', NavigationTool::move, {}},
        {"Rectangular Marquee", 'M', NavigationTool::marquee,
         [](EditorSession &s) { s.setMarqueeKind(LassoKind::Rectangle); }},
        {"Elliptical Marquee", 'M', NavigationTool::marquee,
         [](EditorSession &s) { s.setMarqueeKind(LassoKind::Ellipse); }},
        {"Lasso", 'L', NavigationTool::lasso, [](EditorSession &s) { s.setLassoKind(LassoKind::Freehand); }},
        {"Polygonal Lasso", 'L', NavigationTool::lasso, [](EditorSession &s) { s.setLassoKind(LassoKind::Polygonal); }},
        {"Magic Wand", 'W', NavigationTool::magic, [](EditorSession &s) { s.setWandMode(WandMode::Wand); }},
        {"Object Selection", 'W', NavigationTool::magic, [](EditorSession &s) { s.setWandMode(WandMode::Object); }},
        {"Crop", 'C', NavigationTool::crop, {}},
        {"Brush", 'B', NavigationTool::brush, [](EditorSession &s) { s.setBrushMode(BrushToolMode::Paint); }},
        {"Eraser", 'E', NavigationTool::brush, [](EditorSession &s) { s.setBrushMode(BrushToolMode::Erase); }},
        {"Spot Healing Brush", 'J', NavigationTool::spotHealing, {}},
        {"Clone Stamp", 'S', NavigationTool::cloneStamp, {}},
        {"Liquify", 'R', NavigationTool::smear, [](EditorSession &s) { s.setBlurMode(BlurToolMode::Liquify); }},
        {"Blur", 'R', NavigationTool::smear, [](EditorSession &s) { s.setBlurMode(BlurToolMode::Blur); }},
        {"Smudge", 'R', NavigationTool::smear, [](EditorSession &s) { s.setBlurMode(BlurToolMode::Smudge); }},
        {"Gradient", 'G', NavigationTool::gradient, {}},
        {"Rectangle", 'U', NavigationTool::shape, [](EditorSession &s) { s.setShapeKind(ShapeKind::rectangle); }},
        {"Ellipse", 'U', NavigationTool::shape, [](EditorSession &s) { s.setShapeKind(ShapeKind::ellipse); }},
        {"Line", 'U', NavigationTool::shape, [](EditorSession &s) { s.setShapeKind(ShapeKind::line); }},
        {"Type", 'T', NavigationTool::type, {}},
        {"Eyedropper", 'I', NavigationTool::eyedropper, {}},
        {"Hand", 'H', NavigationTool::hand, {}},
        {"Zoom", 'Z', NavigationTool::zoom, {}},
    };
    // One condition covers all the tools: a document must be open.
    const bool enabled = session.document.has_value();
    QPointer<EditorSession> guarded(&session);
    std::vector<CommandPaletteEntry> out;
    out.reserve(rows.size());
    for (const Row &row : rows) {
        // Tool and mode are copied for the lambda because `rows` is gone when this function
        // returns.
        const NavigationTool tool = row.tool;
        const Mode mode = row.mode;
        out.push_back({QStringLiteral("Tool › %1").arg(QString::fromUtf8(row.name)), QString(QLatin1Char(row.letter)),
                       enabled, false, [guarded, tool, mode] {
                           if (!guarded)
                               return;
                           guarded->selectTool(tool);
                           // The mode is applied once the session reports the requested tool as
                           // current; if selectTool() did not switch, the settings stay untouched.
                           // The guard is tested again in case the session went away during that
                           // call.
                           if (guarded && guarded->tool == tool && mode)
                               mode(*guarded);
                       },
                       false});
    }
    return out;
}
