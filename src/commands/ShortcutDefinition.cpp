#include "commands/ShortcutDefinition.h"

namespace {

constexpr int ctrl = ShortcutChord::ctrl;
constexpr int alt = ShortcutChord::alt;
constexpr int meta = ShortcutChord::meta;
constexpr int shift = ShortcutChord::shift;

ShortcutDefinition entry(const QString &title, const QString &key, int modifiers, bool menu)
{
    return ShortcutDefinition{title,
                              menu ? ShortcutDefinition::menusSection()
                                   : ShortcutDefinition::canvasSection(),
                              ShortcutChord(key, modifiers)};
}

ShortcutDefinition entry(const QString &title, char16_t key, int modifiers, bool menu)
{
    return entry(title, QString(QChar(key)), modifiers, menu);
}

std::vector<ShortcutDefinition> build()
{
    std::vector<ShortcutDefinition> rows;
    rows.reserve(116);
    const auto menu = [&rows](const char *title, auto key, int modifiers) {
        rows.push_back(entry(QString::fromUtf8(title), key, modifiers, true));
    };
    const auto canvas = [&rows](const QString &title, auto key, int modifiers) {
        rows.push_back(entry(title, key, modifiers, false));
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };

    // Menus.
    menu("Undo", s("z"), ctrl);
    menu("Redo", s("z"), ctrl | shift);
    menu("New Canvas", s("n"), ctrl);
    menu("Open Project", s("o"), ctrl);
    menu("Save", s("s"), ctrl);
    menu("Save As", s("s"), ctrl | shift);
    menu("Export PNG", s("e"), ctrl | shift);
    menu("Export JPEG", s("s"), ctrl | alt | shift);
    menu("Export As", s("w"), ctrl | alt | shift);
    menu("Close Project", s("w"), ctrl);
    menu("Fit Canvas", s("0"), ctrl);
    menu("Search Commands", s("f"), ctrl);
    menu("Actual Pixels", s("1"), ctrl);
    menu("Zoom In", s("="), ctrl);
    menu("Zoom Out", s("-"), ctrl);
    menu("Show Transform Controls", s("h"), ctrl);
    menu("Cut", s("x"), ctrl);
    menu("Copy", s("c"), ctrl);
    menu("Copy Merged", s("c"), ctrl | shift);
    menu("Paste", s("v"), ctrl);
    menu("Fill with Foreground", ShortcutChord::backspaceKey, alt);
    menu("Fill with Background", ShortcutChord::backspaceKey, ctrl);
    menu("Content-Aware Fill", ShortcutChord::backspaceKey, shift);
    menu("Select All", s("a"), ctrl);
    menu("Deselect", s("d"), ctrl);
    menu("Inverse Selection", s("i"), ctrl | shift);
    menu("Select Subject", s("a"), ctrl | alt);
    menu("Last Filter", s("f"), ctrl | meta);
    menu("Curves", s("m"), ctrl);
    menu("Levels", s("l"), ctrl);
    menu("Hue/Saturation", s("u"), ctrl);
    menu("Invert Pixels / Mask", s("i"), ctrl);
    menu("Canvas Size", s("c"), ctrl | alt);
    menu("Image Size", s("i"), ctrl | alt);
    menu("Transform Layer / Selection", s("t"), ctrl);
    menu("Duplicate / Layer via Copy", s("j"), ctrl);
    menu("Toggle Clipping Mask", s("g"), ctrl | alt);
    menu("Group Layers", s("g"), ctrl);
    menu("Ungroup Layers", s("g"), ctrl | shift);
    menu("New Blank Layer", s("n"), ctrl | shift);
    menu("Move Layer Up", s("]"), ctrl);
    menu("Move Layer Down", s("["), ctrl);
    menu("Merge Layers", s("e"), ctrl);
    menu("Show Grid", s("'"), ctrl);
    menu("Show Guides", s(";"), ctrl);
    menu("Show Rulers", s("r"), ctrl);
    menu("Snap", s(";"), ctrl | shift);
    menu("Lock Guides", s(";"), ctrl | alt);

    // Canvas & Layers, plain keys.
    const std::vector<std::pair<const char *, QString>> plain{
        {"Toggle Fullscreen: the canvas alone on black (Esc also leaves)", s("f")},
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
    canvas(s("Decrease brush hardness"), s("["), shift);
    canvas(s("Increase brush hardness"), s("]"), shift);
    canvas(s("Previous blend mode"), s("-"), shift);
    canvas(s("Next blend mode"), s("="), shift);
    canvas(s("Cycle shape kind"), s("u"), shift);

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
    for (const auto &[name, key] : directions) {
        const QString direction = s(name);
        canvas(s("Nudge %1 1 px").arg(direction), key, 0);
        canvas(s("Nudge %1 10 px").arg(direction), key, shift);
        canvas(s("Move selected pixels %1 1 px").arg(direction), key, ctrl);
        canvas(s("Move selected pixels %1 10 px").arg(direction), key, ctrl | shift);
    }

    // Text Editing.
    const QString text = ShortcutDefinition::textSection();
    rows.push_back({s("Finish editing text"), text, ShortcutChord(ShortcutChord::returnKey, ctrl)});
    const std::array<std::pair<const char *, char16_t>, 4> textKeys{{
        {"Decrease tracking", ShortcutChord::leftKey},
        {"Increase tracking", ShortcutChord::rightKey},
        {"Decrease leading", ShortcutChord::upKey},
        {"Increase leading", ShortcutChord::downKey},
    }};
    for (const auto &[title, key] : textKeys) {
        rows.push_back({s(title), text, ShortcutChord(key, alt)});
        rows.push_back({s(title) + s(" by 10"), text, ShortcutChord(key, alt | shift)});
    }

    canvas(s("Toggle Levels preview"), s("p"), alt);
    return rows;
}

} // namespace

const std::vector<ShortcutDefinition> &ShortcutDefinition::all()
{
    static const std::vector<ShortcutDefinition> definitions = build();
    return definitions;
}
