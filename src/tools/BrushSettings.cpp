/*
 * Maps the three mode enumerations to their display names through plain switches that return from
 * inside their cases. The throw after a switch is therefore reached only by a value that matches
 * no enumerator.
 */
#include "tools/BrushSettings.h"

#include <stdexcept>

QString rawValue(BrushToolMode mode)
{
    // There is no default label, so compilers that check enum switches can report an enumerator
    // without a name.
    switch (mode) {
    case BrushToolMode::Paint:
        return QStringLiteral("Paint");
    case BrushToolMode::Erase:
        return QStringLiteral("Erase");
    }
    throw std::logic_error("unknown brush mode");
}

QString rawValue(BlurToolMode mode)
{
    switch (mode) {
    case BlurToolMode::Liquify:
        return QStringLiteral("Liquify");
    case BlurToolMode::Blur:
        return QStringLiteral("Blur");
    case BlurToolMode::Smudge:
        return QStringLiteral("Smudge");
    }
    throw std::logic_error("unknown smear mode");
}

QString rawValue(SpotHealingMode mode)
{
    switch (mode) {
    case SpotHealingMode::ContentAware:
        return QStringLiteral("Content-Aware");
    case SpotHealingMode::CreateTexture:
        return QStringLiteral("Create Texture");
    case SpotHealingMode::ProximityMatch:
        return QStringLiteral("Proximity Match");
    }
    throw std::logic_error("unknown spot healing mode");
}
