// Action descriptors read into plain values, and the UTF-16 decoding Photoshop's type blocks use.
#include "io/PSDDescriptor.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace PSDDescriptor {

namespace {

bool isAscii(const char *bytes, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        // The cast matters where char is signed: byte 0x80 would otherwise compare as -128 and
        // pass as ASCII.
        if (uchar(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// A missing key and a value of another kind both give null. The pointer leads into the map's own
// entry, so it holds only while the descriptor lives and that entry is neither erased nor assigned
// anew.
template<typename T>
const T *alternative(const Descriptor &descriptor, const QString &key)
{
    const auto found = descriptor.find(key);
    return found == descriptor.end() ? nullptr : std::get_if<T>(&found->second);
}

// A side of a rectangle: its exact key, else the key without surrounding spaces ("Top" for
// "Top "), as files write either.
std::optional<double> side(const Descriptor &descriptor, const QString &key)
{
    const double *number = alternative<double>(descriptor, key);
    // The trimmed key is tried only when the exact key is missing. An exact key holding something
    // other than a number leaves the side absent, whatever the trimmed key holds.
    if (!number && !descriptor.contains(key))
        number = alternative<double>(descriptor, key.trimmed());
    // f64() lets NaN and infinities through, so they are stopped here before they can enter the
    // rectangle arithmetic.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return *number;
}

} // namespace

std::optional<QByteArray> Reader::bytes(qint64 n)
{
    // The request is compared with the bytes left rather than adding n to position, so a huge n
    // cannot overflow the sum. The earlier tests keep that difference from going negative.
    if (n < 0 || position < 0 || position > data->size() || n > data->size() - position)
        return std::nullopt;
    QByteArray out(data->constData() + position, n);
    position += n;
    return out;
}

std::optional<quint8> Reader::u8()
{
    if (position < 0 || position >= data->size())
        return std::nullopt;
    return quint8(data->at(position++));
}

std::optional<quint16> Reader::u16()
{
    // A position past the end makes the difference negative, so it fails this test as well.
    if (position < 0 || data->size() - position < 2)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(data->constData() + position);
    position += 2;
    return quint16((p[0] << 8) | p[1]);
}

std::optional<quint32> Reader::u32()
{
    if (position < 0 || data->size() - position < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(data->constData() + position);
    position += 4;
    // Each byte is widened before it is shifted: a first byte of 0x80 or more, moved up 24 bits as
    // an int, would not fit.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

std::optional<qint32> Reader::i32()
{
    const std::optional<quint32> value = u32();
    if (!value)
        return std::nullopt;
    // Keeps the bits and changes only their reading: FF FF FF FE gives -2.
    return std::bit_cast<qint32>(*value);
}

std::optional<double> Reader::f64()
{
    const std::optional<quint32> high = u32();
    if (!high)
        return std::nullopt;
    // When only the first half is there, the cursor has already moved four bytes. A failed read
    // does not rewind in general, so reading cannot resume after one.
    const std::optional<quint32> low = u32();
    if (!low)
        return std::nullopt;
    // The high word comes first: 3F F0 00 00 followed by four zero bytes gives 1.0.
    return std::bit_cast<double>((quint64(*high) << 32) | *low);
}

std::optional<QString> Reader::fourCC()
{
    if (position < 0 || data->size() - position < 4)
        return std::nullopt;
    const char *p = data->constData() + position;
    position += 4;
    if (!isAscii(p, 4))
        return std::nullopt;
    return QString::fromLatin1(p, 4);
}

std::optional<QString> Reader::identifier()
{
    const std::optional<quint32> length = u32();
    if (!length || *length > maxIdentifierBytes)
        return std::nullopt;
    // The short form takes eight bytes in all, so a zero length followed by "Left" gives "Left"; a
    // length of 5 followed by "Bonus" takes nine and gives "Bonus".
    if (*length == 0)
        return fourCC();
    if (data->size() - position < qint64(*length))
        return std::nullopt;
    const char *p = data->constData() + position;
    position += *length;
    if (!isAscii(p, *length))
        return std::nullopt;
    return QString::fromLatin1(p, *length);
}

std::optional<QString> Reader::unicode()
{
    const std::optional<quint32> count = u32();
    if (!count || *count > maxStringUnits)
        return std::nullopt;
    // The count is in two-byte units. The cap above keeps this request to 2,000,000 bytes, and
    // bytes() checks that they are there before anything is copied.
    const std::optional<QByteArray> units = bytes(2 * qint64(*count));
    if (!units)
        return std::nullopt;
    return utf16(*units);
}

// Nothing is kept, but every field must still be read, because the elements state no overall size
// and the next item starts where the last one ends.
bool Reader::reference()
{
    const std::optional<quint32> count = u32();
    if (!count || *count > maxCount)
        return false;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<QString> form = fourCC();
        if (!form)
            return false;
        bool read = false;
        // The calls run in file order and && stops at the first failure. Each test asks whether a
        // value was read, not what it is, so an empty string or a zero still counts.
        if (*form == QLatin1String("prop"))
            read = unicode() && identifier() && identifier();
        else if (*form == QLatin1String("Clss"))
            read = unicode() && identifier();
        else if (*form == QLatin1String("Enmr"))
            read = unicode() && identifier() && identifier() && identifier();
        else if (*form == QLatin1String("rele"))
            read = unicode() && identifier() && i32();
        else if (*form == QLatin1String("Idnt") || *form == QLatin1String("indx"))
            read = i32().has_value();
        else if (*form == QLatin1String("name"))
            read = unicode().has_value();
        // An unknown form ends here too: its length cannot be known, so there is no way to step
        // over it.
        if (!read)
            return false;
    }
    return true;
}

// Recursive through value() and read(), which calls back with withVersion false, since a nested
// descriptor carries no version of its own.
std::optional<Descriptor> Reader::descriptor(bool withVersion)
{
    if (withVersion) {
        const std::optional<quint32> version = u32();
        if (!version || *version != 16)
            return std::nullopt;
    }
    if (!unicode() || !identifier())
        return std::nullopt;
    const std::optional<quint32> count = u32();
    if (!count || *count > maxCount)
        return std::nullopt;
    Descriptor items;
    for (quint32 i = 0; i < *count; ++i) {
        std::optional<QString> key = identifier();
        if (!key)
            return std::nullopt;
        const std::optional<QString> type = fourCC();
        if (!type)
            return std::nullopt;
        // Goes through value() rather than read() so that nesting is counted. One item that cannot
        // be read ends the whole descriptor, as the start of the next key would be unknown.
        std::optional<Value> item = value(*type);
        if (!item)
            return std::nullopt;
        items.insert_or_assign(std::move(*key), std::move(*item));
    }
    return items;
}

std::optional<Value> Reader::read(const QString &type)
{
    // Guarantees four units that each fit in a byte, so the shifts below cannot spill into a
    // neighbour or index past the end.
    if (type.size() != 4 || std::any_of(type.begin(), type.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return std::nullopt;
    // The code as one number, compared with each code's number: cheaper than string compares.
    const auto packed = [](auto at) {
        return (quint32(at(0)) << 24) | (quint32(at(1)) << 16) | (quint32(at(2)) << 8) | quint32(at(3));
    };
    // "long" becomes 0x6C6F6E67.
    const quint32 code = packed([&type](int i) { return type[i].unicode(); });
    const auto is = [&code, &packed](const char *name) {
        return code == packed([name](int i) { return uchar(name[i]); });
    };
    if (is("doub")) {
        if (const std::optional<double> number = f64())
            return Value(*number);
    } else if (is("UntF")) {
        // The unit code is read and dropped, so the number stays in whatever unit the file used.
        if (fourCC())
            if (const std::optional<double> number = f64())
                return Value(*number);
    } else if (is("long")) {
        if (const std::optional<qint32> number = i32())
            return Value(double(*number));
    } else if (is("comp")) {
        const std::optional<quint32> high = u32();
        const std::optional<quint32> low = high ? u32() : std::nullopt;
        // Joined as unsigned, then read as signed. Beyond 2^53 in magnitude, the double may round
        // the integer.
        if (low)
            return Value(double(std::bit_cast<qint64>((quint64(*high) << 32) | *low)));
    } else if (is("bool")) {
        // Only the presence of the byte is tested; its value is not kept, so true and false both
        // read as 0.0.
        if (u8())
            return Value(0.0);
    } else if (is("TEXT")) {
        if (std::optional<QString> text = unicode())
            return Value(std::move(*text));
    } else if (is("enum")) {
        if (identifier())
            if (std::optional<QString> name = identifier())
                return Value(Enumeration{std::move(*name)});
    } else if (is("tdta")) {
        const std::optional<quint32> length = u32();
        if (length && *length <= maxDataBytes)
            if (std::optional<QByteArray> raw = bytes(*length))
                return Value(std::move(*raw));
    } else if (is("Objc") || is("GlbO")) {
        if (std::optional<Descriptor> inner = descriptor(false))
            return Value(std::move(*inner));
    } else if (is("VlLs")) {
        const std::optional<quint32> count = u32();
        if (!count || *count > maxCount)
            return std::nullopt;
        // Grown as elements are read, never set aside for the count: a count alone, however
        // many lists inside one another claim one, costs no memory.
        List list;
        // Each element brings its own type code, so one list may mix kinds.
        for (quint32 i = 0; i < *count; ++i) {
            const std::optional<QString> elementType = fourCC();
            if (!elementType)
                return std::nullopt;
            std::optional<Value> element = value(*elementType);
            if (!element)
                return std::nullopt;
            list.push_back(std::move(*element));
        }
        return Value(std::move(list));
    } else if (is("alis")) {
        const std::optional<quint32> length = u32();
        if (length && *length <= maxDataBytes && data->size() - position >= qint64(*length)) {
            // The payload is stepped over without being copied; 0.0 merely marks the item as
            // present.
            position += *length;
            return Value(0.0);
        }
    } else if (is("obj ")) {
        if (reference())
            return Value(0.0);
    } else if (is("type") || is("GlbC")) {
        if (unicode() && identifier())
            return Value(0.0);
    }
    // Reached by unknown codes and by payloads that ended early or broke a limit.
    return std::nullopt;
}

// Bounds the recursion, and so the stack, for deeply nested input. With 511 levels open one more
// is accepted; with 512 the call is refused. depth drops back on success and failure alike, so
// siblings do not add up.
std::optional<Value> Reader::value(const QString &type)
{
    if (depth >= maxDepth)
        return std::nullopt;
    ++depth;
    std::optional<Value> result = read(type);
    --depth;
    return result;
}

QString utf16(const QByteArray &bytes)
{
    const qsizetype count = bytes.size() / 2;
    // Left uninitialised because the first loop writes every unit.
    QString text(count, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < count; ++i)
        out[i] = char16_t((in[2 * i] << 8) | in[2 * i + 1]);
    // A second pass, since judging a high surrogate needs the unit after it. A valid pair is
    // skipped whole, or its low half would be replaced next: D83D DE00 stays, while D83D 0041
    // becomes FFFD 0041.
    for (qsizetype i = 0; i < count; ++i) {
        if (QChar::isHighSurrogate(out[i]) && i + 1 < count && QChar::isLowSurrogate(out[i + 1]))
            ++i;
        else if (QChar::isSurrogate(out[i]))
            out[i] = char16_t(QChar::ReplacementCharacter);
    }
    return text;
}

std::optional<QString> string(const Descriptor &descriptor, const QString &key)
{
    // Text that is present but empty is returned as an empty string, not as absent.
    if (const QString *text = alternative<QString>(descriptor, key))
        return *text;
    return std::nullopt;
}

std::optional<QString> enumeration(const Descriptor &descriptor, const QString &key)
{
    if (const Enumeration *value = alternative<Enumeration>(descriptor, key))
        return value->value;
    return std::nullopt;
}

std::optional<QByteArray> data(const Descriptor &descriptor, const QString &key)
{
    if (const QByteArray *raw = alternative<QByteArray>(descriptor, key))
        return *raw;
    return std::nullopt;
}

std::optional<QRectF> rect(const Descriptor &descriptor, const QString &key)
{
    // The rectangle is itself a nested descriptor. Its sides may be stored as any type that reads
    // as a number, with or without a unit.
    const Descriptor *box = alternative<Descriptor>(descriptor, key);
    if (!box)
        return std::nullopt;
    const std::optional<double> left = side(*box, QStringLiteral("Left"));
    const std::optional<double> top = side(*box, QStringLiteral("Top "));
    const std::optional<double> right = side(*box, QStringLiteral("Rght"));
    const std::optional<double> bottom = side(*box, QStringLiteral("Btom"));
    if (!left || !top || !right || !bottom)
        return std::nullopt;
    // Swapped sides are put in order: left 30 and right 10 give a width of -20, which becomes x 10
    // and width 20.
    return QRectF(*left, *top, *right - *left, *bottom - *top).normalized();
}

} // namespace PSDDescriptor
