/*
 * Mutates fuzzing inputs with knowledge of their format, so that mutants still get past the outer
 * checks of a parser. A JSON document gets one value edited, a PNG is taken apart into chunks and
 * written back with fresh checksums, and a Photoshop file has one located field changed, in some
 * edits with the lengths around it. A project input is split into parts, of which the manifest
 * goes to the JSON path or an asset to the PNG path. Input that does not parse, and some that
 * does, goes to plain byte mutation. Finally store copies the mutant into the fuzzer's buffer.
 */
#include "StructuredMutation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace StructuredMutation {

namespace {

// Values at the edges of number types: 2147483647 is the largest signed 32-bit integer and the
// next entry is one past it, 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, and
// 1e-320 is a subnormal.
constexpr double interestingNumbers[] = {0, -1, 1, 0.5, -0.5, 2, 255, 256, 65535, 65536, 30000, 100000,
                                         2147483647.0, 2147483648.0, -2147483648.0, 4294967296.0, 1e15,
                                         9007199254740993.0, 1e308, -1e308, 1e-320};

// One JSON edit: the values are numbered in document order and the one numbered `target`
// changes; strings and keys seen anywhere in the document are the pool new strings come from.
struct JsonEdit {
    Mutator &m;
    int target = 0;
    // Used by both passes: after collect it is the number of values in the document, and json sets
    // it back to 0 before walk counts again.
    int seen = 0;
    QStringList pool;

    // Counts a container before its contents. It must visit values in the same order as walk, or
    // target would name a different value. In {"a":[5,true]} the root is 0, the array 1, the 5 is
    // 2 and true is 3, so seen ends at 4 and the pool holds "a".
    void collect(const QJsonValue &value)
    {
        ++seen;
        if (value.isString()) {
            pool.append(value.toString());
        } else if (value.isArray()) {
            for (const QJsonValue &item : value.toArray())
                collect(item);
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                pool.append(it.key());
                collect(it.value());
            }
        }
    }

    QString anyString()
    {
        // One draw in five gives an empty string, one a run of a single letter up to 4000 long,
        // one a mutated string of the pool, and the other two a pool string as it stands.
        switch (m.below(5)) {
        case 0: return {};
        case 1: return QString(int(1 + m.below(4000)), QLatin1Char('A' + char(m.below(26))));
        case 2: {
            QByteArray bytes = (pool.isEmpty() ? QString() : pool.at(qsizetype(m.below(size_t(pool.size()))))).toUtf8();
            // The mutated bytes may no longer be valid UTF-8; fromUtf8 puts replacement characters
            // in their place. The 16 spare bytes give the byte mutator room even when the string
            // is empty.
            return QString::fromUtf8(m.mutateBytes(bytes, size_t(bytes.size()) + 16));
        }
        default: return pool.isEmpty() ? QString() : pool.at(qsizetype(m.below(size_t(pool.size()))));
        }
    }

    // Besides null, flags, strings and numbers this can also give an empty array or an empty
    // object, so a replaced value may become a container.
    QJsonValue anyScalar()
    {
        switch (m.below(6)) {
        case 0: return QJsonValue();
        case 1: return bool(m.below(2));
        case 2: return anyString();
        case 3: return QJsonArray();
        case 4: return QJsonObject();
        default: return interestingNumbers[m.below(std::size(interestingNumbers))];
        }
    }

    QJsonValue change(const QJsonValue &value)
    {
        // One time in eight the value is replaced whatever it was, which is how its type changes;
        // otherwise the edit below keeps the type. Null has no edit of its own and reaches the
        // last return.
        if (m.below(8) == 0)
            return anyScalar();
        if (value.isDouble()) {
            const double v = value.toDouble();
            switch (m.below(6)) {
            case 0: return v + 1;
            case 1: return v - 1;
            case 2: return -v;
            case 3: return v * 1000;
            // Adds 0 to 0.999, which turns a whole number into a fraction where the reader may
            // expect an integer.
            case 4: return v + double(m.below(1000)) / 1000.0;
            default: return interestingNumbers[m.below(std::size(interestingNumbers))];
            }
        }
        if (value.isString())
            return anyString();
        if (value.isBool())
            return !value.toBool();
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            const qsizetype n = array.size();
            // An empty array can only take the append, because the other three cases pick an
            // existing item.
            switch (n ? m.below(4) : 3) {
            case 0: array.removeAt(qsizetype(m.below(size_t(n)))); break;
            // The place may be one past the last item, so the copy can also land at the end.
            case 1: array.insert(qsizetype(m.below(size_t(n) + 1)), array.at(qsizetype(m.below(size_t(n))))); break;
            case 2: {
                const qsizetype a = qsizetype(m.below(size_t(n))), b = qsizetype(m.below(size_t(n)));
                // Holds a copy, as array[a] is overwritten before array[b] is set. When a and b
                // are equal the array stays as it was.
                const QJsonValue first = array.at(a);
                array[a] = array.at(b);
                array[b] = first;
                break;
            }
            default: array.append(anyScalar());
            }
            return array;
        }
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            const QStringList keys = object.keys();
            const QString key = keys.isEmpty() ? QString() : keys.at(qsizetype(m.below(size_t(keys.size()))));
            // With no keys there is nothing to remove or rename, so an empty object gets a new
            // member.
            switch (keys.isEmpty() ? 2 : m.below(3)) {
            case 0: object.remove(key); break;
            case 1: { // renamed
                const QJsonValue moved = object.take(key);
                // If the new name is already a key of the object, insert replaces that member, so
                // a rename can also lose one.
                object.insert(anyString(), moved);
                break;
            }
            default: object.insert(anyString(), anyScalar());
            }
            return object;
        }
        return anyScalar();
    }

    // Rebuilds the document with the value numbered target passed through change. With target 2 in
    // {"a":[5,true]}, the root takes 0, the array 1, and the 5 matches; seen is then 3, so the
    // loops stop and true is kept unvisited.
    QJsonValue walk(const QJsonValue &value)
    {
        if (seen > target)
            return value;
        // Compares the value's own number and then counts it, before any child is numbered, as
        // collect does.
        if (seen++ == target)
            return change(value);
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            for (qsizetype i = 0; i < array.size() && seen <= target; ++i)
                array[i] = walk(array.at(i));
            return array;
        }
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end() && seen <= target; ++it)
                it.value() = walk(it.value());
            return object;
        }
        return value;
    }
};

