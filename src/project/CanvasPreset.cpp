/*
 * Builds the preset tables at start-up: the grouped one is written out by hand, and the flat one
 * is derived from it, so a preset is entered in one place.
 */
#include "project/CanvasPreset.h"

namespace {

std::vector<CanvasPreset> concatenated(const std::vector<std::vector<CanvasPreset>> &groups)
{
    std::vector<CanvasPreset> result;
    for (const std::vector<CanvasPreset> &group : groups)
        result.insert(result.end(), group.begin(), group.end());
    return result;
}

} // namespace

const std::vector<std::vector<CanvasPreset>> CanvasPreset::groups = {
    {
        {QStringLiteral("4K"), 3840, 2160},
        {QStringLiteral("1440p"), 2560, 1440},
        {QStringLiteral("1080p"), 1920, 1080},
    },
    {
        {QStringLiteral("iPhone 18 Pro"), 1206, 2622},
        {QStringLiteral("iPhone 18 Pro Max"), 1320, 2868},
        {QStringLiteral("MacBook Pro 14\""), 3024, 1964},
        {QStringLiteral("MacBook Pro 16\""), 3456, 2234},
        {QStringLiteral("Studio Display"), 5120, 2880},
    },
    {
        {QStringLiteral("Instagram Square"), 1080, 1080},
        {QStringLiteral("Instagram Portrait"), 1080, 1350},
        {QStringLiteral("Instagram Story"), 1080, 1920},
        {QStringLiteral("YouTube Thumb"), 1080, 608},
    },
};

// Must stay below `groups`: statics of one source file are initialised in order of definition.
// Indexes run on across groups, so after 3 screens and 5 devices the first social format has index
// 8.
const std::vector<CanvasPreset> CanvasPreset::all = concatenated(CanvasPreset::groups);
