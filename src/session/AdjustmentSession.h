#pragma once

#include "document/ImageLayer.h"
#include "filters/AdjustedPixels.h"
#include "filters/HueSaturationJob.h"
#include "filters/LevelsJob.h"
#include "raster/ImportedImage.h"

#include <QPointF>
#include <QString>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>

class EditorSession;
class QObject;

// What the Levels and Hue/Saturation edits of the session share. GUI thread only.
namespace AdjustmentSession {

// Posts the completion to the object's thread; never runs it inside the call. Empty: nothing.
void post(QObject *session, std::function<void()> completion);

// The text of any failure of an adjustment job, for the tool message line.
QString failureText(const std::exception_ptr &failure);

// "The layer changed while the adjustment was applied; nothing was changed."
QString changedLayerMessage();

// The opening steps an edit of the active layer shares: what is in progress settles first
// (EditorSession::settledAtOnce); behind a commit that is a job it defers (`reopen` runs once it
// has landed) and gives none, as it does when the settle is refused. Otherwise it ends the crop
// and lasso and gives a copy of the active layer, none without one.
std::optional<ImageLayer> settledTarget(EditorSession &session, std::function<void()> reopen);

// The straight colour (0..1 each) of the raster's pixel under the point (raster pixels), read
// alone; none for a transparent pixel. Throws RasterError when the pixel cannot be read.
std::optional<std::array<double, 3>> straightPixel(const ImportedImage &raster, QPointF point);

// How long the settings of a colour edit stay unchanged before its full-resolution preview follows
// the reduced ones.
inline constexpr int restMilliseconds = 200;

// Runs `full` on the session's thread once restMilliseconds have passed (whoever gives it checks
// that the settings still rest); what it throws is logged, never passed on.
void afterRest(QObject *session, std::function<void()> full);

// The job rendered from its raster taken at the job's level (none above 0: the raster as it is),
// only over the part that covers the job's region, transparent elsewhere. Any thread; throws as
// the filter. With `stop`, a raster of the job's own size (a full-resolution preview) is adjusted
// in strips, and a raised stop ends the job with CancellationError between two strips.
QImage previewAtLevel(const LevelsJob &job, const std::atomic<bool> *stop = nullptr);
AdjustedPixels previewAtLevel(const HueSaturationJob &job, const std::atomic<bool> *stop = nullptr);

// The document rectangle the session's view shows; none while it has no size or no document.
std::optional<QRectF> visibleRegion(const EditorSession &session);

} // namespace AdjustmentSession
