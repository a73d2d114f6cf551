#pragma once

// Hand-made action descriptors and type-tool ("TySh") blocks for tests and benchmarks: items of
// every type, written big-endian, so good and bad descriptors are built the same way.

#include "support/PsdBuilder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <bit>
#include <optional>
#include <vector>

namespace PsdDescriptors {

using PsdBuilder::Writer;

// An identifier: a four-character code as length 0 and the code, any other as length and bytes.
inline QByteArray identifier(const QByteArray &name)
{
    if (name.size() == 4)
        return Writer().u32(0).raw(name).bytes;
    return Writer().u32(quint32(name.size())).raw(name).bytes;
}

// A Unicode string: the count of UTF-16 units, then the units (as a "luni" block holds one).
inline QByteArray unicode(const QString &text)
{
    return PsdBuilder::unicodeName(text);
}

inline QByteArray f64(double value)
{
    return Writer().u64(std::bit_cast<quint64>(value)).bytes;
}

// One item: its key, type code and payload as stored.
struct Item
{
    QByteArray key;
    QByteArray type;
    QByteArray payload;
};

// A descriptor body (class name and identifier, count, items); without the version.
inline QByteArray body(const std::vector<Item> &items, const QByteArray &classID = "null")
{
    Writer w;
    w.raw(unicode(QString())).raw(identifier(classID)).u32(quint32(items.size()));
    for (const Item &item : items)
        w.raw(identifier(item.key)).raw(item.type).raw(item.payload);
    return w.bytes;
}

// A descriptor with its version 16, as type blocks hold one.
inline QByteArray descriptor(const std::vector<Item> &items)
{
    return Writer().u32(16).raw(body(items)).bytes;
}

inline Item number(const QByteArray &key, double value)
{
    return {key, "doub", f64(value)};
}
inline Item integer(const QByteArray &key, qint32 value)
{
    return {key, "long", Writer().i32(value).bytes};
}
inline Item text(const QByteArray &key, const QString &value)
{
    return {key, "TEXT", unicode(value)};
}
inline Item enumerated(const QByteArray &key, const QByteArray &type, const QByteArray &value)
{
    return {key, "enum", identifier(type) + identifier(value)};
}
inline Item raw(const QByteArray &key, const QByteArray &value)
{
    return {key, "tdta", Writer().u32(quint32(value.size())).raw(value).bytes};
}
inline Item object(const QByteArray &key, const std::vector<Item> &items)
{
    return {key, "Objc", body(items)};
}
// A rectangle descriptor of four numbers under the keys files use.
inline Item rectangle(const QByteArray &key, double left, double top, double right, double bottom,
                      const QByteArray &topKey = "Top ")
{
    return object(key, {number("Left", left), number(topKey, top), number("Rght", right), number("Btom", bottom)});
}

// A type-tool block: version 1, the transform, text version 50, the text descriptor, and the
// warp (version 1 and its descriptor) when given.
inline QByteArray typeBlock(const std::array<double, 6> &transform, const std::vector<Item> &text,
                            const std::optional<std::vector<Item>> &warp = std::nullopt)
{
    Writer w;
    w.u16(1);
    for (const double value : transform)
        w.raw(f64(value));
    w.u16(50).raw(descriptor(text));
    if (warp)
        w.u16(1).raw(descriptor(*warp));
    return w.bytes;
}

} // namespace PsdDescriptors
