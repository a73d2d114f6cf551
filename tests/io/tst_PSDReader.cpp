/*
 * Checks the Photoshop reader from its lowest layer up: bounds-checked reads through a Cursor, the
 * file header and image resources, the merged composite, layer records, channel decoding with
 * cropping and pixel budgets, and finally whole files. Most inputs are built in memory with
 * PsdBuilder, passed to the reader and compared byte by byte, while refusals go through a helper
 * that turns an exception into a comparable string. Layer tests keep the order the format imposes:
 * read the record, optionally crop it to the canvas, then decode its channels from the position
 * where their data starts. The last tests walk a directory of real files and compare the results
 * with those of a Python script.
 */
#include "io/ImageImportError.h"
#include "io/ImageImporter.h"
#include "io/PSDChannelCoder.h"
#include "io/PSDError.h"
#include "io/PSDReader.h"
#include "io/PSDRecords.h"
#include "io/PSDVector.h"
#include "raster/CancellationError.h"
#include "raster/DocumentLimits.h"
#include "raster/RenderStop.h"
#include "support/PsdBuilder.h"
#include "support/PsdShapeBlocks.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace PsdBuilder;
using PSDRecords::Cursor;
using PSDRecords::RawLayer;

namespace {

// What a call threw: "PSDError <kind>", "ImageImportError <kind>", "other: <what>" or "none".
QString thrown(const std::function<void()> &call)
{
    // Exceptions not derived from std::exception pass straight through and end the test. A
    // std::exception of another type becomes an "other:" string with its message, which equals
    // none of the expected strings, so the failed comparison shows what was thrown.
    try {
        call();
    } catch (const PSDError &error) {
        // The number is the enumerator's value, so reordering the kinds of PSDError or
        // ImageImportError changes the strings that the tables below expect.
        return QStringLiteral("PSDError %1").arg(int(error.kind));
    } catch (const ImageImportError &error) {
        return QStringLiteral("ImageImportError %1").arg(int(error.kind));
    } catch (const std::exception &error) {
        return QStringLiteral("other: %1").arg(QString::fromUtf8(error.what()));
    }
    return QStringLiteral("none");
}

// Tied to the numeric values of the error kinds: 0 is the damaged kind of PSDError, while the two
// ImageImportError strings stand for a file over the size limits (2) and one that cannot be read
// as a Photoshop file at all (0).
const QString damaged = QStringLiteral("PSDError 0");
const QString overBudget = QStringLiteral("ImageImportError 2");
const QString unreadable = QStringLiteral("ImageImportError 0");

// Builds one record and parses it back, insisting that the parser stops exactly on the last byte.
// Records whose stated extra length is altered stop elsewhere and must be read with readRecord
// directly, as recordBlocks does.
RawLayer readOne(const Layer &layer, bool psb = false)
{
    const QByteArray bytes = record(layer, psb);
    // The cursor holds a pointer to the array and not a copy, so the array has to outlive it.
    Cursor cursor{&bytes, 0};
    RawLayer raw = PSDRecords::readRecord(cursor, psb);
    // Catches a parser that leaves padding or a block unread, which field comparisons alone would
    // not notice. The logic_error appears as "other:" under thrown, and fails the test anywhere
    // else.
    if (cursor.position != bytes.size())
        throw std::logic_error("the record was not read to its end");
    return raw;
}

// The record and its channel data read and decoded within the budget, optionally cropped to a
// canvas first.
RawLayer decodeOne(const Layer &layer, qint64 budget, bool psb = false, std::optional<QSize> canvas = std::nullopt)
{
    QByteArray bytes = record(layer, psb);
    // Channel data follows the record, so the record's size is the offset of the first channel.
    // The channels are then appended in the order the record lists them, which is the order
    // decodeChannels takes them in.
    const qint64 dataStart = bytes.size();
    for (const auto &channel : layer.channels)
        bytes += channel.data;
    Cursor cursor{&bytes, 0};
    RawLayer raw = PSDRecords::readRecord(cursor, psb);
    // Has to happen between reading and decoding: cropping shrinks the bounds and stores the
    // window that decodeChannels then cuts out of the stored planes.
    if (canvas)
        PSDRecords::cropToCanvas(raw, canvas->width(), canvas->height());
    // Set explicitly, so that decoding starts at the channel data wherever readRecord left the
    // cursor.
    cursor.position = dataStart;
    PSDRecords::decodeChannels(cursor, raw, budget, psb);
    return raw;
}

// The budget counts pixels, not bytes: a 4 x 2 composite needs 8, whatever its channel count.
QImage mergedOf(const File &file, qint64 budget = 1'000'000)
{
    return PSDReader::merged(file.build(), budget);
}

// A file of the given header fields and nothing else.
File headerFile(int version, quint32 width, quint32 height, int depth = 8, int mode = 3)
{
    File file;
    file.version = version;
    file.width = width;
    file.height = height;
    file.depth = depth;
    file.mode = mode;
    return file;
}

PSDHeader headerOf(const File &file, bool layered)
{
    // The built bytes live only in this function, while the header is returned from it. What the
    // header keeps, such as the ICC profile, must therefore own its data and not be a view into
    // the file.
    const QByteArray bytes = file.build();
    Cursor cursor{&bytes, 0};
    return PSDReader::readHeader(cursor, layered);
}

QRgb pixel(const QImage &image, int x, int y)
{
    // Reads the four stored bytes in memory order, so it fits only the RGBA8888 formats. Unlike
    // QImage::pixel it does not undo the premultiplication, which lets the tests check the exact
    // stored values.
    const uchar *p = image.constScanLine(y) + 4 * x;
    return qRgba(p[0], p[1], p[2], p[3]);
}

// The plane of a channel of a decoded colour image, un-premultiplied where alpha is 255 only.
QByteArray greyBytes(const QImage &grey)
{
    QByteArray bytes;
    // Copied row by row because QImage pads scan lines to a multiple of 4 bytes. The 3 x 2 mask in
    // layerImages has rows 4 bytes apart, and copying its buffer whole would bring the padding
    // into the comparison.
    for (int y = 0; y < grey.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
    return bytes;
}

} // namespace

// Qt Test runs the slots in the order they are declared here. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once per row, fetching the columns
// by name, so column names and types must agree between the two.
class tst_PSDReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cursorChecksEveryRead();
    void lengths_data();
    void lengths();
    void asciiCodes();
    void blendKeys_data();
    void blendKeys();
    void errorMessages();

    void resolution_data();
    void resolution();
    void headerRefusals_data();
    void headerRefusals();
    void headerKeepsICCProfile();
    void headerTellsARealComposite_data();
    void headerTellsARealComposite();
    void matchesSignature();

    void compositeDecodes_data();
    void compositeDecodes();
    void compositeRefusals_data();
    void compositeRefusals();
    void compositeFilesAndProfiles();

    void recordFields();
    void recordNames_data();
    void recordNames();
    void unicodeNames_data();
    void unicodeNames();
    void recordBlocks();
    void recordMasks();
    void recordRefusals_data();
    void recordRefusals();

    void packBitsRuns();
    void packBitsWindow();
    void channelRefusals_data();
    void channelRefusals();
    void layerImages();
    void largeLayerImages_data();
    void largeLayerImages();
    void cropsToCanvas();
    void budget();
    void fileChangingWhileReadIsUnreadable_data();
    void fileChangingWhileReadIsUnreadable();
    void raisedStopEndsTheLayeredRead();
    void outlinesOverTheirWorkRefuseTheRead();

    void realFilesReadOrRefuse();
    void realFilesMatchIndependentReader();
};

// ---- reading frame

void tst_PSDReader::cursorChecksEveryRead()
{
    const QByteArray ten(10, '\x01');
    // Asking for zero bytes at the very end is allowed, asking for one is not.
    Cursor atEnd{&ten, 10};
    QCOMPARE(thrown([&] { atEnd.need(0); }), QStringLiteral("none"));
    QCOMPARE(thrown([&] { atEnd.u8(); }), damaged);

    Cursor start{&ten, 0};
    // A negative skip would move the cursor backwards. It is refused and the position stays at 0,
    // which the next reads rely on.
    QCOMPARE(thrown([&] { start.skip(-1); }), damaged);
    QCOMPARE(start.position, 0);
    // These two reads use 2 + 4 of the 10 bytes. The 4 left are too few for the 8 that u64 needs.
    QCOMPARE(start.u16(), quint16(0x0101));
    QCOMPARE(start.u32(), quint32(0x01010101));
    QCOMPARE(thrown([&] { start.u64(); }), damaged);

    // A position outside the data, here -1 and then 11 of 10, is refused even when nothing is to
    // be read. A check of the remaining length alone would let -1 through.
    Cursor outside{&ten, -1};
    QCOMPARE(thrown([&] { outside.need(0); }), damaged);
    outside.position = 11;
    QCOMPARE(thrown([&] { outside.need(0); }), damaged);

    const QByteArray data("abcdef");
    Cursor viewer{&data, 1};
    // From position 1 the view covers bytes 1 to 3 and moves the cursor to 4. The next two bytes
    // take it to 6, the end, so one more byte is refused.
    const QByteArray view = viewer.view(3);
    QCOMPARE(view, QByteArray("bcd"));
    // Equal pointers show that the view shares the array's memory, so a view may be used only
    // while that array lives.
    QCOMPARE(view.constData(), data.constData() + 1); // no copy
    QCOMPARE(viewer.bytes(2), QByteArray("ef"));
    QCOMPARE(thrown([&] { viewer.view(1); }), damaged);
    // Multi-byte numbers are big-endian: the byte 12 comes first and is the highest.
    QCOMPARE(PSDRecords::u32(QByteArray("\x12\x34\x56\x78", 4), 0), quint32(0x12345678));
}

void tst_PSDReader::lengths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("psb");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<QString>("error");
    // A PSD length is 4 bytes and unsigned, so all ones is 4,294,967,295 and not -1.
    QTest::newRow("psd, all ones") << QByteArray(4, '\xFF') << false << qint64(4294967295) << QString("none");
    // A PSB length is 8 bytes. With the top bit set it would turn negative as a qint64, so it is
    // refused; the next row holds the largest value that still fits.
    QTest::newRow("psb, top bit") << QByteArray("\x80\0\0\0\0\0\0\0", 8) << true << qint64(0) << damaged;
    QTest::newRow("psb, largest") << (QByteArray("\x7F") + QByteArray(7, '\xFF')) << true
                                  << qint64(9223372036854775807) << QString("none");
    QTest::newRow("psb, short") << QByteArray(7, '\0') << true << qint64(0) << damaged;
}

void tst_PSDReader::lengths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, psb);
    QFETCH(qint64, expected);
    QFETCH(QString, error);
    Cursor cursor{&bytes, 0};
    // Stays 0 when the read throws, which is why the refused rows expect 0 as their length.
    qint64 length = 0;
    QCOMPARE(thrown([&] { length = cursor.length(psb); }), error);
    QCOMPARE(length, expected);
}

