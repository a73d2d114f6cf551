/*
 * Builds paths to the real test files and the tests' own sources from two root folders that macros
 * fix at compile time.
 */
#include "TestData.h"

#include <QDir>
#include <QDirIterator>

QString testDataFolder()
{
    return QStringLiteral(VELLANOR_TESTDATA);
}

QString testDataPath(const QString &relative)
{
    return QDir(testDataFolder()).filePath(relative);
}

QStringList photoshopTestFiles()
{
    QStringList files;
    QDirIterator found(testDataPath(QStringLiteral("psd")), {QStringLiteral("*.psd"), QStringLiteral("*.psb")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    // QDirIterator promises no order, so sorting keeps runs alike.
    files.sort();
    return files;
}

QString testSourcePath(const QString &relative)
{
    return QDir(QStringLiteral(VELLANOR_TEST_SOURCES)).filePath(relative);
}
