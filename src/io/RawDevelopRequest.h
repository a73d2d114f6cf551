#pragma once

#include "io/RawDevelopSettings.h"

#include <QString>

// What the develop sheet of a camera raw file is opened with: the file and the settings it
// starts from (the shot's own, or the defaults when they cannot be read).
struct RawDevelopRequest
{
    QString path;
    RawDevelopSettings settings;

    bool operator==(const RawDevelopRequest &) const = default;
};