// Holds neither length nor checksum: writePng works both out from the type and data, so an edit of
// the data cannot leave them stale.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// The array also has a terminating zero, so its users pass the length 8 explicitly.
constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";

quint32 readBigEndian(const char *p)
{
    // The casts to uchar matter where char is signed: a byte 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the higher bytes in the or.
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | quint32(uchar(p[3]));
}

void appendBigEndian(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

std::optional<std::vector<Chunk>> readPng(const QByteArray &input)
{
    // Only the signature and the chunk lengths are tested; types and stored checksums are not. A
    // result holds at least one chunk, which png relies on when it picks an index below the count
    // or takes the first chunk.
    if (!input.startsWith(QByteArray(pngSignature, 8)))
        return std::nullopt;
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    // 12 bytes is a chunk without data: length, type and checksum of 4 bytes each. A header chunk
    // with 13 bytes of data takes 25, so after the signature the next one starts at 33.
    while (at + 12 <= input.size()) {
        const quint32 length = readBigEndian(input.constData() + at);
        // Compared with what is left rather than added to the position, so a length of 0xFFFFFFFF
        // cannot overflow. A chunk that is cut short ends the walk and is dropped with what
        // follows it.
        if (length > quint32(input.size() - at - 12))
            break;
        chunks.push_back({input.mid(at + 4, 4), input.mid(at + 8, qsizetype(length))});
        at += 12 + qsizetype(length);
    }
    if (chunks.empty())
        return std::nullopt;
    return chunks;
}

QByteArray writePng(const std::vector<Chunk> &chunks)
{
    QByteArray out(pngSignature, 8);
    for (const Chunk &chunk : chunks) {
        appendBigEndian(out, quint32(chunk.data.size()));
        out += chunk.type + chunk.data;
        // The checksum of a PNG chunk covers its type and data but not its length.
        appendBigEndian(out, crc32(chunk.type + chunk.data));
    }
    return out;
}

// The image data of every IDAT chunk inflated, at most `limit` bytes.
std::optional<QByteArray> inflateAll(const QByteArray &compressed, size_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    // The whole limit is allocated up front, so that one call of inflate can deliver everything.
    QByteArray out(qsizetype(limit), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(limit);
    const int result = inflate(&stream, Z_FINISH);
    // total_out is what inflate really wrote; the rest of the buffer is uninitialised and must not
    // stay in the result.
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    // Z_BUF_ERROR means that the output filled up or the input ended early. What was inflated
    // until then is kept, while corrupt data gives nullopt.
    if (result != Z_STREAM_END && result != Z_BUF_ERROR && result != Z_OK)
        return std::nullopt;
    return out;
}

QByteArray deflateAll(const QByteArray &raw)
{
    // compressBound gives the worst case for one compress2 call. size goes in as the capacity and
    // comes back as the length used.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
                  uLong(raw.size()), 6)
        != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

// Where one layer lies in a Photoshop file: its record, and its channel data after the records.
struct PsdLayerSpan {
    // Both pairs are half-open ranges of offsets into the file: recordEnd and dataEnd lie one past
    // the last byte, which is also where copies are inserted.
    qsizetype record = 0;
    qsizetype recordEnd = 0;
    qsizetype data = 0;
    qsizetype dataEnd = 0;
};

// A field of a Photoshop file: where it lies, how many bytes wide it is and what it holds (a
// whole number, a big-endian double such as a mask's feather radius, the count of a descriptor's
// list, whose first item `item` bytes long follows it, the layer count, with every layer's span,
// or a value written out in a type layer's EngineData, such as its font size, `width` characters
// long). `lengths` are the length fields that enclose it (offset and width): what grows the file
// inside them must grow them too.
struct PsdField {
    enum Kind { Number, Double, ListCount, LayerCount, EngineValue };
    qsizetype offset = 0;
    int width = 0;
    Kind kind = Number;
    qsizetype item = 0;
    std::vector<std::pair<qsizetype, int>> lengths;
    std::vector<PsdLayerSpan> layers;
};

// The lists of a descriptor block ("VlLs" and a count) whose first two items start alike (as a
// gradient's colour or opacity stops do): each as a ListCount field with its first item's length.
void listFields(const QByteArray &b, qsizetype from, qsizetype to, const std::vector<std::pair<qsizetype, int>> &lengths,
                std::vector<PsdField> &fields)
{
    // Two items count as alike when their first 16 bytes agree, and the distance between the two
    // starts is the item length. With the first item at 100 and the same bytes again at 160, an
    // item is 60 bytes long.
    constexpr qsizetype signature = 16;
    for (qsizetype at = b.indexOf("VlLs", from); at >= 0 && at + 8 + signature <= to; at = b.indexOf("VlLs", at + 4)) {
        const qsizetype first = at + 8;
        const qsizetype second = b.indexOf(b.mid(first, signature), first + signature);
        // Without a second match inside the block the item length is unknown, so the list gives no
        // field.
        if (second < 0 || second + signature > to)
            continue;
        fields.push_back({at + 4, 4, PsdField::ListCount, second - first, lengths, {}});
    }
}

// The values of a type layer's EngineData that set what drawing its text costs: the font size,
// the leading and whether the leading is automatic, each as an EngineValue field whose enclosing
// lengths take in the EngineData's own.
void engineFields(const QByteArray &b, qsizetype from, qsizetype to, std::vector<std::pair<qsizetype, int>> lengths,
                  std::vector<PsdField> &fields)
{
    const qsizetype key = b.indexOf("EngineDatatdta", from);
    // The marker takes 14 bytes and the length after it 4, so the text starts 18 bytes on.
    if (key < 0 || key + 18 > to)
        return;
    const qsizetype start = key + 18;
    const qsizetype end = std::min(to, start + qsizetype(readBigEndian(b.constData() + key + 14)));
    // lengths is a parameter by value, so this addition stays out of the caller's list.
    lengths.emplace_back(key + 14, 4);
    // The leading slash and the trailing space belong to the match: "/Leading " does not hit
    // inside "/AutoLeading ".
    for (const char *name : {"/FontSize ", "/Leading ", "/AutoLeading "}) {
        for (qsizetype at = b.indexOf(name, start); at >= 0 && at < end; at = b.indexOf(name, at + 1)) {
            const qsizetype value = at + qsizetype(qstrlen(name));
            qsizetype after = value;
            // A value runs to white space, a slash or a closing bracket. For "/FontSize 24.0"
            // followed by a line break the field starts at the 2 and is 4 characters wide.
            while (after < end && !QByteArray(" \t\r\n/>]").contains(b[after]))
                ++after;
            if (after > value)
                fields.push_back({value, int(after - value), PsdField::EngineValue, 0, lengths, {}});
        }
    }
}

// The fields of a Photoshop file, found by a lenient walk that stops where the file stops making
// sense: the header, the resource blocks, the layer records with their channels and blocks, the
// start of each channel's data, and the composite's compression code.
std::vector<PsdField> psdFields(const QByteArray &b)
{
    std::vector<PsdField> fields;
    const qsizetype size = b.size();
    // Reads without a bounds test; the field lambda tests the range before it calls this.
    const auto number = [&](qsizetype at, int width) -> quint64 {
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | uchar(b[at + i]);
        return v;
    };
    qsizetype at = 0;
    // Reads a field of the width and records it; false past the end.
    const auto field = [&](int width, quint64 *value = nullptr) {
        // On failure neither the position nor the caller's value changes, so a caller that goes on
        // keeps the value it had before.
        if (at < 0 || at + width > size)
            return false;
        fields.push_back(PsdField{at, width, PsdField::Number, 0, {}, {}});
        if (value)
            *value = number(at, width);
        at += width;
        return true;
    };
    // 26 bytes is the size of the fixed header, so the header reads below cannot run past the end.
    if (size < 26 || !b.startsWith("8BPS"))
        return fields;
    at = 4;
    quint64 version = 0;
    field(2, &version);
    at = 12;
    field(2);
    field(4);
    field(4);
    field(2);
    field(2);
    // Version 2 is the large document format, in which the section, layer and channel lengths take
    // 8 bytes instead of 4.
    const bool psb = version == 2;
    const int lengthWidth = psb ? 8 : 4;
    quint64 length = 0;
    if (!field(4, &length)) // colour mode data
        return fields;
    // The length is clamped to the file size before it becomes signed, so a huge value cannot move
    // the walk backwards. The position may then lie past the end, where the next read fails.
    at += qsizetype(std::min<quint64>(length, quint64(size)));
    if (!field(4, &length)) // image resources
        return fields;
    const qsizetype resourcesEnd = at + qsizetype(std::min<quint64>(length, quint64(size)));
    // 12 bytes is the smallest resource block: signature 4, number 2, an empty name with its
    // padding 2, and data size 4.
    while (at + 12 <= resourcesEnd && at + 12 <= size) {
        at += 4;
        field(2);
        quint64 nameLength = 0;
        field(1, &nameLength);
        // The length byte and the name together are padded to an even size: a name of 3 needs no
        // padding, a name of 4 needs one byte.
        at += qsizetype(nameLength) + (nameLength % 2 ? 0 : 1);
        quint64 dataSize = 0;
        if (!field(4, &dataSize))
            return fields;
        at += qsizetype(std::min<quint64>(dataSize, quint64(size))) + qsizetype(dataSize % 2);
    }
    // Goes by the declared end of the section, so a misread block does not shift what follows.
    at = resourcesEnd;
    quint64 sectionLength = 0;
    if (!field(lengthWidth, &sectionLength))
        return fields;
    const qsizetype sectionEnd = at + qsizetype(std::min<quint64>(sectionLength, quint64(size)));
    // Two lengths enclose the layers: the section's, just read, and that of the layer info, which
    // starts at the current position and is read next.
    std::vector<std::pair<qsizetype, int>> enclosing{{at - lengthWidth, lengthWidth}, {at, lengthWidth}};
    if (sectionLength >= 4 && field(lengthWidth) && field(2, &length)) {
        const qsizetype countField = at - 2;
        // The count is signed, and a negative one still means that many layers. At most 64 records
        // are walked, which bounds the number of fields.
        const int records = std::min(int(std::abs(qint16(length))), 64);
        std::vector<std::vector<quint64>> channelLengths;
        std::vector<PsdLayerSpan> spans;
        for (int r = 0; r < records && at < size; ++r) {
            // The record's end is filled in after its blocks are walked, and the data range in the
            // second pass, because channel data follows after the last record.
            spans.push_back({at, at, 0, 0});
            for (int i = 0; i < 4; ++i)
                field(4);
            quint64 channels = 0;
            if (!field(2, &channels))
                return fields;
            channelLengths.emplace_back();
            for (quint64 c = 0; c < std::min<quint64>(channels, 56); ++c) {
                quint64 channelLength = 0;
                field(2);
                field(lengthWidth, &channelLength);
                channelLengths.back().push_back(channelLength);
            }
            // Skips the signature before the blend key.
            at += 4;
            field(4); // blend key
            field(1);
            field(1);
            field(1);
            at += 1;
            quint64 extra = 0;
            // Kept because this length encloses the record's blocks and has to grow with them.
            const qsizetype extraField = at;
            if (!field(4, &extra))
                return fields;
            const qsizetype extraEnd = at + qsizetype(std::min<quint64>(extra, quint64(size)));
            quint64 maskLength = 0;
            field(4, &maskLength);
            const qsizetype maskEnd = at + qsizetype(std::min<quint64>(maskLength, quint64(size)));
            if (maskLength >= 20) {
                for (int i = 0; i < 4; ++i)
                    field(4);
                field(1);
                quint64 flags = 0;
                field(1, &flags);
                // The parameters (densities and feathers) after the real mask's 18 bytes, if any.
                if (flags & 0x10) {
                    // A mask block of 36 bytes or more also holds the real mask's 18 bytes, which
                    // come before the parameters.
                    if (maskLength >= 36)
                        at += 18;
                    quint64 which = 0;
                    field(1, &which);
                    // Bits 0 and 2 announce one-byte densities, bits 1 and 3 eight-byte feather
                    // radii. A value of 3 means one byte followed by one double.
                    for (int bit = 0; bit < 4; ++bit) {
                        if (!(which & (1u << bit)))
                            continue;
                        if (bit % 2 == 0) {
                            field(1);
                        } else if (at + 8 <= maskEnd && at + 8 <= size) {
                            fields.push_back(PsdField{at, 8, PsdField::Double, 0, {}, {}});
                            at += 8;
                        }
                    }
                }
            }
            // Continues at the declared end, however much of the mask block was understood.
            at = maskEnd;
            quint64 ranges = 0;
            field(4, &ranges);
            at += qsizetype(std::min<quint64>(ranges, quint64(size)));
            quint64 nameLength = 0;
            field(1, &nameLength);
            // The length byte and the name are padded to a multiple of 4: a name of 5 gets 2
            // bytes, since 1 + 5 + 2 = 8.
            at += qsizetype(nameLength) + qsizetype((3 - nameLength % 4 + 4) % 4);
            while (at + 12 <= extraEnd && at + 12 <= size) {
                const bool wide = b.mid(at, 4) == "8B64";
                at += 4;
                const QByteArray key = b.mid(at, 4);
                field(4);
                // A block length takes 8 bytes after the signature 8B64, and in a large document
                // also for the listed keys. A wrong width here would misplace the rest of the
                // record's blocks.
                const bool large = wide || (psb && (key == "LMsk" || key == "Lr16" || key == "Layr" || key == "Mt16"
                                                   || key == "Mtrn" || key == "Alph" || key == "FMsk" || key == "lnk2"
                                                   || key == "FEid" || key == "FXid" || key == "PxSD" || key == "Lr32"
                                                   || key == "Mt32"));
                quint64 blockLength = 0;
                const int blockWidth = large ? 8 : 4;
                if (!field(blockWidth, &blockLength))
                    return fields;
                const qsizetype blockEnd = std::min(at + qsizetype(std::min<quint64>(blockLength, quint64(size))), size);
                // A fresh copy for each block, so the length of one block is not grown for a field
                // in another.
                std::vector<std::pair<qsizetype, int>> around = enclosing;
                around.emplace_back(extraField, 4);
                around.emplace_back(at - blockWidth, blockWidth);
                listFields(b, at, blockEnd, around, fields);
                if (key == "TySh")
                    engineFields(b, at, blockEnd, around, fields);
                at += qsizetype(std::min<quint64>(blockLength, quint64(size))) + qsizetype(blockLength % 2);
            }
            at = extraEnd;
            // Clamped to the file, as a declared end may lie beyond it and the span is later cut
            // out and copied.
            spans.back().recordEnd = std::min(at, size);
        }
        // The channel image data: each channel's compression code and its first row counts.
        for (size_t layerIndex = 0; layerIndex < channelLengths.size(); ++layerIndex) {
            // Channel data lies in the order of the records, so the position simply runs on from
            // one layer to the next.
            spans[layerIndex].data = at;
            for (const quint64 channelLength : channelLengths[layerIndex]) {
                const qsizetype start = at;
                const qsizetype end = start + qsizetype(std::min<quint64>(channelLength, quint64(size)));
                if (channelLength >= 2) {
                    quint64 compression = 0;
                    field(2, &compression);
                    // Compression 1 is run-length coding, which starts with a byte count for each
                    // row; up to four of them are recorded, 2 bytes wide or 4 in a large document.
                    for (int i = 0; compression == 1 && i < 4 && at + (psb ? 4 : 2) <= end; ++i)
                        field(psb ? 4 : 2);
                }
                at = end;
                // Leaves without a LayerCount field, since the spans are not complete and
                // repeating layers would copy wrong ranges.
                if (at >= size)
                    return fields;
            }
            spans[layerIndex].dataEnd = at;
        }
        // Every layer walked: the count can be turned up by repeating layers.
        if (int(spans.size()) == std::abs(qint16(length)) && !spans.empty())
            fields.push_back({countField, 2, PsdField::LayerCount, 0, enclosing, std::move(spans)});
    }
    at = sectionEnd;
    field(2); // the composite's compression code
    return fields;
}

// Big-endian, without a bounds test: offset and width must come from a field that psdFields found
// in these bytes.
quint64 readField(const QByteArray &bytes, qsizetype offset, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | uchar(bytes[offset + i]);
    return value;
}

void writeField(QByteArray &bytes, qsizetype offset, int width, quint64 value)
{
    // Keeps the low bytes of a value too large for the field: 256 in two bytes is 01 00, while
    // 65536 becomes 00 00.
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = char(value >> (8 * (width - 1 - i)));
}

} // namespace

QByteArray Mutator::psd(const QByteArray &input, size_t maxSize)
{
    const std::vector<PsdField> fields = psdFields(input);
    if (fields.empty() || below(16) == 0)
        return mutateBytes(input, maxSize);
    // The field offsets were found in input and hold for out until its size changes, so the edits
    // below write their lengths and counts before they insert or replace.
    QByteArray out = input;
    // The fields that set the work of a read (radii, list and layer counts) are few among the
    // many: one mutant in four picks among them alone.
    std::vector<size_t> work;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind != PsdField::Number)
            work.push_back(i);
    }
    // work holds indexes into fields. The other draws pick among the whole list, so the rarer
    // kinds can come up there too.
    const PsdField &chosen = fields[!work.empty() && below(4) == 0 ? work[below(work.size())] : below(fields.size())];
    if (chosen.kind == PsdField::Double) { // a radius set to an edge, or turned up or down
        static constexpr double radii[] = {0, 0.5, 1, 3, 16, 17, 100, 250, 999.5, 1000, 1e6, 1e300, -1,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
        // Half the draws take an edge from the table; the others scale the stored radius by 4, or
        // one time in four by 0.5. The width stays 8 bytes, so no length has to change.
        const double radius = below(2) ? radii[below(std::size(radii))]
                                       : std::bit_cast<double>(readField(out, chosen.offset, 8)) * (below(4) ? 4.0 : 0.5);
        writeField(out, chosen.offset, 8, std::bit_cast<quint64>(radius));
        return out;
    }
    if (chosen.kind == PsdField::EngineValue) {
        // A size, leading or switch written anew: an edge, or the value four times over; the
        // lengths around it follow, by an even count of bytes (a space pads it).
        static constexpr const char *values[] = {"0", "0.01", "1", "200", "2000", "100000", "1e300", "-5", "nan",
                                                 "true", "false"};
        // Text that is not a number, such as true, converts to 0, so scaling it by four gives "0".
        QByteArray value = below(4) ? QByteArray(values[below(std::size(values))])
                                    : QByteArray::number(out.mid(chosen.offset, chosen.width).toDouble() * 4);
        // Replacing "24.0" by "200" would shrink the file by one byte; the space makes it "200 "
        // and the size stays the same.
        if ((value.size() - chosen.width) % 2)
            value += ' ';
        const qsizetype grown = value.size() - chosen.width;
        if (size_t(out.size() + grown) > maxSize)
            return out;
        // grown may be negative. Added as an unsigned number it wraps round, which subtracts. The
        // length fields lie before the value, so the replacement below does not move them.
        for (const auto &[offset, width] : chosen.lengths)
            writeField(out, offset, width, readField(out, offset, width) + quint64(qint64(grown)));
        out.replace(chosen.offset, chosen.width, value);
        return out;
    }
    // The other half of the draws falls through to the plain edits, which change the count without
    // adding layers. The list count below is treated the same way.
    if (chosen.kind == PsdField::LayerCount && below(2)) {
        // One layer repeated, or two (a group's marker and its folder among them, which nests the
        // group deeper), each up to a few hundred times: its record after it, its channel data
        // after its data; the count and the section's lengths grow to match.
        const size_t first = below(chosen.layers.size());
        const size_t second = below(2) ? below(chosen.layers.size()) : first;
        // Kept in file order, which the loops from the back below depend on.
        std::vector<size_t> picked{std::min(first, second)};
        if (second != first)
            picked.push_back(std::max(first, second));
        qsizetype copies = qsizetype(1 + below(below(2) ? 8 : 512));
        qsizetype each = 0;
        for (const size_t layer : picked) {
            const PsdLayerSpan &span = chosen.layers[layer];
            each += (span.recordEnd - span.record) + (span.dataEnd - span.data);
        }
        // With 33 bytes for one copy, 3 copies would add 99 bytes; a fourth makes it 132.
        if (each % 2 && copies % 2)
            ++copies; // the layer section keeps an even length
        const qsizetype grown = copies * each;
        const qint16 count = qint16(readField(out, chosen.offset, 2));
        // The count is a signed 16-bit number, so its magnitude has to stay within 0x7FFF.
        if (size_t(out.size() + grown) > maxSize || std::abs(int(count)) + copies * qsizetype(picked.size()) > 0x7FFF)
            return out;
        for (const auto &[offset, width] : chosen.lengths)
            writeField(out, offset, width, readField(out, offset, width) + quint64(grown));
        const int added = int(copies * qsizetype(picked.size()));
        // The sign is kept and the magnitude grows: -2 with 6 layers added becomes -8.
        writeField(out, chosen.offset, 2, quint16(count < 0 ? count - added : count + added));
        // From the back, so that the spans before each insertion stay where they are.
        for (auto layer = picked.rbegin(); layer != picked.rend(); ++layer) {
            const PsdLayerSpan &span = chosen.layers[*layer];
            // Channel data lies behind the records, so it goes in first; inserting records would
            // shift each dataEnd. The bytes come from input, where the spans stay valid.
            out.insert(span.dataEnd, input.mid(span.data, span.dataEnd - span.data).repeated(copies));
        }
        for (auto layer = picked.rbegin(); layer != picked.rend(); ++layer) {
            const PsdLayerSpan &span = chosen.layers[*layer];
            // The copies follow their own layer here as they do in the channel data, so records
            // and data still pair up in order.
            out.insert(span.recordEnd, input.mid(span.record, span.recordEnd - span.record).repeated(copies));
        }
        return out;
    }
    if (chosen.kind == PsdField::ListCount && below(2)) {
        // The list's first item repeated, an even number of times (keeping the file's padding),
        // up to doubling the list several times over; its count and every enclosing length grow
        // to match.
        const quint64 count = readField(out, chosen.offset, 4);
        // A count of 2 gives below(9), so between 2 and 18 copies; being even, they add an even
        // number of bytes whatever the item's length.
        const qsizetype copies = 2 * qsizetype(1 + below(size_t(std::min<quint64>(count, 64) * 4 + 1)));
        const qsizetype grown = copies * chosen.item;
        if (size_t(out.size() + grown) > maxSize)
            return out;
        const QByteArray item = out.mid(chosen.offset + 4, chosen.item);
        QByteArray repeated;
        for (qsizetype i = 0; i < copies; ++i)
            repeated += item;
        for (const auto &[offset, width] : chosen.lengths)
            writeField(out, offset, width, readField(out, offset, width) + quint64(grown));
        writeField(out, chosen.offset, 4, count + quint64(copies));
        // The copies go in front of the first item, directly after the count. The lengths and the
        // count lie before this point and are already written.
        out.insert(chosen.offset + 4, repeated);
        return out;
    }
    switch (below(4)) {
    case 0:
    case 1: { // an edge value
        static constexpr quint64 values[] = {0, 1, 2, 3, 4, 7, 8, 16, 56, 57, 127, 128, 255, 256, 0x7FFF, 0x8000,
                                             0xFFFF, 30000, 30001, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                             0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF};
        // writeField cuts the value to the field's width, so 0x80000000 sets a two-byte field to
        // 0.
        writeField(out, chosen.offset, chosen.width, values[below(std::size(values))]);
        break;
    }
    case 2: // moved a little
        // Moves the value by -16 to 16. Going below zero wraps to the top of the field's range: 0
        // less 1 in two bytes is 0xFFFF.
        writeField(out, chosen.offset, chosen.width,
                   readField(out, chosen.offset, chosen.width) + quint64(qint64(below(33)) - 16));
        break;
    default: { // the bytes between two fields dropped or repeated
        // The enclosing lengths are left alone here, so what follows no longer lies where they
        // say. Drawing the same field twice gives an empty range and an unchanged file.
        const PsdField &other = fields[below(fields.size())];
        const qsizetype from = std::min(chosen.offset, other.offset);
        const qsizetype to = std::max(chosen.offset, other.offset);
        if (below(2))
            out.remove(from, to - from);
        else
            out.insert(to, input.mid(from, to - from));
        break;
    }
    }
    if (size_t(out.size()) > maxSize)
        out.truncate(qsizetype(maxSize));
    return out;
}

