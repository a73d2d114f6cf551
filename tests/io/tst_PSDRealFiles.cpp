// The Photoshop reader and document builder over the real files of the test data: every file
// reads or is refused with the reader's own errors; every layered file reads as psd-tools reads
// it (an independent oracle, run as a separate process); and files that need no conversion
// flatten to their own stored composite.
#include "io/ImageExporter.h"
#include "io/ImageImportError.h"
#include "io/ImageImporter.h"
#include "io/PSDChannelCoder.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "io/PSDReader.h"
#include "session/EditorSession.h"
#include "support/TestData.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

constexpr qint64 budget = 800'000'000;

QString shortName(const QString &path)
{
    return QDir(testDataPath(QStringLiteral("psd"))).relativeFilePath(path);
}

// The MD5 of each plane (red, green, blue, alpha) of a premultiplied RGBA raster.
QStringList planeDigests(const QImage &image)
{
    QStringList digests;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int channel = 0; channel < 4; ++channel) {
        QByteArray plane;
        plane.reserve(qsizetype(rgba.width()) * rgba.height());
        for (int y = 0; y < rgba.height(); ++y) {
            const uchar *row = rgba.constScanLine(y);
            for (int x = 0; x < rgba.width(); ++x)
                plane.append(char(row[x * 4 + channel]));
        }
        digests << QString::fromLatin1(QCryptographicHash::hash(plane, QCryptographicHash::Md5).toHex());
    }
    return digests;
}

// The file's header and image resources; nothing when it cannot be read.
std::optional<PSDHeader> headerOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    PSDRecords::Cursor cursor{&bytes, 0};
    try {
        return PSDReader::readHeader(cursor, false);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Whether the file's layers are converted from a profile of their own (psd-tools leaves them
// as stored).
bool convertsColours(const QString &path)
{
    const std::optional<PSDHeader> header = headerOf(path);
    return header && PSDChannelCoder::conversionProfile(header->iccProfile).has_value();
}

// The file imported as the document of a fresh session.
std::optional<CanvasDocument> imported(const PSDImport &import)
{
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    return session.document;
}

// An image over white, as RGB.
QImage overWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// How far one image lies from another of the same size, both over white: the mean of the
// per-channel differences and their 99th percentile.
struct Difference
{
    double mean = 0;
    int p99 = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    const QImage left = overWhite(a);
    const QImage right = overWhite(b);
    std::array<qint64, 256> counts{};
    qint64 sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar *l = left.constScanLine(y);
        const uchar *r = right.constScanLine(y);
        for (int x = 0; x < left.width() * 3; ++x) {
            const int d = std::abs(int(l[x]) - int(r[x]));
            ++counts[size_t(d)];
            sum += d;
        }
    }
    const qint64 total = qint64(left.width()) * left.height() * 3;
    Difference result;
    result.mean = double(sum) / double(std::max<qint64>(total, 1));
    qint64 seen = 0;
    while (result.p99 < 255 && (seen += counts[size_t(result.p99)]) * 100 < total * 99)
        ++result.p99;
    return result;
}

} // namespace

class tst_PSDRealFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyFileReadsOrIsRefused();
    void layeredFilesMatchTheOracle();
    void everyCompositeIsMatched();
    void fillsWithoutCompositeAreDrawn();

private:
    QStringList m_files;
};

void tst_PSDRealFiles::initTestCase()
{
    // One import line per file of the folder would drown the findings.
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false\nvellanor.io.warning=false"));
    if (testDataFolder().isEmpty() || !QDir(testDataPath(QStringLiteral("psd"))).exists())
        QSKIP("no Photoshop test files");
    m_files = photoshopTestFiles();
    QVERIFY(m_files.size() > 50);
}

