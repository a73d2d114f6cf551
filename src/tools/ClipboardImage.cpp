/*
 * Serves copied pixels to the clipboard as a ready image or as PNG bytes, the latter encoded on
 * the first request and answered from m_png after that.
 */
#include "tools/ClipboardImage.h"

#include "raster/Logging.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

const QString imageType = QStringLiteral("application/x-qt-image");

} // namespace

ClipboardImage::ClipboardImage(QImage image)
    : m_image(std::move(image))
{
}

QStringList ClipboardImage::formats() const
{
    return {imageType, pngType};
}

bool ClipboardImage::hasFormat(const QString &mimeType) const
{
    return mimeType == imageType || mimeType == pngType;
}

QVariant ClipboardImage::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == imageType)
        return m_image;
    if (mimeType != pngType)
        return QMimeData::retrieveData(mimeType, type);
    // An unset m_png means not yet tried. A failure stores an empty array, so later requests
    // return it at once instead of encoding and logging again.
    if (!m_png) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (writer.write(m_image)) {
            m_png = std::move(bytes);
        } else {
            qCWarning(lcApp).noquote() << "the copied pixels could not be encoded as PNG:" << writer.errorString();
            m_png = QByteArray();
        }
    }
    return *m_png;
}
