#pragma once

#include <stdexcept>

// The program-wide failure for an image that cannot be made, rendered or encoded. what() is
// the user message in UTF-8. Kind 0 quotes the limits in force when it is constructed.
class ExportError : public std::runtime_error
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
