#include "io/ImageImportError.h"

#include "raster/DocumentLimits.h"

#include <QString>

namespace {

std::string messageOf(ImageImportError::Kind kind)
{
    switch (kind) {
    case ImageImportError::Unreadable:
        return "The image could not be read. It may be damaged or unavailable.";
    case ImageImportError::Unsupported:
        return "Choose a JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) file.";
    case ImageImportError::OverBudget:
        return QStringLiteral("This import exceeds the current %1-megapixel document budget or %2-pixel side limit.")
            .arg(DocumentLimits::documentBudgetMegapixels())
            .arg(DocumentLimits::maxSideText())
            .toStdString();
    case ImageImportError::WhiteBalance:
        return QStringLiteral("This camera can’t record that white balance. Move Temperature or Tint back toward the shot.")
            .toStdString();
    case ImageImportError::NotYetSupported:
        return QStringLiteral("This version of Vellanor can’t open Photoshop or camera raw files yet.").toStdString();
    }
    throw std::logic_error("unknown ImageImportError kind");
}

} // namespace

ImageImportError::ImageImportError(Kind kind)
    : std::runtime_error(messageOf(kind))
    , kind(kind)
{
}
