/*
 * Turns the start of a Photoshop file into a checked PSDHeader, and its stored composite into a
 * QImage. The path form of merged opens the file, refuses oversized dimensions from a short peek,
 * then hands the mapped bytes to the byte form. That one calls readHeader, skips the layer section
 * and passes the remaining bytes to PSDChannelCoder. The cursor is the only state these steps
 * share and the sections carry no index, so each must be consumed in file order.
 */
#include "io/PSDReader.h"

#include "io/ImageImportError.h"
#include "io/MappedFile.h"
#include "io/PSDError.h"
#include "io/RegularFile.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"

#include <QColorSpace>
#include <QFile>

// Keys are compared as exact four-character strings, so the trailing space in "hue " is part of
// the key.
const std::set<QString> PSDReader::adjustmentKeys = {
    QStringLiteral("levl"), QStringLiteral("curv"), QStringLiteral("hue2"), QStringLiteral("hue "),
    QStringLiteral("expA"), QStringLiteral("grdm"), QStringLiteral("brit"), QStringLiteral("blnc"),
    QStringLiteral("nvrt"), QStringLiteral("thrs"), QStringLiteral("post"), QStringLiteral("mixr"),
    QStringLiteral("selc"), QStringLiteral("blwh"), QStringLiteral("phfl"), QStringLiteral("vibA"),
};

namespace {

// A layered canvas may be as large as one layer may be.
constexpr qint64 layeredCanvasCap = DocumentLimits::maxSurfacePixels;

} // namespace

bool PSDReader::matches(const QByteArray &bytes)
{
    return bytes.startsWith("8BPS");
}

bool PSDReader::matches(const QString &path)
{
    QFile file;
    // The read happens only after a successful open, and a file under four bytes yields a shorter
    // array that fails the comparison.
    return RegularFile::open(file, path) == RegularFile::Outcome::opened && file.read(4) == QByteArrayLiteral("8BPS");
}

PSDHeader PSDReader::readHeader(PSDRecords::Cursor &cursor, bool layered)
{
    if (PSDRecords::ascii(cursor.bytes(4)) != QLatin1String("8BPS"))
        throw ImageImportError(ImageImportError::Unreadable);
    const int version = cursor.u16();
    if (version != 1 && version != 2)
        throw PSDError(PSDError::UnsupportedVersion);

    PSDHeader header;
    header.psb = version == 2;
    cursor.skip(6);
    header.channels = cursor.u16();
    header.height = cursor.u32();
    header.width = cursor.u32();
    const int depth = cursor.u16();
    const int mode = cursor.u16();
    // A canvas without pixels is no image at all: a damaged header, not one too large.
    if (header.width < 1 || header.height < 1)
        throw PSDError(PSDError::Damaged);
    if (header.width > DocumentLimits::maxSide || header.height > DocumentLimits::maxSide)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::sideLimit);
    // The side check must come first: it bounds the product at 30,000 x 30,000 = 900,000,000, far
    // inside qint64.
    if (layered && header.width * header.height > layeredCanvasCap)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::layeredCanvas);
    if (depth != 8)
        throw PSDError(PSDError::UnsupportedDepth);
    if (mode != 3)
        throw PSDError(PSDError::UnsupportedColorMode);

    cursor.skip(cursor.length(false)); // colour mode data

    const qint64 resourcesLength = cursor.length(false);
    const qint64 end = cursor.position + resourcesLength;
    // The smallest resource block takes 12 bytes: signature 4, id 2, name length 1, padding 1,
    // size 4. With fewer left before end, there is no further block to read.
    while (cursor.position + 11 < end) {
        if (PSDRecords::ascii(cursor.bytes(4)) != QLatin1String("8BIM"))
            break;
        const int id = cursor.u16();
        const int nameLength = cursor.u8();
        cursor.skip(nameLength);
        // The length byte and the name together fill an even number of bytes. An empty name takes
        // 1 + 0, so one padding byte follows; a name of 3 takes 4 and needs none.
        if (nameLength % 2 == 0)
            cursor.skip(1);
        const qint64 size = cursor.length(false);
        const qint64 start = cursor.position;
        if (id == 1005 && size >= 4) {
            // The value is 16.16 fixed point: 4,718,592 / 65,536 = 72 dots per inch. Anything
            // below 1, zero included, becomes 72, and larger values stop at 9600.
            const double resolution = cursor.u32() / 65536.0;
            header.resolution = resolution < 1 ? 72 : std::min(resolution, 9600.0);
        } else if (id == 1039) {
            header.iccProfile = cursor.bytes(size);
        } else if (id == 1057 && size >= 5) {
            cursor.skip(4); // the resource's version
            header.realMergedData = cursor.u8() != 0;
        }
        // Moves on by the declared size, not by what was read, so unhandled ids and partly read
        // resources are passed over alike. Odd sizes are followed by one padding byte.
        cursor.position = start + size;
        if (size % 2)
            cursor.skip(1);
    }
    // Restores the section's declared end even when the loop stopped early at a wrong signature or
    // a block ran past it.
    cursor.position = end;
    return header;
}

