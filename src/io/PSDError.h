#pragma once

#include <stdexcept>
#include <string>

// The failure of the Photoshop reader for a file it cannot take: damaged data, or a version,
// colour mode, depth or compression it does not read. what() is the fixed user message of the
// kind in UTF-8. A file too large for the pixel budget or the side limit is not a PSDError but
// an ImageImportError of kind OverBudget; a file that cannot be opened or lacks the "8BPS"
// signature is an ImageImportError of kind Unreadable.
class PSDError : public std::runtime_error
{
public:
    enum Kind : int {
        Damaged = 0,
        UnsupportedVersion = 1,
        UnsupportedColorMode = 2,
        UnsupportedDepth = 3, // same message as UnsupportedColorMode
        UnsupportedCompression = 4,
    };

    // Throws std::logic_error for a value outside the enumeration.
    explicit PSDError(Kind kind);

    // The user message of a kind in UTF-8: what() of such an error.
    static std::string message(Kind kind);

    Kind kind;
};
