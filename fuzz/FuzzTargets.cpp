#include "FuzzTargets.h"

#include "io/ImageImportError.h"
#include "io/ImageImporter.h"
#include "io/RawImporter.h"
#include "io/ExportError.h"
#include "io/MappedFile.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDError.h"
#include "io/PSDReader.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "project/ProjectStore.h"
#include "app/KorvashColors.h"
#include "commands/ShortcutSettings.h"
#include "document/ToolDefaults.h"
#include "panels/LayerRowPayload.h"
#include "project/RecentProjects.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// A private folder for the inputs of one process, made once.
const QString &scratch()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The parts of an input separated by the line "--next--", each with a line feed after its last
// line.
QList<QByteArray> inputParts(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> lines = input.split('\n');
    QList<QByteArray> parts{QByteArray()};
    for (const QByteArray &line : lines) {
        if (line == "--next--")
            parts.append(QByteArray());
        else
            parts.last().append(line).append('\n');
    }
    return parts;
}

// The folder of a project input; empty when it cannot be written.
QString projectFolder(const uint8_t *data, size_t size)
{
    const QList<QByteArray> files = inputParts(data, size);
    const QString folder = scratch() + QStringLiteral("/project.tavr");
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder + QStringLiteral("/images")) || !writeFile(folder + QStringLiteral("/manifest.json"), files.first()))
        return {};
    static const QRegularExpression assetName(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.mask)?\\.png"));
    QRegularExpressionMatchIterator names = assetName.globalMatch(QString::fromUtf8(files.first()));
    for (qsizetype i = 1; i < files.size() && names.hasNext(); ++i) {
        QByteArray bytes = files.at(i);
        bytes.chop(1); // the line break the split took
        if (!writeFile(folder + QStringLiteral("/images/") + names.next().captured(0), bytes))
            return {};
    }
    return folder;
}

// Runs the call; the program's own refusals are expected answers, anything else escapes.
template<typename Call>
int refusalsAllowed(Call call)
{
    try {
        call();
    } catch (const ProjectError &) {
    } catch (const ImageImportError &) {
    } catch (const std::runtime_error &) { // file-system failures and the export errors
    }
    return 0;
}

QString inputFile(const uint8_t *data, size_t size, const QString &name)
{
    const QString path = scratch() + QLatin1Char('/') + name;
    writeFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return path;
}

} // namespace

namespace FuzzTargets {

void initialize(int *argc, char ***argv)
{
    static QGuiApplication *application = nullptr;
    if (application)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The decoders' warnings about each broken input would only slow the run; fatal messages,
    // which are findings, still print.
    if (qEnvironmentVariableIsEmpty("VELLANOR_FUZZ_VERBOSE")) {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    }
    application = new QGuiApplication(*argc, *argv);
}

int projectLoad(const uint8_t *data, size_t size)
{
    const QString folder = projectFolder(data, size);
    return refusalsAllowed([&] { ProjectStore::load(folder); });
}

int projectRoundTrip(const uint8_t *data, size_t size)
{
    const QString folder = projectFolder(data, size);
    return refusalsAllowed([&] {
        const ProjectSnapshot first = ProjectStore::load(folder);
        const QString copy = scratch() + QStringLiteral("/copy.tavr");
        ProjectStore::save(first, copy, std::nullopt);
        const ProjectSnapshot second = ProjectStore::load(copy);
        bool same = first.manifest == second.manifest && first.images.size() == second.images.size()
            && first.masks.size() == second.masks.size();
        for (const auto &[id, raster] : first.images)
            same = same && second.images.count(id) && second.images.at(id).image() == raster.image();
        for (const auto &[id, raster] : first.masks)
            same = same && second.masks.count(id) && second.masks.at(id).image() == raster.image();
        if (!same)
            qFatal("a saved project loads back differently");
    });
}

int imageDecode(const uint8_t *data, size_t size)
{
    const QString file = inputFile(data, size, QStringLiteral("input.image"));
    return refusalsAllowed([&] { ImageImporter::decode(file, pixelBudget, false); });
}

// A file that shrinks while it is read: an input that ends in the byte 0xB5 is also read from a
// file that is cut, as soon as it is mapped, to the part of its length its two bytes before that
// say (in 65,536ths). The read must end in a refusal, never in SIGBUS.
template <typename Read>
void readShrinking(const uint8_t *data, size_t size, const QString &name, Read read)
{
    if (size < 3 || data[size - 1] != 0xB5)
        return;
    const QString file = inputFile(data, size, name);
    const qint64 cut = qint64(size) * ((data[size - 3] << 8) | data[size - 2]) / 65536;
    MappedFile::setMappedHook([cut](const QString &path) { QFile(path).resize(cut); });
    try {
        read(file);
    } catch (const PSDError &) {
    } catch (const ImageImportError &) {
    } catch (const ExportError &) {
    } catch (const RasterError &) {
    }
    MappedFile::setMappedHook({});
}

int psdComposite(const uint8_t *data, size_t size)
{
    readShrinking(data, size, QStringLiteral("shrinking.psd"),
                  [](const QString &file) { ImageImporter::decode(file, pixelBudget, true); });
    // Only the reader's own refusals are answers; any other exception is a finding.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        PSDReader::merged(bytes, pixelBudget);
    } catch (const PSDError &) {
    } catch (const ImageImportError &) {
    }
    // The import's path: file matching, mapping, the conversion of a tagged composite to sRGB.
    if (PSDReader::matches(bytes)) {
        const QString file = inputFile(data, size, QStringLiteral("input.psd"));
        try {
            ImageImporter::decode(file, pixelBudget, true);
        } catch (const PSDError &) {
        } catch (const ImageImportError &) {
        }
    }
    return 0;
}

