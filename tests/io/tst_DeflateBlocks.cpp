/*
 * Checks that raw deflate streams can be joined into one, using libdeflate to write the pieces and
 * zlib as an independent reader of the result. Each piece is scanned for its block ends; the
 * pieces before the last are then made continuable, so the reader runs on into the next. That step
 * works in place and needs deflate_continuable_extra spare bytes behind the stream, which are
 * trimmed to the returned size afterwards. Damaged streams must be refused by both functions, with
 * their bytes unchanged.
 */
#include "io/DeflateBlocks.h"

#include <QRandomGenerator>
#include <QtTest>

#include <libdeflate.h>
#include <zlib.h>

#include <vector>

namespace {

enum class Content { noise, text, zeros, ramp };

// Builds test bytes that depend only on kind, size and seed, so a failing row repeats exactly.
QByteArray content(Content kind, int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    static const QByteArray words("the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ");
    for (int i = 0; i < size; ++i) {
        switch (kind) {
        case Content::noise: bytes[i] = char(random.bounded(256u)); break;
        // Jumps about seven letters per byte with a small random offset: i = 2 with offset 1 reads
        // letter 15. The result has few distinct bytes but no simple repeats.
        case Content::text: bytes[i] = words[(i * 7 + int(random.bounded(3u))) % words.size()]; break;
        case Content::zeros: bytes[i] = 0; break;
        // Imitates slowly changing three-channel samples: i = 4 gives 4 / 3 + 1 * 40 = 41, or 42
        // with the random bit.
        case Content::ramp: bytes[i] = char((i / 3 + (i % 3) * 40 + int(random.bounded(2u))) & 0xFF); break;
        }
    }
    return bytes;
}

// One raw deflate stream of the bytes by libdeflate at the level.
QByteArray deflated(const QByteArray &input, int level)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    QByteArray out(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(input.size())))
                       + deflate_continuable_extra,
                   Qt::Uninitialized);
    // libdeflate returns 0 if the output does not fit, which leaves an empty array for the caller
    // to notice.
    const size_t size = libdeflate_deflate_compress(compressor, input.constData(), size_t(input.size()), out.data(),
                                                    size_t(out.size()));
    libdeflate_free_compressor(compressor);
    out.truncate(qsizetype(size));
    return out;
}

// zlib's inflate of a raw deflate stream; empty unless it ends with a final block exactly at the
// end of the bytes.
QByteArray inflated(const QByteArray &stream, qsizetype expectedSize)
{
    z_stream z{};
    // Negative window bits tell zlib that the stream is raw, with no zlib header or checksum; 15
    // allows the full 32 KB window.
    if (inflateInit2(&z, -15) != Z_OK)
        return {};
    // One byte more than expected, so a stream that yields too much shows up as a wrong size or as
    // an unfinished inflate.
    QByteArray out(expectedSize + 1, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    // Leftover input means that a final block came too early, for instance when a piece in the
    // middle kept its final bit.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.truncate(qsizetype(z.total_out));
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

} // namespace

class tst_DeflateBlocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinedStreamsInflate_data();
    void joinedStreamsInflate();
    void unsoundStreamsRefused_data();
    void unsoundStreamsRefused();
};

void tst_DeflateBlocks::joinedStreamsInflate_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("level");

    // Level 0 writes stored blocks, small inputs fixed Huffman blocks, the rest dynamic ones;
    // large inputs several blocks per piece.
    QTest::newRow("noise stored") << int(Content::noise) << 70000 << 0;
    QTest::newRow("noise level 6") << int(Content::noise) << 50000 << 6;
    QTest::newRow("one byte") << int(Content::text) << 1 << 6;
    QTest::newRow("short text") << int(Content::text) << 40 << 1;
    QTest::newRow("text level 1") << int(Content::text) << 300000 << 1;
    QTest::newRow("text level 6") << int(Content::text) << 300000 << 6;
    QTest::newRow("text level 12") << int(Content::text) << 100000 << 12;
    QTest::newRow("zeros") << int(Content::zeros) << 1000000 << 6;
    QTest::newRow("ramp level 9") << int(Content::ramp) << 700000 << 9;
}

