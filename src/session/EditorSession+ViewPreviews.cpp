// A view that scrolls or zooms while the settings of a colour edit move: the reduced preview of the
// current settings is asked again for the part of the layer now shown.
#include "session/EditorSession.h"

#include "session/AdjustmentSession.h"

namespace {

// Whether the edit's reduced preview follows a view of `zoom` showing `region`.
bool follows(const PreviewSteps &steps, bool showing, bool committing, double zoom, std::optional<QRectF> region)
{
    return showing && !committing && steps.followsView(zoom, region);
}

} // namespace

void EditorSession::followView()
{
    const std::optional<QRectF> region = AdjustmentSession::visibleRegion(*this);
    const double zoom = viewport.zoom;
    const bool asks = (levels && follows(levels->steps, levels->showsPreview, levels->isCommitting, zoom, region))
        || (hueSaturationEdit
            && follows(hueSaturationEdit->steps, hueSaturationEdit->previewEnabled, committingHue.has_value(), zoom,
                       region))
        || (filterEdit && follows(filterEdit->steps, filterEdit->showsPreview, filterEdit->isCommitting, zoom, region));
    if (!asks)
        return;
    // Asked from the event loop: never inside the emission that reported the view, and a burst of
    // view changes asks once, for the latest view (the later calls find it asked).
    AdjustmentSession::post(this, [this] { askViewPreviews(); });
}

void EditorSession::askViewPreviews()
{
    const std::optional<QRectF> region = AdjustmentSession::visibleRegion(*this);
    const double zoom = viewport.zoom;
    // The edit's job for the view, asked when the view draws the layer from a level smaller than
    // the edit's preview raster. Otherwise only the view is noted: the full-resolution preview
    // follows when the settings rest.
    const auto ask = [&](PreviewSteps &steps, auto job, auto &&start) {
        if (job.level > 0) {
            steps.overtaken(zoom, region);
            start(std::move(job));
        } else {
            steps.reducedZoom = zoom;
            steps.reducedRegion = region;
        }
    };
    if (levels && follows(levels->steps, levels->showsPreview, levels->isCommitting, zoom, region))
        ask(levels->steps, levels->viewJob(zoom, region), [this](LevelsJob job) {
            levels->pendingPreview = std::move(job);
            renderLevelsPreview();
        });
    if (hueSaturationEdit
        && follows(hueSaturationEdit->steps, hueSaturationEdit->previewEnabled, committingHue.has_value(), zoom, region))
        ask(hueSaturationEdit->steps, hueSaturationEdit->viewJob(zoom, region), [this](HueSaturationJob job) {
            pendingHueJob = std::move(job);
            renderPendingHuePreview();
        });
    if (filterEdit && follows(filterEdit->steps, filterEdit->showsPreview, filterEdit->isCommitting, zoom, region))
        ask(filterEdit->steps, filterEdit->viewJob(zoom, region), [this](FilterJob job) {
            filterEdit->pendingJob = std::move(job);
            filterEdit->requestTransform = filterEdit->grownTransform;
            renderFilterPreview();
        });
}
