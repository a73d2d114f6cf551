#pragma once

#include <stdexcept>
#include <string>

// The failure for a raster that cannot be made: larger than the limits in force, memory that
// cannot be had, or a geometry that encloses nothing to draw. what() is the user message in UTF-8; kind tooLarge quotes the limits in force
// when it is constructed. Raster code of every folder throws it; callers catch it to show what().
class RasterError : public std::runtime_error
{
public:
    enum Kind : int {
        tooLarge = 0,
        renderFailed = 1,
        unusableGeometry = 2, // corners or a placement that enclose no drawable area
    };

    // Throws std::logic_error "unknown RasterError kind" for a value outside the enumeration.
    explicit RasterError(Kind kind);
    // The kind with a message of the caller's, for a failure that says more than the kind.
    RasterError(Kind kind, const std::string &message);

    // The user message of the kind.
    static std::string messageOf(Kind kind);

    Kind kind;
};
