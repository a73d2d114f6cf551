#pragma once

#include "app/KorvashColors.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// Follows the current theme of the Korvash desktop: reads "<directory>/theme/colors.toml",
// makes its colours the application palette under the Fusion style, and watches the theme's
// files so that a theme switch or an edit shows 100 ms after the last change. Without a theme
// the built-in dark set applies; an unreadable or invalid colour file keeps the palette as it
// is. Nothing is shown to the user: every outcome is a line on lcApp. GUI thread only; needs a
// QApplication.
class KorvashTheme : public QObject
{
    Q_OBJECT

public:
    // "<home>/.local/state/korvash/current".
    static QString defaultDirectory();

    // Sets the Fusion style and the built-in dark palette, then applies the theme at once.
    explicit KorvashTheme(const QString &directory = defaultDirectory(), QObject *parent = nullptr);

    // Re-reads the theme and sets the palette when the colours changed. Never throws.
    void apply();
    // Watches the theme directory, "theme" and the colour file, or the nearest existing
    // ancestor of the theme directory while it is missing.
    void watch();

    // The colour file is read only when it is a regular file of at most this size.
    static constexpr qint64 maximumFileSize = 64 * 1024;

    const QString directory;
    KorvashColors colours = KorvashColors::builtInDark();

private:
    // The candidate colours of the theme, or none when the palette is to be kept.
    std::optional<KorvashColors> read() const;

    QFileSystemWatcher *watcher;
    QTimer *timer;
};