void tst_DeflateBlocks::joinedStreamsInflate()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(int, level);

    // Three pieces deflated apart, the first two made continuable: one stream of all three.
    QByteArray expected;
    QByteArray joined;
    for (int piece = 0; piece < 3; ++piece) {
        // The pieces differ in length and seed, so one that is lost, repeated or swapped changes
        // the result. The row "one byte" uses 1, 2 and 3 bytes.
        const QByteArray input = content(Content(kind), size + piece, quint32(size + piece));
        QByteArray stream = deflated(input, level);
        QVERIFY(!stream.isEmpty());
        const std::optional<DeflateBlockEnds> ends =
            deflate_block_ends(reinterpret_cast<const uchar *>(stream.constData()), stream.size());
        QVERIFY(ends.has_value());
        // The end is counted in bits and rounded up to bytes: an end at bit 41 means (41 + 7) / 8
        // = 6 bytes.
        QCOMPARE((ends->endBit + 7) / 8, qint64(stream.size()));
        QVERIFY(ends->finalHeaderBit < ends->endBit);
        // The header bit found is the final one.
        QVERIFY(uchar(stream[qsizetype(ends->finalHeaderBit / 8)]) & (1u << (ends->finalHeaderBit % 8)));
        // The last piece keeps its final block, as zlib would otherwise never report the end of
        // the stream.
        if (piece < 2) {
            const qsizetype before = stream.size();
            stream.resize(before + deflate_continuable_extra);
            const qint64 grown = deflate_make_continuable(reinterpret_cast<uchar *>(stream.data()), before);
            QVERIFY(grown >= before + 4 && grown <= before + deflate_continuable_extra);
            stream.truncate(qsizetype(grown));
            // A continuable stream closes with an empty stored block, whose length 0 and its
            // complement FFFF fill the last four bytes and leave the stream on a byte boundary.
            QVERIFY(stream.endsWith(QByteArray("\0\0\xff\xff", 4)));
        }
        expected += input;
        joined += stream;
    }
    QCOMPARE(inflated(joined, expected.size()), expected);
}

void tst_DeflateBlocks::unsoundStreamsRefused_data()
{
    QTest::addColumn<QByteArray>("stream");
    const QByteArray sound = deflated(content(Content::text, 5000, 3), 6);
    QTest::newRow("cut short") << sound.left(sound.size() / 2);
    QTest::newRow("last byte missing") << sound.left(sound.size() - 1);
    // Deflate reads bits from the lowest up: 07 sets the final bit and then block type 3, which
    // the format reserves.
    QTest::newRow("reserved block type") << QByteArray("\x07\0\0\0", 4);
    // A stored length of 5 needs the complement FFFA, but here it is 0000.
    QTest::newRow("stored length unchecked") << QByteArray("\x01\x05\x00\x00\x00hello", 10);
    // Length and complement agree on 5 bytes, but only three follow.
    QTest::newRow("stored past the end") << QByteArray("\x01\x05\x00\xfa\xffhel", 8);
    QTest::newRow("empty") << QByteArray();
    // Not final: the stream runs on past its bytes.
    QTest::newRow("no final block") << QByteArray("\x00\x00\x00\xff\xff", 5);
}

// Both functions must refuse the same streams; the second also has to leave the bytes as they
// were.
void tst_DeflateBlocks::unsoundStreamsRefused()
{
    QFETCH(QByteArray, stream);
    QVERIFY(!deflate_block_ends(reinterpret_cast<const uchar *>(stream.constData()), stream.size()).has_value());
    const QByteArray before = stream;
    stream.resize(stream.size() + deflate_continuable_extra);
    // The size passed is that of the stream before it grew; the spare bytes are room to write in,
    // not input.
    QCOMPARE(deflate_make_continuable(reinterpret_cast<uchar *>(stream.data()), before.size()), qint64(-1));
    QCOMPARE(stream.left(before.size()), before);
}

QTEST_GUILESS_MAIN(tst_DeflateBlocks)
#include "tst_DeflateBlocks.moc"
