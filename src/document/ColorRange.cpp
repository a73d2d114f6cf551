/*
 * Gives each hue range its fixed English name through one switch and rejects values outside the
 * enumeration.
 */
#include "document/ColorRange.h"

#include <stdexcept>

QString rawValue(ColorRange range)
{
    switch (range) {
    case ColorRange::master:
        return QStringLiteral("Master");
    case ColorRange::reds:
        return QStringLiteral("Reds");
    case ColorRange::yellows:
        return QStringLiteral("Yellows");
    case ColorRange::greens:
        return QStringLiteral("Greens");
    case ColorRange::cyans:
        return QStringLiteral("Cyans");
    case ColorRange::blues:
        return QStringLiteral("Blues");
    case ColorRange::magentas:
        return QStringLiteral("Magentas");
    }
    // Reached only by a value cast from outside 0..6; having no default label lets compilers warn
    // about an unhandled enumerator.
    throw std::logic_error("no such colour range");
}
