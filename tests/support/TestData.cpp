#include "TestData.h"

#include <QDir>

QString testDataFolder()
{
    return QStringLiteral(VELLANOR_TESTDATA);
}

QString testDataPath(const QString &relative)
{
    return QDir(testDataFolder()).filePath(relative);
}

QString testSourcePath(const QString &relative)
{
    return QDir(QStringLiteral(VELLANOR_TEST_SOURCES)).filePath(relative);
}
