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
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr qint64 budget = 800'000'000;

QStringList photoshopFiles()
{
    QStringList files;
    QDirIterator it(testDataPath(QStringLiteral("psd")), {QStringLiteral("*.psd"), QStringLiteral("*.psb")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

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

// Whether the file's layers are converted from a profile of their own (psd-tools leaves them
// as stored).
bool convertsColours(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    PSDRecords::Cursor cursor{&bytes, 0};
    try {
        return PSDChannelCoder::conversionProfile(PSDReader::readHeader(cursor, false).iccProfile).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

// The file imported as the document of a fresh session.
std::optional<CanvasDocument> imported(const PSDImport &import)
{
    EditorSession session;
    session.insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
    return session.document;
}

// Mean absolute difference per channel between two opaque images of the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB888);
    const QImage right = b.convertToFormat(QImage::Format_RGB888);
    qint64 sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar *l = left.constScanLine(y);
        const uchar *r = right.constScanLine(y);
        for (int x = 0; x < left.width() * 3; ++x)
            sum += std::abs(int(l[x]) - int(r[x]));
    }
    return double(sum) / (double(left.width()) * left.height() * 3);
}

} // namespace

class tst_PSDRealFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyFileReadsOrIsRefused();
    void layeredFilesMatchTheOracle();
    void filesWithoutConversionsFlattenToTheirComposite();
    void adjustedFilesFlattenNearTheirComposite();

private:
    // Flattens every file whose conversions are taken and compares it with the file's composite:
    // within the mean levels, or beyond for a known reason.
    void compareFlattened(const std::function<bool(const std::vector<PSDConversion> &)> &taken, double levels,
                          const std::map<QString, QString> &known);

    QStringList m_files;
};

void tst_PSDRealFiles::initTestCase()
{
    // One import line per file of the folder would drown the findings.
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false\nvellanor.io.warning=false"));
    if (testDataFolder().isEmpty() || !QDir(testDataPath(QStringLiteral("psd"))).exists())
        QSKIP("no Photoshop test files");
    m_files = photoshopFiles();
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
            if (!planes || ours.isGroup || !theirPlanes.isArray() || !ours.pixels || ours.shapeStyle)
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

void tst_PSDRealFiles::filesWithoutConversionsFlattenToTheirComposite()
{
    // Files known to flatten differently, and why.
    const QString noComposite = QStringLiteral("saved without a composite: the file's merged image is blank");
    const QString partOpacity = QStringLiteral("this blend mode at part opacity is not blended as Photoshop does");
    const std::map<QString, QString> known{
        {QStringLiteral("layers-minimal/pixel-layer.psd"), noComposite},
        {QStringLiteral("layer-name-emoji.psd"), noComposite},
        {QStringLiteral("mask_parameters.psd"), noComposite},
        {QStringLiteral("masks/2.psd"), noComposite},
        {QStringLiteral("blend-modes/group-divider-blend-mode.psd"),
         QStringLiteral("the file's composite data is cut short (psd-tools fails on it as well)")},
        {QStringLiteral("artboard-bgcolor.psd"), QStringLiteral("artboard background colours are not drawn")},
        {QStringLiteral("mask-density-vectormask.psd"), QStringLiteral("vector mask density is not applied")},
        {QStringLiteral("mask-vector-density.psd"), QStringLiteral("vector mask density is not applied")},
        {QStringLiteral("mask-density-layermask.psd"), QStringLiteral("layer mask density is not applied")},
        {QStringLiteral("blend-modes/hard-mix.psd"), partOpacity},
        {QStringLiteral("blend-modes/vivid-light.psd"), partOpacity},
    };
    compareFlattened([](const std::vector<PSDConversion> &conversions) { return conversions.empty(); }, 2, known);
}

void tst_PSDRealFiles::adjustedFilesFlattenNearTheirComposite()
{
    // Files whose only note is the adjustment's: their adjustment layers are applied. Known to
    // differ, and why.
    const QString ranges = QStringLiteral("the editor sums the range shifts with the master shift; Photoshop applies them in turn");
    const std::map<QString, QString> known{
        {QStringLiteral("2layer_8ele_tblocks.psd"),
         QStringLiteral("its composite disagrees with its only pixel layer (psd-tools cannot read the file)")},
        {QStringLiteral("adjustments/curves_rgb.psd"),
         QStringLiteral("curves through steep or crossing points: Photoshop's spline overshoots where the editor's stays monotone")},
        {QStringLiteral("adjustments/huesaturation_lightness_rgb.psd"), ranges},
        {QStringLiteral("adjustments/huesaturation_saturation_rgb.psd"), ranges},
    };
    compareFlattened(
        [](const std::vector<PSDConversion> &conversions) {
            return !conversions.empty() && std::all_of(conversions.begin(), conversions.end(), [](const PSDConversion &c) {
                return c.note == PSDNotes::adjustmentApproximate();
            });
        },
        3, known);
}

void tst_PSDRealFiles::compareFlattened(const std::function<bool(const std::vector<PSDConversion> &)> &taken,
                                        double levels, const std::map<QString, QString> &known)
{
    QStringList within;
    QStringList beyond;
    QStringList unexpected;
    for (const QString &path : m_files) {
        std::optional<PSDImport> import;
        try {
            const PSDDocument document = PSDReader::read(path, budget);
            if (document.records.empty())
                continue;
            import = PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document));
        } catch (const std::exception &) {
            continue;
        }
        if (!taken(import->conversions))
            continue;
        const QString name = shortName(path);
        double mean = 0;
        try {
            const QImage composite = ImageImporter::decode(path, budget, true).image();
            const std::optional<CanvasDocument> document = imported(*import);
            const ExportRaster flat = ImageExporter::render(EditorSession::snapshotOf(*document, std::nullopt));
            mean = meanDifference(ImageExporter::flattened(flat, Qt::white), composite);
        } catch (const std::exception &error) {
            if (!known.contains(name))
                unexpected << name + QStringLiteral(": ") + QString::fromUtf8(error.what());
            beyond << name + QStringLiteral(": no composite (") + QString::fromUtf8(error.what()) + QStringLiteral(")");
            continue;
        }
        const QString line = QStringLiteral("%1: %2").arg(name).arg(mean, 0, 'f', 2);
        if (mean <= levels) {
            within << line;
            if (known.contains(name))
                unexpected << line + QStringLiteral(" now within %1 levels: drop it from the known list").arg(levels);
        } else {
            beyond << line + QStringLiteral(" (") + (known.contains(name) ? known.at(name) : QStringLiteral("?"))
                          + QStringLiteral(")");
            if (!known.contains(name))
                unexpected << line;
        }
    }
    qInfo().noquote() << within.size() << "files within" << levels << "levels of their composite," << beyond.size()
                      << "beyond:\n"
                      << beyond.join(QLatin1Char('\n'));
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_PSDRealFiles)
#include "tst_PSDRealFiles.moc"
