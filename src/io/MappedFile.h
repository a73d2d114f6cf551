#pragma once

#include "io/FileStamp.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QFile;

// A file from outside mapped for reading, safe against the file changing under the reader.
//
// When another program truncates a mapped file, reading a page past the new end raises SIGBUS,
// which would end the whole process. While a MappedFile lives, a process-wide SIGBUS handler
// replaces the lost pages of its mapping (from the faulting page to the end) with zero pages, so
// that the read goes on over zeros, and notes the loss. The reader then asks intact() before it
// trusts what it read: false when pages were lost, or when the file is no longer the version it
// was when mapped (a file rewritten in place; the check of StableRead). A fault anywhere else,
// and a SIGBUS sent by a program, is left to the handler that was there before, or to what the
// signal does without one (the end of the process).
//
// The handler runs on the faulting thread and touches only a fixed table of atomics and mmap, so
// mappings may be read on any number of threads at once; each MappedFile is read by one thread
// at a time.
class MappedFile
{
public:
    // Maps the whole of an open file read-only. data() is null when the file is empty or cannot
    // be mapped (the caller then reads it with ordinary reads), or when every guard slot is taken.
    explicit MappedFile(QFile &file);
    ~MappedFile();

    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const uchar *data() const { return m_data; }
    qint64 size() const { return m_size; }
    // A view of the mapping without a copy; valid while this object lives.
    QByteArray bytes() const;

    // No page was lost and the file is the version it was when mapped.
    bool intact() const;

    // Throws ImageImportError(Unreadable, changed) unless intact(); logs the path on lcIO.
    void requireIntact(const QString &path) const;

    // Runs read(bytes()) and returns its result once the file proved intact. A failure of read
    // over a file that did not stay intact (the zeros of lost pages make the reader see damage or
    // an absurd size) becomes the same Unreadable error; other failures pass unchanged.
    template <typename Read>
    auto readIntact(const QString &path, Read &&read) const -> decltype(read(QByteArray()));

    // Runs read over the whole of the open file: over a guarded mapping as readIntact does, or,
    // when the file cannot be mapped, over its bytes read at once (a read error is logged as
    // "cannot read the file" with the path and the error, and throws ImageImportError
    // Unreadable), checked by StableRead the same way.
    template <typename Read>
    static auto readWhole(QFile &file, const QString &path, Read &&read) -> decltype(read(QByteArray()));

    // For tests: called right after a file is mapped, with its path, on the mapping thread.
    // Empty by default.
    static void setMappedHook(std::function<void(const QString &path)> hook);

private:
    static QByteArray readAll(QFile &file, const QString &path);
    bool lostPages() const;

    StableRead m_stable; // taken before the file is mapped
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    size_t m_length = 0; // of the mapping, whole pages
    int m_slot = -1;
};

template <typename Read>
auto MappedFile::readIntact(const QString &path, Read &&read) const -> decltype(read(QByteArray()))
{
    return readThenCheck([&] { requireIntact(path); }, [&] { return read(bytes()); });
}

template <typename Read>
auto MappedFile::readWhole(QFile &file, const QString &path, Read &&read) -> decltype(read(QByteArray()))
{
    const MappedFile mapped(file);
    if (mapped.data())
        return mapped.readIntact(path, read);
    return mapped.m_stable.run(path, [&] { return read(readAll(file, path)); });
}
