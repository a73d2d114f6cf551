#pragma once

#include <QString>
#include <QStringList>

// The folder of real files from outside the project (the CMake cache path VELLANOR_TESTDATA),
// and a file inside it. Tests QSKIP when the folder is absent.
QString testDataFolder();
QString testDataPath(const QString &relative);
// Every Photoshop file (.psd, .psb) under the test data's psd folder, sorted; none when absent.
QStringList photoshopTestFiles();

// A file of the tests' own source folder (tests/), such as a helper script.
QString testSourcePath(const QString &relative);
