#pragma once

#include "document/LayerMask.h"
#include "raster/ImportedImage.h"
#include "document/ProjectManifest.h"

#include <QUuid>

#include <map>

// A project as one value: the manifest plus the layer and mask rasters, keyed by the id of the
// layer that shows or owns them. `images` has an entry exactly when the layer's record has an
// imageFile, `masks` exactly when it has a maskFile. Copying shares the pixels, so a snapshot
// may be handed to another thread by value.
struct ProjectSnapshot
{
    ProjectManifest manifest;
    std::map<QUuid, ImportedImage> images; // 8-bit RGBA colour rasters
    std::map<QUuid, ImportedImage> masks;  // 8-bit grey mask rasters

    // Rasters compare by identity, never pixel by pixel.
    friend bool operator==(const ProjectSnapshot &a, const ProjectSnapshot &b);

    // The mask of a stored layer: none when the record names no mask file or no mask raster is
    // held for it; absent enabled and linked flags read as true (ProjectSnapshot+Mask.cpp).
    std::optional<LayerMask> mask(const ProjectLayerRecord &record) const;
};