void tst_PSDReader::asciiCodes()
{
    QCOMPARE(PSDRecords::ascii(QByteArray("\x38\x42\x49\x4D")), QStringLiteral("8BIM"));
    // One byte above 7F, here C9, empties the whole code instead of giving a replaced or shortened
    // one. A damaged key can then never match a known one by accident.
    QVERIFY(PSDRecords::ascii(QByteArray("\x38\x42\xC9\x4D")).isEmpty());
}

void tst_PSDReader::blendKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mode"); // -1: none
    // Keys are four characters long with trailing spaces, and the match is exact: "mul" without
    // its space and "MUL " in capitals both give no mode.
    QTest::newRow("mul ") << "mul " << int(LayerBlendMode::multiply);
    QTest::newRow("norm") << "norm" << int(LayerBlendMode::normal);
    // Easily swapped: "idiv" is colour burn and "div " is colour dodge.
    QTest::newRow("idiv") << "idiv" << int(LayerBlendMode::colorBurn);
    QTest::newRow("div ") << "div " << int(LayerBlendMode::colorDodge);
    QTest::newRow("smud") << "smud" << int(LayerBlendMode::exclusion);
    QTest::newRow("lum ") << "lum " << int(LayerBlendMode::luminosity);
    QTest::newRow("no space") << "mul" << -1;
    QTest::newRow("capitals") << "MUL " << -1;
    // Keys that Photoshop writes but that have no counterpart here also give no mode. The caller
    // has to deal with the empty result.
    QTest::newRow("pass") << "pass" << -1;
    QTest::newRow("dkCl") << "dkCl" << -1;
}

void tst_PSDReader::blendKeys()
{
    QFETCH(QString, key);
    QFETCH(int, mode);
    const std::optional<LayerBlendMode> got = fromPSD(key);
    QCOMPARE(got ? int(*got) : -1, mode);
}

void tst_PSDReader::errorMessages()
{
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::UnsupportedDepth).what()),
             QStringLiteral("Only 8-bit RGB Photoshop files can be imported."));
    // Depth and colour mode share one message, because both mean that the file is not 8-bit RGB.
    // Only the kind tells them apart.
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::UnsupportedColorMode).what()),
             QString::fromUtf8(PSDError(PSDError::UnsupportedDepth).what()));
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::Damaged).what()),
             QStringLiteral("The Photoshop file could not be read. It may be damaged or incomplete."));
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::UnsupportedVersion).what()),
             QStringLiteral("This Photoshop file uses a format version Vellanor can\u2019t read."));
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::UnsupportedCompression).what()),
             QStringLiteral("This Photoshop file uses a layer compression method that isn\u2019t supported."));
    QCOMPARE(PSDError(PSDError::UnsupportedCompression).kind, PSDError::UnsupportedCompression);
    // The layer limit and the nesting limit are named, never told as a size problem.
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::TooManyLayers).what()),
             QStringLiteral("A document can hold at most %1 layers, and this Photoshop file would pass that limit.")
                 .arg(QLocale().toString(DocumentLimits::maxLayers)));
    // The 64 is written out in this text, unlike the layer limit above, which is formatted from
    // DocumentLimits. A change of the nesting limit has to be made in the message and here.
    QCOMPARE(QString::fromUtf8(PSDError(PSDError::NestedTooDeeply).what()),
             QStringLiteral("This Photoshop file nests its groups more than 64 levels deep, deeper than a document can hold."));
}

// ---- header and resources

void tst_PSDReader::resolution_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<double>("expected");
    // The value is fixed point with 16 fraction bits: 150 << 16 is read as 150.0, and 1 << 15 in
    // the next row as 0.5.
    QTest::newRow("150") << resolutionResource(150u << 16) << 150.0;
    // A value that is too low is replaced by the default of 72 and not raised to a minimum,
    // whereas one that is too high, 19,200, is cut to 9,600.
    QTest::newRow("0.5") << resolutionResource(1u << 15) << 72.0;
    QTest::newRow("19,200") << resolutionResource(19200u << 16) << 9600.0;
    QTest::newRow("none") << QByteArray() << 72.0;
    // The first block holds three bytes of data, and resource data is padded to an even length.
    // The resolution is found only if the padding byte is stepped over.
    QTest::newRow("after another block") << (resource(1000, "odd") + resolutionResource(300u << 16)) << 300.0;
    QTest::newRow("short block") << resource(1005, "\0\x96") << 72.0;
    // A block that does not start with a resource signature ends the search, so the valid
    // resolution after it is not used and the default remains.
    QTest::newRow("after an unsigned block") << (QByteArray("8BPS") + QByteArray(8, '\0') + resolutionResource(150u << 16))
                                             << 72.0;
}

void tst_PSDReader::resolution()
{
    QFETCH(QByteArray, resources);
    QFETCH(double, expected);
    File file = headerFile(1, 4, 3);
    file.resources = resources;
    // Three planes of 4 x 3 bytes, which completes the file after the header.
    file.composite = QByteArray(36, '\x40');
    for (bool layered : {false, true}) {
        const QByteArray bytes = file.build();
        Cursor cursor{&bytes, 0};
        const PSDHeader header = PSDReader::readHeader(cursor, layered);
        QCOMPARE(header.resolution, expected);
        // The 26-byte header, the length of the empty colour mode data (4) and the length of the
        // resources (4) come before the resources themselves. The cursor must arrive at their
        // stated end even when the search gave up early, or the next section would be read from
        // the wrong place.
        QCOMPARE(cursor.position, 26 + 4 + 4 + resources.size()); // at the layer and mask information
    }
}

void tst_PSDReader::headerRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("layered");
    QTest::addColumn<QString>("error");
    QTest::newRow("psb reads") << headerFile(2, 5, 5).build() << true << QString("none");
    QTest::newRow("version 3") << headerFile(3, 5, 5).build() << false << QString("PSDError 1");
    QTest::newRow("version 0") << headerFile(0, 5, 5).build() << true << QString("PSDError 1");
    // 900 million pixels are too many for a layered read and are refused by the header alone. The
    // composite read lets the same header pass, as its pixels are checked against the caller's
    // budget in merged; the layered read of 200 million two rows below is accepted.
    QTest::newRow("30,000 square layered") << headerFile(1, 30000, 30000).build() << true << overBudget;
    QTest::newRow("30,000 square composite") << headerFile(1, 30000, 30000).build() << false << QString("none");
    QTest::newRow("20,000 x 10,000 layered") << headerFile(1, 20000, 10000).build() << true << QString("none");
    // The limit of 30,000 on each side holds for both kinds of read, however few pixels there are
    // in all.
    QTest::newRow("side 30,001") << headerFile(1, 30001, 1).build() << false << overBudget;
    QTest::newRow("width 0") << headerFile(1, 0, 1).build() << false << damaged;
    QTest::newRow("height 0") << headerFile(1, 1, 0).build() << true << damaged;
    QTest::newRow("16-bit") << headerFile(1, 5, 5, 16).build() << false << QString("PSDError 3");
    QTest::newRow("cmyk") << headerFile(1, 5, 5, 8, 4).build() << false << QString("PSDError 2");
    // Wrong in two ways, too wide and 16-bit. The expected error fixes the order of the checks:
    // size before depth.
    QTest::newRow("oversized 16-bit") << headerFile(1, 40000, 5, 16).build() << false << overBudget;
    // A wrong signature means that this is no Photoshop file, so it is reported as unreadable and
    // not as a damaged one. The short and empty inputs below count as damaged.
    QTest::newRow("signature") << (QByteArray("8BPT") + headerFile(1, 5, 5).build().mid(4)) << false << unreadable;
    QTest::newRow("short") << headerFile(1, 5, 5).build().left(20) << false << damaged;
    QTest::newRow("empty") << QByteArray() << false << damaged;
}

void tst_PSDReader::headerRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, layered);
    QFETCH(QString, error);
    QCOMPARE(thrown([&] {
                 Cursor cursor{&bytes, 0};
                 PSDReader::readHeader(cursor, layered);
             }),
             error);
}

void tst_PSDReader::headerKeepsICCProfile()
{
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    File file = headerFile(2, 7, 3);
    file.channels = 4;
    // The profile comes first and the resolution after it, so both are found only if the reader
    // goes on past a block it has used.
    file.resources = resource(1039, profile) + resolutionResource(200u << 16);
    const PSDHeader header = headerOf(file, false);
    QVERIFY(header.psb);
    QCOMPARE(header.channels, 4);
    QCOMPARE(header.width, 7);
    QCOMPARE(header.height, 3);
    QCOMPARE(header.iccProfile, profile);
    QCOMPARE(header.resolution, 200.0);
    // The layered read keeps it as well: its layers are converted with the same profile.
    QCOMPARE(headerOf(file, true).iccProfile, profile);
}

void tst_PSDReader::headerTellsARealComposite_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<bool>("real");
    // The version information: a 4-byte version, the "has real merged data" byte, then the
    // writer's and reader's names and the file version.
    const auto versionInfo = [](quint8 merged) {
        // The fifth byte of the block carries the answer, after the 4-byte version.
        return resource(1057, Writer().u32(1).u8(merged).u32(0).u32(0).u32(1).bytes);
    };
    // Only an explicit 0 says that the composite is missing. Files without the block, and blocks
    // too short to hold the byte, count as having a real composite.
    QTest::newRow("without version information") << QByteArray() << true;
    QTest::newRow("saved with its composite") << versionInfo(1) << true;
    QTest::newRow("saved without") << QByteArray(resolutionResource(72u << 16) + versionInfo(0)) << false;
    QTest::newRow("too short to tell") << resource(1057, Writer().u32(1).bytes) << true;
}

void tst_PSDReader::headerTellsARealComposite()
{
    QFETCH(QByteArray, resources);
    QFETCH(bool, real);
    File file = headerFile(1, 4, 4);
    file.resources = resources;
    QCOMPARE(headerOf(file, false).realMergedData, real);
    QCOMPARE(headerOf(file, true).realMergedData, real);
}

void tst_PSDReader::matchesSignature()
{
    // Only the first four bytes decide; the version bytes after them are not needed for a match.
    QVERIFY(PSDReader::matches(QByteArray("8BPS\0\1", 6)));
    QVERIFY(!PSDReader::matches(QByteArray("8BP")));
    QVERIFY(!PSDReader::matches(QByteArray("8BIM")));

    QTemporaryDir dir;
    // The QFile is closed when the lambda returns, so the bytes are on disk before the path is
    // handed on. Returning a path also selects the overload that opens a file instead of the one
    // that takes bytes.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    QVERIFY(PSDReader::matches(write("a.psd", "8BPS")));
    QVERIFY(!PSDReader::matches(write("short.psd", "8BP")));
    QVERIFY(!PSDReader::matches(write("other.psd", "\x89PNG")));
    // A missing file and a directory both give false, not an exception, so any path can be asked
    // about.
    QVERIFY(!PSDReader::matches(dir.filePath("missing.psd")));
    QVERIFY(!PSDReader::matches(dir.path()));
}

// ---- composite

