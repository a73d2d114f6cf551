/*
 * Builds the text that an import failure carries, from its kind and an optional finer reason. The
 * constructor passes both to message(), which first looks for a sentence about one exceeded limit
 * and otherwise joins the kind's sentence with the reason's. The limits are read from
 * DocumentLimits on each call, so the numbers quoted are those in force at that moment.
 */
#include "io/ImageImportError.h"

#include "raster/DocumentLimits.h"

#include <QString>

#include <optional>

namespace {

// There is no default case: a value outside the enumeration falls out of the switch and reaches
// the throw, so a new kind needs its own case here.
std::string messageOf(ImageImportError::Kind kind)
{
    switch (kind) {
    case ImageImportError::Unreadable:
        return "The image could not be read. It may be damaged or unavailable.";
    case ImageImportError::Unsupported:
        return "Choose a JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) file.";
    case ImageImportError::OverBudget:
        // The order of the arg calls matters: each fills the lowest-numbered marker left, so the
        // budget must come before the side limit.
        return QStringLiteral("This import exceeds the current %1-megapixel document budget or %2-pixel side limit.")
            .arg(DocumentLimits::documentBudgetMegapixels())
            .arg(DocumentLimits::maxSideText())
            .toStdString();
    case ImageImportError::WhiteBalance:
        // The literal is UTF-16 and toStdString() encodes it as UTF-8, so the curly apostrophe
        // does not depend on the compiler's narrow character set.
        return QStringLiteral("This camera can’t record that white balance. Move Temperature or Tint back toward the shot.")
            .toStdString();
    case ImageImportError::RawLayout:
        return QStringLiteral("This camera’s raw layout is not supported.").toStdString();
    case ImageImportError::ColourData:
        return QStringLiteral("This file’s colour data cannot be used. It may be damaged.").toStdString();
    }
    throw std::logic_error("unknown ImageImportError kind");
}

// Null means there is nothing to add to the kind's sentence; a value outside the enumeration
// throws.
const char *reasonText(ImageImportError::Reason reason)
{
    switch (reason) {
    case ImageImportError::Reason::unstated:
        return nullptr;
    case ImageImportError::Reason::missing:
        return "The file does not exist.";
    case ImageImportError::Reason::cannotOpen:
        return "The file cannot be opened. Check that you are allowed to read it.";
    case ImageImportError::Reason::notAnImage:
        return "The file is not an image that Vellanor can read.";
    case ImageImportError::Reason::text:
        return "The file holds text, not an image.";
    case ImageImportError::Reason::endsEarly:
        return "The file is damaged: its image data ends early.";
    case ImageImportError::Reason::corrupt:
        return "The file is damaged: its image data is corrupt.";
    case ImageImportError::Reason::outOfMemory:
        return "There is not enough free memory to read its pixels.";
    case ImageImportError::Reason::notRegular:
        return "It is not a regular file: a folder, pipe or device cannot be imported.";
    case ImageImportError::Reason::changed:
        return "The file shrank or changed while it was being read.";
    case ImageImportError::Reason::documentBudget:
    case ImageImportError::Reason::sideLimit:
    case ImageImportError::Reason::layeredCanvas:
    case ImageImportError::Reason::layerLimit:
        return nullptr; // the limit's own message says it
    }
    throw std::logic_error("unknown ImageImportError reason");
}

// The message of an import over one named limit; none for another reason.
std::optional<QString> limitMessage(ImageImportError::Reason reason)
{
    switch (reason) {
    case ImageImportError::Reason::documentBudget:
        return QStringLiteral("This import exceeds the current %1-megapixel document budget.")
            .arg(DocumentLimits::documentBudgetMegapixels());
    case ImageImportError::Reason::sideLimit:
        return QStringLiteral("This import exceeds the %1-pixel side limit.").arg(DocumentLimits::maxSideText());
    case ImageImportError::Reason::layeredCanvas:
        return QStringLiteral("This canvas exceeds the %1-megapixel limit of a layered Photoshop import.")
            .arg(DocumentLimits::maxSurfaceMegapixels());
    case ImageImportError::Reason::layerLimit:
        return QStringLiteral("A layer of this import exceeds the %1-megapixel limit of one layer.")
            .arg(DocumentLimits::maxSurfaceMegapixels());
    // An unknown value also ends here without an error; reasonText() is what rejects it.
    default:
        return std::nullopt;
    }
}

} // namespace

std::string ImageImportError::message(Kind kind, Reason reason)
{
    // OverBudget with sideLimit returns the side sentence alone, while OverBudget with unstated
    // goes on to the general text quoting both limits. A limit reason paired with another kind
    // adds nothing to that kind's sentence.
    if (kind == OverBudget) {
        if (const std::optional<QString> limit = limitMessage(reason))
            return limit->toStdString();
    }
    std::string text = messageOf(kind);
    if (const char *why = reasonText(reason))
        text += std::string("\n") + why;
    return text;
}

// The base is built before the members, so kind and reason in its initializer are the parameters.
// Changing the public fields later leaves what() as it was.
ImageImportError::ImageImportError(Kind kind, Reason reason)
    : std::runtime_error(message(kind, reason))
    , kind(kind)
    , reason(reason)
{
}
