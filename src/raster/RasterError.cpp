/*
 * Maps each failure kind to its user message and hands the text to std::runtime_error; the
 * one-argument constructor goes through messageOf, so an unknown kind throws std::logic_error
 * before a RasterError exists.
 */
#include "raster/RasterError.h"

#include "raster/DocumentLimits.h"

#include <QString>

std::string RasterError::messageOf(Kind kind)
{
    switch (kind) {
    case tooLarge:
        return QStringLiteral("Image export supports canvases up to %1 megapixels and %2 pixels per side.")
            .arg(DocumentLimits::maxSurfaceMegapixels())
            .arg(DocumentLimits::maxSideText())
            .toStdString();
    case renderFailed:
        return "The canvas could not be rendered. Try a smaller canvas.";
    case unusableGeometry:
        return "The corners don\u2019t enclose an area that can be distorted.";
    }
    // Reached only by a value cast to Kind from outside the enumeration.
    throw std::logic_error("unknown RasterError kind");
}

RasterError::RasterError(Kind kind)
    : RasterError(kind, messageOf(kind))
{
}

RasterError::RasterError(Kind kind, const std::string &message)
    : std::runtime_error(message)
    , kind(kind)
{
}
