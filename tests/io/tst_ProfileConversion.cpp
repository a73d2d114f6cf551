#include "io/ImageImporter.h"
#include "io/PSDReader.h"
#include "io/ProfileConversion.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <lcms2.h>

#include <cmath>

// Colours of imported images with embedded profiles, converted to sRGB by the colour engine:
// against Little CMS's own pixel loop, and against Qt's own conversion of the same decoded pixels (the way imports were converted before),
// for profiles Qt makes and those of real files; grey profiles; and profiles that cannot be used.
class tst_ProfileConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void importsMatchQtConversion_data();
    void importsMatchQtConversion();
    void greyProfiles();
    void unusableProfilesLeaveColours_data();
    void unusableProfilesLeaveColours();

private:
    QString write(const QString &name, const QByteArray &bytes) const;
    QTemporaryDir m_dir;
};

namespace {

constexpr qint64 kBudget = 100'000'000;

using TestSupport::encoded;

QByteArray iccOf(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A grey profile whose curve is a plain gamma.
QByteArray greyProfile(double gamma)
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    const QByteArray icc = iccOf(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return icc;
}

// The JPEG with the profile in an APP2 segment right after the start-of-image marker.
QByteArray withICC(const QByteArray &jpeg, const QByteArray &icc)
{
    const QByteArray payload = QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc;
    QByteArray segment("\xFF\xE2", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// Every colour on a grid of steps of 5 in each channel (52 levels), with alpha falling from
// opaque to 1/8 over the rows when asked, in the format given.
QImage colourGrid(QImage::Format format, bool translucent)
{
    QImage image(52 * 52, 52, QImage::Format_RGBA8888);
    for (int y = 0; y < 52; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < 52 * 52; ++x) {
            row[4 * x] = uchar(5 * (x % 52));
            row[4 * x + 1] = uchar(5 * (x / 52));
            row[4 * x + 2] = uchar(5 * y);
            row[4 * x + 3] = translucent ? uchar(255 - 4 * y) : 255;
        }
    }
    return image.convertToFormat(format);
}

// What imports made of decoded pixels in a colour space before the colour engine: Qt's colour
// transform of the straight (or opaque) pixels, premultiplied after.
QImage convertedByQt(QImage decoded)
{
    decoded.convertToColorSpace(QColorSpace::SRgb);
    return decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The profile with its red colorant's luminance set to 146: damage that still parses.
QByteArray withImplausibleRed(QByteArray icc)
{
    const auto read32 = [&](qsizetype at) {
        return (quint32(uchar(icc[at])) << 24) | (quint32(uchar(icc[at + 1])) << 16) | (quint32(uchar(icc[at + 2])) << 8)
            | quint32(uchar(icc[at + 3]));
    };
    const quint32 tags = read32(128);
    for (quint32 i = 0; i < tags; ++i) {
        const qsizetype entry = 132 + 12 * qsizetype(i);
        if (icc.mid(entry, 4) == "rXYZ") {
            const qsizetype y = qsizetype(read32(entry + 4)) + 12; // past "XYZ ", reserved and X
            icc[y] = 0;
            icc[y + 1] = char(146);
            icc[y + 2] = 0;
            icc[y + 3] = 0;
        }
    }
    return icc;
}

double srgbEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

} // namespace

QString tst_ProfileConversion::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(name));
    return file.fileName();
}

void tst_ProfileConversion::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false\nvellanor.io.warning=false\nqt.gui.icc=false"));
}

void tst_ProfileConversion::importsMatchQtConversion_data()
{
    QTest::addColumn<QByteArray>("icc");
    QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    QTest::newRow("ProPhoto RGB") << QColorSpace(QColorSpace::ProPhotoRgb).iccProfile();
    QTest::newRow("gamma 1.8") << QColorSpace(QColorSpace::Primaries::SRgb, 1.8f).iccProfile();
    // The RGB profiles of real Photoshop files that Qt reads and that are not sRGB, once each.
    if (QFileInfo(testDataFolder()).isDir()) {
        QList<QByteArray> seen;
        QDirIterator it(testDataPath(QStringLiteral("psd")), {QStringLiteral("*.psd"), QStringLiteral("*.psb")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            PSDRecords::Cursor cursor{&bytes, 0};
            QByteArray icc;
            try {
                icc = PSDReader::readHeader(cursor, false).iccProfile;
            } catch (const std::exception &) {
                continue;
            }
            const QColorSpace space = QColorSpace::fromIccProfile(icc);
            if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb) || seen.contains(icc))
                continue;
            seen.append(icc);
            QTest::addRow("%s", qPrintable(QFileInfo(path).fileName())) << icc;
        }
    }
}

