#pragma once

#include <QByteArray>
#include <QImage>

// A finished JPEG file and the same bytes decoded again (each side at most 8192 pixels, and
// reduced to the size the preview is shown at), so a preview shows the compression artefacts of
// what will be written.
struct EncodedJPEG
{
    QByteArray bytes;
    QImage image;
};
