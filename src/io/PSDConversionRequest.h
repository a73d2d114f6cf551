#pragma once

#include "io/PSDDocumentBuilder.h"

#include <QString>

#include <vector>

// What the conversion sheet of a Photoshop import shows: held by the session while a file is
// read and while its conversions wait for the user.
struct PSDConversionRequest
{
    QString title;        // "Open “name.psd”?"
    QString confirmTitle; // "Import"
    std::vector<PSDConversion> conversions; // empty while reading
    bool isReading = true; // the file is still being read: a busy line, confirming disabled
    friend bool operator==(const PSDConversionRequest &, const PSDConversionRequest &) = default;
};