void tst_ProfileConversion::importsMatchQtConversion()
{
    QFETCH(QByteArray, icc);
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    QVERIFY(space.isValid());
    const std::optional<ProfileConversion> conversion = ProfileConversion::toSRGB(icc, ProfileConversion::Depth::eight, false);
    QVERIFY(conversion);

    // The conversion's own tables against Little CMS's pixel loop, on every colour of the grid.
    const QImage grid = colourGrid(QImage::Format_RGBX8888, false);
    QImage converted(grid.size(), QImage::Format_RGBA8888_Premultiplied);
    conversion->convertRows(grid.constBits(), grid.bytesPerLine(), converted.bits(), converted.bytesPerLine(),
                            grid.width(), grid.height(), ProfileConversion::Alpha::unused);
    QImage reference = grid;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    QVERIFY(transform);
    cmsDoTransformLineStride(transform, grid.constBits(), reference.bits(), cmsUInt32Number(grid.width()),
                             cmsUInt32Number(grid.height()), cmsUInt32Number(grid.bytesPerLine()),
                             cmsUInt32Number(reference.bytesPerLine()), 0, 0);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    reference.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
    const QString engineDifference = TestSupport::firstDifferenceOver(converted, reference, 1);
    QVERIFY2(engineDifference.isEmpty(), qPrintable(engineDifference));
    // Every build of the tables' kernel gives the same bytes, opaque or not, in place or not,
    // over row lengths that leave a tail.
    const QImage translucent = colourGrid(QImage::Format_RGBA8888, true).copy(0, 0, 2701, 52);
    for (const ProfileConversion::Alpha alpha : {ProfileConversion::Alpha::unused, ProfileConversion::Alpha::straight}) {
        QImage scalar(translucent.size(), QImage::Format_RGBA8888_Premultiplied);
        conversion->convertRows(translucent.constBits(), translucent.bytesPerLine(), scalar.bits(), scalar.bytesPerLine(),
                                translucent.width(), translucent.height(), alpha, KernelBuild::scalar);
        if (!cpuHasAvx2())
            continue;
        QImage inPlace = translucent.copy();
        uchar *const bits = inPlace.bits();
        conversion->convertRows(bits, inPlace.bytesPerLine(), bits, inPlace.bytesPerLine(), inPlace.width(),
                                inPlace.height(), alpha, KernelBuild::avx2);
        inPlace.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        const QString buildDifference = TestSupport::firstDifference(inPlace, scalar);
        QVERIFY2(buildDifference.isEmpty(), qPrintable(buildDifference));
    }

    struct Case
    {
        const char *name;
        QImage pixels;
        const char *format;
    };
    const QList<Case> cases = {
        {"PNG", colourGrid(QImage::Format_RGB32, false), "png"},
        {"PNG with alpha", colourGrid(QImage::Format_ARGB32, true), "png"},
        {"16-bit PNG with alpha", colourGrid(QImage::Format_RGBA64, true), "png"},
        {"JPEG", colourGrid(QImage::Format_RGB32, false), "jpeg"},
    };
    for (Case item : cases) {
        item.pixels.setColorSpace(space);
        const QString file = write(QStringLiteral("profiled.") + item.format, encoded(item.pixels, item.format, 95));
        // The same decoded pixels, as Qt's reader gives them.
        const QImage decoded(file);
        QCOMPARE(decoded.colorSpace(), space);
        const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
        const QString difference = TestSupport::firstDifferenceOver(imported.fullImage, convertedByQt(decoded), 1);
        QVERIFY2(difference.isEmpty(), qPrintable(QString::fromLatin1(item.name) + u": " + difference));
    }
}

