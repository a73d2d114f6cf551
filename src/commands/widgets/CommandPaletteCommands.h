#pragma once

#include "commands/CommandPaletteEntry.h"

#include <vector>

class EditorSession;

// The palette's entries beyond the menu bar: two layer-mask commands and the canvas tools.
class CommandPaletteCommands
{
public:
    static std::vector<CommandPaletteEntry> layerCommands(EditorSession &session);
    static std::vector<CommandPaletteEntry> tools(EditorSession &session);
};
