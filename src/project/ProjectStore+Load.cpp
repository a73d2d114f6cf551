#include "project/ProjectStore.h"

#include "app/Logging.h"
#include "document/DocumentLimits.h"
#include "document/LayerMask.h"
#include "io/ImageImporter.h"
#include "project/ProjectError.h"
#include "render/RasterMemory.h"
#include "tools/PoolCourtesy.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <exception>

namespace {

constexpr int thumbnailSide = 96;

// A file of the project must exist, resolve inside the project folder (links resolved), be a
// regular file that is not a link, and stay under the limit.
void checkFile(const QString &file, const QString &canonicalRoot, qint64 limit, ProjectError::Kind missing)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        throw ProjectError(missing);
    const QString canonical = info.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        throw ProjectError(ProjectError::invalidProject);
    if (!info.isFile() || info.isSymLink() || info.size() > limit)
        throw ProjectError(ProjectError::overLimits);
}

bool isSixteenBit(QImage::Format format)
{
    return format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64
        || format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
}

// One raster to read: its file, whether it is a mask, and what its header announced.
struct PendingImage
{
    QUuid layerId;
    QString name;
    QString file;
    bool isMask = false;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    std::optional<ImportedImage> raster;
    std::exception_ptr failure;
};

// Reads the header only: the format must be PNG of at most 8 bits per channel, the sides within
// the side limit and the pixels within what the budget leaves for rasters of the kind.
void admit(PendingImage &image, long long &total)
{
    QImageReader reader(image.file);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != QByteArrayLiteral("png"))
        throw ProjectError(ProjectError::damagedImage);
    image.size = reader.size();
    image.format = reader.imageFormat();
    if (!image.size.isValid() || isSixteenBit(image.format))
        throw ProjectError(ProjectError::damagedImage);
    if (image.size.width() < 1 || image.size.width() > DocumentLimits::maxSide || image.size.height() < 1
        || image.size.height() > DocumentLimits::maxSide)
        throw ProjectError(ProjectError::overLimits);
    const long long pixels = static_cast<long long>(image.size.width()) * image.size.height();
    if (pixels > DocumentLimits::documentPixelBudget() - total)
        throw ProjectError(ProjectError::overLimits);
    total += pixels;
}

QImage thumbnailOf(const QImage &raster)
{
    if (std::max(raster.width(), raster.height()) <= thumbnailSide)
        return raster;
    QSize size = raster.size().scaled(QSize(thumbnailSide, thumbnailSide), Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    return raster.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Decodes one admitted image straight into a raster of the announced size and format.
ImportedImage decoded(const PendingImage &image)
{
    QImageReader reader(image.file);
    reader.setDecideFormatFromContent(true);
    // The file was admitted by its header; one changed since then is not read on trust.
    if (reader.format() != QByteArrayLiteral("png") || reader.size() != image.size || reader.imageFormat() != image.format)
        throw ProjectError(ProjectError::damagedImage);
    QImage raster;
    if (image.format != QImage::Format_Invalid)
        raster = RasterMemory::allocate(image.size.width(), image.size.height(), image.format);
    if (!reader.read(&raster) || raster.isNull())
        throw ProjectError(ProjectError::damagedImage);
    if (image.isMask) {
        if (!LayerMask::isValid(raster))
            throw ProjectError(ProjectError::invalidProject);
    } else {
        raster.convertTo(QImage::Format_RGBA8888_Premultiplied);
        if (raster.isNull() || raster.format() != QImage::Format_RGBA8888_Premultiplied)
            throw ProjectError(ProjectError::damagedImage);
    }
    QImage thumbnail = thumbnailOf(raster);
    if (thumbnail.isNull())
        throw ProjectError(ProjectError::damagedImage);
    return ImportedImage(std::move(raster), std::move(thumbnail), image.name);
}

QByteArray manifestBytes(const QString &path, const QString &canonicalRoot)
{
    const QString manifestPath = path + QStringLiteral("/manifest.json");
    checkFile(manifestPath, canonicalRoot, ProjectStore::maxManifestBytes, ProjectError::invalidProject);
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ProjectError(ProjectError::invalidProject);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        qCWarning(lcIO) << "could not read" << manifestPath << ":" << file.errorString();
        throw ProjectError(ProjectError::invalidProject);
    }
    return bytes;
}

} // namespace

ProjectSnapshot ProjectStore::load(const QString &path)
{
    const QString canonicalRoot = QFileInfo(path).canonicalFilePath();
    const QByteArray bytes = manifestBytes(path, canonicalRoot);

    const ProjectManifest::Header header = ProjectManifest::header(bytes);
    if (header.format != QLatin1StringView("com.tavrisk.project"))
        throw ProjectError(ProjectError::invalidProject);
    if (header.version < ProjectError::lowestSupportedVersion || header.version > ProjectError::highestSupportedVersion)
        throw ProjectError::unsupportedVersion(header.version);
    ProjectSnapshot snapshot{ProjectManifest::decoded(bytes), {}, {}};
    validate(snapshot.manifest);

    // Every header is checked, in the order of the layers, before any pixels are decoded; the
    // decoding then runs in parallel and the first failure in that order is reported.
    std::vector<PendingImage> pending;
    long long layerPixels = 0;
    long long maskPixels = 0;
    const QString imagesFolder = path + QStringLiteral("/images/");
    ImageImporter::liftAllocationLimit();
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        for (const bool isMask : {false, true}) {
            const std::optional<QString> &asset = isMask ? record.maskFile : record.imageFile;
            if (!asset)
                continue;
            PendingImage image{record.id, record.name, imagesFolder + *asset, isMask, {}, {}, {}, {}};
            checkFile(image.file, canonicalRoot, maxImageFileBytes, ProjectError::damagedImage);
            admit(image, isMask ? maskPixels : layerPixels);
            pending.push_back(std::move(image));
        }
    }

    std::atomic<bool> abandoned{false};
    {
        const PoolCourtesy courtesy; // a load job runs on the pool itself
        QtConcurrent::blockingMap(pending, [&abandoned](PendingImage &image) {
            if (abandoned.load())
                return;
            try {
                image.raster = decoded(image);
            } catch (...) {
                image.failure = std::current_exception();
                abandoned.store(true);
            }
        });
    }
    for (PendingImage &image : pending) {
        if (image.failure)
            std::rethrow_exception(image.failure);
    }
    for (PendingImage &image : pending) {
        if (!image.raster)
            throw ProjectError(ProjectError::damagedImage);
        (image.isMask ? snapshot.masks : snapshot.images).emplace(image.layerId, std::move(*image.raster));
    }

    qCInfo(lcIO) << "loaded" << path << "with" << snapshot.manifest.layers.size() << "layers and" << pending.size()
                 << "images";
    return snapshot;
}
