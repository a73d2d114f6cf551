#pragma once

#include <QImage>
#include <QMimeData>
#include <QPointF>
#include <QPointer>

// What a session last put on the system clipboard as pixels. Current only while the clipboard
// still holds `mimeData` (the clipboard owns and deletes it).
struct PixelClipboard
{
    QImage image;
    QPointF origin; // the copied region's top-left, document coordinates
    QPointer<QMimeData> mimeData;
};
