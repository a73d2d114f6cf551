#pragma once

#include <QString>

// The folder of real files from outside the project (the CMake cache path VELLANOR_TESTDATA),
// and a file inside it. Tests QSKIP when the folder is absent.
QString testDataFolder();
QString testDataPath(const QString &relative);