quint32 crc32(const QByteArray &bytes)
{
    // The table is built on the first call and kept. It belongs to the reflected CRC-32 that PNG
    // uses, which starts from all ones and inverts the result.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ uchar(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray Mutator::mutateBytes(QByteArray input, size_t maxSize)
{
    const size_t size = size_t(input.size());
    // The byte mutator works in place and needs the spare room to grow the input. Taking the
    // larger of the two sizes keeps input that is already longer than maxSize from being cut here.
    input.resize(qsizetype(std::max(maxSize, size)));
    // With no input and no room there is no buffer to hand over.
    if (input.isEmpty())
        return input;
    // The byte mutator returns the new size, and the padding behind it is cut off again.
    input.truncate(qsizetype(bytes(reinterpret_cast<uint8_t *>(input.data()), size, size_t(input.size()))));
    return input;
}

QByteArray Mutator::json(const QByteArray &input, size_t maxSize)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    // One draw in 16 goes to plain bytes even for a valid document, so syntax errors are tried as
    // well.
    if (error.error != QJsonParseError::NoError || document.isNull() || below(16) == 0)
        return mutateBytes(input, maxSize);
    JsonEdit edit{*this, 0, 0, {}};
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    // This pass has to come first: it fills the pool and counts the values that target is drawn
    // from. The root itself counts, so there is at least one.
    edit.collect(root);
    edit.target = int(below(size_t(edit.seen)));
    edit.seen = 0;
    const QJsonValue changed = edit.walk(root);
    const QJsonDocument::JsonFormat format = below(2) ? QJsonDocument::Indented : QJsonDocument::Compact;
    // The text is not compared with maxSize here; project and store do that with what they
    // receive.
    if (changed.isObject())
        return QJsonDocument(changed.toObject()).toJson(format);
    if (changed.isArray())
        return QJsonDocument(changed.toArray()).toJson(format);
    return QJsonDocument(document).toJson(format); // the root became a scalar: keep the old root
}

