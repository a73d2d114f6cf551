#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The layer entry of a layer drag: one id per dragged layer in the uuidString form (upper case,
// no braces), top row first, separated by single line feeds with none after the last, as UTF-8.
// The workspace reads the same entry for drags that end outside the layer list.
class LayerRowPayload
{
public:
    // "com.tavrisk.layer-row"
    static const QString layerType;

    static QByteArray encode(const std::vector<QUuid> &ids);

    // The id on one line of an entry: the trimmed text must be the uuidString form of an id, in
    // either letter case.
    static std::optional<QUuid> layerID(const QString &line);
    // The ids of an entry, in order: the bytes read as UTF-8, split at every line feed, each
    // part trimmed and kept only when it is an id in the uuidString form (either case, no
    // braces). Never fails.
    static std::vector<QUuid> layerIDs(const QByteArray &entry);
};