QImage PSDReader::merged(const QString &path, qint64 budget)
{
    QFile file;
    openFile(file, path);

    // Refuse a file too large from its first 26 bytes, before reading it.
    const QByteArray head = file.peek(26);
    // Offset 12 passes the signature (4), version (2) and reserved bytes (6). Peeking leaves the
    // file position at the start for the full read.
    PSDRecords::Cursor peek{&head, 12};
    peek.u16(); // channels
    const qint64 height = peek.u32();
    const qint64 width = peek.u32();
    if (width > DocumentLimits::maxSide || height > DocumentLimits::maxSide)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::sideLimit);
    if (width * height > budget)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);

    // A view of the file's guarded mapping, which lasts until the call returns; the image refers
    // to none of it. A file that shrinks or changes meanwhile is refused as unreadable.
    return MappedFile::readWhole(file, path, [budget](const QByteArray &bytes) { return merged(bytes, budget); });
}

void PSDReader::openFile(QFile &file, const QString &path)
{
    const RegularFile::Outcome outcome = RegularFile::open(file, path);
    if (outcome == RegularFile::Outcome::opened)
        return;
    qCWarning(lcIO).noquote() << "cannot open the Photoshop file" << path
                              << (outcome == RegularFile::Outcome::notRegular ? QStringLiteral("it is not a regular file")
                                                                              : file.errorString());
    throw ImageImportError(ImageImportError::Unreadable, outcome == RegularFile::Outcome::notRegular
                                                             ? ImageImportError::Reason::notRegular
                                                         : outcome == RegularFile::Outcome::missing
                                                             ? ImageImportError::Reason::missing
                                                             : ImageImportError::Reason::cannotOpen);
}

QImage PSDReader::merged(const QByteArray &bytes, qint64 budget)
{
    PSDRecords::Cursor cursor{&bytes, 0};
    const PSDHeader header = readHeader(cursor, false);
    // Checked here too, because callers with bytes in memory never pass through the early check.
    if (header.width * header.height > budget)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);
    // The three colour planes are indexed as rows[0] to rows[2] below, so fewer channels cannot
    // make a picture.
    if (header.channels < 3)
        throw PSDError(PSDError::UnsupportedColorMode);

    // This length is wider in a PSB file, unlike the earlier sections' lengths, hence the flag.
    cursor.skip(cursor.length(header.psb)); // layer and mask information
    const int compression = cursor.u16();
    const QByteArray data = cursor.view(bytes.size() - cursor.position);

    const int width = int(header.width);
    const int height = int(header.height);
    const std::vector<PSDChannelRows> rows =
        PSDChannelCoder::mergedRows(compression, width, height, header.channels, 3, data, header.psb);
    // The null last argument stands for a missing transparency channel, which makes every pixel
    // opaque; channels beyond the third are not used.
    QImage image = PSDChannelCoder::rgbaImage(width, height, &rows[0], &rows[1], &rows[2], nullptr);

    // Tagged, not converted: the import converts tagged rasters to sRGB as it does every image.
    const std::optional<QColorSpace> profile = PSDChannelCoder::conversionProfile(header.iccProfile);
    image.setColorSpace(profile.value_or(QColorSpace(QColorSpace::SRgb)));
    return image;
}
