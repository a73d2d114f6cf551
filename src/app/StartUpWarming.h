#pragma once

#include <QFuture>

// Fills, on a pool thread, the process-wide caches the window's construction would otherwise
// fill on the GUI thread: the image format plugins (loaded when the style's first icon is read)
// and the font database with the application font's fallbacks (read when the first text is
// measured). Started right after the application object; wait for it before that goes away.
QFuture<void> warmStartUpCaches();
