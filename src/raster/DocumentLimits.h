#pragma once

#include <QString>

// How many pixels a document may hold on this machine, and how large one surface or one side
// may be. Every operation that allocates a large raster checks against these first.
// All functions are thread-safe.
class DocumentLimits
{
public:
    static constexpr long long lowerPixelBudget = 200'000'000;
    static constexpr long long upperPixelBudget = 800'000'000;
    static constexpr long long bytesPerBudgetedPixel = 16;
    static constexpr int maxSide = 30000;
    static constexpr long long maxSurfacePixels = 200'000'000;
    // Layers of one document, groups included; edits that add layers refuse past it.
    static constexpr int maxLayers = 10'000;
    // A layer name's length in UTF-8 bytes.
    static constexpr int maxLayerNameBytes = 16'384;

    // Physical memory / 16, kept between the lower and upper budget.
    static long long budgetFor(long long physicalBytes);
    // The budget of this machine, computed once.
    static long long documentPixelBudget();
    static int maxSurfaceMegapixels();
    // The budget in whole megapixels (truncated).
    static long long documentBudgetMegapixels();
    // "30,000": the side limit as shown inside user messages.
    static QString maxSideText();
};