void tst_PSDReader::compositeDecodes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("channels");
    QTest::newRow("psd raw rgb") << 1 << 0 << 3;
    QTest::newRow("psd raw rgba") << 1 << 0 << 4;
    QTest::newRow("psd packbits rgba") << 1 << 1 << 4;
    QTest::newRow("psb packbits rgba") << 2 << 1 << 4;
    QTest::newRow("psb raw rgb") << 2 << 0 << 3;
    // More channels than colour and alpha. With PackBits the row counts of all 5 channels, 15
    // here, stand before the first row, so a reader counting only the channels it wants would
    // start at the wrong byte.
    QTest::newRow("psd packbits 5 channels") << 1 << 1 << 5;
}

void tst_PSDReader::compositeDecodes()
{
    QFETCH(int, version);
    QFETCH(int, compression);
    QFETCH(int, channels);
    const int width = 131; // PackBits runs of 128 and a remainder
    const int height = 3;
    std::vector<QByteArray> planes;
    for (int c = 0; c < channels; ++c) {
        // The first row holds one value, 10, 20 or 30 for the colours, to give repeat runs: 131
        // columns need a run of 128 and one of 3. The other rows vary, to give literals.
        QByteArray plane(width * height, '\0');
        for (int i = 0; i < plane.size(); ++i)
            plane[i] = char(i < width ? 10 * (c + 1) : (i * (c + 3)) % 251); // a repeat row, then noise
        planes.push_back(plane);
    }
    // Filled before the file is built, so the expected pixels follow the change too. In the rows
    // with 3 channels this last plane is blue, which is read and must come out as 0x20.
    planes.back().fill('\x20'); // a transparent-looking alpha, never read
    File file = headerFile(version, width, height);
    file.channels = channels;
    file.compression = compression;
    // The row counts take 2 bytes each in PSD and 4 in PSB, which is what the last argument
    // selects.
    file.composite = compression ? File::packBitsComposite(planes, width, version == 2) : File::rawComposite(planes);

    const QImage image = mergedOf(file);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.format(), QImage::Format_RGBA8888_Premultiplied);
    // Without an ICC profile in the file the composite is tagged as sRGB.
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Planes are stored one after the other without row padding, so one index serves all
            // three. Alpha is expected to be 255 even where the file has a fourth channel.
            const int i = y * width + x;
            const QRgb expected = qRgba(uchar(planes[0][i]), uchar(planes[1][i]), uchar(planes[2][i]), 255);
            QCOMPARE(pixel(image, x, y), expected);
        }
}

void tst_PSDReader::compositeRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QString>("error");

    File good = headerFile(1, 4, 2);
    // 4 x 2 pixels in three raw planes make 24 bytes. The budget of 8 below is just the pixel
    // count, so 7 is one too few.
    good.composite = QByteArray(24, '\x7F');
    QTest::newRow("fits exactly") << good.build() << qint64(8) << QString("none");
    QTest::newRow("over the budget") << good.build() << qint64(7) << overBudget;
    QTest::newRow("plane short") << good.build().chopped(1) << qint64(8) << damaged;
    // Removes the 24 plane bytes and one of the two bytes of the compression code.
    QTest::newRow("no compression code") << good.build().chopped(25) << qint64(8) << damaged;
    File two = good;
    // A composite of fewer than three channels cannot be RGB, so it is refused with the colour
    // mode error, although the mode field says RGB.
    two.channels = 2;
    QTest::newRow("two channels") << two.build() << qint64(8) << QString("PSDError 2");
    File zip = good;
    zip.compression = 2;
    QTest::newRow("zip") << zip.build() << qint64(8) << QString("PSDError 4");
    File counts = good;
    counts.compression = 1;
    counts.composite = QByteArray(10, '\0'); // 6 counts of 2 bytes are needed
    QTest::newRow("counts past the data") << counts.build() << qint64(8) << damaged;
    File rows = good;
    rows.compression = 1;
    // The counts are complete but the last row lacks its final byte, so the count of that row
    // points past the end of the data.
    rows.composite = File::packBitsComposite({plane(4, 2, 1), plane(4, 2, 2), plane(4, 2, 3)}, 4, false).chopped(1);
    QTest::newRow("rows past the data") << rows.build() << qint64(8) << damaged;
    QTest::newRow("cmyk") << headerFile(1, 4, 2, 8, 4).build() << qint64(8) << QString("PSDError 2");
    QTest::newRow("version 3") << headerFile(3, 4, 2).build() << qint64(8) << QString("PSDError 1");
    QTest::newRow("short") << QByteArray("8BPS\0\1", 6) << qint64(8) << damaged;
}

