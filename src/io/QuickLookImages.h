#pragma once

#include <QByteArray>

// The preview a project save writes as "QuickLook/Preview.jpg": the complete bytes of a JPEG file.
struct QuickLookImages
{
    QByteArray preview;

    friend bool operator==(const QuickLookImages &, const QuickLookImages &) = default;
};