void tst_PSDRealFiles::everyFileReadsOrIsRefused()
{
    QStringList unexpected;
    int read = 0;
    int refused = 0;
    for (const QString &path : m_files) {
        try {
            const PSDDocument document = PSDReader::read(path, budget);
            const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
            QVERIFY(import.layers.size() <= document.records.size());
            if (document.records.empty())
                QVERIFY(!PSDReader::merged(path, budget).isNull());
            ++read;
        } catch (const PSDError &) {
            ++refused;
        } catch (const ImageImportError &) {
            ++refused;
        } catch (const std::exception &error) {
            unexpected << shortName(path) + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
    }
    qInfo() << read << "files read," << refused << "refused";
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

void tst_PSDRealFiles::layeredFilesMatchTheOracle()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess oracle;
    oracle.start(python, QStringList{QFINDTESTDATA("io/psd_tree_oracle.py")} + m_files);
    if (!oracle.waitForStarted(10000))
        QSKIP("/usr/bin/python3 does not run");
    QVERIFY(oracle.waitForFinished(600000));
    if (oracle.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("psd-tools is not available: ") + QString::fromUtf8(oracle.readAllStandardError())));

    QStringList mismatches;
    int compared = 0;
    int planesCompared = 0;
    const QList<QByteArray> lines = oracle.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QJsonObject file = QJsonDocument::fromJson(line).object();
        const QString path = file.value(QStringLiteral("path")).toString();
        if (file.contains(QStringLiteral("error")))
            continue; // psd-tools cannot read it: nothing to compare
        std::optional<PSDDocument> document;
        try {
            document = PSDReader::read(path, budget);
        } catch (const std::exception &) {
            continue; // refused by our reader (depth, colour mode): covered above
        }
        if (document->records.empty())
            continue;
        const QJsonArray layers = file.value(QStringLiteral("layers")).toArray();
        const QString name = shortName(path);
        if (size_t(layers.size()) != document->records.size()) {
            mismatches << QStringLiteral("%1: %2 layers, psd-tools %3").arg(name).arg(document->records.size()).arg(layers.size());
            continue;
        }
        ++compared;
        const bool planes = !convertsColours(path);
        std::map<QUuid, int> indexOfID;
        for (size_t i = 0; i < document->records.size(); ++i)
            indexOfID.emplace(document->records[i].id, int(i));
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const QJsonObject theirs = layers[i].toObject();
            const PSDRecord &ours = document->records[size_t(i)];
            QString theirName = theirs.value(QStringLiteral("name")).toString();
            if (theirName.trimmed().isEmpty())
                theirName = QStringLiteral("Layer");
            const int theirParent = theirs.value(QStringLiteral("parent")).toInt();
            const int ourParent = ours.parent ? indexOfID.at(*ours.parent) : -1;
            const QString where = QStringLiteral("%1 layer %2 \"%3\"").arg(name).arg(i).arg(ours.name);
            if (ours.name != theirName)
                mismatches << where + QStringLiteral(": psd-tools names it \"%1\"").arg(theirName);
            if (ours.isGroup != theirs.value(QStringLiteral("group")).toBool() || ourParent != theirParent)
                mismatches << where + QStringLiteral(": tree differs (parent %1, psd-tools %2)").arg(ourParent).arg(theirParent);
            const QJsonValue theirPlanes = theirs.value(QStringLiteral("planes"));
            // A live shape's pixels are drawn again from its description.
            // A fill layer may be drawn from its settings where the file stores no pixels.
            // A shape under a soft vector mask is its colour spread over the canvas.
            if (!planes || ours.isGroup || !theirPlanes.isArray() || !ours.pixels || ours.shapeStyle
                || ours.kind == PSDRecord::Fill || ours.spreadOverCanvas)
                continue;
            const QJsonArray box = theirs.value(QStringLiteral("bbox")).toArray();
            const QRectF theirBounds(box[0].toDouble(), box[1].toDouble(), box[2].toDouble() - box[0].toDouble(),
                                     box[3].toDouble() - box[1].toDouble());
            if (ours.bounds != theirBounds) {
                mismatches << where + QStringLiteral(": bounds differ");
                continue;
            }
            QStringList theirDigests;
            for (const QJsonValue &digest : theirPlanes.toArray())
                theirDigests << digest.toString();
            const QStringList ourDigests = planeDigests(*ours.pixels);
            ++planesCompared;
            for (int c = 0; c < 4; ++c) {
                if (ourDigests[c] != theirDigests[c])
                    mismatches << where + QStringLiteral(": plane %1 differs").arg(c);
            }
        }
    }
    qInfo() << compared << "layered files compared," << planesCompared << "layers' planes";
    QVERIFY(compared > 50);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
}

