#pragma once

#include <QRectF>

#include <atomic>
#include <memory>
#include <optional>

// Which live preview of a colour edit is shown while its settings move. Each settings change is a
// step. While a slider moves, previews are made at the level the view draws the layer at; the
// full-resolution preview of a step follows once the settings rest. A reduced preview never
// replaces the full-resolution one of the same or a later step, and a full-resolution preview of
// an older step is never shown, so the canvas shows one whole preview of the newest step it has.
// GUI thread only.
struct PreviewSteps
{
    int step = 0;              // the step of the current settings
    int shownStep = -1;        // the step of the preview shown; -1: none
    bool shownReduced = false;
    int runningStep = -1;      // the step of the preview being made
    bool runningReduced = false;

    // Raised when a reduced preview of newer settings is on its way while a full-resolution one
    // is being made, or when no preview is wanted any more: the job making it may stop early
    // (RenderStop).
    std::shared_ptr<std::atomic<bool>> runningStop;
    int reducedStep = -1; // the latest step a reduced preview was asked for
    int fullStep = -1;    // the latest step a full-resolution preview was asked for at rest
    // The view the latest reduced preview was asked for: its zoom and the document rectangle shown.
    double reducedZoom = 0;
    std::optional<QRectF> reducedRegion;

    // The settings changed; returns the new step.
    int changed() { return ++step; }
    // A reduced preview of the current step was asked for, for the view of `zoom` showing `region`:
    // a full-resolution one of an older step that is being made is no longer wanted.
    void overtaken(double zoom, std::optional<QRectF> region)
    {
        reducedStep = step;
        reducedZoom = zoom;
        reducedRegion = region;
        if (runningStop && !runningReduced && runningStep < step)
            runningStop->store(true);
    }
    // The preview being made, if any, is not wanted whatever it shows (the edit ends, or shows
    // none): its job may stop.
    void abandoned()
    {
        if (runningStop)
            runningStop->store(true);
    }
    // The shown preview was dropped (no preview, or identity settings).
    void cleared() { shownStep = -1; }
    // A preview of the current step starts.
    void started(bool reduced)
    {
        runningStep = step;
        runningReduced = reduced;
        runningStop = std::make_shared<std::atomic<bool>>(false);
    }
    // Whether the preview that ended (or its failure) takes the canvas.
    bool accepts() const
    {
        if (runningReduced)
            return !(shownStep >= runningStep && !shownReduced);
        return runningStep == step;
    }
    // Whether the preview that ended takes the canvas while the settings may still be moving: as
    // accepts() for a reduced one; a full-resolution one unless a preview of a later step is shown
    // or asked for reduced (a drag at full resolution still shows its progress).
    bool takes() const
    {
        return runningReduced ? accepts() : runningStep >= shownStep && reducedStep <= runningStep;
    }
    // The preview that ended is shown.
    void shown()
    {
        shownStep = runningStep;
        shownReduced = runningReduced;
    }
    // Whether the settings of step `at` rest with only a reduced preview (shown or coming).
    bool wantsFull(int at) const { return at == step && !(shownStep == step && !shownReduced); }
    // The full-resolution preview of the current step was asked for.
    void askedFull() { fullStep = step; }
    // Whether a view of `zoom` showing `region` asks again for the reduced preview of the current
    // step: only reduced previews of it were asked for, the latest for another view.
    bool followsView(double zoom, std::optional<QRectF> region) const
    {
        return reducedStep == step && fullStep < step && !(zoom == reducedZoom && region == reducedRegion);
    }
};
