/*
 * Turns the arguments after the program name into local file URLs, one per argument.
 */
#include "app/CommandLineFiles.h"

#include <QFileInfo>

QList<QUrl> commandLineFiles(const QStringList &arguments)
{
    QList<QUrl> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // An empty argument skips QFileInfo and gives an empty URL.
        files.append(QUrl::fromLocalFile(argument.isEmpty() ? argument : QFileInfo(argument).absoluteFilePath()));
    }
    return files;
}
