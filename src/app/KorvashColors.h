#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The colours of a Korvash desktop theme, read from its "colors.toml", and the application
// palette they give. A plain value; two sets are equal when the mode and all colours are.
struct KorvashColors
{
    bool dark = true;
    QColor accent;
    QColor selection;
    QColor muted;
    QColor background;
    QColor darkBackground;
    QColor darkerBackground;
    QColor lighterBackground;
    QColor foreground;
    QColor darkForeground;
    QColor lightForeground;
    QColor brightForeground;
    QColor red;
    // "orange", or "yellow" when the file assigns no "orange".
    QColor orange;

    // Parses the text of a colour file: quoted "key = value" assignments (section headers and
    // comments skipped, no other TOML); "mode" must be "dark" or "light" and all thirteen colours
    // "#rrggbb". Throws std::runtime_error with the message of the first failure, for example
    // "colors.toml lacks selection" or "colors.toml: mode must be dark or light, not Dark".
    static KorvashColors parse(const QString &text);
    // The built-in dark set used when no theme is installed.
    static KorvashColors builtInDark();
    // The palette of the set (the same mapping for both modes).
    QPalette palette() const;

    bool operator==(const KorvashColors &) const = default;
};