void tst_ProfileConversion::greyProfiles()
{
    // Grey rows with a grey profile of gamma 1.8: each level v becomes the sRGB encoding of
    // (v / 255)^1.8 in all three channels.
    const QByteArray greyICC = greyProfile(1.8);
    const QColorSpace grey = QColorSpace::fromIccProfile(greyICC);
    QVERIFY(grey.isValid());
    QImage ramp(256, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y) {
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);
    }
    QImage tagged = ramp;
    tagged.setColorSpace(grey);
    for (const char *format : {"png", "jpeg"}) {
        // Qt's JPEG writer leaves a grey profile out: it is put in by hand.
        const QByteArray bytes = qstrcmp(format, "png") == 0 ? encoded(tagged, format) : withICC(encoded(ramp, format, 100), greyICC);
        const QString file = write(QStringLiteral("grey.") + format, bytes);
        const QImage decoded = QImage(file).convertToFormat(QImage::Format_Grayscale8); // JPEG's levels may move
        const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
        QCOMPARE(imported.size(), ramp.size());
        for (int x = 0; x < 256; ++x) {
            const int level = decoded.constScanLine(1)[x];
            const int want = int(std::lround(255 * srgbEncoded(std::pow(level / 255.0, 1.8))));
            const TestSupport::Pixel got = TestSupport::pixelAt(imported.fullImage, x, 1);
            QVERIFY2(TestSupport::isNearPixel(got, {want, want, want, 255}, 1),
                     qPrintable(QStringLiteral("%1, level %2: %3, not %4").arg(QLatin1String(format)).arg(level).arg(TestSupport::pixelText(got)).arg(want)));
        }
    }

    // A grey profile on colour rows describes other pixels: the colours are taken as sRGB.
    const QByteArray colourJPEG = encoded(colourGrid(QImage::Format_RGB32, false), "jpeg", 90);
    const ImportedImage plain = ImageImporter::decode(write(QStringLiteral("plain.jpg"), colourJPEG), kBudget, false);
    const ImportedImage colourTagged =
        ImageImporter::decode(write(QStringLiteral("grey-tagged.jpg"), withICC(colourJPEG, greyICC)), kBudget, false);
    const QString difference = TestSupport::firstDifference(colourTagged.fullImage, plain.fullImage);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_ProfileConversion::unusableProfilesLeaveColours_data()
{
    QTest::addColumn<QByteArray>("icc");
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QTest::newRow("not a profile") << QByteArray(300, 'x');
    QTest::newRow("cut short") << displayP3.left(200);
    QTest::newRow("Lab") << iccOf(cmsCreateLab4Profile(nullptr));
    QTest::newRow("implausible colorants") << withImplausibleRed(displayP3);
}

void tst_ProfileConversion::unusableProfilesLeaveColours()
{
    // A profile the colour engine cannot use leaves the decoded colours as they are, taken as
    // sRGB, as a profile Qt cannot read always did.
    QFETCH(QByteArray, icc);
    QVERIFY(!ProfileConversion::toSRGB(icc, ProfileConversion::Depth::eight, false));
    QVERIFY(!ProfileConversion::toSRGB(icc, ProfileConversion::Depth::sixteen, true));

    const QImage pixels = colourGrid(QImage::Format_RGB32, false);
    const QByteArray jpeg = encoded(pixels, "jpeg", 90);
    const ImportedImage plain = ImageImporter::decode(write(QStringLiteral("plain.jpg"), jpeg), kBudget, false);
    const ImportedImage tagged = ImageImporter::decode(write(QStringLiteral("tagged.jpg"), withICC(jpeg, icc)), kBudget, false);
    QString difference = TestSupport::firstDifference(tagged.fullImage, plain.fullImage);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // Through Qt's readers too, where Qt reads the profile at all.
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (!space.isValid())
        return;
    QImage profiled = pixels;
    profiled.setColorSpace(space);
    const ImportedImage png = ImageImporter::decode(write(QStringLiteral("tagged.png"), encoded(profiled, "png")), kBudget, false);
    difference = TestSupport::firstDifference(png.fullImage, pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_GUILESS_MAIN(tst_ProfileConversion)
#include "tst_ProfileConversion.moc"
