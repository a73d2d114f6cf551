#pragma once

#include "io/PSDRecords.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <set>

// A Photoshop file's header and the image resources it keeps.
struct PSDHeader
{
    bool psb = false; // version 2
    qint32 channels = 0;
    qint64 width = 0;
    qint64 height = 0;
    double resolution = 72; // dots per inch
    QByteArray iccProfile;  // the ICC profile resource, empty when absent
};

// The entry of the Photoshop import: recognising a PSD or PSB file, its header, and its flat
// composite image. Only 8-bit RGB files of version 1 (PSD) or 2 (PSB) with sides of 1 to 30,000
// pixels are read.
//
// Stateless apart from constant tables; every function may run on any thread. Throws PSDError for
// damaged or unsupported files, ImageImportError OverBudget for files too large for the budget or
// the side limit, and ImageImportError Unreadable for files that cannot be opened or read or lack
// the "8BPS" signature.
class PSDReader
{
public:
    // Whether the bytes begin with "8BPS".
    static bool matches(const QByteArray &bytes);
    // Whether the regular file at path begins with "8BPS"; false when it cannot be opened or is
    // shorter.
    static bool matches(const QString &path);

    // The composite image stored in the file: premultiplied RGBA, opaque, tagged with the file's
    // ICC profile when Qt can use it and sRGB otherwise (the pixels are not converted). A file
    // over the budget is refused from its first 26 bytes, before it is read.
    static QImage merged(const QString &path, qint64 budget);
    // The same over the bytes of a whole file in memory.
    static QImage merged(const QByteArray &bytes, qint64 budget);

    // Reads the header, skips the colour mode data and reads the image resources (resolution and
    // ICC profile), leaving the cursor at the length of the layer and mask information. layered
    // caps the canvas at 200,000,000 pixels; the composite needs no cap here (merged checks its
    // budget).
    static PSDHeader readHeader(PSDRecords::Cursor &cursor, bool layered);

    // The 16 additional-information keys that mark an adjustment layer.
    static const std::set<QString> adjustmentKeys;
};
