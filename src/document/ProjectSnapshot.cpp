/*
 * Compares snapshots by manifest first, then by the ids and raster identities of their images and
 * masks.
 */
#include "document/ProjectSnapshot.h"

#include <algorithm>

namespace {
bool sameRasters(const std::map<QUuid, ImportedImage> &a, const std::map<QUuid, ImportedImage> &b)
{
    // Both maps iterate in id order, so equal maps line up entry by entry; passing both ends makes
    // differing sizes unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.first == y.first && x.second.identity() == y.second.identity();
    });
}
} // namespace

bool operator==(const ProjectSnapshot &a, const ProjectSnapshot &b)
{
    return a.manifest == b.manifest && sameRasters(a.images, b.images)
        && sameRasters(a.masks, b.masks);
}