QByteArray Mutator::png(const QByteArray &input, size_t maxSize)
{
    std::optional<std::vector<Chunk>> read = readPng(input);
    if (!read || below(16) == 0)
        return mutateBytes(input, maxSize);
    std::vector<Chunk> &chunks = *read;
    const auto at = [&](size_t i) -> Chunk & { return chunks[i]; };
    const size_t n = chunks.size();
    // The first six cases have one chance in eight each; the pixel rows, as the default, get the
    // remaining two.
    switch (below(8)) {
    case 0: { // the data of one chunk
        Chunk &chunk = at(below(n));
        chunk.data = mutateBytes(chunk.data, size_t(chunk.data.size()) + 64);
        break;
    }
    case 1: { // one field of the header
        Chunk &header = at(0);
        // The exact size is what makes the writes to bytes 8 to 12 below stay inside the data.
        if (header.type != "IHDR" || header.data.size() != 13)
            return mutateBytes(input, maxSize);
        static constexpr quint32 sizes[] = {0, 1, 2, 7, 8, 9, 255, 256, 65535, 65536, 30000, 100000,
                                            0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        const quint32 size = below(2) ? sizes[below(std::size(sizes))] : quint32(1 + below(64));
        QByteArray field;
        appendBigEndian(field, size);
        switch (below(4)) {
        // Width takes the first 4 bytes of the header and height the next 4.
        case 0: header.data.replace(0, 4, field); break;
        case 1: header.data.replace(4, 4, field); break;
        case 2: { // bit depth and colour type
            static constexpr char depths[] = {1, 2, 4, 8, 16};
            static constexpr char types[] = {0, 2, 3, 4, 6};
            // Seven times in eight the value is one the format knows, though the pair may still
            // not be allowed together; otherwise it is an arbitrary byte.
            header.data[8] = below(8) ? depths[below(std::size(depths))] : char(below(256));
            header.data[9] = below(8) ? types[below(std::size(types))] : char(below(256));
            break;
        }
        // Bytes 10 to 12 are the compression, filter and interlace methods, set mostly to 0 or 1.
        default: header.data[10 + qsizetype(below(3))] = char(below(4) ? below(2) : below(256));
        }
        break;
    }
    case 2: // one chunk dropped
        chunks.erase(chunks.begin() + std::ptrdiff_t(below(n)));
        break;
    case 3: { // one chunk repeated
        // Copied out before the insertion, which may move the chunks in memory.
        const Chunk copy = at(below(n));
        chunks.insert(chunks.begin() + std::ptrdiff_t(below(n + 1)), copy);
        break;
    }
    case 4: // two chunks swapped
        std::swap(at(below(n)), at(below(n)));
        break;
    case 5: { // a chunk added before the image data
        static const char *const types[] = {"PLTE", "tRNS", "gAMA", "sBIT", "bKGD", "pHYs", "tEXt", "zTXt",
                                            "iCCP", "cHRM", "sRGB", "IEND", "IDAT", "eXIf", "hIST"};
        Chunk chunk{QByteArray(types[below(std::size(types))]), QByteArray()};
        if (chunk.type == "PLTE")
            chunk.data = QByteArray(qsizetype(3 * (1 + below(256))), char(below(256)));
        else if (chunk.type == "iCCP" || chunk.type == "zTXt")
            chunk.data = QByteArray("name\0\0", 6) + deflateAll(QByteArray(qsizetype(below(4096)), char(below(256))));
        else
            chunk.data = mutateBytes(QByteArray(qsizetype(below(16)), '\0'), 32);
        // The place runs from 1 to n, so the first chunk stays first and the new one can land
        // anywhere behind it, even at the end.
        chunks.insert(chunks.begin() + std::ptrdiff_t(1 + below(n)), chunk);
        break;
    }
    default: { // the pixel rows mutated and deflated again
        QByteArray compressed;
        // n stands for no image data found, as it is no valid index.
        size_t first = n;
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (chunks[i].type == "IDAT") {
                compressed += chunks[i].data;
                first = std::min(first, i);
            }
        }
        if (first == n)
            return mutateBytes(input, maxSize);
        // The IDAT chunks hold one zlib stream between them, so they are joined before inflating.
        // Rows beyond 1 MiB are cut off, which keeps large pictures cheap to mutate.
        const std::optional<QByteArray> raw = inflateAll(compressed, 1 << 20);
        if (!raw)
            return mutateBytes(input, maxSize);
        const QByteArray rows = mutateBytes(*raw, size_t(raw->size()) + 256);
        std::erase_if(chunks, [](const Chunk &chunk) { return chunk.type == "IDAT"; });
        // One IDAT chunk takes the place of the first old one. No chunk before that index was an
        // IDAT, so the index still fits after the erase.
        chunks.insert(chunks.begin() + std::ptrdiff_t(std::min(first, chunks.size())),
                      Chunk{QByteArrayLiteral("IDAT"), deflateAll(rows)});
    }
    }
    return writePng(chunks);
}

