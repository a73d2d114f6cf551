#pragma once

#include "commands/ShortcutChord.h"

#include <QString>

#include <vector>

// One keyboard shortcut the user can see and reassign: a title, a section and the default chord.
//
// all() is the fixed table of the program's 116 shortcuts: 48 in "Menus", 59 in "Canvas &
// Layers" and 9 in "Text Editing". Section and title form the id under which the user's
// override is stored; menu items find their row through their command (MenuCommand::shortcut),
// and a bare menu key through its default chord (ShortcutSettings::menu); the canvas, the
// layers list and the text editor only ever test the default chords, to which key presses are
// rewritten. No two rows share a default chord, no two share section and title, and every
// "Text Editing" default has Ctrl, Alt or Meta.
//
// The "Menus" rows, and the canvas-only switch heading "Canvas & Layers", are the menu commands'
// rows of the shortcut sheet (MenuCommand::all()); the rest are listed here.
struct ShortcutDefinition
{
    QString title;
    QString section;
    ShortcutChord chord;

    static QString menusSection() { return QStringLiteral("Menus"); }
    static QString canvasSection() { return QStringLiteral("Canvas & Layers"); }
    static QString textSection() { return QStringLiteral("Text Editing"); }

    // The table, built on first use and never changed. GUI thread.
    static const std::vector<ShortcutDefinition> &all();

    // "<section>:<title>", the key of the user's override.
    QString id() const { return section + QLatin1Char(':') + title; }
};
