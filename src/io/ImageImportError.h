#pragma once

#include <stdexcept>

// The failure of an image import. what() is the fixed user message of the kind in UTF-8; it names
// no file (the import queue puts the file name in front). OverBudget quotes the document budget
// and side limit in force when it is constructed; given the limit it is over (documentBudget,
// sideLimit, layeredCanvas, layerLimit) it names that limit alone. An Unreadable error may carry
// the reason the file could not be read; its message is then the kind's message, a line break and
// the reason's sentence.
class ImageImportError : public std::runtime_error
{
public:
    enum Kind : int {
        Unreadable = 0,   // cannot be opened, decoded, converted to sRGB or allocated
        Unsupported = 1,  // a format, sensor or address the importer does not take
        OverBudget = 2,   // over the document pixel budget or the side limit
        WhiteBalance = 3, // a raw develop asked for a white the camera cannot produce
        RawLayout = 4,    // a camera raw file of a sensor layout the develop does not take
        ColourData = 5,   // a camera raw file whose colour matrix or white balance is unusable
    };

    // Why a file could not be read, as far as the reader could tell.
    enum class Reason : int {
        unstated,   // the kind's message alone
        missing,    // no file of that name
        cannotOpen, // there is one, but it cannot be opened (permissions, too many open files)
        notAnImage, // no image format this program reads is recognised
        text,       // the file holds text, not an image
        endsEarly,  // the image data ends before the image does
        corrupt,    // the image data is damaged
        outOfMemory, // the memory for its pixels could not be had: not the file's fault
        notRegular,  // a folder, pipe, device or socket stands at the path
        changed,     // the file shrank or changed while it was read
        // Which limit an OverBudget import is over; its message then names that limit alone.
        documentBudget, // the document's pixel budget
        sideLimit,      // the longest side an image may have
        layeredCanvas,  // the canvas a layered Photoshop file may have
        layerLimit,     // the pixels one layer's image may hold
    };

    // Throws std::logic_error "unknown ImageImportError kind" for a value outside the enumeration.
    explicit ImageImportError(Kind kind, Reason reason = Reason::unstated);

    // The user message of a kind and reason in UTF-8: what() of such an error.
    static std::string message(Kind kind, Reason reason);

    Kind kind;
    Reason reason;
};