int psdLayers(const uint8_t *data, size_t size)
{
    readShrinking(data, size, QStringLiteral("shrinking.psd"), [](const QString &file) {
        const PSDDocument document = PSDReader::read(file, pixelBudget);
        PSDDocumentBuilder::makeImport(document, PSDDocumentBuilder::assets(document), pixelBudget);
    });
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const PSDDocument document = PSDReader::read(bytes, pixelBudget);
        const auto assets = PSDDocumentBuilder::assets(document);
        PSDDocumentBuilder::makeImport(document, assets, pixelBudget);
    } catch (const PSDError &) {
    } catch (const ImageImportError &) {
    } catch (const ExportError &) { // an image the builder could not allocate
    } catch (const RasterError &) {
    }
    return 0;
}

int svgDecode(const uint8_t *data, size_t size)
{
    const QString file = inputFile(data, size, QStringLiteral("input.svg"));
    // At its own size only when it could be read at all: a refusal would only repeat.
    return refusalsAllowed([&] {
        ImageImporter::decodeSVG(file, QSizeF(64, 64), pixelBudget);
        ImageImporter::decodeSVG(file, std::nullopt, pixelBudget);
    });
}

int rawDevelop(const uint8_t *data, size_t size)
{
    const QString file = inputFile(data, size, QStringLiteral("input.dng"));
    return refusalsAllowed([&] {
        RawImporter::matches(file);
        // As the import does: the stated size is checked against the budget before a develop.
        const std::optional<QSize> size = RawImporter::pixelSize(file);
        const std::optional<RawDevelopSettings> shot = RawImporter::asShot(file);
        if (!size || size->isEmpty() || qint64(size->width()) * size->height() > pixelBudget)
            return;
        RawDevelopSettings settings = shot.value_or(RawDevelopSettings{});
        RawImporter::develop(file, settings, 64);
        // A white off the shot, and the exposure and boost at their ends.
        settings.temperature = 2000;
        settings.tint = 150;
        settings.exposure = 3;
        settings.boost = 0;
        RawImporter::develop(file, settings, 64);
    });
}

int themeParse(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    return refusalsAllowed([&] { KorvashColors::parse(text).palette(); });
}

int layerRowPayload(const uint8_t *data, size_t size)
{
    const QByteArray entry(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::vector<QUuid> ids = LayerRowPayload::layerIDs(entry);
    for (const QString &line : QString::fromUtf8(entry).split(QLatin1Char('\n')))
        LayerRowPayload::layerID(line);
    // What was read writes back as the same ids.
    if (LayerRowPayload::layerIDs(LayerRowPayload::encode(ids)) != ids)
        qFatal("layer ids read from a drop do not survive a round trip");
    return 0;
}

int storedSettings(const uint8_t *data, size_t size)
{
    static const bool settingsMoved = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch() + QStringLiteral("/settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch() + QStringLiteral("/settings"));
        ToolDefaults::enable();
        return true;
    }();
    Q_UNUSED(settingsMoved);
    QList<QByteArray> parts = inputParts(data, size);
    parts.resize(3);
    QSettings settings;
    settings.clear();
    settings.setValue(QLatin1String(ShortcutSettings::settingsKey), parts[0]);
    QStringList keys;
    for (const QByteArray &line : parts[1].split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(equals));
        settings.setValue(QStringLiteral("tool.") + key, QString::fromUtf8(line.mid(equals + 1)));
        keys.append(key);
    }
    QStringList recent;
    for (const QByteArray &line : parts[2].split('\n'))
        recent.append(QString::fromUtf8(line));
    settings.setValue(QLatin1String(RecentProjects::settingsKey), recent);
    settings.sync();
    return refusalsAllowed([&] {
        ShortcutSettings::shared().reload();
        for (const QString &key : keys) {
            ToolDefaults::boolean(key, false);
            ToolDefaults::integer(key, 0);
            ToolDefaults::text(key);
        }
        RecentProjects::shared()->refresh();
    });
}

QStringList names()
{
    return {QStringLiteral("project_load"), QStringLiteral("project_roundtrip"), QStringLiteral("image_decode"),
            QStringLiteral("svg_decode"),   QStringLiteral("theme_parse"),       QStringLiteral("layer_row_payload"),
            QStringLiteral("stored_settings"), QStringLiteral("raw_develop"), QStringLiteral("psd_composite"),
            QStringLiteral("psd_layers")};
}

int run(const QString &name, const uint8_t *data, size_t size)
{
    if (name == QLatin1String("project_load"))
        return projectLoad(data, size);
    if (name == QLatin1String("project_roundtrip"))
        return projectRoundTrip(data, size);
    if (name == QLatin1String("image_decode"))
        return imageDecode(data, size);
    if (name == QLatin1String("psd_composite"))
        return psdComposite(data, size);
    if (name == QLatin1String("psd_layers"))
        return psdLayers(data, size);
    if (name == QLatin1String("svg_decode"))
        return svgDecode(data, size);
    if (name == QLatin1String("theme_parse"))
        return themeParse(data, size);
    if (name == QLatin1String("layer_row_payload"))
        return layerRowPayload(data, size);
    if (name == QLatin1String("stored_settings"))
        return storedSettings(data, size);
    if (name == QLatin1String("raw_develop"))
        return rawDevelop(data, size);
    qFatal("no fuzz target %s", qPrintable(name));
}

} // namespace FuzzTargets
