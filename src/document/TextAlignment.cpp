/*
 * Converts text alignments to names and back, with rawValue as the one source of names for both
 * directions.
 */
#include "document/TextAlignment.h"

#include <stdexcept>

QString rawValue(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::left:
        return QStringLiteral("Left");
    case TextAlignment::center:
        return QStringLiteral("Center");
    case TextAlignment::right:
        return QStringLiteral("Right");
    }
    throw std::logic_error("unknown text alignment");
}

std::optional<TextAlignment> textAlignment(const QString &name)
{
    // This tries the listed alignments only, so a new one must join allTextAlignments as well as
    // the switch in rawValue.
    for (const TextAlignment alignment : allTextAlignments) {
        if (rawValue(alignment) == name)
            return alignment;
    }
    return std::nullopt;
}
