// A heal too large to run while the pointer is released: its kernel runs in the background and
// its result lands as the same one edit a quick heal makes.
#include "session/EditorSession.h"

#include "session/CommitChecks.h"

void EditorSession::healInBackground(std::unique_ptr<BrushStroke> stroke, BrushStroke::HealWork work)
{
    // The stroke keeps its trace on the canvas until the result lands or is dropped.
    healingStroke = std::move(stroke);
    setIsProjectBusy(true);
    JobEnd end;
    end.name = "a spot heal";
    end.holdsProjectBusy = true;
    end.isCurrent = [this] { return healingStroke != nullptr; };
    end.otherFailure = [](const std::exception_ptr &) { return CommitChecks::renderFailedMessage(); };
    end.settle = [this] {
        healingStroke.reset();
        ++previewRevision;
        Q_EMIT changed();
    };
    runJob(
        [work = std::move(work)]() mutable {
            work.run();
            return std::move(work);
        },
        [this](const BrushStroke::HealWork &healed) {
            healingStroke->applyHeal(healed);
            // A clip without coverage (a selection wholly off the canvas) lets nothing through;
            // commitPaintSnapshot drops a result whose layer changed meanwhile.
            const bool clippedAway = healingStroke->selectionClip && !healingStroke->selectionClip->coverage;
            if (!clippedAway && !healingStroke->patches().empty())
                commitPaintSnapshot(*healingStroke);
        },
        std::move(end));
}
