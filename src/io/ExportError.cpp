#include "io/ExportError.h"

#include "document/DocumentLimits.h"

#include <QString>

namespace {

std::string messageOf(ExportError::Kind kind)
{
    switch (kind) {
    case ExportError::tooLarge:
        return QStringLiteral("Image export supports canvases up to %1 megapixels and %2 pixels per side.")
            .arg(DocumentLimits::maxSurfaceMegapixels())
            .arg(DocumentLimits::maxSideText())
            .toStdString();
    case ExportError::renderFailed:
        return "The canvas could not be rendered. Try a smaller canvas.";
    case ExportError::encodeFailed:
        return "The image could not be encoded.";
    }
    throw std::logic_error("unknown ExportError kind");
}

} // namespace

ExportError::ExportError(Kind kind)
    : std::runtime_error(messageOf(kind))
    , kind(kind)
{
}
