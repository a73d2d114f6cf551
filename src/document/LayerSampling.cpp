/*
 * Maps each sampling to its stored name and its number, and finds a sampling by name. The search
 * compares against rawValue, so the names are spelled in one place.
 */
#include "document/LayerSampling.h"

#include <array>
#include <stdexcept>

namespace {

// The search by name sees only the entries listed here.
constexpr std::array<LayerSampling, 3> allSamplings{LayerSampling::nearest, LayerSampling::smooth,
                                                    LayerSampling::highQuality};

// The enum can hold any int, for example a cast 7, so the range is tested before the value is
// used.
void checkKnown(LayerSampling sampling)
{
    const int value = static_cast<int>(sampling);
    if (value < 0 || value > 2)
        throw std::logic_error("unknown LayerSampling");
}

} // namespace

QString rawValue(LayerSampling sampling)
{
    checkKnown(sampling);
    switch (sampling) {
    case LayerSampling::nearest:
        return QStringLiteral("Nearest");
    case LayerSampling::smooth:
        return QStringLiteral("Smooth");
    case LayerSampling::highQuality:
        break;
    }
    return QStringLiteral("High quality");
}

std::optional<LayerSampling> layerSampling(const QString &name)
{
    for (const LayerSampling sampling : allSamplings) {
        if (rawValue(sampling) == name)
            return sampling;
    }
    return std::nullopt;
}

int quality(LayerSampling sampling)
{
    checkKnown(sampling);
    return static_cast<int>(sampling);
}
