#pragma once

#include "filters/pixels/CameraRawKernels.h"

#include <QByteArray>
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

    // The decoded set, 763 × 14,739 bytes: table t at t × 14,739, grid point
    // i = (r × 17 + g) × 17 + b at 3i (red, green, blue). Decoded from the resource on the first
    // call, under the one-time initialisation lock; read-only afterwards. Throws std::logic_error
    // "Camera Raw's tables are missing from the build" when the resource cannot be opened, and the
    // texts of decode, again on every call until a load succeeds.
    static const std::vector<uint8_t> &tables();
    // The set held by a resource file: the header ("CRT3", grid 17, count 763, a scale not 0)
    // and the xz body, undone from its difference coding. Throws std::logic_error "Camera Raw's
    // tables have the wrong header" or "Camera Raw's tables do not unpack to their size".
    static std::vector<uint8_t> decode(const QByteArray &file);
    // The identity LUT (33³ × 3 floats). Throws RasterError kind renderFailed when it cannot be
    // allocated, as compose does.
    static std::vector<float> identity();
    // The 33-grid LUT of the stages applied in order; empty for no stages.
    static std::vector<float> compose(const std::vector<CameraRawStage> &stages);
    // Table 81, the first of the 21 exposure tables (−5 .. 5 EV).
    static const uint8_t *exposureTables();
    // The stage of the 9 × 9 temperature × tint block at the sliders' place.
    static CameraRawStage whiteBalance(double temperature, double tint);
    // The temperature and tint whose white-balance stage makes the colour (0..1) most neutral,
    // found by three grid searches; none when a component is at most 0.0001.
    static std::optional<Balance> neutralize(double red, double green, double blue);
    // The stages of the basic sliders, the calibration primaries and, with the measured dividers,
    // the parametric curve regions, in develop order. Pass normalised settings.
    static std::vector<CameraRawStage> stages(const CameraRawSettings &settings, const Brightness &brightness);
    // Grading luminance then colour stages; mixer luminance, saturation then hue stages.
    static std::vector<CameraRawStage> gradingStages(const CameraRawGradingSettings &grading);
    static std::vector<CameraRawStage> mixerStages(const CameraRawMixerSettings &mixer);
    // 255 × camera_raw_statistics of premultiplied RGBA pixels.
    static Brightness brightness(const unsigned char *pixels, int width, int height, long long bytesPerLine);
    // The statistics of the image drawn at its own size; neutral (logged on lcRendering) when it
    // cannot be drawn.
    static Brightness brightness(const QImage &image);
};