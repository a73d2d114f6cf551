#pragma once

#include <QMimeData>
#include <QPointer>
#include <QUuid>

#include <vector>

// What a session last put on the system clipboard as whole layers: their ids in document order,
// bottom to top. Current only while the clipboard still holds `mimeData`.
struct CopiedLayer
{
    std::vector<QUuid> layerIDs;
    QPointer<QMimeData> mimeData;
};