void tst_PSDReader::compositeRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, budget);
    QFETCH(QString, error);
    QCOMPARE(thrown([&] { PSDReader::merged(bytes, budget); }), error);

    // The path reads the same, and refuses an oversized file from its first bytes.
    QTemporaryDir dir;
    QFile file(dir.filePath("f.psd"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed so that the bytes are flushed before the path overload opens the file.
    file.close();
    QCOMPARE(thrown([&] { PSDReader::merged(file.fileName(), budget); }), error);
}

void tst_PSDReader::compositeFilesAndProfiles()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.psd");
    // Registered before the call, because Qt Test consumes expected messages as they come and
    // fails the test if one never appears.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot open the Photoshop file %1 ").arg(missing)));
    QCOMPARE(thrown([&] { PSDReader::merged(missing, 100); }), unreadable);

    // A file 40,000 pixels wide whose data is missing is refused by size before it is read.
    const QString huge = dir.filePath("huge.psd");
    QFile hugeFile(huge);
    QVERIFY(hugeFile.open(QIODevice::WriteOnly));
    // Just the 26 bytes of the fixed header. The budget of a billion below would hold 40,000 x 1
    // pixels, so the refusal comes from the limit on a side.
    hugeFile.write(headerFile(1, 40000, 1).build().left(26));
    hugeFile.close();
    QCOMPARE(thrown([&] { PSDReader::merged(huge, 1'000'000'000); }), overBudget);

    // The composite is tagged with the file's profile and converted to sRGB by the import.
    File file = headerFile(1, 2, 1);
    file.resources = resource(1039, QColorSpace(QColorSpace::DisplayP3).iccProfile());
    // Stored plane by plane: red FF 00, green 00 00 and blue 00 FF make the first pixel red and
    // the second blue.
    file.composite = File::rawComposite({QByteArray("\xFF\x00", 2), QByteArray("\x00\x00", 2), QByteArray("\x00\xFF", 2)});
    const QImage tagged = mergedOf(file);
    QCOMPARE(tagged.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // The merged read leaves the stored values alone and only tags them; the conversion belongs to
    // the import below.
    QCOMPARE(pixel(tagged, 0, 0), qRgba(255, 0, 0, 255)); // not converted yet

    const QString path = dir.filePath("p3.psd");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file.build());
    out.close();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^imported ")));
    const ImportedImage imported = ImageImporter::decode(path, 100, true);
    const QImage image = imported.image();
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // The reference is Qt's own conversion of the tagged image, compared with a tolerance of 1
    // because the two ways may round differently.
    QImage expected = tagged.convertToFormat(QImage::Format_ARGB32);
    expected.convertToColorSpace(QColorSpace::SRgb);
    QVERIFY(TestSupport::isNearPixel(TestSupport::pixelAt(image, 0, 0), TestSupport::pixelAt(expected.convertToFormat(QImage::Format_RGBA8888_Premultiplied), 0, 0), 1));
    // The stored red is beyond what sRGB can show, so its red channel ends at the maximum. A
    // missing or doubled conversion is more likely to show here than in a grey.
    QVERIFY(qRed(pixel(image, 0, 0)) == 255 && qGreen(pixel(image, 0, 0)) < 60); // P3 red lies outside sRGB
    QCOMPARE(imported.name, QStringLiteral("p3"));

    // Layers of the same file are converted with the same profile to the same pixels, also where
    // they are partly transparent.
    const std::optional<QColorSpace> profile =
        PSDChannelCoder::conversionProfile(QColorSpace(QColorSpace::DisplayP3).iccProfile());
    QVERIFY(profile);
    QImage layer = PSDChannelCoder::rgbaImage(2, 1, {255, 0}, {0, 0}, {0, 255}, {255, 255});
    layer.setColorSpace(QColorSpace::DisplayP3);
    PSDChannelCoder::convertToSRGB(layer, *profile);
    QCOMPARE(layer.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Compared exactly, without the tolerance used above: a layer and the composite of one file
    // must show no seam where they meet.
    QCOMPARE(pixel(layer, 0, 0), pixel(image, 0, 0));
    QCOMPARE(pixel(layer, 1, 0), pixel(image, 1, 0));
    // Half transparent, so its stored colour is premultiplied. The conversion has to keep alpha at
    // 128 and the pixel clearly red.
    QImage translucent = PSDChannelCoder::rgbaImage(1, 1, {255}, {0}, {0}, {128});
    PSDChannelCoder::convertToSRGB(translucent, *profile);
    QCOMPARE(qAlpha(pixel(translucent, 0, 0)), 128);
    QVERIFY(qGreen(pixel(translucent, 0, 0)) < qRed(pixel(translucent, 0, 0)) / 3);
    // No profile comes back when there is nothing to convert, which covers sRGB itself as well as
    // bytes that are no profile and an empty array. Callers cannot tell these cases apart and
    // leave the pixels as they are.
    QVERIFY(!PSDChannelCoder::conversionProfile(QColorSpace(QColorSpace::SRgb).iccProfile()));
    QVERIFY(!PSDChannelCoder::conversionProfile(QByteArray("not a profile")));
    QVERIFY(!PSDChannelCoder::conversionProfile(QByteArray()));

    // The same file without the composite flag is not a Photoshop import.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot import ")));
    QCOMPARE(thrown([&] { ImageImporter::decode(path, 100, false); }), unreadable);
}

// ---- layer records

void tst_PSDReader::recordFields()
{
    Layer layer;
    layer.top = -5;
    layer.left = -2;
    layer.bottom = 10;
    layer.right = 20;
    // The third value is the stated length, written without any data behind it. Reading a record
    // only notes the lengths and does not look for the channel data. The ids are red 0, green 1,
    // alpha -1, user mask -2 and real user mask -3.
    layer.channels = {{0, {}, 12}, {1, {}, 0x1234}, {-1, {}, 2}, {-2, {}, 7}, {-3, {}, 9}};
    layer.blendKey = "mul ";
    layer.opacity = 128;
    // Not just 0 or 1: a 3 must still be read as clipped.
    layer.clipping = 3;
    // Bit 0x02 marks the layer as hidden. The last check of this test sets 0x01 alone, which must
    // not hide it.
    layer.flags = 0x02 | 0x08;
    layer.nameBytes = "Sky";
    layer.blocks = {{"iOpa", QByteArray("\x40", 1)}};
    for (bool psb : {false, true}) {
        const RawLayer raw = readOne(layer, psb);
        QCOMPARE(raw.bounds, (PSDRecords::Bounds{-5, -2, 10, 20}));
        // The two are equal until the record is cropped. Cropping changes bounds and leaves
        // fileBounds at the rectangle the file stated.
        QCOMPARE(raw.fileBounds, raw.bounds);
        QCOMPARE(raw.channels.size(), size_t(5));
        QCOMPARE(raw.channels[1].id, 1);
        QCOMPARE(raw.channels[1].length, 0x1234);
        QCOMPARE(raw.channels[4].id, -3);
        QCOMPARE(raw.blendKey, QStringLiteral("mul "));
        QCOMPARE(raw.opacity, 128);
        QCOMPARE(raw.fillOpacity, 0x40);
        QVERIFY(raw.clipping);
        QVERIFY(raw.hidden);
        QCOMPARE(raw.name, QStringLiteral("Sky"));
        QVERIFY(!raw.hasMask);
        QVERIFY(!raw.sectionType);
        // True if one of the listed keys is present, not only if all are.
        QVERIFY(raw.has({"xxxx", "iOpa"}));
        QVERIFY(!raw.has({"lsct"}));
    }

    layer.blendKey = "\xE9t\xE9 ";
    // A blend key with bytes above 7F is read as empty and does not make the record fail.
    QVERIFY(readOne(layer).blendKey.isEmpty());
    layer.flags = 0x01;
    QVERIFY(!readOne(layer).hidden);
}

void tst_PSDReader::recordNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    // Names in the record itself are Mac Roman, not Latin-1 or UTF-8: A5 is a bullet and 8A an
    // a-umlaut.
    QTest::newRow("bullet and a-umlaut") << QByteArray("A\xA5\x8A") << QStringLiteral("A\u2022\u00E4");
    QTest::newRow("euro, apple, A-umlaut") << QByteArray("\xDB\xF0\x80") << QStringLiteral("\u20AC\uF8FF\u00C4");
    // The length byte and the name together are padded to a multiple of 4: an empty name takes 1 +
    // 3 bytes, "four" takes 5 + 3, and seven characters fill 8 exactly.
    QTest::newRow("empty, 3 padding bytes") << QByteArray() << QString();
    QTest::newRow("4 bytes, 3 padding bytes") << QByteArray("four") << QStringLiteral("four");
    QTest::newRow("7 bytes, none") << QByteArray("seven..") << QStringLiteral("seven..");
}

void tst_PSDReader::recordNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    Layer layer;
    layer.nameBytes = bytes;
    // With the wrong padding the block's signature would be looked for at the wrong byte and the
    // section type lost, so the second check covers the padding.
    layer.blocks = {{"lsct", QByteArray("\0\0\0\1", 4)}}; // read right after the padding
    const RawLayer raw = readOne(layer);
    QCOMPARE(raw.name, name);
    QCOMPARE(raw.sectionType, std::optional<quint32>(1));
}

void tst_PSDReader::unicodeNames_data()
{
    QTest::addColumn<QByteArray>("luni");
    QTest::addColumn<QString>("name");
    QTest::newRow("cyrillic") << unicodeName(QStringLiteral("\u0424\u043E\u043D")) << QStringLiteral("\u0424\u043E\u043D");
    // Seven units, zero a b zero c zero zero, become the four units a b zero c: only the ends are
    // trimmed, and a zero inside the name stays.
    QTest::newRow("zeros trimmed at both ends") << unicodeName(QString::fromUtf16(u"\0ab\0c\0\0", 7))
                                                << QString::fromUtf16(u"ab\0c", 4);
    // A non-empty block wins even if trimming leaves nothing, whereas a count of 0 leaves the name
    // from the record in place.
    QTest::newRow("only zeros empties the name") << unicodeName(QString(3, QChar(0))) << QString();
    QTest::newRow("count 0 keeps the name") << QByteArray(4, '\0') << QStringLiteral("plain");
    // States three units but holds two. Such a block is ignored for the name, without failing the
    // record.
    QTest::newRow("count past the block keeps it") << (QByteArray("\0\0\0\3", 4) + QByteArray("\0a\0b", 4))
                                                   << QStringLiteral("plain");
    QTest::newRow("too short keeps it") << QByteArray("\0\0", 2) << QStringLiteral("plain");
}

void tst_PSDReader::unicodeNames()
{
    QFETCH(QByteArray, luni);
    QFETCH(QString, name);
    Layer layer;
    layer.nameBytes = "plain";
    layer.blocks = {{"luni", luni}};
    const RawLayer raw = readOne(layer);
    QCOMPARE(raw.name, name);
    // Whether or not it gave the name, the block is kept with its bytes unchanged.
    QCOMPARE(raw.blocks.at("luni"), luni);
}

void tst_PSDReader::recordBlocks()
{
    // Two section blocks: the later one wins. An odd block is padded.
    Layer layer;
    layer.blocks = {{"lsct", QByteArray("\0\0\0\3", 4)}, {"abc1", "odd"}, {"lsdk", QByteArray("\0\0\0\2xy", 6)},
                    {"iOpa", QByteArray()}};
    RawLayer raw = readOne(layer);
    // "lsct" said 3 and the later "lsdk" says 2. The two bytes that follow the type in "lsdk" do
    // no harm.
    QCOMPARE(raw.sectionType, std::optional<quint32>(2));
    QCOMPARE(raw.blocks.at("abc1"), QByteArray("odd"));
    QCOMPARE(raw.fillOpacity, 255); // an empty "iOpa" is kept and ignored
    QVERIFY(raw.blocks.count("iOpa"));

    layer.blocks = {{"lsct", QByteArray("\0\0\0\1", 4)}, {"lsct", QByteArray("\0\0\0\3", 4)},
                    {"lsct", QByteArray("\0\1", 2)}};
    raw = readOne(layer);
    QCOMPARE(raw.sectionType, std::optional<quint32>(3)); // the short one is kept, not read
    // The map keeps the last block of a key, while the type came from the second of three. After
    // repeated keys the map and the parsed field can thus disagree.
    QCOMPARE(raw.blocks.at("lsct"), QByteArray("\0\1", 2));
    // The divider's blend key comes from the block that gives the type: a later one without a
    // key leaves none.
    layer.blocks = {{"lsct", QByteArray("\0\0\0\1" "8BIMmul ", 12)}};
    // The 12 bytes are the type (4), the signature "8BIM" (4) and the blend key (4).
    QCOMPARE(readOne(layer).sectionBlendKey, std::optional<QString>(QStringLiteral("mul ")));
    layer.blocks.push_back({"lsdk", QByteArray("\0\0\0\2", 4)});
    // The later block replaces both type and key, so the "mul " of the first is not carried over
    // to it.
    QCOMPARE(readOne(layer).sectionBlendKey, std::optional<QString>());

    // Lengths: "8B64" takes 8 bytes in PSD; in PSB "Lr16" takes 8 and "luni" 4.
    layer.blocks = {{"abcd", "wide", "8B64", true}, {"iOpa", QByteArray("\x11", 1)}};
    // The last field of a block makes the builder write an 8-byte length. Taking the wrong width
    // would shift everything after it, so the "iOpa" behind it proves that the next block was
    // found.
    raw = readOne(layer, false);
    QCOMPARE(raw.blocks.at("abcd"), QByteArray("wide"));
    QCOMPARE(raw.fillOpacity, 0x11);
    // In PSB the width depends on the key: the two blocks stand side by side to check that the 8
    // bytes of "Lr16" do not spread to "luni".
    layer.blocks = {{"Lr16", "large", "8BIM", true}, {"luni", unicodeName("L")}, {"iOpa", QByteArray("\x12", 1)}};
    raw = readOne(layer, true);
    QCOMPARE(raw.blocks.at("Lr16"), QByteArray("large"));
    QCOMPARE(raw.name, QStringLiteral("L"));
    QCOMPARE(raw.fillOpacity, 0x12);

    // An unknown signature ends the list quietly; the record still ends at its extra data's end.
    layer.blocks = {{"iOpa", QByteArray("\x13", 1)}, {"luni", unicodeName("X"), "8BXX"}};
    raw = readOne(layer);
    QCOMPARE(raw.fillOpacity, 0x13);
    QVERIFY(!raw.blocks.count("luni"));

    // A block running past the extra data (but within the file) is kept; the cursor goes back
    // to the stated end.
    layer.blocks = {{"iOpa", QByteArray("\x14\0\0\0", 4)}};
    // States the extra data 3 bytes shorter than it is, so the last block crosses the stated end.
    // The 8 zero bytes added below keep it inside the array.
    layer.extraLengthDelta = -3;
    QByteArray bytes = record(layer, false) + QByteArray(8, '\0');
    Cursor cursor{&bytes, 0};
    raw = PSDRecords::readRecord(cursor, false);
    QCOMPARE(raw.fillOpacity, 0x14);
    // Taking off the 8 added bytes and the 3 of the shortened length gives the stated end. The
    // channel data of a real file is found from there, so the end counts and not the last byte
    // read.
    QCOMPARE(cursor.position, bytes.size() - 8 - 3);

    // An extra data length shorter than the name field: the cursor moves back to its end.
    Layer shortExtra;
    shortExtra.nameBytes = "a long layer name";
    // The name field takes 20 bytes: the length byte, 17 characters and 2 of padding. Taking 16
    // off puts the stated end inside it, yet the name is still read whole.
    shortExtra.extraLengthDelta = -16;
    bytes = record(shortExtra, false);
    // The pointer would still hold after the assignment to bytes, but the position has to go back
    // to 0.
    cursor = Cursor{&bytes, 0};
    raw = PSDRecords::readRecord(cursor, false);
    QCOMPARE(raw.name, QStringLiteral("a long layer name"));
    QCOMPARE(cursor.position, bytes.size() - 16);

    // A block running past the file is damaged.
    layer.extraLengthDelta = 0;
    layer.blocks = {{"iOpa", QByteArray("\x14\0\0\0", 4)}};
    // The block states 4 bytes and the array ends after 2 of them, so here there is nothing to
    // read past the stated end.
    bytes = record(layer, false).chopped(2);
    cursor = Cursor{&bytes, 0};
    QCOMPARE(thrown([&] { PSDRecords::readRecord(cursor, false); }), damaged);
}

void tst_PSDReader::recordMasks()
{
    Layer layer;
    // Mask data shorter than 20 bytes is no mask, and no error either.
    layer.maskData = maskData(1, 2, 11, 22, 0, 0x01 | 0x02 | 0x08).left(19);
    QVERIFY(!readOne(layer).hasMask);

    // The arguments are top, left, bottom, right, default colour and flags. Flag 0x01 makes the
    // mask unlinked, 0x02 disabled, and 0x08 marks it as coming from rendering the layer.
    layer.maskData = maskData(1, 2, 11, 22, 0, 0x01 | 0x02 | 0x08);
    RawLayer raw = readOne(layer);
    QVERIFY(raw.hasMask);
    QCOMPARE(raw.maskBounds, (PSDRecords::Bounds{1, 2, 11, 22}));
    QCOMPARE(raw.fileMaskBounds, raw.maskBounds);
    QCOMPARE(raw.maskDefaultColor, 0);
    QVERIFY(!raw.maskLinked);
    QVERIFY(raw.maskDisabled);
    QVERIFY(raw.maskFromRendering);
    QVERIFY(!raw.hasRealMask);

    layer.maskData = maskData(1, 2, 11, 22, 255, 0);
    raw = readOne(layer);
    QVERIFY(raw.maskLinked && !raw.maskDisabled && !raw.maskFromRendering);
    QCOMPARE(raw.maskDefaultColor, 255);

    // 36 bytes: the real user mask follows the first 18.
    layer.maskData = maskDataWithReal(0, 0, 30, 40, 0, 0x08, 5, 6, 7, 8, 255, 0x02);
    // The two masks have flags of their own: 0x08 belongs to the first and 0x02 to the real one,
    // so mixing them up would show in the checks below.
    raw = readOne(layer);
    QVERIFY(raw.maskFromRendering);
    QVERIFY(raw.hasRealMask);
    QCOMPARE(raw.realMaskBounds, (PSDRecords::Bounds{5, 6, 7, 8}));
    QCOMPARE(raw.fileRealMaskBounds, raw.realMaskBounds);
    QCOMPARE(raw.realMaskDefaultColor, 255);
    QVERIFY(raw.realMaskDisabled);
    QVERIFY(raw.realMaskLinked);

    // Longer mask data is skipped to its end.
    layer.maskData = maskDataWithReal(0, 0, 30, 40, 0, 0x18, 5, 6, 7, 8, 255, 0) + QByteArray(9, '\x55');
    layer.nameBytes = "after";
    // The name stands after the mask data. It reads correctly only if the 9 surplus bytes are
    // skipped by the stated length.
    QCOMPARE(readOne(layer).name, QStringLiteral("after"));
}

void tst_PSDReader::recordRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("psb");
    QTest::addColumn<QString>("error");
    Layer layer;
    // 56 is the highest channel count accepted. The record lists lengths only, so no channel data
    // is needed here.
    layer.channels.assign(56, {0, {}, 2});
    QTest::newRow("56 channels") << record(layer, false) << false << QString("none");
    layer.channels.assign(57, {0, {}, 2});
    QTest::newRow("57 channels") << record(layer, false) << false << damaged;
    layer.channels = {{0, {}, 2}};
    // This signature is accepted for a block in the extra data, as in recordBlocks, but not in
    // front of the blend mode.
    layer.blendSignature = "8B64";
    QTest::newRow("blend signature") << record(layer, false) << false << damaged;
    layer.blendSignature = "8BIM";
    QTest::newRow("record ends early") << record(layer, false).left(30) << false << damaged;
    // The lowest qint64 has only its top bit set, which on disk is the length 2^63. It would come
    // back negative, so it is refused like the one in lengths.
    layer.channels = {{0, {}, std::numeric_limits<qint64>::min()}}; // written as 2^63
    QTest::newRow("psb channel length with top bit") << record(layer, true) << true << damaged;
}

void tst_PSDReader::recordRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, psb);
    QFETCH(QString, error);
    Cursor cursor{&bytes, 0};
    QCOMPARE(thrown([&] { PSDRecords::readRecord(cursor, psb); }), error);
}

