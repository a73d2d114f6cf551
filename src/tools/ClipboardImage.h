#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>

#include <optional>

// Copied pixels for the system clipboard: the image itself, and "image/png" encoded only when
// something asks for it (kept once made), so that a copy costs no encoding and a paste inside
// the program never encodes. A failed encoding is logged and yields no bytes.
class ClipboardImage : public QMimeData
{
    Q_OBJECT

public:
    explicit ClipboardImage(QImage image);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    static inline const QString pngType = QStringLiteral("image/png");

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage m_image;
    mutable std::optional<QByteArray> m_png;
};
