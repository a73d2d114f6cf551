#pragma once

#include <QString>

#include <array>

// The export file formats. rawValue is the display name used on the format buttons and in the
// title of the export file panel.
enum class ExportFormat : int { PNG = 0, JPEG = 1, PDF = 2 };

inline constexpr std::array<ExportFormat, 3> allExportFormats{ExportFormat::PNG, ExportFormat::JPEG,
                                                              ExportFormat::PDF};

// "PNG", "JPEG" or "PDF"; throws std::logic_error "unknown export format" for any other value.
QString rawValue(ExportFormat format);
