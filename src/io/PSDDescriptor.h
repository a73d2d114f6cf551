#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <variant>
#include <vector>

// Photoshop action descriptors: the self-describing, big-endian trees of typed values keyed by
// short identifiers in which type layers keep their properties. A pure reader over bytes in
// memory: nothing is thrown or reported; every failure makes the value being read absent, and
// with it every descriptor and list around it. Callable from any thread.
namespace PSDDescriptor {

// An enumerated value; its type identifier is read and dropped.
struct Enumeration
{
    QString value;
    friend bool operator==(const Enumeration &, const Enumeration &) = default;
    friend bool operator<(const Enumeration &a, const Enumeration &b) { return a.value < b.value; }
};

struct Value;
using Descriptor = std::map<QString, Value>; // keys compared case-sensitively
using List = std::vector<Value>;             // in file order

// One item: a string, a number (booleans, integers, references and the like read as numbers),
// an enumeration, raw bytes, a descriptor or a list.
struct Value : std::variant<QString, double, Enumeration, QByteArray, Descriptor, List>
{
    using variant::variant;
};

// Limits of what one descriptor may hold.
constexpr quint32 maxIdentifierBytes = 10'000;
constexpr quint32 maxStringUnits = 1'000'000;
constexpr quint32 maxCount = 10'000;         // items, list elements, reference elements
constexpr quint32 maxDataBytes = 8'000'000;  // raw bytes and alias payloads
constexpr int maxDepth = 512;                // nested item levels

// A cursor over one byte array, used once front to back. data is not owned and must outlive the
// reader. Every operation returns an absent result on failure and never throws.
struct Reader
{
    const QByteArray *data = nullptr;
    qint64 position = 0;
    int depth = 0; // value() calls currently open

    // The next n bytes; absent without moving for a negative n or fewer than n bytes left.
    std::optional<QByteArray> bytes(qint64 n);
    std::optional<quint8> u8();
    std::optional<quint16> u16();
    std::optional<quint32> u32();
    std::optional<qint32> i32();
    std::optional<double> f64(); // any bit pattern, NaN and infinities included
    // Four bytes, each below 0x80 (all four are consumed even when one is not).
    std::optional<QString> fourCC();
    // A length, then that many ASCII bytes; length 0 means a four-byte code follows.
    std::optional<QString> identifier();
    // A count of UTF-16 units, then the units; a terminating NUL stays in the string.
    std::optional<QString> unicode();
    // Reads and drops a reference; whether it was well formed.
    bool reference();
    // With version: a u32 that must be 16 first. Then the class name and identifier (dropped)
    // and the items; a key given twice keeps its later value.
    std::optional<Descriptor> descriptor(bool withVersion);
    // One item payload of the given four-character type code.
    std::optional<Value> read(const QString &type);
    // read() one level deeper; refused at maxDepth open levels.
    std::optional<Value> value(const QString &type);
};

// Big-endian UTF-16 to text: a byte-order mark stays as U+FEFF, a trailing odd byte is dropped,
// and every unpaired surrogate becomes U+FFFD.
QString utf16(const QByteArray &bytes);

// Lookups in a descriptor: absent when the key is missing or holds another kind of value.
std::optional<QString> string(const Descriptor &descriptor, const QString &key);
std::optional<QString> enumeration(const Descriptor &descriptor, const QString &key);
std::optional<QByteArray> data(const Descriptor &descriptor, const QString &key);
// A rectangle descriptor of finite "Left", "Top ", "Rght" and "Btom" numbers (each also found
// under its key without surrounding spaces), normalised to non-negative sides.
std::optional<QRectF> rect(const Descriptor &descriptor, const QString &key);

} // namespace PSDDescriptor
