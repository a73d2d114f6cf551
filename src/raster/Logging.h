#pragma once

#include <QLoggingCategory>

// The program's log categories. Log lines are written through these only.
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // "vellanor.app": start-up, canvases, history, settings
Q_DECLARE_LOGGING_CATEGORY(lcRendering) // "vellanor.rendering": rasters that could not be drawn
Q_DECLARE_LOGGING_CATEGORY(lcIO)        // "vellanor.io": imports, saves, loads, exports

// The message pattern installed at start-up.
inline constexpr char kLogMessagePattern[] =
    "%{time yyyy-MM-dd hh:mm:ss.zzz} %{type} %{category}: %{message}";
