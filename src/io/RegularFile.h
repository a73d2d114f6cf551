#pragma once

#include <QFile>
#include <QString>

// Opening files that come from outside (images, dropped files, project files, settings) without
// ever blocking on a FIFO, a device or a socket: the path is opened non-blocking, and kept only
// when the opened object is a regular file. Checking before opening would leave a window in which
// the file could be swapped; checking the opened descriptor leaves none. Thread-safe.
class RegularFile
{
public:
    enum class Outcome {
        opened,     // file is open read-only on a regular file
        missing,    // nothing of that name
        notRegular, // a folder, FIFO, device, socket, or (without following) a symbolic link
        failed,     // any other failure to open (permissions, too many open files...)
    };

    // Opens path read-only into file (which must be closed), following symbolic links.
    static Outcome open(QFile &file, const QString &path);

    // Opens name relative to the open folder descriptor, following a symbolic link in name's
    // last component only when followLinks is set.
    static Outcome openAt(QFile &file, int folder, const QString &name, bool followLinks);

    // Adopts a descriptor opened by open or openat with O_NONBLOCK: checks it and hands it to
    // file, or closes it.
    static Outcome adopt(QFile &file, int descriptor);
};
