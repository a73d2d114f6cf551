#pragma once

#include <stdexcept>
#include <string>

// The failure of the Photoshop import for a file it cannot take: damaged data (a zero size, a
// count or length no file can hold included), a version, colour mode, depth or compression it
// does not read, more layers than a document holds, groups nested deeper than a document holds,
// vector shapes whose outlines would take too long to draw, or other content whose work would pass
// the read's allowance (PSDWorkAllowance). what() is the user message of the
// kind in UTF-8, or the more precise one the error was made with. A file too large for the pixel
// budget or the side limit is not a PSDError but an ImageImportError of kind OverBudget; a file
// that cannot be opened, changes while it is read or lacks the "8BPS" signature is an
// ImageImportError of kind Unreadable.
class PSDError : public std::runtime_error
{
public:
    enum Kind : int {
        Damaged = 0,
        UnsupportedVersion = 1,
        UnsupportedColorMode = 2,
        UnsupportedDepth = 3, // same message as UnsupportedColorMode
        UnsupportedCompression = 4,
        TooManyLayers = 5,   // over the document's layer limit
        NestedTooDeeply = 6, // groups inside groups deeper than a document holds
        ShapeTooComplex = 7, // drawing the shapes' outlines would take more work than a read may
        TooMuchWork = 8,     // another step (gradient stops, ...) would pass the read's work allowance
    };

    // Throws std::logic_error for a value outside the enumeration.
    explicit PSDError(Kind kind);
    // An error of the kind whose message says more than the kind's own (which layer, how much).
    PSDError(Kind kind, const std::string &message);

    // The user message of a kind in UTF-8: what() of such an error.
    static std::string message(Kind kind);

    Kind kind;
};
