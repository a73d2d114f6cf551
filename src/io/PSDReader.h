#pragma once

#include "io/PSDDocument.h"
#include "io/PSDRecords.h"
#include "io/PSDWorkAllowance.h"

#include <QBrush>
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <set>
#include <vector>

// A Photoshop file's header and the image resources it keeps.
struct PSDHeader
{
    bool psb = false; // version 2
    qint32 channels = 0;
    qint64 width = 0;
    qint64 height = 0;
    double resolution = 72; // dots per inch
    QByteArray iccProfile;  // the ICC profile resource, empty when absent
    // The version-info resource's "has real merged data": false when the file was saved without
    // its composite, whose place then holds a blank or placeholder image. True without it.
    bool realMergedData = true;
};

class QFile;

// The entry of the Photoshop import: recognising a PSD or PSB file, its header, and its flat
// composite image. Only 8-bit RGB files of version 1 (PSD) or 2 (PSB) with sides of 1 to 30,000
// pixels are read.
//
// Stateless apart from constant tables; every function may run on any thread. Throws PSDError for
// damaged or unsupported files, ImageImportError OverBudget for files too large for the budget or
// the side limit, and ImageImportError Unreadable for files that cannot be opened or read, lack
// the "8BPS" signature, or shrink or change while they are read (never SIGBUS: MappedFile).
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

    // Opens the regular file at path into file, or logs "cannot open the Photoshop file" and
    // throws ImageImportError Unreadable with the reason (missing, not a regular file, cannot
    // be opened).
    static void openFile(QFile &file, const QString &path);

    // The 16 additional-information keys that mark an adjustment layer.
    static const std::set<QString> adjustmentKeys;

    // --- The layered read: the layer tree (PSDReader+Tree.cpp) ---

    // The layered file at path, read from a mapping of the file (or its bytes when it cannot be
    // mapped): the canvas and one classified record per layer, their pixels decoded within
    // budget (the pixels the document may still take). Nothing in the result refers to the
    // file. Logs "cannot open the Photoshop file" or "cannot read the file" and throws
    // ImageImportError Unreadable when it cannot be opened or read; otherwise as read(bytes).
    static PSDDocument read(const QString &path, qint64 budget);
    // The same over the bytes of a whole file. A refusal (PSDError, ImageImportError) is logged
    // as "a Photoshop file was refused:" with its text and thrown on. A file without layer
    // records gives a document without records (its composite is then the picture).
    static PSDDocument read(const QByteArray &bytes, qint64 budget);
    // The same, the work whose cost grows with numbers in the file (outlines, feathers, gradient
    // stops, the texts the builder draws, the folders compared with pass-through) charged to
    // `work`: a step over what is left is refused (PSDError ShapeTooComplex or TooMuchWork) or
    // left out with a note naming the allowance. Groups nested deeper than a document holds are
    // refused (NestedTooDeeply) at the marker that passes the limit.
    static PSDDocument read(const QByteArray &bytes, qint64 budget, PSDWorkAllowance &work);
    // The records of the raw layers in file order, with the group tree rebuilt from the group
    // markers: budget is what live and drawn shapes may still take, `paints` the paint of each
    // layer drawn as a fill over the canvas (set aside from budget here). Throws PSDError Damaged
    // for a group marker that no folder closes.
    static std::vector<PSDRecord> assemble(const std::vector<PSDRecords::RawLayer> &layers, QSizeF canvas,
                                           qint64 budget, PSDWorkAllowance &work,
                                           const std::vector<std::optional<QBrush>> &paints);

    // A folder whose drawing is compared with Photoshop's: its record's index, whether it is a
    // Normal folder (else a pass-through one below full opacity) and whether it shows effects.
    struct CheckedFolder
    {
        size_t index = 0;
        bool normal = false;
        bool effects = false;
    };
    // Tells each of the folders that the editor draws otherwise than Photoshop does, judged by
    // the pixels their layers show (PSDReader+Folders.cpp). Its work is taken off `work`; the
    // folders left when that runs out are told they were not checked.
    static void noteIsolatedFolders(std::vector<PSDRecord> &records, const std::vector<CheckedFolder> &folders,
                                    QSizeF canvas, PSDWorkAllowance &work);
};
