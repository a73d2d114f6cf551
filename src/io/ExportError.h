#pragma once

#include "raster/RasterError.h"

// The failure of an image export: the raster failures, and an image that cannot be encoded.
// what() is the user message in UTF-8. Caught as a RasterError, an encode failure reads as
// renderFailed: the image could not be made.
class ExportError : public RasterError
{
public:
    enum Kind : int {
        tooLarge = 0,
        renderFailed = 1,
        encodeFailed = 2,
    };

    // Throws std::logic_error "unknown ExportError kind" for a value outside the enumeration.
    explicit ExportError(Kind kind);

    Kind kind;
};
