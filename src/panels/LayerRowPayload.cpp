/*
 * Writes dragged layer ids as lines of text and reads them back, skipping lines that are no id.
 */
#include "panels/LayerRowPayload.h"

#include "document/UuidString.h"

#include <QStringList>

const QString LayerRowPayload::layerType = QStringLiteral("com.tavrisk.layer-row");

QByteArray LayerRowPayload::encode(const std::vector<QUuid> &ids)
{
    QByteArray entry;
    // 36 characters per id plus a line feed.
    entry.reserve(qsizetype(ids.size()) * 37);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            entry += '\n';
        entry += uuidString(ids[i]).toUtf8();
    }
    return entry;
}

std::optional<QUuid> LayerRowPayload::layerID(const QString &line)
{
    const QString text = line.trimmed();
    if (text.size() != 36)
        return std::nullopt; // braces, or anything else that cannot be the plain form
    // fromString() gives a null id for malformed text, so writing the id back and comparing
    // exposes text that did not parse.
    const QUuid id = QUuid::fromString(text);
    if (uuidString(id).compare(text, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return id;
}

std::vector<QUuid> LayerRowPayload::layerIDs(const QByteArray &entry)
{
    std::vector<QUuid> ids;
    const QStringList parts = QString::fromUtf8(entry).split(QLatin1Char('\n'));
    for (const QString &part : parts) {
        if (const std::optional<QUuid> id = layerID(part))
            ids.push_back(*id);
    }
    return ids;
}
