#pragma once

#include <QtGlobal>

#include <compare>

// Which raster an ImportedImage holds: the serial number of its tiled snapshot (0 for none) and
// the cache key of its full image (0 with a snapshot). Two rasters are the same exactly when their
// identities are equal; new pixels always mean a new identity. Neither number is ever reused in
// the process, so an identity remembered without its raster can never name another raster.
// Ordered by the first member, then the key.
struct ImageIdentity
{
    quintptr address = 0; // the snapshot's serial (RasterSnapshot::serial), not its address
    qint64 key = 0;

    friend bool operator==(const ImageIdentity &, const ImageIdentity &) = default;
    friend auto operator<=>(const ImageIdentity &, const ImageIdentity &) = default;
};
