/*
 * Translates export failures into the raster failure kinds and messages that the base class is
 * built from.
 */
#include "io/ExportError.h"

namespace {

RasterError::Kind rasterKindOf(ExportError::Kind kind)
{
    switch (kind) {
    case ExportError::tooLarge:
        return RasterError::tooLarge;
    case ExportError::renderFailed:
    case ExportError::encodeFailed:
        return RasterError::renderFailed;
    }
    throw std::logic_error("unknown ExportError kind");
}

std::string exportMessageOf(ExportError::Kind kind)
{
    // Tested first, because rasterKindOf folds encodeFailed into renderFailed, which would lose
    // this message.
    if (kind == ExportError::encodeFailed)
        return "The image could not be encoded.";
    return RasterError::messageOf(rasterKindOf(kind));
}

} // namespace

ExportError::ExportError(Kind kind)
    : RasterError(rasterKindOf(kind), exportMessageOf(kind))
    , kind(kind)
{
}
