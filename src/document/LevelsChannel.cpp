/*
 * Turns a channel into its stored name.
 */
#include "document/LevelsChannel.h"

#include <stdexcept>

QString rawValue(LevelsChannel channel)
{
    switch (channel) {
    case LevelsChannel::rgb:
        return QStringLiteral("RGB");
    case LevelsChannel::red:
        return QStringLiteral("Red");
    case LevelsChannel::green:
        return QStringLiteral("Green");
    case LevelsChannel::blue:
        return QStringLiteral("Blue");
    }
    // Reached only by a value cast from outside the four enumerators.
    throw std::logic_error("no such channel");
}
