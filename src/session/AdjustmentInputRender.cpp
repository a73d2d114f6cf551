/*
 * Produces the flattened picture of what lies below one layer: hideFrom() switches off records in
 * a snapshot, and render() then exports the ones still visible.
 */
#include "session/AdjustmentInputRender.h"

#include "document/LayerHierarchy.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"

#include <QSet>

void AdjustmentInputRender::hideFrom(ProjectSnapshot &snapshot, QUuid id)
{
    QSet<QUuid> below;
    for (const LayerHierarchy::Entry &row : LayerHierarchy::entries(snapshot.manifest.layers, false, {})) {
        // If no row has this id, every listed row counts as below and keeps its visibility.
        if (row.record.id == id)
            break;
        below.insert(row.record.id);
    }
    for (ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (!below.contains(record.id))
            record.isVisible = false;
    }
}

SessionJobs::AdjustmentInput AdjustmentInputRender::render(const ProjectSnapshot &snapshot)
{
    SessionJobs::AdjustmentInput input;
    try {
        QImage image = ImageExporter::render(snapshot).image;
        // The thumbnail is taken first, because the next line moves the image away.
        QImage thumbnail = PixelAdjust::thumbnail(image);
        input.image = ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("Adjustment input"));
    } catch (const ExportError &error) {
        input.error = QString::fromUtf8(error.what());
    }
    return input;
}
