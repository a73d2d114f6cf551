#include "project/ProjectStore.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "document/LayerMask.h"
#include "io/ImageImporter.h"
#include "io/FileStamp.h"
#include "io/RegularFile.h"
#include "document/ProjectError.h"
#include "project/StoredRasters.h"
#include "raster/RasterMemory.h"
#include "raster/RasterThumbnail.h"
#include "raster/ParallelBands.h"
#include "raster/PoolCourtesy.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// A save replaces a project by swapping in a whole new folder and then deleting the old one. A
// load holds the folder it found open and reads every file relative to it, so it reads one
// generation or fails; when it failed because the path meanwhile names another folder, the load
// starts again on that one.
constexpr int maxGenerationAttempts = 4;

// An open folder descriptor, closed on every path.
class FolderHandle
{
public:
    explicit FolderHandle(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FolderHandle()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    void reset(int descriptor)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }
    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// Whether path now names another folder than the open one (or none).
bool replacedSince(const QString &path, const FolderHandle &folder)
{
    struct stat opened {};
    struct stat named {};
    if (!folder.isOpen() || ::fstat(folder.get(), &opened) != 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return true;
    return opened.st_dev != named.st_dev || opened.st_ino != named.st_ino;
}

// Opens a file of the project relative to its open folder. It must exist (else the kind given
// for a missing file), be a regular file that is not a link (kind 3, saying so; a link that leads
// outside the folder is kind 0) and stay under the limit (kind 3). A FIFO or device is never
// opened for reading, so it cannot block the load.
void openChecked(QFile &file, int folder, const QString &name, const QString &shownPath,
                 const QString &canonicalRoot, qint64 limit, ProjectError::Kind missing)
{
    switch (RegularFile::openAt(file, folder, name, false)) {
    case RegularFile::Outcome::opened:
        if (file.size() > limit)
            throw ProjectError(ProjectError::overLimits);
        return;
    case RegularFile::Outcome::missing: {
        // A link whose target is gone resolves nowhere, hence outside the folder.
        if (QFileInfo(shownPath).isSymLink())
            throw ProjectError(ProjectError::invalidProject);
        throw ProjectError(missing);
    }
    case RegularFile::Outcome::notRegular: {
        const QString canonical = QFileInfo(shownPath).canonicalFilePath();
        if (canonicalRoot.isEmpty() || canonical.isEmpty())
            throw ProjectError(ProjectError::invalidProject); // a link that leads nowhere
        if (!canonical.startsWith(canonicalRoot + QLatin1Char('/')))
            throw ProjectError::linksOutside(name);
        throw ProjectError::notRegularFile(name);
    }
    case RegularFile::Outcome::failed:
        break;
    }
    throw ProjectError(missing);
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
    QString asset;
    QString file;
    bool isMask = false;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    std::optional<ImportedImage> raster;
    std::optional<FileStamp> stamp; // the version of the file decoded
    std::exception_ptr failure;
};

// Reads the header only: the format must be PNG of at most 8 bits per channel (a mask 8-bit
// grey), the sides within the side limit and the pixels within what the budget leaves for
// rasters of the kind.
void admit(PendingImage &image, QFile &file, long long &total)
{
    ImageImporter::liftAllocationLimit(); // the limits checked here are the ones that apply
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != QByteArrayLiteral("png"))
        throw ProjectError(ProjectError::damagedImage);
    image.size = reader.size();
    image.format = reader.imageFormat();
    if (!image.size.isValid() || isSixteenBit(image.format))
        throw ProjectError(ProjectError::damagedImage);
    if (image.isMask && image.format != QImage::Format_Grayscale8)
        throw ProjectError(ProjectError::invalidProject); // refused from the header, before decoding
    if (image.size.width() < 1 || image.size.width() > DocumentLimits::maxSide || image.size.height() < 1
        || image.size.height() > DocumentLimits::maxSide)
        throw ProjectError(ProjectError::overLimits);
    const long long pixels = static_cast<long long>(image.size.width()) * image.size.height();
    if (pixels > DocumentLimits::documentPixelBudget() - total)
        throw ProjectError(ProjectError::overLimits);
    total += pixels;
}

// Converts the rows of raster, which hold pixels of format at the start of each row, to
// premultiplied RGBA in place, band by band through a small buffer. Every supported PNG format
// is at most 32 bits a pixel, so a row's source never reaches beyond the row it becomes.
bool convertInPlace(QImage &raster, QImage::Format format, const QList<QRgb> &colourTable)
{
    const int width = raster.width();
    const int height = raster.height();
    const qsizetype stride = raster.bytesPerLine();
    uchar *const bits = raster.bits();
    std::atomic<bool> failed{false};
    parallelChunks(height, qint64(width) * 4, [&](int top, int rows) {
        QImage band(width, rows, format);
        if (band.isNull()) {
            failed = true;
            return;
        }
        const qsizetype rowBytes = std::min(band.bytesPerLine(), stride);
        for (int i = 0; i < rows; ++i)
            std::memcpy(band.scanLine(i), bits + (top + i) * stride, size_t(rowBytes));
        if (!colourTable.isEmpty())
            band.setColorTable(colourTable);
        const QImage converted = band.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (converted.isNull()) {
            failed = true;
            return;
        }
        for (int i = 0; i < rows; ++i)
            std::memcpy(bits + (top + i) * stride, converted.constScanLine(i), size_t(width) * 4);
    });
    return !failed;
}

// Refuses what was read from the file `name` of the project when the file changed meanwhile.
void requireUnchanged(const StableRead &stable, const QString &name)
{
    if (!stable.held())
        throw ProjectError::changedWhileRead(name);
}

// Decodes one admitted image straight into its final raster: a mask into an 8-bit grey raster,
// pixels into the premultiplied RGBA raster they end in, decoded there in the format the header
// announced and then converted in place. Only one full-size raster ever exists.
ImportedImage decodedFrom(const PendingImage &image, QFile &file)
{
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // The file was admitted by its header; one changed since then is not read on trust.
    if (reader.format() != QByteArrayLiteral("png") || reader.size() != image.size || reader.imageFormat() != image.format)
        throw ProjectError(ProjectError::damagedImage);
    const int width = image.size.width();
    const int height = image.size.height();

    QImage raster;
    if (image.isMask) {
        raster = RasterMemory::allocate(width, height, QImage::Format_Grayscale8);
        if (raster.isNull() || !reader.read(&raster) || raster.isNull())
            throw ProjectError(ProjectError::damagedImage);
        if (!LayerMask::isValid(raster))
            throw ProjectError(ProjectError::invalidProject);
    } else {
        raster = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
        if (raster.isNull())
            throw ProjectError(ProjectError::damagedImage);
        if (image.format == QImage::Format_RGBA8888_Premultiplied) {
            if (!reader.read(&raster) || raster.format() != QImage::Format_RGBA8888_Premultiplied)
                throw ProjectError(ProjectError::damagedImage);
        } else {
            // A view of the final raster's memory in the announced format: the reader fills a
            // raster of the size and format it would make itself.
            QImage view(raster.bits(), width, height, raster.bytesPerLine(), image.format);
            const uchar *const memory = view.constBits();
            if (!reader.read(&view) || view.isNull())
                throw ProjectError(ProjectError::damagedImage);
            if (view.constBits() == memory && view.format() == image.format) {
                if (!convertInPlace(raster, image.format, view.colorTable()))
                    throw ProjectError(ProjectError::damagedImage);
            } else {
                // The reader chose a raster of its own after all: convert from it.
                raster = view.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
                if (raster.isNull())
                    throw ProjectError(ProjectError::damagedImage);
            }
        }
    }
    QImage thumbnail = RasterThumbnail::of(raster, raster.format() == QImage::Format_Grayscale8);
    if (thumbnail.isNull())
        throw ProjectError(ProjectError::damagedImage);
    return ImportedImage(std::move(raster), std::move(thumbnail), image.name);
}

ImportedImage decoded(const PendingImage &image, int imagesFolder, std::optional<FileStamp> &stamp)
{
    QFile file;
    if (RegularFile::openAt(file, imagesFolder, image.asset, false) != RegularFile::Outcome::opened)
        throw ProjectError(ProjectError::damagedImage);
    const StableRead stable(file);
    // A file written to while it was read may have given the top of one version and the rest of
    // another (or checksums that fail): refused for the change, whether or not the decode failed.
    ImportedImage raster = readThenCheck([&] { requireUnchanged(stable, QStringLiteral("images/") + image.asset); },
                                         [&] { return decodedFrom(image, file); });
    stamp = stable.stamp();
    return raster;
}

QByteArray manifestBytes(int folder, const QString &path, const QString &canonicalRoot)
{
    const QString manifestPath = path + QStringLiteral("/manifest.json");
    QFile file;
    openChecked(file, folder, QStringLiteral("manifest.json"), manifestPath, canonicalRoot,
                ProjectStore::maxManifestBytes, ProjectError::invalidProject);
    const StableRead stable(file);
    const qint64 size = file.size();
    const QByteArray bytes = file.read(size + 1);
    requireUnchanged(stable, QStringLiteral("manifest.json"));
    if (file.error() != QFileDevice::NoError || bytes.size() != size) {
        qCWarning(lcIO) << "could not read" << manifestPath << ":" << file.errorString();
        throw ProjectError(ProjectError::invalidProject);
    }
    return bytes;
}

// A shape written by another program may hold numbers outside the editor's ranges; they are
// brought into them (as the renderer would read them), so the project opens and saves again.
void heldInRange(LayerShapeStyle &shape)
{
    shape.red = std::clamp(shape.red, 0.0, 1.0);
    shape.green = std::clamp(shape.green, 0.0, 1.0);
    shape.blue = std::clamp(shape.blue, 0.0, 1.0);
    shape.cornerRadius = std::max(shape.cornerRadius, 0.0);
    if (shape.lineWidth)
        shape.lineWidth = std::max(*shape.lineWidth, 0.0);
}

// One attempt: reads the generation of the project that the open folder holds.
ProjectSnapshot loadGeneration(const QString &path, const FolderHandle &folder)
{
    const QString canonicalRoot = QFileInfo(path).canonicalFilePath();
    if (!folder.isOpen())
        throw ProjectError(ProjectError::invalidProject);
    const QByteArray bytes = manifestBytes(folder.get(), path, canonicalRoot);

    const ProjectManifest::Header header = ProjectManifest::header(bytes);
    if (header.format != QLatin1StringView("com.tavrisk.project"))
        throw ProjectError(ProjectError::invalidProject);
    if (header.version < ProjectError::lowestSupportedVersion || header.version > ProjectError::highestSupportedVersion)
        throw ProjectError::unsupportedVersion(header.version);
    ProjectSnapshot snapshot{ProjectManifest::decoded(bytes), {}, {}};
    ProjectStore::validate(snapshot.manifest, ProjectStore::Check::forLoading);
    for (ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (record.shape)
            heldInRange(*record.shape);
    }

    // The images folder, opened once; one that is a link is followed only while it stays inside
    // the project folder.
    const QString imagesPath = path + QStringLiteral("/images");
    FolderHandle images(::openat(folder.get(), "images", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!images.isOpen() && QFileInfo(imagesPath).isSymLink()) {
        const QString canonical = QFileInfo(imagesPath).canonicalFilePath();
        if (canonicalRoot.isEmpty() || canonical.isEmpty())
            throw ProjectError(ProjectError::invalidProject); // a link that leads nowhere
        if (!canonical.startsWith(canonicalRoot + QLatin1Char('/')))
            throw ProjectError::linksOutside(QStringLiteral("images"));
        images.reset(::openat(folder.get(), "images", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // Every header is checked, in the order of the layers, before any pixels are decoded; the
    // decoding then runs in parallel and the first failure in that order is reported.
    std::vector<PendingImage> pending;
    long long layerPixels = 0;
    long long maskPixels = 0;
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        for (const bool isMask : {false, true}) {
            const std::optional<QString> &asset = isMask ? record.maskFile : record.imageFile;
            if (!asset)
                continue;
            PendingImage image{record.id, record.name, *asset, imagesPath + QLatin1Char('/') + *asset, isMask,
                               {}, {}, {}, {}, {}};
            if (!images.isOpen())
                throw ProjectError(ProjectError::damagedImage);
            QFile file;
            openChecked(file, images.get(), image.asset, image.file, canonicalRoot, ProjectStore::maxImageFileBytes,
                        ProjectError::damagedImage);
            admit(image, file, isMask ? maskPixels : layerPixels);
            pending.push_back(std::move(image));
        }
    }

    std::atomic<bool> abandoned{false};
    {
        const PoolCourtesy courtesy; // a load job runs on the pool itself
        const int imagesFolder = images.get();
        QtConcurrent::blockingMap(pending, [&abandoned, imagesFolder](PendingImage &image) {
            if (abandoned.load())
                return;
            try {
                image.raster = decoded(image, imagesFolder, image.stamp);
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
    std::vector<StoredRasters::Entry> stored;
    for (PendingImage &image : pending) {
        if (!image.raster)
            throw ProjectError(ProjectError::damagedImage);
        if (image.stamp)
            stored.push_back({image.raster->identity(), image.asset, *image.stamp});
        (image.isMask ? snapshot.masks : snapshot.images).emplace(image.layerId, std::move(*image.raster));
    }
    // A save over this folder may copy these files instead of encoding their rasters again.
    StoredRasters::shared().record(canonicalRoot, stored);

    qCInfo(lcIO) << "loaded" << path << "with" << snapshot.manifest.layers.size() << "layers and" << pending.size()
                 << "images";
    return snapshot;
}

} // namespace

ProjectSnapshot ProjectStore::load(const QString &path)
{
    try {
        removeAbandonedStaging(path);
    } catch (const std::exception &error) {
        qCWarning(lcIO) << "abandoned staging folders were not looked for:" << error.what();
    }
    for (int attempt = 1;; ++attempt) {
        const FolderHandle folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        try {
            return loadGeneration(path, folder);
        } catch (const ProjectError &) {
            if (attempt == maxGenerationAttempts || !replacedSince(path, folder))
                throw;
            qCInfo(lcIO) << "the project changed while it was read; reading it again:" << path;
        }
    }
}
