#pragma once

#include <QString>

#include <optional>

// How a raster is resampled when drawn through its placement. Stored in files by its name.
enum class LayerSampling : int { nearest = 0, smooth = 1, highQuality = 2 };

// "Nearest", "Smooth" or "High quality"; throws std::logic_error "unknown LayerSampling" for any
// other value.
QString rawValue(LayerSampling sampling);

// The sampling whose name equals the text exactly (case-sensitive); none for any other text.
std::optional<LayerSampling> layerSampling(const QString &name);

// The smoothing level 0 to 2 that renderers draw with (0 never smooths); throws std::logic_error
// "unknown LayerSampling" for a value outside 0 to 2.
int quality(LayerSampling sampling);
