#pragma once

#include "document/ProjectSnapshot.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// What counts as background when the canvas is trimmed to its content.
enum class TrimBasedOn : int {
    transparentPixels = 0,     // alpha 0
    topLeftPixelColor = 1,     // the colour of the pixel at (0, 0)
    bottomRightPixelColor = 2, // the colour of the pixel at (width - 1, height - 1)
};

// The order in which the Trim sheet lists the choices.
inline constexpr std::array<TrimBasedOn, 3> allTrimBasedOn{
    TrimBasedOn::transparentPixels, TrimBasedOn::topLeftPixelColor, TrimBasedOn::bottomRightPixelColor};

// "Transparent Pixels", "Top Left Pixel Color", "Bottom Right Pixel Color"; throws
// std::logic_error "unknown trim basis" for any other value.
QString rawValue(TrimBasedOn basedOn);

// One trim request: the background and the sides whose background rows or columns go.
struct TrimOptions
{
    TrimBasedOn basedOn = TrimBasedOn::transparentPixels;
    bool top = true;
    bool bottom = true;
    bool left = true;
    bool right = true;
    uint8_t tolerance = 0; // largest difference per byte at which a pixel still equals the reference

    bool trimsAny() const { return top || bottom || left || right; }
};

// Trims a project to its content: finds the rectangle to keep on the flattened image, then moves
// the canvas onto it. Pure functions of their arguments; trim runs on a worker thread.
class ImageTrim
{
public:
    ImageTrim() = delete;

    // The rectangle to keep, in image pixels with inclusive corners; none when no side is chosen,
    // the image is null or it holds nothing but background. Throws RasterError kind 1 when the
    // image cannot be converted to premultiplied RGBA, std::logic_error for an unknown basis.
    static std::optional<QRect> calculateTrimRect(const QImage &image, const TrimOptions &options);

    // The project with its canvas cut to the rectangle (layers moved by minus its top-left), the
    // project unchanged when the rectangle is the whole canvas, or none when nothing is kept.
    // RasterError and ProjectError of the flattening and the resize pass to the caller.
    static std::optional<ProjectSnapshot> trim(const ProjectSnapshot &snapshot, const TrimOptions &options);
};