// ---- channel data

void tst_PSDReader::packBitsRuns()
{
    // Literal, repeat, a -128 no-op, then a repeat: 2 + 3 + 5 = 10 columns.
    const QByteArray row("\x01\x0A\x0B\xFE\x0C\x80\xFC\x0D", 8);
    // Drops the 2-byte compression code, which decode takes as its first argument. The data then
    // starts with the row counts.
    const QByteArray data = packedChannel({row}).mid(2);
    const PSDPlane plane = PSDChannelCoder::decode(1, 10, 1, data, false, std::nullopt);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(plane.data()), qsizetype(plane.size())),
             QByteArray("\x0A\x0B\x0C\x0C\x0C\x0D\x0D\x0D\x0D\x0D"));

    // Columns 3 .. 6 of the same row.
    const PSDPlane window = PSDChannelCoder::decode(1, 10, 1, data, false, PSDCrop{3, 0, 4, 1});
    // The window begins inside the run of 0C, which covers columns 2 to 4, and ends inside the run
    // of 0D. Runs have to be cut at both edges.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(window.data()), qsizetype(window.size())),
             QByteArray("\x0C\x0C\x0D\x0D"));

    // PSB counts are 4 bytes; bytes after the last column are ignored.
    const QByteArray psb = packedChannel({row + "\x7F\x7F"}, true).mid(2);
    // The surplus bytes are within the row's stated count. The row is complete after 10 columns,
    // so they are not unpacked and cause no error.
    QCOMPARE(PSDChannelCoder::decode(1, 10, 1, psb, true, std::nullopt), plane);

    // Raw data: a window of rows and columns.
    QByteArray raw;
    for (int i = 0; i < 20; ++i)
        raw.append(char(i));
    // Row 2 of a 5-wide plane starts at value 10, so columns 1 to 3 are 11 to 13, and those of row
    // 3 are 16 to 18.
    const PSDPlane rawWindow = PSDChannelCoder::decode(0, 5, 4, raw, false, PSDCrop{1, 2, 3, 2});
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rawWindow.data()), 6), QByteArray("\x0B\x0C\x0D\x10\x11\x12"));

    // Empty stored sizes and windows: nothing, whatever the compression.
    QVERIFY(PSDChannelCoder::decode(9, 0, 5, {}, false, std::nullopt).empty());
    // Compression 9 does not exist, but an empty result is returned before the code is looked at.
    // A window of no width at the right edge, x = 5 of 5, counts as inside.
    QVERIFY(PSDChannelCoder::decode(9, 5, 5, {}, false, PSDCrop{5, 0, 0, 5}).empty());
}

void tst_PSDReader::packBitsWindow()
{
    // Row 3 of a 10 x 10 channel unpacks to 11 columns.
    std::vector<QByteArray> rows(10, packRow(QByteArray(10, '\x21')));
    // Its count is correct, so the following rows can be found; only its content is one column too
    // long.
    rows[3] = packRow(QByteArray(11, '\x21'));
    const QByteArray data = packedChannel(rows).mid(2);
    QCOMPARE(thrown([&] { PSDChannelCoder::decode(1, 10, 10, data, false, std::nullopt); }), damaged);
    // Rows below it decode too: row 3 is stepped over by its count.
    QCOMPARE(PSDChannelCoder::decode(1, 10, 10, data, false, PSDCrop{0, 4, 10, 6}), PSDPlane(60, 0x21));
    // The faulty row is refused as soon as the window includes it, but not when the window lies
    // entirely above or below. Damage in rows that are not needed does not lose the layer.
    QCOMPARE(thrown([&] { PSDChannelCoder::decode(1, 10, 10, data, false, PSDCrop{0, 3, 10, 1}); }), damaged);
    const PSDPlane top = PSDChannelCoder::decode(1, 10, 10, data, false, PSDCrop{0, 0, 10, 3});
    QCOMPARE(top, PSDPlane(30, 0x21));
}

void tst_PSDReader::channelRefusals_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<PSDCrop>("crop");
    QTest::addColumn<QString>("error");
    const PSDCrop none{-1, -1, -1, -1}; // no crop
    QTest::newRow("raw short") << 0 << qint64(4) << qint64(4) << QByteArray(15, '\0') << none << damaged;
    QTest::newRow("raw exact") << 0 << qint64(4) << qint64(4) << QByteArray(16, '\0') << none << QString("none");
    // The side squared is beyond a qint64, so a plain multiplication would give a wrong size. The
    // window is only 4 x 4, which leaves the stored size as the reason for the refusal.
    QTest::newRow("raw side 2^32-1") << 0 << qint64(4294967295) << qint64(4294967295) << QByteArray(64, '\0')
                                     << PSDCrop{0, 0, 4, 4} << damaged;
    QTest::newRow("raw product overflows") << 0 << qint64(1) << (qint64(1) << 62) << QByteArray(64, '\0')
                                           << PSDCrop{0, 0, 1, 2} << damaged;
    QTest::newRow("crop outside") << 0 << qint64(4) << qint64(4) << QByteArray(16, '\0') << PSDCrop{2, 0, 3, 4} << damaged;
    QTest::newRow("crop negative") << 0 << qint64(4) << qint64(4) << QByteArray(16, '\0') << PSDCrop{-1, 0, 1, 1} << damaged;
    // Adding the height to this y would overflow, so the check must compare without forming the
    // sum.
    QTest::newRow("crop far") << 0 << qint64(4) << qint64(4) << QByteArray(16, '\0')
                              << PSDCrop{0, std::numeric_limits<qint64>::max(), 1, 1} << damaged;
    QTest::newRow("zip") << 2 << qint64(4) << qint64(4) << QByteArray(16, '\0') << none << QString("PSDError 4");
    QTest::newRow("zip with prediction") << 3 << qint64(4) << qint64(4) << QByteArray(16, '\0') << none << QString("PSDError 4");
    // Four rows need 8 bytes of counts and there are 7.
    QTest::newRow("counts past the data") << 1 << qint64(4) << qint64(4) << QByteArray(7, '\0') << none << damaged;
    QTest::newRow("row past the data") << 1 << qint64(2) << qint64(1) << QByteArray("\0\4\1\1\1", 5) << none << damaged;
    // The count gives the row 2 bytes, a control byte that asks for two literals and one literal.
    // A third byte follows in the data, but it lies outside the row and must not be borrowed.
    QTest::newRow("literal past the row") << 1 << qint64(2) << qint64(1) << QByteArray("\0\2\1\1\1", 5) << none << damaged;
    QTest::newRow("literal past the width") << 1 << qint64(2) << qint64(1) << QByteArray("\0\4\2\1\1\1", 6) << none << damaged;
    // FD repeats 4 times, into a row of 2 columns.
    QTest::newRow("repeat past the width") << 1 << qint64(2) << qint64(1) << QByteArray("\0\2\xFD\1", 4) << none << damaged;
    // The value byte exists in the data, but the row's count of 1 covers only the control byte.
    QTest::newRow("repeat without its value") << 1 << qint64(2) << qint64(1) << QByteArray("\0\1\xFF\1", 4) << none << damaged;
    QTest::newRow("row too short") << 1 << qint64(2) << qint64(1) << QByteArray("\0\1\0", 3) << none << damaged;
    // The two bytes of this row unpack to 128 columns at the most, far from the stated width of
    // more than four billion.
    QTest::newRow("wide row from few bytes") << 1 << qint64(4294967295) << qint64(1) << QByteArray("\0\2\x81\1", 4)
                                             << none << damaged;
}

void tst_PSDReader::channelRefusals()
{
    QFETCH(int, compression);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(QByteArray, data);
    QFETCH(PSDCrop, crop);
    QFETCH(QString, error);
    // Four times -1 stands for no crop. Both x and width are tested, because the row "crop
    // negative" has x = -1 with a width of 1 and must reach decode as a real window.
    const std::optional<PSDCrop> window = crop.x == -1 && crop.width == -1 ? std::nullopt : std::optional(crop);
    QCOMPARE(thrown([&] { PSDChannelCoder::decode(compression, width, height, data, false, window); }), error);
}

