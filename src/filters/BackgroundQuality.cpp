/*
 * Turns a background quality into text with a single comparison.
 */
#include "filters/BackgroundQuality.h"

QString rawValue(BackgroundQuality quality)
{
    return quality == BackgroundQuality::basic ? QStringLiteral("Basic") : QStringLiteral("Advanced");
}
