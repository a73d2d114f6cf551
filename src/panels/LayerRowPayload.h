#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <vector>

// The layer entry of a layer drag: one id per dragged layer in the uuidString form (upper case,
// no braces), top row first, separated by single line feeds with none after the last, as UTF-8.
// The workspace reads the same entry for drags that end outside the layer list.
class LayerRowPayload
{
public:
    // "com.tavrisk.layer-row"
    static const QString layerType; // seam: ProjectWorkspace::layerType once the workspace lands

    static QByteArray encode(const std::vector<QUuid> &ids);

    // The ids of an entry, in order: the bytes read as UTF-8, split at every line feed, each
    // part trimmed and kept only when it is an id in the uuidString form (either case, no
    // braces). Never fails.
    static std::vector<QUuid> layerIDs(const QByteArray &entry); // seam: ProjectWorkspace::layerIDs once the workspace lands
};
