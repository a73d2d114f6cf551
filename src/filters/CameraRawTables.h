#pragma once

#include "filters/pixels/CameraRawKernels.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

struct CameraRawSettings;
struct CameraRawMixerSettings;
struct CameraRawGradingSettings;

// The built-in reference tables of the develop (":/CameraRawTables.bin": 763 tables of 17³ RGB
// bytes) and the stage builders that turn settings into weighted tables. All static; the table
// set is decoded once per process and read-only afterwards.
class CameraRawTables
{
public:
    CameraRawTables() = delete;

    // Brightness statistics on a 0..255 scale; neutral 128, 128, 128.
    struct Brightness
    {
        double maxMean = 128;
        double lumaMean = 128;
        double logMean = 128;

        friend bool operator==(const Brightness &, const Brightness &) = default;
    };

    // Temperature and tint in slider units.
    struct Balance
    {
        double temperature = 0;
        double tint = 0;

        friend bool operator==(const Balance &, const Balance &) = default;
    };

    static constexpr int grid = 17;
    static constexpr int count = 763;
    static constexpr int lutGrid = 33;

    // The decoded set, 763 × 14,739 bytes. Throws std::logic_error when the resource is missing
    // or damaged, again on every call until a load succeeds.
    static const std::vector<uint8_t> &tables();
    static std::vector<float> identity();
    static std::vector<float> compose(const std::vector<CameraRawStage> &stages);
    static const uint8_t *exposureTables();
    static CameraRawStage whiteBalance(double temperature, double tint);
    static std::optional<Balance> neutralize(double red, double green, double blue);
    static std::vector<CameraRawStage> stages(const CameraRawSettings &settings, const Brightness &brightness);
    static std::vector<CameraRawStage> gradingStages(const CameraRawGradingSettings &grading);
    static std::vector<CameraRawStage> mixerStages(const CameraRawMixerSettings &mixer);
    static Brightness brightness(const unsigned char *pixels, int width, int height, long long bytesPerLine);
    static Brightness brightness(const QImage &image);
};
