#pragma once

// Temporary stand-in for the shared raster type so the mask record builds on its own; the full
// type (tiled snapshots included) replaces this header.

#include <QImage>
#include <QString>

#include <compare>

struct ImageIdentity
{
    quintptr address = 0;
    qint64 key = 0;

    friend bool operator==(const ImageIdentity &, const ImageIdentity &) = default;
    friend auto operator<=>(const ImageIdentity &, const ImageIdentity &) = default;
};

class ImportedImage
{
public:
    ImportedImage(QImage image, QImage thumbnail, QString name)
        : thumbnail(std::move(thumbnail)), name(std::move(name)), fullImage(std::move(image))
    {
    }

    QSize size() const { return fullImage.size(); }
    QImage image() const { return fullImage; }
    ImageIdentity identity() const { return ImageIdentity{0, fullImage.cacheKey()}; }
    qint64 byteCount() const { return fullImage.sizeInBytes(); }

    QImage thumbnail;
    QString name;
    QImage fullImage;
};
