/*
 * Builds the open document from a loaded snapshot, keeping the manifest's layer order and joining
 * each record with its image, found by record id, and its mask.
 */
#include "document/CanvasDocument.h"

#include "document/ProjectSnapshot.h"

CanvasDocument::CanvasDocument(const ProjectSnapshot &snapshot)
    : id(snapshot.manifest.documentID)
    , width(int(snapshot.manifest.width))
    , height(int(snapshot.manifest.height))
    , resolution(snapshot.manifest.resolution.value_or(72.0))
    , guides(snapshot.manifest.guides.value_or(std::vector<CanvasGuide>()))
{
    layers.reserve(snapshot.manifest.layers.size());
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        std::optional<ImportedImage> image;
        // A record without an image entry still becomes a layer, with no raster.
        if (const auto found = snapshot.images.find(record.id); found != snapshot.images.end())
            image = found->second;
        layers.emplace_back(record, std::move(image), snapshot.mask(record));
    }
}
