/*
 * Reads Photoshop layer records from big-endian bytes into RawLayer and maps blend keys to the
 * editor's blend modes. readRecord drives the work: it takes the fields in stored order through
 * one Cursor, whose position every read advances, so a field left out or read twice would shift
 * all that follow. The mask data and the extra data are left by jumping to ends computed from
 * their lengths, whatever was read inside them. Each additional-information block passes through
 * interpretBlock, which may overwrite fields set earlier, and is then kept raw in blocks.
 */
#include "io/PSDRecords.h"

#include "io/ImageImportError.h"
#include "io/PSDError.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>

namespace PSDRecords {

void Cursor::need(qint64 n) const
{
    const qint64 size = data->size();
    // Compares what remains with n instead of adding n to position, which could overflow for a
    // huge length. At position 90 of 100 bytes, 10 remain: n = 10 passes and n = 11 throws.
    if (position < 0 || position > size || size - position < n)
        throw PSDError(PSDError::Damaged);
}

void Cursor::skip(qint64 n)
{
    // need lets a negative n through, so without this test a skip could move the cursor backwards.
    if (n < 0)
        throw PSDError(PSDError::Damaged);
    need(n);
    position += n;
}

quint8 Cursor::u8()
{
    need(1);
    return quint8(data->constData()[position++]);
}

quint16 Cursor::u16()
{
    // The high byte is read in a statement of its own because C++ doesn't fix the order in which
    // the operands of | are evaluated; two reads in one expression could swap. Bytes 0x12, 0x34
    // give 0x1234.
    const quint16 high = u8();
    return quint16(high << 8 | u8());
}

quint32 Cursor::u32()
{
    const quint32 high = u16();
    return high << 16 | u16();
}

quint64 Cursor::u64()
{
    // Held in 64 bits before the shift, since shifting a 32-bit value by 32 is undefined.
    const quint64 high = u32();
    return high << 32 | u32();
}

qint64 Cursor::length(bool psb)
{
    // Read as unsigned and then widened, so a 4-byte length of 0xFFFFFFFF becomes 4,294,967,295
    // and not -1. With the check below for 8-byte lengths, no result is negative, which bytes and
    // view rely on.
    if (!psb)
        return qint64(u32());
    const quint64 value = u64();
    // No file holds 2^63 bytes: such a length is damage, not a size to budget for.
    if (value > quint64(std::numeric_limits<qint64>::max()))
        throw PSDError(PSDError::Damaged);
    return qint64(value);
}

QByteArray Cursor::bytes(qint64 n)
{
    need(n);
    // A deep copy, so that blocks stored in a RawLayer don't depend on the file's data staying
    // alive.
    QByteArray copy(data->constData() + position, n);
    position += n;
    return copy;
}

QByteArray Cursor::view(qint64 n)
{
    need(n);
    QByteArray shared = QByteArray::fromRawData(data->constData() + position, n);
    position += n;
    return shared;
}

// The null string for a non-ASCII byte equals no four-character code, so signature and key
// comparisons on damaged bytes simply fail.
QString ascii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return {};
    return QString::fromLatin1(bytes);
}

