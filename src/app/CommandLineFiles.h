#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// The files named on the command line (the arguments after the program), in order, as local
// file addresses made absolute against the current folder (symbolic links kept). Nothing is
// checked or skipped: a missing file or an empty argument fails later, where it is opened.
QList<QUrl> commandLineFiles(const QStringList &arguments);
