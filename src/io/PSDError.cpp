/*
 * Maps each failure kind of the Photoshop import to the UTF-8 text the user reads, and builds the
 * exceptions that carry it. Both constructors go through message(), which throws std::logic_error
 * for a value that matches no case, so no PSDError of an unknown kind comes into being.
 */
#include "io/PSDError.h"

#include "document/LayerHierarchy.h"
#include "raster/DocumentLimits.h"

#include <QLocale>
#include <QString>

std::string PSDError::message(Kind kind)
{
    switch (kind) {
    case Damaged:
        return "The Photoshop file could not be read. It may be damaged or incomplete.";
    case UnsupportedVersion:
        return QStringLiteral("This Photoshop file uses a format version Vellanor can’t read.").toStdString();
    case UnsupportedColorMode:
    case UnsupportedDepth:
        return "Only 8-bit RGB Photoshop files can be imported.";
    case UnsupportedCompression:
        return QStringLiteral("This Photoshop file uses a layer compression method that isn’t supported.").toStdString();
    case TooManyLayers:
        // The limit is written in the default locale's number format, so its digits may be
        // grouped, as 10,000 is in English.
        return QStringLiteral("A document can hold at most %1 layers, and this Photoshop file would pass that limit.")
            .arg(QLocale().toString(DocumentLimits::maxLayers))
            .toStdString();
    case NestedTooDeeply:
        return QStringLiteral("This Photoshop file nests its groups more than %1 levels deep, deeper than a document can hold.")
            .arg(LayerHierarchy::maxEnclosingGroups)
            .toStdString();
    case ShapeTooComplex:
        return QStringLiteral("This Photoshop file has vector shapes too complex to draw.").toStdString();
    case TooMuchWork:
        return QStringLiteral("This Photoshop file would take too long to read.").toStdString();
    }
    throw std::logic_error("unknown PSDError kind");
}

PSDError::PSDError(Kind kind)
    : std::runtime_error(message(kind))
    , kind(kind)
{
}

// The parameter message hides the static function of the same name here, so the body has to call
// that one by its qualified name.
PSDError::PSDError(Kind kind, const std::string &message)
    : std::runtime_error(message)
    , kind(kind)
{
    PSDError::message(kind); // refuses a kind outside the enumeration, as the other constructor does
}