quint32 u32(const QByteArray &bytes, qint64 offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

bool RawLayer::has(std::initializer_list<const char *> keys) const
{
    for (const char *key : keys)
        if (blocks.count(QString::fromLatin1(key)))
            return true;
    return false;
}

namespace {

// The 13 keys whose block length is 8 bytes wide in PSB files.
const std::set<QString> psbLargeKeys = {
    QStringLiteral("LMsk"), QStringLiteral("Lr16"), QStringLiteral("Lr32"), QStringLiteral("Layr"),
    QStringLiteral("Mt16"), QStringLiteral("Mt32"), QStringLiteral("Mtrn"), QStringLiteral("Alph"),
    QStringLiteral("FMsk"), QStringLiteral("lnk2"), QStringLiteral("FEid"), QStringLiteral("FXid"),
    QStringLiteral("PxSD"),
};

// Mac OS Roman, bytes 0x80 to 0xFF: the character set of Photoshop's length-prefixed names.
constexpr std::array<char16_t, 128> macRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7,
    0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5,
    0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9,
    0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248,
    0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7,
    0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD,
    0x02DB, 0x02C7,
};

QString macRomanText(const QByteArray &bytes)
{
    // Each byte becomes exactly one UTF-16 unit, so the text can be sized up front and filled by
    // index. Bytes below 0x80 are taken as they are; 0x8E, for example, takes table entry 14.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = uchar(bytes[i]);
        text[i] = QChar(byte < 0x80 ? char16_t(byte) : macRoman[byte - 0x80]);
    }
    return text;
}

// The bytes of mask parameters starting at the cursor, read without moving it: the flags byte,
// then a density byte or a feather double for each flag bit 0 to 3 set.
qint64 maskParametersLength(const Cursor &cursor)
{
    // The copy has its own position over the same data, so the caller's cursor stays on the flags
    // byte. Flags 0x03 give 1 + 1 + 8 = 10 bytes; all four bits give 19.
    Cursor peek = cursor;
    const quint8 which = peek.u8();
    return 1 + ((which & 0x01) ? 1 : 0) + ((which & 0x02) ? 8 : 0) + ((which & 0x04) ? 1 : 0)
        + ((which & 0x08) ? 8 : 0);
}

// A feather among the mask parameters: a big-endian double of pixels. Only a finite radius above
// 0 softens anything; Photoshop's own largest is 1,000 pixels.
std::optional<double> readFeather(Cursor &cursor)
{
    // u64 has already put the bytes in order, so the bit pattern is right on any host. All 8 bytes
    // are consumed even when the value is rejected, which keeps the next parameter aligned. A
    // radius of 2500 comes back as 1000.
    const double radius = std::bit_cast<double>(cursor.u64());
    if (!std::isfinite(radius) || !(radius > 0))
        return std::nullopt;
    return std::min(radius, maxMaskFeather);
}

// The densities and feathers among the mask parameters.
void readMaskParameters(Cursor &cursor, RawLayer &layer)
{
    // The values are stored in bit order with no gaps for absent ones, so these tests must keep
    // their order and agree with the sizes in maskParametersLength.
    const quint8 which = cursor.u8();
    if (which & 0x01)
        layer.userMaskDensity = cursor.u8();
    if (which & 0x02)
        layer.userMaskFeather = readFeather(cursor);
    if (which & 0x04)
        layer.vectorMaskDensity = cursor.u8();
    if (which & 0x08)
        layer.vectorMaskFeather = readFeather(cursor);
}

// Takes 16 bytes in the order top, left, bottom, right. The cast to qint32 restores negative
// coordinates of layers that reach past the canvas's top or left edge: 0xFFFFFFF6 becomes -10.
// Bounds then holds 64 bits, so right - left can't overflow.
Bounds readBounds(Cursor &cursor)
{
    Bounds bounds;
    bounds.top = qint32(cursor.u32());
    bounds.left = qint32(cursor.u32());
    bounds.bottom = qint32(cursor.u32());
    bounds.right = qint32(cursor.u32());
    return bounds;
}

// A "luni" block: a 4-byte count of UTF-16 code units, then the units, big-endian.
void readUnicodeName(RawLayer &layer, const QByteArray &data)
{
    if (data.size() < 4)
        return;
    // Kept in 64 bits so that doubling a count near 2^32 can't wrap and pass the size test. A
    // count of 3 needs a block of at least 4 + 6 = 10 bytes; a zero or oversized count leaves the
    // name read earlier in place.
    const qint64 count = u32(data, 0);
    if (count == 0 || qint64(data.size()) - 4 < 2 * count)
        return;
    QString name(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        name[i] = QChar(qFromBigEndian<quint16>(data.constData() + 4 + 2 * i));
    // Trims NULs from both ends only; one between other characters stays.
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name[first].unicode() == 0)
        ++first;
    while (last > first && name[last - 1].unicode() == 0)
        --last;
    layer.name = name.mid(first, last - first);
}

