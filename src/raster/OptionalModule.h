#pragma once

#include <QString>
#include <QStringList>

// A part of the program kept in a shared module of its own ("vellanor_heif.so", ...) because the
// libraries it links take long to load: the program starts without them and loads the module on
// first use. Modules are looked for in the folder of the running executable, then in the build
// folder the program was compiled in (so tests and benchmarks find them too).
class OptionalModule
{
public:
    // The module's entry point: the address of the named symbol of the module file, loaded once
    // per process and kept. On failure (no such file in any folder, a file the dynamic loader
    // refuses, no such symbol) returns null and sets error to a one-line reason naming the module;
    // a failed load is tried again on the next call. Thread-safe.
    static void *entry(const QString &file, const char *symbol, QString *error);

    // The folders looked in, first to last.
    static QStringList folders();
    // Looks in these folders instead (an empty list restores the default ones). Modules already
    // loaded stay loaded.
    static void setFolders(const QStringList &folders);
};
