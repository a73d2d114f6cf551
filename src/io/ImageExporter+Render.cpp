#include "io/ImageExporter.h"

#include "io/ExportError.h"

ExportRaster ImageExporter::render(const ProjectSnapshot &)
{
    // seam: replaced by the flattening renderer
    throw ExportError(ExportError::renderFailed);
}
