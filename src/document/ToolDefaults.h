#pragma once

#include <QString>

// Small tool and view preferences stored under "tool." in the platform settings store.
// Until enable() is called every getter returns its fallback and every setter is ignored, so
// code that runs before start-up finishes (and tests) sees the built-in defaults.
// GUI thread only.
class ToolDefaults
{
public:
    static void enable();
    static bool isEnabled();

    // A stored value of the wrong form is logged ("ignoring the tool setting <key> of <text>")
    // and replaced by the fallback for this read.
    static bool boolean(const QString &key, bool fallback);
    static int integer(const QString &key, int fallback);
    static QString text(const QString &key);

    static void set(bool value, const QString &key);
    static void set(int value, const QString &key);
    static void set(const QString &value, const QString &key);
};
