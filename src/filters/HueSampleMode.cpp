/*
 * Turns an eyedropper mode into its name and its help text through two switches without a default,
 * so that a value cast from outside the enumerators leaves the switch and reaches the throw behind
 * it instead of returning an empty string.
 */
#include "filters/HueSampleMode.h"

#include <stdexcept>

QString rawValue(HueSampleMode mode)
{
    switch (mode) {
    case HueSampleMode::sample:
        return QStringLiteral("Sample");
    case HueSampleMode::add:
        return QStringLiteral("Add");
    case HueSampleMode::remove:
        return QStringLiteral("Remove");
    }
    throw std::logic_error("no such sample mode");
}

QString help(HueSampleMode mode)
{
    switch (mode) {
    case HueSampleMode::sample:
        return QStringLiteral("Click the image to center this range on that color");
    case HueSampleMode::add:
        return QStringLiteral("Click the image to widen this range to include that color");
    case HueSampleMode::remove:
        return QStringLiteral("Click the image to narrow this range to exclude that color");
    }
    throw std::logic_error("no such sample mode");
}
