/*
 * Turns an eyedropper into its name.
 */
#include "document/LevelsSample.h"

#include <stdexcept>

QString rawValue(LevelsSample sample)
{
    switch (sample) {
    case LevelsSample::black:
        return QStringLiteral("Black");
    case LevelsSample::gray:
        return QStringLiteral("Gray");
    case LevelsSample::white:
        return QStringLiteral("White");
    }
    // Reached only by a value cast from outside the enumerators.
    throw std::logic_error("no such sample");
}
