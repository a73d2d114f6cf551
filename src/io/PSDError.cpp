#include "io/PSDError.h"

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
    }
    throw std::logic_error("unknown PSDError kind");
}

PSDError::PSDError(Kind kind)
    : std::runtime_error(message(kind))
    , kind(kind)
{
}
