/*
 * Builds the list of default shortcuts once and hands out the same list afterwards. Rows taken
 * from the menu command table come first, followed by rows written out here for the canvas and for
 * text editing. The order of the push_back calls is the order of the list.
 */
#include "commands/ShortcutDefinition.h"

#include "commands/MenuCommand.h"

#include <algorithm>
#include <array>

namespace {

// Modifier bits are combined with "|": ctrlKey | shiftKey is 1 + 8 = 9.
constexpr int ctrlKey = ShortcutChord::ctrl;
constexpr int altKey = ShortcutChord::alt;
constexpr int shiftKey = ShortcutChord::shift;

// A row of "Canvas & Layers".
ShortcutDefinition entry(const QString &title, const QString &key, int modifiers)
{
    return ShortcutDefinition{title, ShortcutDefinition::canvasSection(), ShortcutChord(key, modifiers)};
}

ShortcutDefinition entry(const QString &title, char16_t key, int modifiers)
{
    return entry(title, QString(QChar(key)), modifiers);
}

std::vector<ShortcutDefinition> buildDefinitions()
{
    std::vector<ShortcutDefinition> rows;
    // Only a capacity hint; a different number of rows still works, at the price of a
    // reallocation.
    rows.reserve(116);
    // The key is generic so that a QString or a char16_t each reaches its own entry() overload.
    const auto canvas = [&rows](const QString &title, auto key, int modifiers) {
        rows.push_back(entry(title, key, modifiers));
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };

    // Menus: the menu commands with a default chord, in sheet order.
    std::vector<const MenuCommand *> menuRows;
    // The pointers collected here stay valid because the command table is static and never
    // changed.
    for (const MenuCommand &command : MenuCommand::all()) {
        if (command.hasShortcut() && !command.canvasShortcut)
            menuRows.push_back(&command);
    }
    // The sort is stable, so commands with an equal sheetOrder keep their menu order.
    std::stable_sort(menuRows.begin(), menuRows.end(), [](const MenuCommand *a, const MenuCommand *b) {
        return a->sheetOrder < b->sheetOrder;
    });
    for (const MenuCommand *command : menuRows)
        rows.push_back(command->shortcut());

    // Canvas & Layers: first the menu commands whose key belongs to the canvas, in menu order.
    for (const MenuCommand &command : MenuCommand::all()) {
        // These rows keep table order; their sheetOrder is not read.
        if (command.hasShortcut() && command.canvasShortcut)
            rows.push_back(command.shortcut());
    }

    // Canvas & Layers, plain keys.
    const std::vector<std::pair<const char *, QString>> plain{
        {"Select tool", s("a")},
        {"Move / Transform tool", s("v")},
        {"Hand tool", s("h")},
        {"Zoom tool", s("z")},
        {"Brush tool", s("b")},
        {"Eraser", s("e")},
        {"Spot Healing", s("j")},
        {"Clone Stamp", s("s")},
        {"Type tool", s("t")},
        {"Gradient tool", s("g")},
        {"Shape tool", s("u")},
        {"Eyedropper tool", s("i")},
        {"Marquee / cycle shape", s("m")},
        {"Magic", s("w")},
        {"Lasso / cycle mode", s("l")},
        {"Blur / Smudge / Liquify", s("r")},
        {"Crop tool", s("c")},
        {"Swap foreground/background", s("x")},
        {"Reset colors", s("d")},
        {"Cycle tool mode", QString(QChar(ShortcutChord::tabKey))},
        {"Temporary Hand tool (hold)", QString(QChar(ShortcutChord::spaceKey))},
        {"Delete selection / layer / effect / lasso point", QString(QChar(ShortcutChord::backspaceKey))},
        {"Apply current canvas operation", QString(QChar(ShortcutChord::returnKey))},
        {"Cancel current canvas operation", QString(QChar(ShortcutChord::escapeKey))},
        {"Decrease brush size", s("[")},
        {"Increase brush size", s("]")},
    };
    for (const auto &[title, key] : plain)
        canvas(s(title), key, 0);

    // Canvas & Layers, with Shift.
    canvas(s("Decrease brush hardness"), s("["), shiftKey);
    canvas(s("Increase brush hardness"), s("]"), shiftKey);
    canvas(s("Previous blend mode"), s("-"), shiftKey);
    // The key is written unshifted, with Shift in the mask. A press of "+" is folded to "=" when
    // its chord is made, so a row written with "+" would never equal it.
    canvas(s("Next blend mode"), s("="), shiftKey);
    canvas(s("Cycle shape kind"), s("u"), shiftKey);

    // Opacity digits. Only %1 is replaced; the "%" before the bracket stays.
    for (int digit = 0; digit <= 9; ++digit)
        canvas(s("Opacity digit %1 (type two for exact %)").arg(digit), QString::number(digit), 0);

    // Arrow keys.
    const std::array<std::pair<const char *, char16_t>, 4> directions{{
        {"Left", ShortcutChord::leftKey},
        {"Right", ShortcutChord::rightKey},
        {"Up", ShortcutChord::upKey},
        {"Down", ShortcutChord::downKey},
    }};
    // Each arrow gives four rows. Left has masks 0 and 8 for nudging by 1 and 10 px, then 1 and 9
    // for moving the selected pixels by the same steps.
    for (const auto &[name, key] : directions) {
        const QString direction = s(name);
        // The space after %1 matters: arg() reads up to two digits in a place marker, so "%11 px"
        // would mean marker 11.
        canvas(s("Nudge %1 1 px").arg(direction), key, 0);
        canvas(s("Nudge %1 10 px").arg(direction), key, shiftKey);
        canvas(s("Move selected pixels %1 1 px").arg(direction), key, ctrlKey);
        canvas(s("Move selected pixels %1 10 px").arg(direction), key, ctrlKey | shiftKey);
    }

    // Text Editing.
    const QString text = ShortcutDefinition::textSection();
    // Text rows are pushed directly because the canvas helper would put them in the canvas
    // section.
    rows.push_back({s("Finish editing text"), text, ShortcutChord(ShortcutChord::returnKey, ctrlKey)});
    const std::array<std::pair<const char *, char16_t>, 4> textKeys{{
        {"Decrease tracking", ShortcutChord::leftKey},
        {"Increase tracking", ShortcutChord::rightKey},
        {"Decrease leading", ShortcutChord::upKey},
        {"Increase leading", ShortcutChord::downKey},
    }};
    // Each key gives a plain row and a "by 10" row: Left is "Decrease tracking" with mask 2 and
    // "Decrease tracking by 10" with mask 10.
    for (const auto &[title, key] : textKeys) {
        rows.push_back({s(title), text, ShortcutChord(key, altKey)});
        rows.push_back({s(title) + s(" by 10"), text, ShortcutChord(key, altKey | shiftKey)});
    }

    // A canvas row placed after the text rows, so the canvas section is not one unbroken run in
    // the list. Code that groups by section must compare the section of each row.
    canvas(s("Toggle Levels preview"), s("p"), altKey);
    return rows;
}

} // namespace

const std::vector<ShortcutDefinition> &ShortcutDefinition::all()
{
    // Built on the first call, which also builds the menu command table if needed. Building that
    // table must therefore not call back into this function, since re-entering a static's
    // initialisation is undefined behaviour. The returned reference stays valid until the
    // program's statics are destroyed.
    static const std::vector<ShortcutDefinition> definitions = buildDefinitions();
    return definitions;
}
