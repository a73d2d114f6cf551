#include "io/ImageImporter.h"

#include "io/HeifModule.h"
#include "io/MappedFile.h"
#include "raster/OptionalModule.h"

#include <QColorSpace>
#include <QFile>

#include <algorithm>
#include <array>

bool ImageImporter::isHEIC(const QByteArray &head)
{
    // A file whose major brand (bytes 8 to 11) is one of HEIC's still-image brands, as libheif
    // reads it for its own "image/heic" type: decided here so that no other file loads libheif.
    static constexpr std::array<const char *, 4> brands{"heic", "heix", "heim", "heis"};
    if (head.size() < 12)
        return false;
    const QByteArray brand = head.mid(8, 4);
    return std::any_of(brands.begin(), brands.end(), [&brand](const char *name) { return brand == name; });
}

ImportedImage ImageImporter::decodeHEIC(QFile &file, const QString &path, qint64 pixelBudget)
{
    QString missing;
    const auto decode = reinterpret_cast<HeifDecodeFunction>(OptionalModule::entry(
        QLatin1String(heifModuleFile), heifModuleEntry, &missing));
    if (!decode)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("the HEIC decoder is missing: ") + missing);

    struct Receiver final : HeifReceiver
    {
        const QString &path;
        const qint64 pixelBudget;
        QImage decoded;

        Receiver(const QString &path, qint64 pixelBudget) : path(path), pixelBudget(pixelBudget) {}
        void size(const QSize &size) override { checkSize(size, pixelBudget, path); }
        void pixels(const QImage &view, const QColorSpace &space) override
        {
            decoded = importRaster(view, space, QImageIOHandler::TransformationNone);
        }
        [[noreturn]] void fail(const QString &reason) override
        {
            refuse(ImageImportError::Kind::Unreadable, path, reason);
        }
    };
    // libheif reads the bytes from memory: a guarded mapping, checked for a file that changed
    // or shrank while it was read (its lost pages read as zeros, never as a failed read).
    QImage decoded = MappedFile::readWhole(file, path, [&](const QByteArray &bytes) {
        Receiver receiver(path, pixelBudget);
        decode(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), receiver);
        return std::move(receiver.decoded);
    });
    return finish(std::move(decoded), path, QImageIOHandler::TransformationNone);
}