// Picks out the few blocks that set RawLayer fields; other keys, and blocks too short for their
// fields, change nothing here. When a key repeats, the later block in the file wins.
void interpretBlock(RawLayer &layer, const QString &key, const QByteArray &data)
{
    if (key == QLatin1String("luni"))
        readUnicodeName(layer, data);
    else if (key == QLatin1String("iOpa") && !data.isEmpty())
        layer.fillOpacity = quint8(data[0]);
    else if ((key == QLatin1String("lsct") || key == QLatin1String("lsdk")) && data.size() >= 4) {
        layer.sectionType = u32(data, 0);
        // Cleared first so that the type and the blend key come from the same block, even when a
        // later divider block carries only the type.
        layer.sectionBlendKey.reset();
        // Bytes 0 to 3 are the type, 4 to 7 the signature and 8 to 11 the key, hence at least 12
        // bytes.
        if (data.size() >= 12 && ascii(data.mid(4, 4)) == QLatin1String("8BIM"))
            layer.sectionBlendKey = ascii(data.mid(8, 4));
    }
}

// Position + delta when it stays within 64 bits; anything else lies past every file, so the
// next read fails as Damaged.
qint64 offsetBy(qint64 position, qint64 delta)
{
    qint64 sum = 0;
    if (qAddOverflow(position, delta, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

const std::vector<QString> &fieldNames()
{
    // Built once, on the first call; the returned reference stays valid afterwards.
    static const std::vector<QString> names = {
        // The record.
        QStringLiteral("rectangle"), QStringLiteral("channels"), QStringLiteral("blend key"),
        QStringLiteral("opacity"), QStringLiteral("clipping"), QStringLiteral("visibility"),
        QStringLiteral("protection flags"), QStringLiteral("filler"), QStringLiteral("blending ranges"),
        QStringLiteral("name"),
        // The mask data.
        QStringLiteral("mask"), QStringLiteral("mask rectangle"), QStringLiteral("mask default colour"),
        QStringLiteral("mask disabled"), QStringLiteral("mask linked"), QStringLiteral("mask density"),
        QStringLiteral("mask feather"), QStringLiteral("mask rendered from the vector mask"),
        QStringLiteral("real user mask"), QStringLiteral("vector mask density"), QStringLiteral("vector mask feather"),
        // The blocks.
        QStringLiteral("unicode name"), QStringLiteral("fill opacity"), QStringLiteral("section divider"),
        QStringLiteral("divider blend key"), QStringLiteral("vector mask"), QStringLiteral("knockout"),
        QStringLiteral("blend clipped layers as a group"), QStringLiteral("blend interior elements as a group"),
        QStringLiteral("transparency shapes layer"), QStringLiteral("layer mask hides effects"),
        QStringLiteral("vector mask hides effects"), QStringLiteral("channel restrictions"),
        QStringLiteral("effects"), QStringLiteral("sheet colour"), QStringLiteral("layer id"),
    };
    return names;
}

// Goes through the fixed fields, then the extra data: mask data, blending ranges, padded name and
// blocks. Damaged is thrown when a read passes the end of the file, the channel count is too high
// or the blend signature is wrong.
RawLayer readRecord(Cursor &cursor, bool psb)
{
    RawLayer layer;
    layer.bounds = readBounds(cursor);
    layer.fileBounds = layer.bounds;

    const int channelCount = cursor.u16();
    // Photoshop keeps at most 56 channels: more is a record read from garbage (a layer count
    // that lies), not a large layer.
    if (channelCount > 56)
        throw PSDError(PSDError::Damaged);
    layer.channels.reserve(size_t(channelCount));
    for (int i = 0; i < channelCount; ++i) {
        Channel channel;
        // Ids are signed: 0xFFFF is -1 and 0xFFFE is -2.
        channel.id = qint16(cursor.u16());
        // The width of this length depends on the format: 4 bytes, or 8 in PSB files. The wrong
        // width would misplace the signature checked after the list.
        channel.length = cursor.length(psb);
        layer.channels.push_back(channel);
    }

    // This fixed signature shows that the channel list ended where expected, before anything after
    // it is believed.
    if (ascii(cursor.bytes(4)) != QLatin1String("8BIM"))
        throw PSDError(PSDError::Damaged);
    layer.blendKey = ascii(cursor.bytes(4));
    layer.opacity = cursor.u8();
    layer.clipping = cursor.u8() != 0;
    layer.hidden = (cursor.u8() & 0x02) != 0;
    cursor.skip(1);

    // The section lengths inside a record take 4 bytes in PSB files too, so psb is not passed on.
    // The end is computed right after the length is read, because the length counts from that
    // position.
    const qint64 extraLength = cursor.length(false);
    const qint64 extraEnd = offsetBy(cursor.position, extraLength);

    const qint64 maskLength = cursor.length(false);
    const qint64 maskEnd = offsetBy(cursor.position, maskLength);
    // The rectangle, default colour and flags take 16 + 1 + 1 = 18 bytes. Shorter mask data leaves
    // hasMask false and is stepped over.
    if (maskLength >= 20) {
        layer.hasMask = true;
        layer.maskBounds = readBounds(cursor);
        layer.fileMaskBounds = layer.maskBounds;
        layer.maskDefaultColor = cursor.u8();
        const quint8 flags = cursor.u8();
        layer.maskLinked = (flags & 0x01) == 0;
        layer.maskDisabled = (flags & 0x02) != 0;
        layer.maskFromRendering = (flags & 0x08) != 0;
        // The mask parameters follow the first mask when they are all the mask data holds,
        // else the real user mask's 18 bytes come first.
        const bool parameters = (flags & 0x10) != 0;
        const qint64 parametersLength = parameters ? maskParametersLength(cursor) : 0;
        // The parameters come first when they fill the data after the 18 bytes, give or take up to
        // 3 bytes more. With a parameter length of 10 that means 28 to 31 bytes; with a real user
        // mask before them the data would take 18 + 18 + 10 = 46.
        const bool parametersFirst =
            parameters && maskLength >= 18 + parametersLength && maskLength <= 21 + parametersLength;
        if (parametersFirst)
            readMaskParameters(cursor, layer);
        else if (maskLength >= 36) {
            // The real user mask: flags, default colour and rectangle right after the first mask.
            layer.hasRealMask = true;
            // Here the flags come before the colour and the rectangle, the reverse of the first
            // mask's order.
            const quint8 realFlags = cursor.u8();
            layer.realMaskLinked = (realFlags & 0x01) == 0;
            layer.realMaskDisabled = (realFlags & 0x02) != 0;
            layer.realMaskDefaultColor = cursor.u8();
            layer.realMaskBounds = readBounds(cursor);
            layer.fileRealMaskBounds = layer.realMaskBounds;
        }
        if (parameters && !parametersFirst && cursor.position < maskEnd)
            readMaskParameters(cursor, layer);
    }
    // Steps over padding and unread mask data, and also moves back if the parameters ran past the
    // end. An end beyond the file makes the next read throw.
    cursor.position = maskEnd;

    // Blending ranges (Blend If): the gray range, then one per channel, each a pair of this
    // layer's and the underlying layer's black and white points (4 bytes each). Only the full
    // range 0, 0, 255, 255 leaves the layer as it is.
    const QByteArray ranges = cursor.view(cursor.length(false));
    for (qsizetype at = 0; at + 4 <= ranges.size() && !layer.blendIf; at += 4)
        layer.blendIf = u32(ranges, at) != 0x0000FFFF;

    const int nameLength = cursor.u8();
    layer.name = macRomanText(cursor.bytes(nameLength));
    // Pads the length byte and the name together to a multiple of 4: a 5-byte name takes 1 + 5 + 2
    // = 8 bytes, an empty one 1 + 0 + 3 = 4.
    cursor.skip((3 - nameLength % 4 + 4) % 4);

    // Continues only while at least 12 bytes remain, the size of the smallest block header:
    // signature, key and 4-byte length.
    while (cursor.position < extraEnd - 11) {
        const QString signature = ascii(cursor.bytes(4));
        const bool wide = signature == QLatin1String("8B64");
        if (!wide && signature != QLatin1String("8BIM"))
            break;
        const QString key = ascii(cursor.bytes(4));
        qint64 length = 0;
        if (wide || (psb && psbLargeKeys.count(key))) {
            // Signature and key are consumed by now, so an 8-byte length needs 8 more bytes before
            // extraEnd; the loop condition vouched for only 4.
            if (cursor.position >= extraEnd - 7)
                break;
            length = cursor.length(true);
        } else {
            length = cursor.length(false);
        }
        QByteArray data = cursor.bytes(length);
        // Odd-sized data is followed by one padding byte that the length doesn't count.
        if (length % 2)
            cursor.skip(1);
        // Must run before the move below, which takes the bytes out of data.
        interpretBlock(layer, key, data);
        layer.blocks[key] = std::move(data);
    }
    // The next record starts here, whether the loop ran out of blocks or stopped at an unknown
    // signature.
    cursor.position = extraEnd;
    return layer;
}

} // namespace PSDRecords

std::optional<LayerBlendMode> fromPSD(const QString &key)
{
    // Keys shorter than four letters are padded with spaces, which belong to the key: "mul"
    // without its space finds nothing.
    static const std::map<QString, LayerBlendMode> table = {
        {QStringLiteral("norm"), LayerBlendMode::normal},      {QStringLiteral("dark"), LayerBlendMode::darken},
        {QStringLiteral("mul "), LayerBlendMode::multiply},    {QStringLiteral("idiv"), LayerBlendMode::colorBurn},
        {QStringLiteral("lbrn"), LayerBlendMode::linearBurn},  {QStringLiteral("lite"), LayerBlendMode::lighten},
        {QStringLiteral("scrn"), LayerBlendMode::screen},      {QStringLiteral("div "), LayerBlendMode::colorDodge},
        {QStringLiteral("lddg"), LayerBlendMode::linearDodge}, {QStringLiteral("over"), LayerBlendMode::overlay},
        {QStringLiteral("sLit"), LayerBlendMode::softLight},   {QStringLiteral("hLit"), LayerBlendMode::hardLight},
        {QStringLiteral("vLit"), LayerBlendMode::vividLight},  {QStringLiteral("lLit"), LayerBlendMode::linearLight},
        {QStringLiteral("pLit"), LayerBlendMode::pinLight},    {QStringLiteral("hMix"), LayerBlendMode::hardMix},
        {QStringLiteral("diff"), LayerBlendMode::difference},  {QStringLiteral("smud"), LayerBlendMode::exclusion},
        {QStringLiteral("fsub"), LayerBlendMode::subtract},    {QStringLiteral("fdiv"), LayerBlendMode::divide},
        {QStringLiteral("hue "), LayerBlendMode::hue},         {QStringLiteral("sat "), LayerBlendMode::saturation},
        {QStringLiteral("colr"), LayerBlendMode::color},       {QStringLiteral("lum "), LayerBlendMode::luminosity},
    };
    const auto found = table.find(key);
    // An unknown key is reported as none, not replaced with normal, so the caller can tell the two
    // apart.
    if (found == table.end())
        return std::nullopt;
    return found->second;
}
