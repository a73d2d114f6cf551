/*
 * Checks how an ImportedImage takes its identity, size and byte count from what backs it, either a
 * plain QImage or a shared RasterSnapshot. A plain image is known by its cache key with address 0,
 * a snapshot by its serial with key 0. Copies therefore compare equal, while equal pixels made
 * separately do not. The later tests throw ImageImportError for each kind and compare its text.
 * Each _data method fills the rows for the test of the same name, which Qt Test runs once per row.
 */
#include "raster/DocumentLimits.h"
#include "io/ImageImportError.h"
#include "raster/ImportedImage.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"

#include <QtConcurrent>
#include <QtTest>

#include <set>

using namespace TestSupport;

class tst_ImportedImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copiesShareIdentity();
    void snapshotBackedValues_data();
    void snapshotBackedValues();
    void imageOfSnapshotIsFlattenedOnce();
    void snapshotIdentitiesNeverRepeat();
    void importErrorMessages_data();
    void importErrorMessages();
    void importErrorRefusesUnknownKind();
};

void tst_ImportedImage::copiesShareIdentity()
{
    const QImage pixels = solidImage(4, 3, 1, 2, 3, 255);
    const ImportedImage original(pixels, QImage(), QStringLiteral("a"));
    const ImportedImage copy = original;
    QCOMPARE(copy.identity(), original.identity());
    QVERIFY(copy == original);
    QCOMPARE(original.identity().address, quintptr(0));
    QCOMPARE(original.identity().key, pixels.cacheKey());
    QCOMPARE(original.size(), QSize(4, 3));
    QCOMPARE(original.byteCount(), pixels.sizeInBytes());
    QCOMPARE(original.image().constBits(), pixels.constBits()); // shallow

    // The same pixels made twice are two rasters.
    const ImportedImage again(solidImage(4, 3, 1, 2, 3, 255), QImage(), QStringLiteral("a"));
    // A newly built QImage gets a cache key of its own, so equality follows the identity and not
    // the pixel values.
    QVERIFY(again.identity() != original.identity());
    QVERIFY(!(again == original));
}

void tst_ImportedImage::snapshotBackedValues_data()
{
    QTest::addColumn<bool>("grey");
    QTest::addColumn<qint64>("bytes");
    // Grey counts one byte a pixel, 100 * 50 = 5,000; colour counts four, 20,000.
    QTest::newRow("grey") << true << qint64(5'000);
    QTest::newRow("colour") << false << qint64(20'000);
}

void tst_ImportedImage::snapshotBackedValues()
{
    QFETCH(bool, grey);
    QFETCH(qint64, bytes);
    // The snapshot has a null base image and no patches, so the byte count can only come from its
    // dimensions and the grey flag.
    const auto snapshot = std::make_shared<const RasterSnapshot>(100, 50, QImage(), QRectF(0, 0, 100, 50),
                                                                 std::vector<BrushPatch>{}, grey, std::nullopt, 0.0);
    const ImportedImage image(snapshot, QImage(), QStringLiteral("stroke"));
    QCOMPARE(image.byteCount(), bytes);
    QCOMPARE(image.size(), QSize(100, 50));
    QVERIFY(image.fullImage.isNull());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(image.identity(), (ImageIdentity{quintptr(snapshot->serial), 0}));
    QVERIFY(snapshot->serial != 0);
    QVERIFY(!snapshot->hasMaterializedPixels()); // asking for size or bytes does not flatten
}

void tst_ImportedImage::snapshotIdentitiesNeverRepeat()
{
    // A freed snapshot's memory goes straight to the next one; its identity must not.
    const auto make = [] {
        // Only the identity leaves the lambda. The snapshot and the ImportedImage are locals that
        // end here, which frees the memory for the next call.
        const auto snapshot = std::make_shared<const RasterSnapshot>(
            8, 8, QImage(), QRectF(0, 0, 8, 8), std::vector<BrushPatch>{}, false, std::nullopt, 0.0);
        return ImportedImage(snapshot, QImage(), QStringLiteral("stroke")).identity();
    };
    // One set serves both loops, so all 500 + 2 * 200 = 900 identities must differ;
    // insert().second is false on a repeat.
    std::set<ImageIdentity> seen;
    for (int i = 0; i < 500; ++i)
        QVERIFY(seen.insert(make()).second);
    // Made on the pool right after one was freed here.
    for (int i = 0; i < 200; ++i) {
        // The optional lets the value be destroyed at a chosen point, before the pool makes its
        // own.
        std::optional<ImportedImage> held = ImportedImage(
            std::make_shared<const RasterSnapshot>(8, 8, QImage(), QRectF(0, 0, 8, 8),
                                                   std::vector<BrushPatch>{}, false, std::nullopt, 0.0),
            QImage(), QStringLiteral("stroke"));
        QVERIFY(seen.insert(held->identity()).second);
        held.reset();
        // result() waits for the pool thread, so the set is touched by this thread alone. A serial
        // counted per thread would repeat here.
        QVERIFY(seen.insert(QtConcurrent::run(make).result()).second);
    }
}

void tst_ImportedImage::imageOfSnapshotIsFlattenedOnce()
{
    const auto snapshot = std::make_shared<const RasterSnapshot>(
        3, 2, solidGrey(3, 2, 90), QRectF(0, 0, 3, 2), std::vector<BrushPatch>{}, true, std::nullopt, 0.0);
    const ImportedImage image(snapshot, QImage(), QStringLiteral("mask"));
    const QImage first = image.image();
    QCOMPARE(firstDifference(first, solidGrey(3, 2, 90)), QString());
    // The first result is still held, so an equal address means a shared buffer and not freed
    // memory used again.
    QCOMPARE(image.image().constBits(), first.constBits());
    // An ImportedImage holding the flattened pixels as a plain image is a different raster.
    QVERIFY(!(ImportedImage(first, QImage(), QString()) == image));
}

void tst_ImportedImage::importErrorMessages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreadable") << 0 << QStringLiteral("The image could not be read. It may be damaged or unavailable.");
    QTest::newRow("unsupported") << 1 << QStringLiteral("Choose a JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) file.");
    // The budget is read when the row is built, and the integer division drops any fraction of a
    // megapixel.
    QTest::newRow("over budget")
        << 2
        << QStringLiteral("This import exceeds the current %1-megapixel document budget or 30,000-pixel side limit.")
               .arg(DocumentLimits::documentPixelBudget() / 1'000'000);
    QTest::newRow("white balance")
        << 3
        << QStringLiteral("This camera can\u2019t record that white balance. Move Temperature or Tint back toward the shot.");
    QTest::newRow("raw layout") << 4 << QStringLiteral("This camera\u2019s raw layout is not supported.");
    QTest::newRow("colour data") << 5
                                 << QStringLiteral("This file\u2019s colour data cannot be used. It may be damaged.");
}

void tst_ImportedImage::importErrorMessages()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    try {
        // Catching by reference to the base class keeps the whole object, which makes the cast
        // back to ImageImportError below valid.
        throw ImageImportError(ImageImportError::Kind(kind));
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
        QCOMPARE(int(static_cast<const ImageImportError &>(e).kind), kind);
    }
}

void tst_ImportedImage::importErrorRefusesUnknownKind()
{
    // The rows above cover kinds 0 to 5, so 6 is the first value past them. The constructor throws
    // logic_error, which a handler for runtime_error does not catch.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ImageImportError(ImageImportError::Kind(6)));
}

QTEST_GUILESS_MAIN(tst_ImportedImage)
#include "tst_ImportedImage.moc"