void tst_PSDReader::layerImages()
{
    // Premultiplied with (value x alpha + 127) / 255.
    Layer layer = Layer::pixels(0, 0, 3, 1, {QByteArray("\xFF\x80\x01", 3), QByteArray("\x00\xFF\x7F", 3),
                                             QByteArray("\xC8\x64\x32", 3), QByteArray("\x80\xFF\x00", 3)});
    RawLayer raw = decodeOne(layer, 100);
    QCOMPARE(raw.pixels->format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(pixel(*raw.pixels, 0, 0), qRgba(128, 0, 100, 128)); // 255*128+127 / 255, 200*128+127 / 255
    QCOMPARE(pixel(*raw.pixels, 1, 0), qRgba(128, 255, 100, 255));
    // With alpha 0 the colour is lost: the stored 1, 7F and 32 all become 0.
    QCOMPARE(pixel(*raw.pixels, 2, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(PSDRecords::decodedPixels(raw), 3);

    // Without transparency the layer is opaque; without blue, blue is 0. PackBits and raw mix.
    layer = Layer::pixels(2, 1, 2, 2, {plane(2, 2, 10), plane(2, 2, 20)});
    // Each channel carries its own compression code, so one PackBits channel among raw ones is
    // valid.
    layer.channels[1].data = packBitsChannel(plane(2, 2, 20), 2);
    raw = decodeOne(layer, 100);
    QCOMPARE(pixel(*raw.pixels, 1, 1), qRgba(10, 20, 0, 255));

    // Masks: the user mask and the real user mask at their own sizes; other channels stepped over.
    layer = Layer::pixels(0, 0, 2, 1, {plane(2, 1, 1), plane(2, 1, 2), plane(2, 1, 3)});
    // The user mask is 3 x 2 and the real one 1 x 1, both different from the 2 x 1 layer, so a
    // decoder using the layer's size for them would fail.
    layer.maskData = maskDataWithReal(0, 0, 2, 3, 0, 0x08, 1, 1, 2, 2, 255, 0);
    layer.channels.push_back({-2, rawChannel("\x10\x11\x12\x13\x14\x15")});
    // An unknown channel with a compression that is not supported. It is passed over by its length
    // without its code being judged.
    layer.channels.push_back({5, QByteArray("\0\2zzzz", 6)});
    layer.channels.push_back({-3, packBitsChannel("\x77", 1)});
    // With this channel too short to hold even the code, the layer counts as having no
    // transparency, which the alpha of 255 below confirms.
    layer.channels.push_back({-1, QByteArray(1, '\0')}); // too short to hold a code: not read
    raw = decodeOne(layer, 100);
    QCOMPARE(raw.maskImage->format(), QImage::Format_Grayscale8);
    QCOMPARE(raw.maskImage->size(), QSize(3, 2));
    QCOMPARE(greyBytes(*raw.maskImage), QByteArray("\x10\x11\x12\x13\x14\x15"));
    QCOMPARE(greyBytes(*raw.realMaskImage), QByteArray("\x77"));
    QCOMPARE(pixel(*raw.pixels, 1, 0), qRgba(1, 2, 3, 255));
    // Two layer pixels, six of the user mask and one of the real mask. The unknown channel adds
    // nothing.
    QCOMPARE(PSDRecords::decodedPixels(raw), 2 + 6 + 1);

    // The cursor ends after the channels' stated lengths, whatever they held.
    QByteArray bytes = record(layer, false);
    const qint64 start = bytes.size();
    for (const auto &channel : layer.channels)
        bytes += channel.data;
    bytes += "next";
    Cursor cursor{&bytes, 0};
    raw = PSDRecords::readRecord(cursor, false);
    cursor.position = start;
    PSDRecords::decodeChannels(cursor, raw, 100, false);
    QCOMPARE(bytes.mid(cursor.position), QByteArray("next"));

    // An empty layer never looks at its channels' compression; a zip channel of a real one fails.
    Layer empty = Layer::pixels(3, 3, 0, 0, {});
    empty.channels = {{0, QByteArray("\0\2zz", 4)}};
    QVERIFY(!decodeOne(empty, 100).pixels);
    Layer zip = Layer::pixels(0, 0, 1, 1, {});
    zip.channels = {{0, QByteArray("\0\2zz", 4)}};
    QCOMPARE(thrown([&] { decodeOne(zip, 100); }), QString("PSDError 4"));

    // Channel data past the end of the file.
    Layer cut = Layer::pixels(0, 0, 2, 2, {plane(2, 2, 1)});
    // Decoding follows without moving the cursor, as readRecord leaves it at the end of the
    // record, where the channel data starts.
    bytes = record(cut, false) + cut.channels[0].data.chopped(1);
    cursor = Cursor{&bytes, 0};
    raw = PSDRecords::readRecord(cursor, false);
    QCOMPARE(thrown([&] { PSDRecords::decodeChannels(cursor, raw, 100, false); }), damaged);
}

void tst_PSDReader::largeLayerImages_data()
{
    QTest::addColumn<bool>("packBits");
    QTest::addColumn<bool>("withAlpha");
    QTest::addColumn<QPoint>("origin"); // the layer's top left on a 600 x 500 canvas
    // 640 x 520 pixels are cut into many row bands on the pool.
    QTest::newRow("PackBits") << true << true << QPoint(0, 0);
    QTest::newRow("raw") << false << true << QPoint(0, 0);
    QTest::newRow("PackBits without alpha") << true << false << QPoint(0, 0);
    // At this origin stored columns 37 to 636 and rows 23 to 519 remain, a result of 600 x 497. At
    // 0, 0 the result is the canvas itself, 600 x 500.
    QTest::newRow("PackBits cut on every side") << true << true << QPoint(-37, -23);
    QTest::newRow("raw cut on every side") << false << true << QPoint(-37, -23);
}

void tst_PSDReader::largeLayerImages()
{
    QFETCH(bool, packBits);
    QFETCH(bool, withAlpha);
    QFETCH(QPoint, origin);
    const int width = 640, height = 520;
    // Each channel a pattern of its own, in runs and literals; alpha takes 0, 255 and between.
    const auto value = [](int c, int x, int y) {
        switch (c) {
        case 0: return (x * 7 + y * 3) & 255;
        case 1: return (x / 9 + y / 5) & 1 ? 200 : 40;
        case 2: return (x ^ y) & 255;
        default: return x % 5 == 0 ? 0 : ((x / 3 + y) % 4 == 0 ? 255 : (x + 2 * y) & 255);
        }
    };
    const int channels = withAlpha ? 4 : 3;
    std::vector<QByteArray> planes(size_t(channels), QByteArray(qsizetype(width) * height, '\0'));
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[size_t(c)][qsizetype(y) * width + x] = char(value(c, x, y));
    Layer layer = Layer::pixels(origin.x(), origin.y(), width, height, planes);
    if (packBits) {
        for (int c = 0; c < channels; ++c)
            layer.channels[size_t(c)].data = packBitsChannel(planes[size_t(c)], width);
    }
    // A mask as large, PackBits, beside the colour.
    layer.maskData = maskData(origin.y(), origin.x(), origin.y() + height, origin.x() + width, 0, 0);
    // Carries the red plane's values, so the check below can use the same function for the mask.
    layer.channels.push_back({-2, packBitsChannel(planes[0], width)});

    const QSize canvas(600, 500);
    // The canvas makes decodeOne crop before decoding, so the row bands work on a window of the
    // stored planes.
    const RawLayer raw = decodeOne(layer, 10'000'000, false, canvas);
    // The kept rectangle is worked out here with QRect, independently of cropToCanvas.
    const QRect kept = QRect(origin, QSize(width, height)).intersected(QRect(QPoint(0, 0), canvas));
    QCOMPARE(raw.pixels->size(), kept.size());
    QCOMPARE(raw.maskImage->size(), kept.size());
    int wrong = 0;
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            const int px = kept.x() - origin.x() + x; // the stored plane's column and row
            const int py = kept.y() - origin.y() + y;
            const int alpha = withAlpha ? value(3, px, py) : 255;
            const QRgb expected = qRgba((value(0, px, py) * alpha + 127) / 255, (value(1, px, py) * alpha + 127) / 255,
                                        (value(2, px, py) * alpha + 127) / 255, alpha);
            // Mismatches are counted and only the first four printed. One comparison at the end
            // takes the place of some 300,000, and a broken band does not flood the log.
            if (pixel(*raw.pixels, x, y) != expected || raw.maskImage->constScanLine(y)[x] != value(0, px, py)) {
                if (++wrong < 5)
                    qWarning() << "pixel" << x << y << Qt::hex << pixel(*raw.pixels, x, y) << "wanted" << expected;
            }
        }
    }
    QCOMPARE(wrong, 0);
}

void tst_PSDReader::cropsToCanvas()
{
    // Left -50, 100 wide, on a 60-wide canvas: columns 50 .. 99 of the stored plane.
    QByteArray red;
    for (int i = 0; i < 100; ++i)
        red.append(char(i));
    Layer layer = Layer::pixels(-50, 0, 100, 1, {red, plane(100, 1, 7), plane(100, 1, 8)});
    layer.maskData = maskData(0, -50, 1, 50, 0, 0);
    layer.channels.push_back({-2, packBitsChannel(red, 100)});
    RawLayer raw = decodeOne(layer, 1000, false, QSize(60, 10));
    QVERIFY(raw.cropped);
    // Bounds are top, left, bottom, right, in canvas coordinates. The crop below is x, y, width,
    // height within the stored plane, so the same cut appears as left 0 here and as x = 50 there.
    QCOMPARE(raw.bounds, (PSDRecords::Bounds{0, 0, 1, 50}));
    QCOMPARE(raw.fileBounds, (PSDRecords::Bounds{0, -50, 1, 50}));
    QCOMPARE(raw.crop, std::optional(PSDCrop{50, 0, 50, 1}));
    // Stored column 50 lands in column 0, and its red value equals its column number.
    QCOMPARE(pixel(*raw.pixels, 0, 0), qRgba(50, 7, 8, 255));
    QCOMPARE(pixel(*raw.pixels, 49, 0), qRgba(99, 7, 8, 255));
    QCOMPARE(raw.maskBounds, (PSDRecords::Bounds{0, 0, 1, 50}));
    QCOMPARE(raw.maskCrop, std::optional(PSDCrop{50, 0, 50, 1}));
    QCOMPARE(greyBytes(*raw.maskImage), red.mid(50));

    // Entirely outside: empty, nothing decoded, still cropped.
    layer = Layer::pixels(200, 0, 10, 1, {plane(10, 1, 1)});
    layer.channels[0].data = QByteArray("\0\2zip", 5); // never looked at
    raw = decodeOne(layer, 1000, false, QSize(60, 10));
    QVERIFY(raw.cropped);
    // Both left and right are moved to the canvas edge at 60, which leaves a width of 0 and not a
    // negative one.
    QCOMPARE(raw.bounds, (PSDRecords::Bounds{0, 60, 1, 60}));
    QVERIFY(!raw.pixels);

    // Inside: unchanged, no crop.
    layer = Layer::pixels(1, 1, 10, 1, {plane(10, 1, 1)});
    raw = decodeOne(layer, 1000, false, QSize(60, 10));
    QVERIFY(!raw.cropped);
    QVERIFY(!raw.crop);

    // A record whose stored side is 2^32 - 1 is cut to the canvas; its raw channel is refused,
    // not read outside the data.
    Layer huge;
    // The right edge minus the left is 2^32 - 1, which does not fit 32 bits, so the width has to
    // be calculated in 64.
    huge.left = std::numeric_limits<qint32>::min();
    huge.right = std::numeric_limits<qint32>::max();
    huge.bottom = 1;
    // Holds 60 bytes, as much as the canvas is wide. That would satisfy the cropped window, but
    // raw data must cover the whole stored plane.
    huge.channels = {{0, rawChannel(plane(60, 1, 9))}};
    QCOMPARE(thrown([&] { decodeOne(huge, 1000, false, QSize(60, 10)); }), damaged);
}

void tst_PSDReader::budget()
{
    // Two layers of 600 x 1,000 at the top left of an 800 x 600 canvas with a budget of
    // 1,000,000: they fit only once cropped, to 600 x 600 each.
    std::vector<RawLayer> layers(2);
    for (RawLayer &layer : layers)
        layer.bounds = layer.fileBounds = {0, 0, 1000, 600};
    // 2 x 600,000 pixels are over the million; cropped, they are 2 x 360,000 and fit.
    QVERIFY(!PSDRecords::fitsBudget(layers, 1'000'000));
    for (RawLayer &layer : layers)
        PSDRecords::cropToCanvas(layer, 800, 600);
    QVERIFY(PSDRecords::fitsBudget(layers, 1'000'000));
    for (const RawLayer &layer : layers) {
        QVERIFY(layer.cropped);
        QCOMPARE(layer.bounds, (PSDRecords::Bounds{0, 0, 600, 600}));
        QCOMPARE(layer.crop, std::optional(PSDCrop{0, 0, 600, 600}));
    }

    // Masks count too: ten 1 x 1 layers with huge masks do not fit a large budget.
    std::vector<RawLayer> masked(10);
    for (RawLayer &layer : masked) {
        layer.bounds = {0, 0, 1, 1};
        layer.hasMask = true;
        // One such mask has 784 million pixels. It fits the 800 million together with its 1 x 1
        // layer, but ten do not, and neither does one with a real mask as large beside it.
        layer.maskBounds = {0, 0, 28000, 28000};
    }
    QVERIFY(!PSDRecords::fitsBudget(masked, 800'000'000));
    QVERIFY(PSDRecords::fitsBudget(std::vector<RawLayer>(masked.begin(), masked.begin() + 1), 800'000'000));
    masked[0].hasRealMask = true;
    masked[0].realMaskBounds = {0, 0, 28000, 28000};
    QVERIFY(!PSDRecords::fitsBudget(std::vector<RawLayer>(masked.begin(), masked.begin() + 1), 800'000'000));

    // A mask of 30,001 x 1 fails whatever the budget.
    Layer layer = Layer::pixels(0, 0, 1, 1, {plane(1, 1, 1)});
    layer.maskData = maskData(0, 0, 1, 30001, 0, 0);
    // The limit of 30,000 on a side applies to masks as well, so a budget of a billion does not
    // help.
    QCOMPARE(thrown([&] { decodeOne(layer, 1'000'000'000); }), overBudget);
    QVERIFY(!PSDRecords::fitsBudget({readOne(layer)}, 1'000'000'000));

    // decodeChannels checks colour and masks together against the budget it is given.
    layer = Layer::pixels(0, 0, 4, 4, {plane(4, 4, 1)});
    layer.maskData = maskData(0, 0, 2, 2, 0, 0);
    layer.channels.push_back({-2, rawChannel(plane(2, 2, 3))});
    // 16 pixels of colour and 4 of mask need 20, so 19 is one short.
    QCOMPARE(thrown([&] { decodeOne(layer, 19); }), overBudget);
    QCOMPARE(PSDRecords::decodedPixels(decodeOne(layer, 20)), 20);
    // A negative budget can arise when the caller subtracts what earlier layers used. It refuses
    // and is not taken as unlimited.
    QCOMPARE(thrown([&] { decodeOne(layer, -5); }), overBudget);
}

// ---- real files

namespace {

QStringList photoshopFiles()
{
    QStringList files;
    QDirIterator it(testDataPath("psd"), {"*.psd", "*.psb"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The order in which a directory is listed is not defined. Sorting makes runs comparable and
    // lets the first failure be the same file each time.
    files.sort();
    return files;
}

// The layer records of a file and their channels decoded, as the layered read walks them.
std::vector<RawLayer> walkLayers(const QByteArray &bytes, qint64 budget)
{
    // Follows the file order: header, length of the layer and mask section, length of the layer
    // information, count, all records, then all channel data. No record can be decoded before the
    // last one is read.
    Cursor cursor{&bytes, 0};
    const PSDHeader header = PSDReader::readHeader(cursor, true);
    const qint64 sectionLength = cursor.length(header.psb);
    std::vector<RawLayer> layers;
    // Too short to hold even a layer information length, so the file has no layers.
    if (sectionLength < 4)
        return layers;
    // Read only to move past it; its width depends on PSD or PSB like that of the section length.
    cursor.length(header.psb);
    // The count is signed. A negative one also stands for that many layers, the sign carrying a
    // remark about the composite's transparency, so the absolute value is used.
    const int count = std::abs(qint16(cursor.u16()));
    for (int i = 0; i < count; ++i)
        layers.push_back(PSDRecords::readRecord(cursor, header.psb));
    // Layers are cropped only when they do not fit whole, which keeps pixels outside the canvas
    // wherever the budget allows. If cropping is not enough the file is refused before a channel
    // is decoded.
    if (!PSDRecords::fitsBudget(layers, budget)) {
        for (RawLayer &layer : layers)
            PSDRecords::cropToCanvas(layer, header.width, header.height);
        if (!PSDRecords::fitsBudget(layers, budget))
            throw ImageImportError(ImageImportError::OverBudget);
    }
    qint64 used = 0;
    for (RawLayer &layer : layers) {
        // Each layer gets what the earlier ones left, so the limit holds for the file and not for
        // each layer.
        PSDRecords::decodeChannels(cursor, layer, budget - used, header.psb);
        used += PSDRecords::decodedPixels(layer);
    }
    return layers;
}

bool isEightBitRGB(const QByteArray &bytes)
{
    // Bytes 22 and 23 hold the depth and 24 and 25 the colour mode, both big-endian; mode 3 is
    // RGB. The bytes are inspected here without the reader, so the expectation does not depend on
    // the code under test.
    return bytes.size() >= 26 && quint8(bytes[22]) == 0 && quint8(bytes[23]) == 8 && quint8(bytes[24]) == 0
        && quint8(bytes[25]) == 3;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which isEightBitRGB then answers with
    // false.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A file that shrinks or grows after it was mapped, before it is read (the mapping hook runs
// between the two): the reader sees zero pages where the file was cut, never SIGBUS, and the
// read is refused as unreadable with the reason, whatever the zeros looked like.
void tst_PSDReader::fileChangingWhileReadIsUnreadable_data()
{
    QTest::addColumn<bool>("layered");
    QTest::addColumn<qint64>("cutTo"); // -1: grown by a page instead
    // One page still holds the complete header but only the beginning of the 270,000 bytes of
    // layer planes, so the parsing gets well under way before the zeros start.
    QTest::newRow("layered, cut to a page") << true << qint64(4096);
    QTest::newRow("layered, cut to nothing") << true << qint64(0);
    // Ends within the 26-byte header. The error must still be that the file changed, not that it
    // is damaged.
    QTest::newRow("layered, cut inside the header") << true << qint64(20);
    QTest::newRow("layered, grown") << true << qint64(-1);
    QTest::newRow("composite, cut to a page") << false << qint64(4096);
    QTest::newRow("composite, grown") << false << qint64(-1);
}

void tst_PSDReader::fileChangingWhileReadIsUnreadable()
{
    QFETCH(bool, layered);
    QFETCH(qint64, cutTo);
    // 300 x 300 raw channels: some 360 KB, many pages past the first.
    File file = headerFile(1, 300, 300);
    file.layers = {Layer::pixels(0, 0, 300, 300,
                                 {PsdBuilder::plane(300, 300, 10), PsdBuilder::plane(300, 300, 20),
                                  PsdBuilder::plane(300, 300, 30)},
                                 "Big")};
    file.composite = File::rawComposite(
        {PsdBuilder::plane(300, 300, 1), PsdBuilder::plane(300, 300, 2), PsdBuilder::plane(300, 300, 3)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shrinking.psd"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file.build()), qint64(file.build().size()));
    out.close();
    // Whole, it reads.
    QCOMPARE(thrown([&] { layered ? void(PSDReader::read(path, 1'000'000)) : void(PSDReader::merged(path, 1'000'000)); }),
             QStringLiteral("none"));

    // Alters the file during the reads that follow, for as long as this object lives. It is
    // created after the intact read above, which shows that the file is valid by itself.
    const TestSupport::MappedFileChange change(cutTo);
    try {
        layered ? void(PSDReader::read(path, 1'000'000)) : void(PSDReader::merged(path, 1'000'000));
        QFAIL("a file that changed while it was read was taken");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::Unreadable);
        // The reason separates this case from a file that could never be read, which has the same
        // kind.
        QCOMPARE(error.reason, ImageImportError::Reason::changed);
        QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("The image could not be read. It may be damaged or unavailable.")));
    }
}

// Cancel while a layered file is read: a raised stop ends the read between layers.
void tst_PSDReader::raisedStopEndsTheLayeredRead()
{
    File file = headerFile(1, 4, 4);
    file.layers = {Layer::pixels(0, 0, 4, 4, {PsdBuilder::plane(4, 4, 1), PsdBuilder::plane(4, 4, 2), PsdBuilder::plane(4, 4, 3)},
                                 "A")};
    const QByteArray bytes = file.build();
    std::atomic<bool> stop{true};
    // Refers to the flag above it and does not copy it. Declared after the flag, it is destroyed
    // before it.
    const RenderStop guard(&stop);
    QVERIFY_THROWS_EXCEPTION(CancellationError, PSDReader::read(bytes, 1'000));
    // The guard remains in place and only the flag is lowered, so the second read shows that an
    // installed stop does not hinder a read by itself.
    stop = false;
    QCOMPARE(PSDReader::read(bytes, 1'000).records.size(), size_t(1));
}

// A shape layer without pixels: a solid colour inside a closed outline of straight-sided knots.
Layer shapeLayer(const QByteArray &name, const std::vector<QPointF> &points, QSizeF canvas)
{
    std::vector<PsdShapeBlocks::Knot> knots;
    for (const QPointF &point : points)
        knots.push_back(PsdShapeBlocks::corner(point.x(), point.y()));
    // No channels and no bounds are set: what there is to see comes from the fill colour in "SoCo"
    // and the outline in "vmsk".
    Layer layer;
    layer.nameBytes = name;
    layer.blocks = {Block{"SoCo", PsdShapeBlocks::color(200, 40, 40)},
                    Block{"vmsk", PsdShapeBlocks::pathBlock({knots}, canvas)}};
    return layer;
}

void tst_PSDReader::outlinesOverTheirWorkRefuseTheRead()
{
    // A zigzag of 300 knots across a canvas of 1,000 x 1,000: every row crosses every edge.
    const QSizeF canvas(1000, 1000);
    // The knots lie 3.33 pixels apart and alternate between y = 0 and y = 1,000. The file is tiny
    // but drawing it is costly, which neither the file size nor the pixel budget would reveal.
    std::vector<QPointF> zigzag;
    for (int i = 0; i < 300; ++i)
        zigzag.emplace_back(i * 1000.0 / 300, (i % 2) * 1000.0);
    File file = headerFile(1, 1000, 1000);
    file.layers = {shapeLayer("Zigzag", zigzag, canvas)};
    try {
        PSDReader::read(file.build(), 100'000'000);
        QFAIL("the zigzag was drawn");
    } catch (const PSDError &error) {
        QCOMPARE(error.kind, PSDError::ShapeTooComplex);
        // The message names the layer in curly quotes, so that the user can find the shape.
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("“Zigzag”")), error.what());
    }

    // Diamonds over most of the canvas, each well within the allowance, one above the other: the
    // work adds up over the read, and the file is refused once it passes the allowance.
    const std::vector<QPointF> diamond{{500, 100}, {900, 500}, {500, 900}, {100, 500}};
    const std::optional<QPainterPath> outline =
        PSDVector::path(PsdShapeBlocks::pathBlock({{PsdShapeBlocks::corner(500, 100), PsdShapeBlocks::corner(900, 500),
                                                    PsdShapeBlocks::corner(500, 900), PsdShapeBlocks::corner(100, 500)}},
                                                  canvas),
                        canvas);
    QVERIFY(outline);
    // Four edges of 400 rows each, drawn over 800 x 800 pixels.
    const qint64 each = PSDVector::outlineWork(*outline, QSize(800, 800));
    // 4 edges x 400 rows x 800 columns make 1,280,000. The upper bound of 420 rows leaves room for
    // some extra rows per edge.
    QVERIFY(each >= 4LL * 400 * 800 && each <= 4LL * 420 * 800);
    // Rounded down, so this many diamonds stay within the allowance and one more exceeds it.
    // Calculated from the limit, the test follows when the limit is changed.
    const int fitting = int(PSDWorkAllowance::maxWork / each);
    file.layers.clear();
    for (int i = 0; i < fitting; ++i)
        file.layers.push_back(shapeLayer("Diamond", diamond, canvas));
    // The pixel budget is set far higher than needed, so that the work allowance is the only limit
    // that can refuse the file.
    QCOMPARE(PSDReader::read(file.build(), 2'000'000'000).records.size(), size_t(fitting));
    file.layers.push_back(shapeLayer("Last", diamond, canvas));
    QVERIFY_THROWS_EXCEPTION(PSDError, PSDReader::read(file.build(), 2'000'000'000));
}

void tst_PSDReader::realFilesReadOrRefuse()
{
    const QStringList files = photoshopFiles();
    if (files.isEmpty())
        QSKIP("no Photoshop test files");
    int composites = 0;
    int layered = 0;
    for (const QString &path : files) {
        const QByteArray bytes = readAll(path);
        const QString name = QFileInfo(path).fileName();
        // The composite is read through the path and the layers from bytes in memory, so both
        // entrances are exercised on real files.
        const QString composite = thrown([&] { PSDReader::merged(path, DocumentLimits::lowerPixelBudget); });
        const QString layers = thrown([&] { walkLayers(bytes, DocumentLimits::lowerPixelBudget); });
        if (isEightBitRGB(bytes)) {
            // Every 8-bit RGB file of the set reads both ways, but one whose layer and mask
            // information states 4 bytes fewer than it holds: its composite is read from the
            // wrong place and refused as damaged.
            const QString expected = name == QLatin1String("group-divider-blend-mode.psd") ? damaged : QString("none");
            QVERIFY2(composite == expected, qPrintable(name + ": " + composite));
            QVERIFY2(layers == QLatin1String("none"), qPrintable(name + ": " + layers));
            ++composites;
            ++layered;
        } else {
            // Files of another mode or depth must be refused by both reads and with the same
            // error, since both go through the same header checks.
            QVERIFY2(composite == QLatin1String("PSDError 2") || composite == QLatin1String("PSDError 3"),
                     qPrintable(name + ": " + composite));
            QCOMPARE(layers, composite);
        }
    }
    // Guards against a test directory that is present but nearly empty, with which the loop would
    // pass while checking little.
    QVERIFY(composites > 100);
    // The budget of 100 is enough for these small images, so what refuses them is their depth or
    // mode and not their size.
    QCOMPARE(thrown([&] { PSDReader::merged(testDataPath("psd/16bit5x5.psd"), 100); }), QString("PSDError 3"));
    QCOMPARE(thrown([&] { PSDReader::merged(testDataPath("psd/colormodes/4x4_8bit_cmyk.psd"), 100); }),
             QString("PSDError 2"));
    QCOMPARE(thrown([&] { PSDReader::merged(testDataPath("psd/colormodes/4x4_8bit_grayscale.psd"), 100); }),
             QString("PSDError 2"));
    QCOMPARE(thrown([&] { PSDReader::merged(testDataPath("psd/32bit5x5.psd"), 100); }), QString("PSDError 3"));

    // Known facts of a few files.
    const QImage flat = PSDReader::merged(testDataPath("psd/0layers.psd"), 100'000'000);
    QCOMPARE(flat.size(), QSize(1600, 1200));
    // Read as PSB, so the wide lengths, the Unicode name and the size of the decoded pixels are
    // checked on a file that was not made by PsdBuilder.
    const std::vector<RawLayer> psb = walkLayers(readAll(testDataPath("psd/1layer.psb")), 100'000'000);
    QCOMPARE(psb.size(), size_t(1));
    QCOMPARE(psb[0].name, QStringLiteral("\u0424\u043E\u043D"));
    QCOMPARE(psb[0].pixels->size(), QSize(101, 55));
}

void tst_PSDReader::realFilesMatchIndependentReader()
{
    const QStringList files = photoshopFiles();
    if (files.isEmpty())
        QSKIP("no Photoshop test files");
    const QString script = testSourcePath("io/psd_oracle.py");
    QVERIFY(QFileInfo::exists(script));
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + files);
    // Ten minutes in milliseconds, as one process works through all files; the default of 30
    // seconds could be too short.
    QVERIFY(oracle.waitForFinished(600'000));
    // The script ends with 77 when psd-tools cannot be imported. That skips the test, while
    // another code that is not 0 fails it.
    if (oracle.exitCode() == 77)
        QSKIP("psd-tools is not installed for /usr/bin/python3");
    QVERIFY2(oracle.exitCode() == 0, oracle.readAllStandardError().constData());
    const QJsonObject facts = QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();

    int compared = 0;
    int planes = 0;
    for (const QString &path : files) {
        const QJsonObject expected = facts.value(path).toObject();
        // Files that the script did not report, or could not read itself, offer nothing to compare
        // with. The count at the end makes sure that enough remain.
        if (expected.isEmpty() || expected.contains("error"))
            continue;
        const QString name = QFileInfo(path).fileName();
        const QByteArray bytes = readAll(path);
        if (!isEightBitRGB(bytes))
            continue;

        // The composite, plane by plane (when it can be read, see realFilesReadOrRefuse).
        QImage composite;
        // A refusal leaves the image null: the loops below then do nothing and the check passes.
        // Whether the refusal was right is decided in realFilesReadOrRefuse. Other exception types
        // are not caught and fail the test.
        try {
            composite = PSDReader::merged(bytes, DocumentLimits::lowerPixelBudget);
        } catch (const PSDError &) {
        }
        QByteArray rgb;
        for (int y = 0; y < composite.height(); ++y)
            for (int x = 0; x < composite.width(); ++x) {
                const QRgb p = pixel(composite, x, y);
                // The hash is taken over red, green and blue in turn for each pixel, without
                // alpha, so the script has to arrange its bytes in the same way.
                rgb.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
            }
        QVERIFY2(composite.isNull()
                     || QCryptographicHash::hash(rgb, QCryptographicHash::Sha1).toHex() == expected["composite"].toString(),
                 qPrintable(name + ": composite"));

        // Each record: name, rectangle, and every colour and mask plane.
        const std::vector<RawLayer> layers = walkLayers(bytes, DocumentLimits::lowerPixelBudget);
        const QJsonArray records = expected["layers"].toArray();
        QVERIFY2(records.size() == qsizetype(layers.size()), qPrintable(name + ": layer count"));
        for (size_t i = 0; i < layers.size(); ++i) {
            const RawLayer &layer = layers[i];
            const QJsonObject record = records[qsizetype(i)].toObject();
            const QString where = QStringLiteral("%1: layer %2").arg(name).arg(i);
            QVERIFY2(layer.name == record["name"].toString(), qPrintable(where + " name " + layer.name));
            const QJsonArray box = record["bounds"].toArray();
            // The script gives left, top, right, bottom and Bounds takes top, left, bottom, right,
            // hence the crossed indices.
            QVERIFY2(layer.bounds == (PSDRecords::Bounds{box[1].toInteger(), box[0].toInteger(), box[3].toInteger(),
                                                         box[2].toInteger()}),
                     qPrintable(where + " bounds"));
            const QJsonObject channels = record["channels"].toObject();
            for (auto it = channels.begin(); it != channels.end(); ++it) {
                const int id = it.key().toInt();
                QByteArray plane;
                // Ids 0 to 2 are the colours and -1 is alpha, all taken from the one decoded
                // image. Layers without pixels have nothing to hash and are passed over.
                if (id >= -1 && id <= 2 && layer.pixels) {
                    const QImage &image = *layer.pixels;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x) {
                            const QRgb p = pixel(image, x, y);
                            const int alpha = qAlpha(p);
                            // Compare un-premultiplied colour only where it survives exactly.
                            const int value = id == -1 ? alpha : id == 0 ? qRed(p) : id == 1 ? qGreen(p) : qBlue(p);
                            plane.append(char(value));
                        }
                    // The image holds premultiplied colour, which cannot be turned back exactly,
                    // so the script supplies a hash of colours premultiplied in the same way.
                    // Alpha is stored unchanged and is compared with the plain plane.
                    const QString expectedHash = it.value().toObject()[id == -1 ? "plain" : "premultiplied"].toString();
                    QVERIFY2(QCryptographicHash::hash(plane, QCryptographicHash::Sha1).toHex() == expectedHash,
                             qPrintable(where + " channel " + it.key()));
                    ++planes;
                } else if (id == -2 && layer.maskImage) {
                    // Masks are not premultiplied, so their plain bytes are hashed, with the row
                    // padding already removed by greyBytes.
                    QVERIFY2(QCryptographicHash::hash(greyBytes(*layer.maskImage), QCryptographicHash::Sha1).toHex()
                                 == it.value().toObject()["plain"].toString(),
                             qPrintable(where + " user mask"));
                    ++planes;
                } else if (id == -3 && layer.realMaskImage) {
                    QVERIFY2(QCryptographicHash::hash(greyBytes(*layer.realMaskImage), QCryptographicHash::Sha1).toHex()
                                 == it.value().toObject()["plain"].toString(),
                             qPrintable(where + " real user mask"));
                    ++planes;
                }
            }
        }
        ++compared;
    }
    // Keeps the test from passing when nearly every file was skipped above.
    QVERIFY(compared > 100);
    qInfo() << "compared" << compared << "files and" << planes << "planes with psd-tools";
}

// Creates a core application without a GUI, so the test runs without a display. The moc file has
// to be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_PSDReader)
#include "tst_PSDReader.moc"