namespace {

// A file whose flattened import may lie further from its composite than two levels: the largest
// mean and 99th percentile of the per-channel difference it may reach, and the notes on its sheet
// that tell why, word for word as the sheet shows them.
struct Bound
{
    double mean = 0;
    int p99 = 0;
    QStringList notes;
};

// Files saved without a composite: their version information says they hold no real merged data,
// and the image in the composite's place is blank white or a placeholder Photoshop writes
// ("This layered Photoshop file was not saved with a composite image"), nothing to compare with.
const QStringList withoutComposite{
    QStringLiteral("2layer_8ele_tblocks.psd"),
    QStringLiteral("adjustment-mask.psd"),
    QStringLiteral("effects/effects-enabled.psd"),
    QStringLiteral("layer-name-emoji.psd"),
    QStringLiteral("layers-minimal/gradient-fill.psd"),
    QStringLiteral("layers-minimal/pattern-fill.psd"),
    QStringLiteral("layers-minimal/pixel-layer.psd"),
    QStringLiteral("layers-minimal/shape-layer.psd"),
    QStringLiteral("layers-minimal/smartobject-layer.psd"),
    QStringLiteral("layers-minimal/type-layer.psd"),
    QStringLiteral("mask_parameters.psd"),
    QStringLiteral("masks/2.psd"),
    QStringLiteral("note.psd"),
    QStringLiteral("unicode_pathname.psd"),
};

// Files whose composite data is cut short (psd-tools cannot read it either): nothing to compare
// with, so their composite must fail to read.
const QStringList damagedComposite{QStringLiteral("blend-modes/group-divider-blend-mode.psd")};

// Whether the file says it was saved with its composite (its version information; true when the
// file has none or cannot be read).
bool hasRealComposite(const QString &path)
{
    const std::optional<PSDHeader> header = headerOf(path);
    return !header || header->realMergedData;
}

// Every file not named in psd_composite_bounds.tsv (beside this test) must flatten within two
// levels of its composite at the 99th percentile. The file names the others, one a line,
// tab-separated: the file, the largest mean and 99th percentile of the difference it may reach,
// then one or more notes its sheet shows that tell why, each exactly as shown. The bounds sit a
// little above what the import reaches today, so that a regression of any of these files fails
// too.
std::map<QString, Bound> looserBounds()
{
    std::map<QString, Bound> bounds;
    QFile table(QFINDTESTDATA("io/psd_composite_bounds.tsv"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return bounds;
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 4)
            continue;
        bounds[fields[0]] = Bound{fields[1].toDouble(), fields[2].toInt(), fields.mid(3)};
    }
    return bounds;
}

} // namespace

