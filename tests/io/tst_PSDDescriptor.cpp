// Action descriptors read from hand-made bytes: every item type, the limits, nesting (on a pool
// thread, as the read job runs it) and the lookups.
#include "io/PSDDescriptor.h"
#include "support/AddressLimit.h"
#include "support/PsdDescriptors.h"

#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace PsdDescriptors;
using PSDDescriptor::Descriptor;
using PSDDescriptor::Enumeration;
using PSDDescriptor::Value;

// Test columns carry their values by meta-type, so the optional types used as expected results are
// declared for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<Value>)
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// Reads from the first byte and expects the version in front (the true). The reader is given the
// address of the bytes, so they must stay alive while it runs. Bytes left over after the
// descriptor are not checked here.
std::optional<Descriptor> readDescriptor(const QByteArray &bytes)
{
    PSDDescriptor::Reader reader{&bytes, 0, 0};
    return reader.descriptor(true);
}

// A string payload: the count, then the UTF-16 units exactly as given. No NUL is added and
// surrogates are not checked, so malformed text can be written; {'A', 'B', 0} gives a count of 3
// and 10 bytes in all.
QByteArray units(std::initializer_list<quint16> values)
{
    Writer w;
    w.u32(quint32(values.size()));
    for (const quint16 unit : values)
        w.u16(unit);
    return w.bytes;
}

// A chain of "Objc" items, the innermost at the given level (the top descriptor's items are
// level 1), written inside out.
QByteArray chain(int levels)
{
    std::vector<Item> inner;
    // Each turn wraps what was built so far in one more "next". For 2 levels the first turn gives
    // next{} and the second next{next{}}, so the innermost object has no items.
    for (int level = levels; level >= 1; --level)
        inner = {object("next", inner)};
    return descriptor(inner);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, so the two must agree on column names and types.
class tst_PSDDescriptor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void items_data();
    void items();
    void limits_data();
    void limits();
    void descriptors();
    void nestingStopsAt512Levels();
    void claimedCountsTakeNoMemory();
    void rect_data();
    void rect();
    void readerPrimitives();
};

