/*
 * Maps a sample size to its display title and its averaging radius.
 */
#include "tools/WandSettings.h"

#include <stdexcept>

QString title(WandSampleSize size)
{
    switch (size) {
    case WandSampleSize::pointSample:
        return QStringLiteral("Point Sample");
    case WandSampleSize::average3x3:
        return QStringLiteral("3 by 3 Average");
    case WandSampleSize::average5x5:
        return QStringLiteral("5 by 5 Average");
    }
    // Reached only by a value cast from outside the three enumerators.
    throw std::logic_error("unknown sample size");
}

int radius(WandSampleSize size)
{
    return int(size);
}
