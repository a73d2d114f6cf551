#pragma once

#include "io/ImageImportError.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QFile;

// One version of a regular file, as the system tells it: device, inode, size, and the times of
// the last change of its data and of its status. Writing to the file in place, cutting it short,
// growing it or putting another file at its name gives another stamp.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;

    // The step of the file system's clock as far as the two times tell it: two seconds when both
    // are even whole seconds (FAT keeps two), one second when both are whole seconds (ext4 with
    // small inodes), ten milliseconds when both are whole hundredths; 0 for finer times.
    qint64 coarseStepNanoseconds() const;

    // The stamp of an open descriptor; none unless it is a regular file.
    static std::optional<FileStamp> of(int descriptor);
    // The stamp of the file at path, links not followed; none unless it is a regular file.
    static std::optional<FileStamp> at(const QString &path);

    // For tests: every stamp is told with its times cut down to whole multiples of the step, as a
    // file system whose clock keeps that step tells them; 0 (the default) tells them as they are.
    static void setStepForTests(qint64 nanoseconds);
};

// The check every reader of a file from outside makes after reading it: the file must still be
// the version it was when it was opened. Otherwise what was read may be pieced together from two
// versions (the top of the old picture over the rest of the new one), and is not trusted.
//
// Made right after the file is opened, before anything is read; keeps a duplicate of its
// descriptor, so the file may be closed before the check. Used by one thread at a time.
//
// A file system with a coarse clock (whole seconds, or FAT's two) gives a rewrite within the same
// step as the last write the very same stamp. When the file's stamp is that coarse and that
// recent, the constructor waits until the clock has passed the stamp's step (at most a few
// seconds, only for a file written a moment ago): any write from then on, while the file is read,
// gives another stamp. A write during that wait is a change too: the stamp tells one that ends in
// a later step, and a CRC-32 of the file's bytes taken as the wait begins and again once it ends
// tells one within the step. Each digest is one pass over the file (from memory, about 35 ms for
// a 192 MB file; the first runs within the wait), paid only by a file written a moment ago on
// such a file system. The wait and the digests look at the calling thread's stop flag
// (RenderStop) every 20 ms and every mebibyte, and end with CancellationError once it is raised.
class StableRead
{
public:
    explicit StableRead(const QFile &file);
    ~StableRead();

    StableRead(const StableRead &) = delete;
    StableRead &operator=(const StableRead &) = delete;

    // The open file still has the stamp it had when this was made; with a name, that name also
    // still leads to the very same version (for a reader that opens the file again by its name).
    // True when nothing can be told (the descriptor cannot be asked).
    bool held(const QString &name = {}) const;

    // Unless held(name): logs "cannot import <path>: the file changed while it was read" on the
    // IO category and throws ImageImportError(Unreadable, changed). name as for held.
    void require(const QString &path, const QString &name = {}) const;

    // The stamp the file had when this was made; none when it could not be told.
    const std::optional<FileStamp> &stamp() const { return m_stamp; }

    // For tests: called on the constructing thread as the wait for a coarse clock begins, after
    // the first digest. Empty by default.
    static void setWaitHookForTests(std::function<void()> hook);
    // For tests: called on the constructing thread once the file is open and settled (after any
    // wait for a coarse clock), before the reader reads anything: a hook that blocks holds every
    // read of an outside file there, as a slow disk would; it may end it with CancellationError.
    // Set while no read runs. Empty by default.
    static void setOpenedHookForTests(std::function<void()> hook);

    // Runs read() and then require(path, name), as readThenCheck does.
    template <typename Read>
    auto run(const QString &path, Read &&read, const QString &name = {}) const -> decltype(read());

private:
    void waitOutCoarseStep();

    int m_descriptor = -1;
    std::optional<FileStamp> m_stamp;
    bool m_settled = true; // false: the file changed while the constructor waited
};

// Runs read() and then check(), which throws when what was read cannot be trusted. When read
// fails, check() is asked first: a failure over a file that changed meanwhile (the reader saw a
// mix of two versions, or zeros) becomes check()'s error; other failures pass unchanged.
template <typename Check, typename Read>
auto readThenCheck(Check &&check, Read &&read) -> decltype(read())
{
    auto result = [&] {
        try {
            return read();
        } catch (...) {
            check();
            throw;
        }
    }();
    check();
    return result;
}

template <typename Read>
auto StableRead::run(const QString &path, Read &&read, const QString &name) const -> decltype(read())
{
    auto result = [&] {
        try {
            return read();
        } catch (const ImageImportError &error) {
            if (error.reason != ImageImportError::Reason::changed) // one a check within read found is told once
                require(path, name);
            throw;
        } catch (...) {
            require(path, name);
            throw;
        }
    }();
    require(path, name);
    return result;
}
