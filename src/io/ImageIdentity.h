#pragma once

#include <QtGlobal>

#include <compare>

// Which raster an ImportedImage holds: the address of its tiled snapshot (null for none) and the
// cache key of its full image (0 with a snapshot). Two rasters are the same exactly when their
// identities are equal; new pixels always mean a new identity. Ordered by address, then key.
struct ImageIdentity
{
    quintptr address = 0;
    qint64 key = 0;

    friend bool operator==(const ImageIdentity &, const ImageIdentity &) = default;
    friend auto operator<=>(const ImageIdentity &, const ImageIdentity &) = default;
};