// Each row is one item without its key: the type code, the payload after it and the value it must
// give. An expected none means that the whole descriptor is refused, not that the item is left
// out. Types that are only stepped over still give an entry, with the value 0.0.
void tst_PSDDescriptor::items_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<std::optional<Value>>("expected");
    // A row value must have exactly the type of its column, so a bare double or string has to be
    // wrapped as std::optional<Value> first.
    const auto some = [](Value value) { return std::optional<Value>(std::move(value)); };
    const std::optional<Value> none;

    QTest::newRow("doub") << QByteArray("doub") << f64(-2.25) << some(-2.25);
    QTest::newRow("UntF drops its unit") << QByteArray("UntF") << (QByteArray("#Pnt") + f64(12.5)) << some(12.5);
    // The unit is dropped from the result but still has to be ASCII, so a bad one refuses an
    // otherwise good number.
    QTest::newRow("UntF non-ASCII unit") << QByteArray("UntF") << (QByteArray("#P\x80t") + f64(12.5)) << none;
    QTest::newRow("long -1") << QByteArray("long") << Writer().i32(-1).bytes << some(-1.0);
    // Minus five billion does not fit in 32 bits, so this fails if only half of the integer is
    // read. A double still holds it exactly.
    QTest::newRow("comp") << QByteArray("comp") << Writer().u64(quint64(-5'000'000'000LL)).bytes
                          << some(-5'000'000'000.0);
    // The byte is consumed but its value is not kept, so a caller cannot tell true from false by
    // the entry.
    QTest::newRow("bool true is 0") << QByteArray("bool") << QByteArray("\x01", 1) << some(0.0);
    QTest::newRow("bool false is 0") << QByteArray("bool") << QByteArray("\x00", 1) << some(0.0);
    QTest::newRow("TEXT keeps its NUL") << QByteArray("TEXT") << units({'A', 'B', 0})
                                        << some(QStringLiteral("AB") + QChar(0));
    QTest::newRow("TEXT keeps a BOM") << QByteArray("TEXT") << units({0xFEFF, 'A'})
                                      << some(QString(QChar(0xFEFF)) + QLatin1Char('A'));
    // Only the unpaired surrogate is replaced, by U+FFFD; the unit next to it stays, so the length
    // does not change.
    QTest::newRow("TEXT lone high surrogate") << QByteArray("TEXT") << units({0xD800, 'A'})
                                              << some(QString(QChar(0xFFFD)) + QLatin1Char('A'));
    QTest::newRow("TEXT lone low surrogate") << QByteArray("TEXT") << units({'A', 0xDC00})
                                             << some(QLatin1Char('A') + QString(QChar(0xFFFD)));
    QTest::newRow("TEXT pair kept") << QByteArray("TEXT") << units({0xD83D, 0xDE00})
                                    << some(QString::fromUtf16(u"\U0001F600"));
    // Claims 3 units (6 bytes) and holds one (2 bytes).
    QTest::newRow("TEXT over its units") << QByteArray("TEXT") << Writer().u32(3).u16('A').bytes << none;
    // The payload is two identifiers, the enumeration's type and then its value; only the second
    // is kept.
    QTest::newRow("enum") << QByteArray("enum") << (identifier("Ornt") + identifier("Hrzn"))
                          << some(Enumeration{QStringLiteral("Hrzn")});
    QTest::newRow("enum long identifier") << QByteArray("enum") << (identifier("Ornt") + identifier("warpNone"))
                                          << some(Enumeration{QStringLiteral("warpNone")});
    QTest::newRow("tdta") << QByteArray("tdta") << Writer().u32(3).raw(QByteArray("x\0y", 3)).bytes << some(QByteArray("x\0y", 3));
    QTest::newRow("Objc") << QByteArray("Objc") << body({number("a", 1)})
                          << some(Descriptor{{QStringLiteral("a"), Value(1.0)}});
    QTest::newRow("GlbO") << QByteArray("GlbO") << body({}) << some(Descriptor{});
    // List elements have a type code but no key, and may be of different types.
    QTest::newRow("VlLs") << QByteArray("VlLs")
                          << Writer().u32(2).raw("long").i32(7).raw("TEXT").raw(unicode(QStringLiteral("z"))).bytes
                          << some(PSDDescriptor::List{Value(7.0), Value(QStringLiteral("z"))});
    QTest::newRow("VlLs empty") << QByteArray("VlLs") << Writer().u32(0).bytes << some(PSDDescriptor::List{});
    // The size of an unknown element cannot be known, so nothing after it could be found and the
    // whole list is refused.
    QTest::newRow("VlLs unknown element") << QByteArray("VlLs") << Writer().u32(1).raw("what").u32(0).bytes << none;
    // The length of 2 counts the bytes after it, which must be stepped over for the next item to
    // be found.
    QTest::newRow("alis skipped") << QByteArray("alis") << Writer().u32(2).u16(0).bytes << some(0.0);
    // One of each reference form. Their layouts differ: "Idnt" and "indx" are a bare 32-bit number
    // here, while "rele" has a name and a class identifier before its number. The leading 7 must
    // match the number of forms, or the read stops early or runs on past the last.
    const QByteArray reference = Writer()
                                     .u32(7)
                                     .raw("prop").raw(unicode({})).raw(identifier("Lyr ")).raw(identifier("Txt "))
                                     .raw("Clss").raw(unicode({})).raw(identifier("Lyr "))
                                     .raw("Enmr").raw(unicode({})).raw(identifier("a")).raw(identifier("b")).raw(identifier("c"))
                                     .raw("rele").raw(unicode({})).raw(identifier("Lyr ")).i32(-1)
                                     .raw("Idnt").i32(4)
                                     .raw("indx").i32(2)
                                     .raw("name").raw(unicode(QStringLiteral("n")))
                                     .bytes;
    QTest::newRow("obj  every form") << QByteArray("obj ") << reference << some(0.0);
    QTest::newRow("obj  unknown form") << QByteArray("obj ") << Writer().u32(1).raw("what").i32(0).bytes << none;
    QTest::newRow("type") << QByteArray("type") << (unicode({}) + identifier("Clr ")) << some(0.0);
    QTest::newRow("GlbC") << QByteArray("GlbC") << (unicode({}) + identifier("Clr ")) << some(0.0);
    QTest::newRow("unknown type") << QByteArray("wxyz") << Writer().u32(0).bytes << none;
    QTest::newRow("type codes are case-sensitive") << QByteArray("DOUB") << f64(1) << none;
    QTest::newRow("truncated doub") << QByteArray("doub") << QByteArray(7, '\0') << none;
}

void tst_PSDDescriptor::items()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    QFETCH(std::optional<Value>, expected);
    // The item is placed in a full descriptor, so its key and type code are read too.
    const std::optional<Descriptor> read = readDescriptor(descriptor({Item{"key", type, payload}}));
    // Comes before the values: QCOMPARE leaves the test on a mismatch, so below read is known to
    // hold a value whenever expected does. The extra parentheses there keep the macro from
    // splitting the braces at their comma.
    QCOMPARE(read.has_value(), expected.has_value());
    if (expected)
        QVERIFY(*read == (Descriptor{{QStringLiteral("key"), *expected}}));
}

// Pairs at each limit: the largest size that reads and one more that does not. The oversized rows
// hold all the bytes they claim, so it is the limit that refuses them and not a lack of data.
void tst_PSDDescriptor::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reads");
    // The header by hand: version 16, an empty name, the class identifier and a count of one item.
    // The key follows with its own length.
    const auto keyed = [](int length) {
        return Writer().u32(16).raw(unicode({})).raw(identifier("null")).u32(1)
            .u32(quint32(length)).raw(QByteArray(length, 'k')).raw("long").i32(1).bytes;
    };
    QTest::newRow("identifier of 10,000 bytes") << keyed(10'000) << true;
    QTest::newRow("identifier of 10,001 bytes") << keyed(10'001) << false;
    // A length of 0 does not mean an empty key: the four bytes after it, "Key ", are the
    // identifier.
    QTest::newRow("identifier of 0 reads a code")
        << Writer().u32(16).raw(unicode({})).raw(identifier("null")).u32(1).u32(0).raw("Key ").raw("long").i32(1).bytes
        << true;
    QTest::newRow("non-ASCII identifier")
        << descriptor({Item{QByteArray("k\xC3\xA9y", 4), "long", Writer().i32(1).bytes}}) << false;
    QTest::newRow("non-ASCII type code") << descriptor({Item{"key", QByteArray("lon\xE7", 4), Writer().i32(1).bytes}})
                                         << false;

    // Two bytes per unit, so each unit is 0x6161, an ordinary character and no surrogate.
    const auto stringOf = [](quint32 count) {
        return descriptor({Item{"key", "TEXT", Writer().u32(count).raw(QByteArray(qsizetype(count) * 2, 'a')).bytes}});
    };
    QTest::newRow("string of 1,000,000 units") << stringOf(1'000'000) << true;
    QTest::newRow("string of 1,000,001 units") << stringOf(1'000'001) << false;

    // The keys k0, k1 and so on differ, so no item replaces another in the map.
    const auto itemsOf = [](int count) {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back(Item{"k" + QByteArray::number(i), "bool", QByteArray(1, '\1')});
        return descriptor(items);
    };
    QTest::newRow("10,000 items") << itemsOf(10'000) << true;
    QTest::newRow("10,001 items") << itemsOf(10'001) << false;

    const auto listOf = [](quint32 count) {
        Writer w;
        w.u32(count);
        for (quint32 i = 0; i < count; ++i)
            w.raw("bool").u8(0);
        return descriptor({Item{"key", "VlLs", w.bytes}});
    };
    QTest::newRow("list of 10,000") << listOf(10'000) << true;
    QTest::newRow("list of 10,001") << listOf(10'001) << false;

    const auto referenceOf = [](quint32 count) {
        Writer w;
        w.u32(count);
        for (quint32 i = 0; i < count; ++i)
            w.raw("Idnt").i32(1);
        return descriptor({Item{"key", "obj ", w.bytes}});
    };
    QTest::newRow("reference of 10,000") << referenceOf(10'000) << true;
    QTest::newRow("reference of 10,001") << referenceOf(10'001) << false;

    const auto dataOf = [](const char *type, quint32 length) {
        return descriptor({Item{"key", type, Writer().u32(length).raw(QByteArray(length, 'd')).bytes}});
    };
    QTest::newRow("raw data of 8,000,000") << dataOf("tdta", 8'000'000) << true;
    QTest::newRow("raw data of 8,000,001") << dataOf("tdta", 8'000'001) << false;
    QTest::newRow("alias of 8,000,000") << dataOf("alis", 8'000'000) << true;
    QTest::newRow("alias of 8,000,001") << dataOf("alis", 8'000'001) << false;
}

void tst_PSDDescriptor::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reads);
    QCOMPARE(readDescriptor(bytes).has_value(), reads);
}

void tst_PSDDescriptor::descriptors()
{
    // No items: an empty map, present.
    const std::optional<Descriptor> empty = readDescriptor(descriptor({}));
    // Presence is tested apart from emptiness, since a refused descriptor would also have no items
    // to show.
    QVERIFY(empty && empty->empty());

    // A key given twice keeps its later value; keys are case-sensitive.
    const std::optional<Descriptor> twice =
        readDescriptor(descriptor({integer("Sz  ", 1), text("sz  ", QStringLiteral("x")), integer("Sz  ", 2)}));
    QVERIFY(twice);
    // Three items leave two entries: the second "Sz  " replaces the first, while "sz  " is a key
    // of its own.
    QCOMPARE(twice->size(), size_t(2));
    QCOMPARE(std::get<double>(twice->at(QStringLiteral("Sz  "))), 2.0);

    // Numbers keep any bit pattern.
    const std::optional<Descriptor> nan = readDescriptor(descriptor({number("n", std::nan(""))}));
    // NaN is not equal to itself, so it is tested with std::isnan and not by comparison.
    QVERIFY(nan && std::isnan(std::get<double>(nan->at(QStringLiteral("n")))));

    // A version other than 16, and a descriptor cut short anywhere, are absent.
    QByteArray good = descriptor({number("a", 1), text("b", QStringLiteral("xy"))});
    // The unchanged bytes must read first, or the refusals below would prove nothing. The version
    // is replaced in a copy because replace() changes the array it is called on, and good is still
    // needed for the cuts.
    QVERIFY(readDescriptor(good));
    QVERIFY(!readDescriptor(QByteArray(good).replace(0, 4, Writer().u32(15).bytes)));
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        QVERIFY2(!readDescriptor(good.left(cut)), qPrintable(QStringLiteral("cut at %1").arg(cut)));

    // Without its version: the body alone.
    const QByteArray bare = body({number("a", 3)});
    PSDDescriptor::Reader reader{&bare, 0, 0};
    const std::optional<Descriptor> read = reader.descriptor(false);
    QVERIFY(read);
    // The reader stops exactly after the body, so a caller could go on reading from there.
    QCOMPARE(reader.position, bare.size());

    // The lookups take their own kind of value only.
    const std::optional<Descriptor> mixed = readDescriptor(descriptor(
        {text("Txt ", QStringLiteral("hi")), enumerated("Ornt", "Ornt", "Hrzn"), raw("EngineData", "<<>>")}));
    QVERIFY(mixed);
    QCOMPARE(PSDDescriptor::string(*mixed, QStringLiteral("Txt ")), QStringLiteral("hi"));
    QCOMPARE(PSDDescriptor::enumeration(*mixed, QStringLiteral("Ornt")), QStringLiteral("Hrzn"));
    QCOMPARE(PSDDescriptor::data(*mixed, QStringLiteral("EngineData")), QByteArray("<<>>"));
    QVERIFY(!PSDDescriptor::string(*mixed, QStringLiteral("Ornt")));
    QVERIFY(!PSDDescriptor::enumeration(*mixed, QStringLiteral("Txt ")));
    // Keys keep their trailing spaces, so "Txt" does not find "Txt ".
    QVERIFY(!PSDDescriptor::data(*mixed, QStringLiteral("Txt")));
}

void tst_PSDDescriptor::nestingStopsAt512Levels()
{
    // The read job reads descriptors on a pool thread, whose stack is smaller than the main one.
    const auto reads = [](int levels) {
        // result() waits for the pool thread, so the calls run one after another and the answer is
        // ready on return.
        return QtConcurrent::run([levels] { return readDescriptor(chain(levels)).has_value(); }).result();
    };
    QVERIFY(reads(512));
    // One level too many refuses the whole descriptor; it is not cut down to 512 levels.
    QVERIFY(!reads(513));

    // The level-512 chain holds every level down to the last.
    const std::optional<Descriptor> deep = readDescriptor(chain(512));
    // The pointer goes down through maps owned by deep, so deep must outlive the loop. It ends at
    // the innermost object, which has no "next".
    const Descriptor *level = &*deep;
    int levels = 0;
    while (level->contains(QStringLiteral("next"))) {
        level = &std::get<Descriptor>(level->at(QStringLiteral("next")));
        ++levels;
    }
    QCOMPARE(levels, 512);
}

void tst_PSDDescriptor::claimedCountsTakeNoMemory()
{
    // 511 lists, each claiming 10,000 elements and holding only the next: some 4 KB that once
    // set aside room for every element claimed, 10,000 at each level.
    Writer lists;
    for (int level = 0; level < 511; ++level)
        lists.u32(10'000).raw("VlLs");
    // The innermost count has no elements behind it, so the read has to fail in the end. The lists
    // take 511 x 8 + 4 = 4,092 bytes but claim over 5 million elements; even at 16 bytes each,
    // room for them would be some 82 MB, more than the 64 MiB given below.
    lists.u32(10'000);
    // Built before the limit is set, so that the cap bears on the read and not on making the
    // input.
    const QByteArray bytes = descriptor({Item{"key", "VlLs", lists.bytes}});
    const AddressLimit limit(qint64(64) << 20);
    if (!limit.active)
        QSKIP("the address space cannot be capped here");
    QVERIFY(!readDescriptor(bytes));
}

void tst_PSDDescriptor::rect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QRectF>>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    // Sides are given as left, top, right, bottom, while QRectF takes a width and height: 11 - 1 =
    // 10 and 22 - 2 = 20.
    QTest::newRow("plain") << descriptor({rectangle("bounds", 1, 2, 11, 22)}) << std::optional(QRectF(1, 2, 10, 20));
    // Swapped sides are put in order: the smaller, 4, becomes the left edge and the width is 10 -
    // 4 = 6, not negative.
    QTest::newRow("right before left") << descriptor({rectangle("bounds", 10, 0, 4, 5)})
                                       << std::optional(QRectF(4, 0, 6, 5));
    QTest::newRow("top stored as \"Top\"") << descriptor({rectangle("bounds", 0, 3, 4, 5, "Top")})
                                           << std::optional(QRectF(0, 3, 4, 2));
    QTest::newRow("NaN side") << descriptor({rectangle("bounds", 0, std::nan(""), 4, 5)}) << std::optional<QRectF>();
    QTest::newRow("infinite side") << descriptor({rectangle("bounds", 0, 0, inf, 5)}) << std::optional<QRectF>();
    QTest::newRow("missing side") << descriptor({object("bounds", {number("Left", 0), number("Top ", 0), number("Rght", 1)})})
                                  << std::optional<QRectF>();
    // Integers are held as doubles once read, so they serve as sides like any other number.
    QTest::newRow("integer sides") << descriptor({object("bounds", {integer("Left", -2), integer("Top ", 0),
                                                                    integer("Rght", 2), integer("Btom", 1)})})
                                   << std::optional(QRectF(-2, 0, 4, 1));
    QTest::newRow("not a descriptor") << descriptor({number("bounds", 1)}) << std::optional<QRectF>();
}

void tst_PSDDescriptor::rect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QRectF>, expected);
    const std::optional<Descriptor> read = readDescriptor(bytes);
    // Even the rows that give no rectangle are readable descriptors, so a missing result comes
    // from the lookup and not from the read.
    QVERIFY(read);
    QCOMPARE(PSDDescriptor::rect(*read, QStringLiteral("bounds")), expected);
}

void tst_PSDDescriptor::readerPrimitives()
{
    // 19 bytes, the last four meant for fourCC(). The literal is split after \xFF because "d" is a
    // hex digit and would be taken into the escape.
    const QByteArray bytes = Writer().u8(0x80).u16(0xFFFF).u32(0xFFFFFFFE).raw(f64(-0.5)).raw("ab\xFF" "d").bytes;
    PSDDescriptor::Reader reader{&bytes, 0, 0};
    QCOMPARE(reader.u8(), quint8(0x80));
    QCOMPARE(reader.u16(), quint16(0xFFFF));
    QCOMPARE(reader.i32(), qint32(-2));
    QCOMPARE(reader.f64(), -0.5);
    // A negative count and one more than the 4 bytes left are both refused without moving the
    // position.
    QVERIFY(!reader.bytes(-1));
    QVERIFY(!reader.bytes(5));
    QCOMPARE(reader.position, bytes.size() - 4);
    QVERIFY(!reader.fourCC()); // consumed although refused
    QCOMPARE(reader.position, bytes.size());
    QVERIFY(!reader.u8());
    // Zero bytes at the very end is a success: an empty array, not an absent one.
    QCOMPARE(reader.bytes(0), QByteArray());

    // Type codes are four ASCII characters.
    const QByteArray number = f64(1);
    PSDDescriptor::Reader typed{&number, 0, 0};
    // U+0175 has the low byte 0x75, the letter "u", so a check that cut characters to 8 bits would
    // take this for "doub".
    QVERIFY(!typed.read(QStringLiteral("do") + QChar(0x175) + QLatin1Char('b')));
    QVERIFY(!typed.read(QStringLiteral("doubl")));
    // A refused type code consumes nothing, which is why the same reader can still read the number
    // below.
    QCOMPARE(typed.position, 0);
    QVERIFY(typed.read(QStringLiteral("doub")));
}

// No window is needed, so a QCoreApplication is enough. The .moc include has to stay, since the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PSDDescriptor)
#include "tst_PSDDescriptor.moc"