void tst_PSDRealFiles::everyCompositeIsMatched()
{
    const std::map<QString, Bound> bounds = looserBounds();
    QVERIFY2(!bounds.empty(), "the table of looser bounds cannot be read");
    QStringList failures;
    QStringList report;
    int within = 0;
    int compared = 0;
    int asComposite = 0;
    for (const QString &path : m_files) {
        const QString name = shortName(path);
        std::optional<PSDImport> import;
        try {
            const PSDDocument document = PSDReader::read(path, budget);
            if (document.records.empty()) {
                // Opened as its composite: the window shows the very image it is compared with.
                if (hasRealComposite(path)) {
                    ++asComposite;
                    report << name + QStringLiteral(": opened as its composite");
                }
                continue;
            }
            import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
        } catch (const std::exception &) {
            continue; // refused: covered by everyFileReadsOrIsRefused
        }
        const bool real = hasRealComposite(path);
        if (real == withoutComposite.contains(name)) {
            failures << name + (real ? QStringLiteral(": listed as saved without a composite, but it says it has one")
                                     : QStringLiteral(": saved without a composite, but not listed so"));
            continue;
        }
        if (!real)
            continue;
        QImage composite;
        try {
            composite = ImageImporter::decode(path, budget, true).image();
        } catch (const std::exception &error) {
            if (!damagedComposite.contains(name))
                failures << name + QStringLiteral(": its composite cannot be read: ") + QString::fromUtf8(error.what());
            continue;
        }
        if (damagedComposite.contains(name)) {
            failures << name + QStringLiteral(": listed as holding a damaged composite, but it reads");
            continue;
        }
        const std::optional<CanvasDocument> document = imported(*import);
        const ExportRaster flat = ImageExporter::render(EditorSession::snapshotOf(*document, std::nullopt));
        const Difference d = difference(ImageExporter::flattened(flat, Qt::white), composite);
        ++compared;
        QStringList shown;
        for (const PSDConversion &conversion : import->conversions)
            shown << conversion.note;
        const auto bound = bounds.find(name);
        const QString figures = QStringLiteral("%1: mean %2, p99 %3").arg(name).arg(d.mean, 0, 'f', 2).arg(d.p99);
        report << figures + (shown.empty() ? QString() : QStringLiteral(" (%1 notes)").arg(shown.size()));
        if (d.p99 <= 2)
            ++within;
        else if (shown.empty())
            failures << figures + QStringLiteral(": beyond two levels, and its sheet names no change");
        if (bound == bounds.end()) {
            if (d.p99 > 2 && !shown.empty()) {
                shown.removeDuplicates();
                failures << figures + QStringLiteral(": beyond two levels; its sheet shows\t")
                                + shown.join(QLatin1Char('\t'));
            }
            continue;
        }
        if (d.mean > bound->second.mean || d.p99 > bound->second.p99)
            failures << figures + QStringLiteral(": beyond its bound (mean %1, p99 %2; %3)")
                                      .arg(bound->second.mean)
                                      .arg(bound->second.p99)
                                      .arg(bound->second.notes.join(QStringLiteral(" ")));
        else if (d.p99 <= 2)
            failures << figures + QStringLiteral(": now within two levels, drop it from the looser bounds");
        for (const QString &note : bound->second.notes) {
            if (!shown.contains(note))
                failures << figures
                                + QStringLiteral(": its bound gives the note \"%1\", which its sheet does not show").arg(note);
        }
    }
    qInfo().noquote() << within << "of" << compared << "layered files within two levels of their composite, and"
                      << asComposite << "opened as their composite:\n"
                      << report.join(QLatin1Char('\n'));
    // One line each: a single message of them all would be cut short.
    for (const QString &failure : failures)
        qWarning().noquote() << failure;
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 files fail, as listed above").arg(failures.size())));
}

void tst_PSDRealFiles::fillsWithoutCompositeAreDrawn()
{
    // Saved without a composite, but plain to see: an olive fill over the whole canvas.
    const QString path = testDataPath(QStringLiteral("psd/unicode_pathname.psd"));
    const PSDDocument document = PSDReader::read(path, budget);
    const PSDImport import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
    const std::optional<CanvasDocument> canvas = imported(import);
    const QImage flat = ImageExporter::flattened(
        ImageExporter::render(EditorSession::snapshotOf(*canvas, std::nullopt)), Qt::white);
    // Its fill colour is stored as (203.997, 203.997, 153.002) on the 0-255 scale.
    QImage olive(flat.size(), QImage::Format_RGB888);
    olive.fill(QColor(204, 204, 153));
    QVERIFY(difference(flat, olive).p99 <= 1);
    QCOMPARE(import.conversions.size(), size_t(1));
    QCOMPARE(import.conversions[0].note, PSDNotes::fillConverted());
}

QTEST_MAIN(tst_PSDRealFiles)
#include "tst_PSDRealFiles.moc"
