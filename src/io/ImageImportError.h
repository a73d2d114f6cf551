#pragma once

#include <stdexcept>

// The failure of an image import. what() is the fixed user message of the kind in UTF-8; it names
// no file (the import queue puts the file name in front). OverBudget quotes the document budget
// and side limit in force when it is constructed.
class ImageImportError : public std::runtime_error
{
public:
    enum Kind : int {
        Unreadable = 0,   // cannot be opened, decoded, converted to sRGB or allocated
        Unsupported = 1,  // a format, sensor or address the importer does not take
        OverBudget = 2,   // over the document pixel budget or the side limit
        WhiteBalance = 3, // a raw develop asked for a white the camera cannot produce
        NotYetSupported = 4, // a Photoshop or camera raw file, before this build can open them
    };

    // Throws std::logic_error "unknown ImageImportError kind" for a value outside the enumeration.
    explicit ImageImportError(Kind kind);

    Kind kind;
};
