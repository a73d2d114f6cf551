#pragma once

#include <QString>

// The folder of real files from outside the project (the CMake cache path VELLANOR_TESTDATA),
// and a file inside it. Tests QSKIP when the folder is absent.
QString testDataFolder();
QString testDataPath(const QString &relative);

// A file of the tests' own source folder (tests/), such as a helper script.
QString testSourcePath(const QString &relative);
