/*
 * Maps each export format to its fixed display name.
 */
#include "io/ExportFormat.h"

#include <stdexcept>

QString rawValue(ExportFormat format)
{
    switch (format) {
    case ExportFormat::PNG:
        return QStringLiteral("PNG");
    case ExportFormat::JPEG:
        return QStringLiteral("JPEG");
    case ExportFormat::PDF:
        return QStringLiteral("PDF");
    }
    // Reached only by a value outside the three enumerators.
    throw std::logic_error("unknown export format");
}
