#pragma once

#include <QByteArray>
#include <QString>

// A fingerprint of a project folder on disk, to tell whether another program changed it: SHA-256
// over the bytes of "manifest.json" followed by, for each regular file of "images" in sorted order
// (hidden files included; folders and links skipped), its name in UTF-8 and its size as 8
// little-endian bytes. Image pixels are never read.
//
// Stateless and thread-safe; meant for a background job.
class ProjectDigest
{
public:
    // The raw 32-byte SHA-256 value. Throws std::runtime_error when the manifest cannot be read
    // whole or is not a regular file, or when an image disappears while the folder is read.
    static QByteArray compute(const QString &path);
};
