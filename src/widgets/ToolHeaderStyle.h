#pragma once

#include <QFont>

// The two fonts of the tool header bars and other compact tool controls, both derived from the
// application font.
class ToolHeaderStyle
{
public:
    // Pixel size 13, weight 600.
    static QFont titleFont();
    // Pixel size 12, weight unchanged.
    static QFont controlFont();
};