QByteArray Mutator::project(const QByteArray &input, size_t maxSize)
{
    static const QByteArray separator = QByteArrayLiteral("\n--next--\n");
    QList<QByteArray> parts;
    qsizetype from = 0;
    // Input without a separator becomes a single part, the manifest. One with the separator
    // between M and A gives the parts M and A.
    for (qsizetype at; (at = input.indexOf(separator, from)) >= 0; from = at + separator.size())
        parts.append(input.mid(from, at - from));
    parts.append(input.mid(from));
    // Half the draws change the manifest; the others pick one of the assets, if there are any.
    const size_t which = below(2) || parts.size() == 1 ? 0 : 1 + below(size_t(parts.size()) - 1);
    if (which == 0) {
        parts[0] = json(parts[0], size_t(parts[0].size()) + 256);
    } else if (below(16) == 0) {
        // Assets are matched to the manifest by position, so the later ones move up to earlier
        // names and the last name is left without data.
        parts.removeAt(qsizetype(which)); // an asset missing
    } else {
        QByteArray &part = parts[qsizetype(which)];
        // An asset that is not a PNG gets plain byte mutation inside png.
        part = png(part, size_t(part.size()) + 256);
    }
    QByteArray out = parts.join(separator);
    // Parts may grow by their spare room and exceed the limit together; the original input is then
    // mutated as bytes instead.
    if (size_t(out.size()) > maxSize)
        return mutateBytes(input, maxSize);
    return out;
}

size_t store(const QByteArray &mutant, uint8_t *data, size_t size, size_t maxSize, const ByteMutator &bytes)
{
    // Nothing has been written to data yet, so the byte mutator still starts from the original
    // input. data must have room for maxSize bytes, and the return value is the new size.
    if (mutant.isEmpty() || size_t(mutant.size()) > maxSize)
        return bytes(data, size, maxSize);
    std::memcpy(data, mutant.constData(), size_t(mutant.size()));
    return size_t(mutant.size());
}

} // namespace StructuredMutation
