// Copying layers from one open project into another: by dragging layer rows onto a tab, a
// canvas or the new-canvas button, or by pasting layers copied in another tab.
#include "app/widgets/ProjectWorkspace.h"

#include "app/RunLogged.h"
#include "project/widgets/ProjectTab.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "render/LiveMaskBaker.h"

#include <QMimeData>
#include <QScopeGuard>

#include <exception>
#include <new>

// Carries layers from one tab's document to another's. copyLayers gathers the layers and a
// snapshot into a Copy, then marks both tabs busy and runs bakeLayers as a job of the source's
// session. The job's settle step hands the result to place, or shows the error on the target, then
// clears the busy flags. Drags arrive one layer at a time through copyNext, while a paste passes
// all its layers at once. The source is found through the first layer id alone, so the ids of one
// call should belong to one document.
ProjectWorkspace::LayerBaker ProjectWorkspace::bakerOverride;

namespace {

// The first tab with a document holding the layer.
std::shared_ptr<ProjectTab> tabHolding(const std::vector<std::shared_ptr<ProjectTab>> &tabs, QUuid layer)
{
    for (const std::shared_ptr<ProjectTab> &each : tabs) {
        if (each->session.document && indexOf(each->session.document->layers, layer) >= 0)
            return each;
    }
    return nullptr;
}

// Width × height summed over the layers with pixels, in 64 bits.
template <typename Layers>
qint64 pixelsOf(const Layers &layers)
{
    qint64 total = 0;
    for (const ImageLayer &layer : layers) {
        if (layer.image) {
            const QSize size = layer.image->size();
            // Both factors are widened before multiplying: 50000 × 50000 is 2,500,000,000, which a
            // 32-bit int cannot hold.
            total += qint64(size.width()) * qint64(size.height());
        }
    }
    return total;
}

// Works on the snapshot alone and touches no tab. A failure comes back as text in error, and
// images baked before it then go unused. A layer the baker returns nothing for gets no entry, so
// place keeps its own image.
ProjectWorkspace::Baked bakeLayers(const ProjectSnapshot &snapshot, const std::vector<QUuid> &bakeList,
                                   const ProjectWorkspace::LayerBaker &baker)
{
    ProjectWorkspace::Baked baked;
    try {
        for (const QUuid &id : bakeList) {
            std::optional<ImportedImage> image = baker ? baker(snapshot, id) : LiveMaskBaker::bake(snapshot, id);
            if (image)
                baked.images.emplace(id, std::move(*image));
        }
    } catch (const std::exception &failure) {
        baked.error = QString::fromUtf8(failure.what());
    } catch (...) {
        baked.error = QStringLiteral("The canvas could not be rendered. Try a smaller canvas.");
    }
    return baked;
}

} // namespace

std::optional<QUuid> ProjectWorkspace::draggedLayerSource(const QMimeData &data) const
{
    const std::vector<QUuid> ids = layerIDs(data);
    if (ids.empty())
        return std::nullopt;
    if (const std::shared_ptr<ProjectTab> source = tabHolding(tabs, ids.front()))
        return source->id;
    return std::nullopt;
}

bool ProjectWorkspace::canReceiveDrag(const QMimeData &data, std::optional<QUuid> target) const
{
    if (!target)
        return true;
    const std::optional<QUuid> source = draggedLayerSource(data);
    // Refuses only a drag back onto the tab the layer came from; a drag without a known source
    // layer, such as files, passes.
    return !source || *source != *target;
}

void ProjectWorkspace::copyLayers(const std::vector<QUuid> &ids, std::optional<QUuid> target,
                                  std::optional<QPointF> point, std::function<void()> done)
{
    const std::shared_ptr<ProjectTab> source = ids.empty() ? nullptr : tabHolding(tabs, ids.front());
    // The target is compared with the source because a copy within one tab is not done here;
    // pasteCopiedLayer duplicates the layers instead.
    if (!canSwitch() || !source || !source->session.canEditLayers() || (target && *target == source->id)) {
        finish(done);
        return;
    }

    // Everything up to the busy state changes nothing but a tab added for the copy; a failure
    // there (no memory for the snapshot, say) ends the copy quietly.
    Copy copy;
    ProjectSnapshot snapshot;
    std::vector<QUuid> bakeList;
    try {
        copy.ids = ids;
        copy.source = source;
        copy.document = *source->session.document;
        copy.point = point;
        std::optional<ProjectSnapshot> taken = source->session.projectSnapshot();
        if (!taken) {
            finish(done);
            return;
        }
        snapshot = std::move(*taken);

        // Comes after the snapshot, so that a source that yields none leaves no new tab behind.
        copy.target = target ? tab(*target) : tab(addTab(false).id);
        if (!copy.target || (target && !copy.target->session.canStartProjectOperation())
            || (copy.target->session.document && !copy.target->session.canEditLayers())) {
            finish(done);
            return;
        }

        // A chosen group brings its descendants along. As this is a set, choosing group G and its
        // child A still copies A once.
        for (const QUuid &id : ids) {
            copy.copiedIDs.insert(id);
            copy.copiedIDs.unite(source->session.descendantIDs(id));
        }
        // Walks the document rather than ids, so the copies keep the source's stacking order
        // whatever order the layers were chosen in.
        for (const ImageLayer &layer : copy.document.layers) {
            if (copy.copiedIDs.contains(layer.id))
                copy.layers.push_back(layer);
        }

        const qint64 existing =
            copy.target->session.document ? pixelsOf(copy.target->session.document->layers) : 0;
        // Checked before any rendering starts. A total equal to the budget still fits, and a
        // target without a document counts as 0.
        if (existing + pixelsOf(copy.layers) > DocumentLimits::documentPixelBudget()) {
            copy.target->session.setImportError(
                QStringLiteral("The copied layers exceed this project’s %1-megapixel limit.")
                    .arg(DocumentLimits::documentBudgetMegapixels()));
            finish(done);
            return;
        }

        // place drops the link to a mask source that stays behind, so such a layer needs its
        // masked look rendered into its pixels. With A masked by B, copying only A bakes A;
        // copying both bakes nothing.
        for (const ImageLayer &layer : copy.layers) {
            if (layer.maskSourceID && !copy.copiedIDs.contains(*layer.maskSourceID))
                bakeList.push_back(layer.id);
        }
    } catch (...) {
        logCurrentFailure("copying layers");
        finish(done);
        return;
    }

    setManaging(true);
    source->session.setIsProjectBusy(true);
    copy.target->session.setIsProjectBusy(true);

    // The finishing step's state: released on every path of the job's end, the tabs on a later
    // turn of the event loop (never inside the session code that runs the job's end).
    struct Pending
    {
        // Keeps both tabs alive while the job runs, even if they leave the tab list.
        Copy copy;
        std::function<void()> done;
        // Still empty if the job ended without a result or a message; settle then shows a general
        // text.
        std::optional<Baked> baked;
    };
    // Shared, because the success, failure and settle callbacks must all see the same baked value.
    auto pending = std::make_shared<Pending>(Pending{std::move(copy), std::move(done), std::nullopt});
    QPointer<ProjectWorkspace> self(this);
    EditorSession::JobEnd end;
    end.name = "copying layers";
    // Only stores the message; settle shows it, on the target's tab rather than the source's,
    // whose session runs the job.
    end.showFailure = [pending](const QString &message) { pending->baked = Baked{{}, message}; };
    end.otherFailure = [](const std::exception_ptr &) {
        return QStringLiteral("The canvas could not be rendered. Try a smaller canvas.");
    };
    end.settle = [self, pending] {
        const Copy &copy = pending->copy;
        // Declared first so that it runs last, after the busy flags are cleared through these
        // pointers. It also runs when the workspace is gone.
        const auto release = qScopeGuard([&] {
            releaseLater({std::exchange(pending->copy.source, nullptr), std::exchange(pending->copy.target, nullptr)});
        });
        if (!self)
            return;
        self->guard(
            "copying layers",
            [&] {
                const Baked baked = pending->baked.value_or(Baked{{}, QStringLiteral("The layers could not be copied.")});
                if (baked.error) {
                    qCWarning(lcApp).noquote() << "cannot copy the layers:" << *baked.error;
                    copy.target->session.setImportError(*baked.error);
                } else {
                    self->place(copy, baked.images);
                }
            },
            {});
        self->guard("copying layers", [&] { copy.source->session.setIsProjectBusy(false); }, {});
        self->guard("copying layers", [&] { copy.target->session.setIsProjectBusy(false); }, {});
        // Comes after both flags are cleared, because done may start the next copy at once, as
        // copyNext does.
        self->endFlow(pending->done);
    };
    const LayerBaker baker = bakerOverride;
    // copy was moved into pending above, so the source has to be reached through pending from here
    // on.
    pending->copy.source->session.runJob(
        [snapshot = std::move(snapshot), bakeList = std::move(bakeList), baker] {
            return bakeLayers(snapshot, bakeList, baker);
        },
        [pending](Baked baked) { pending->baked = std::move(baked); }, std::move(end));
}

void ProjectWorkspace::copyLayer(QUuid id, std::optional<QUuid> target, std::optional<QPointF> point,
                                 std::function<void()> done)
{
    copyLayers({id}, target, point, std::move(done));
}

void ProjectWorkspace::copyNext(std::vector<QUuid> ids, std::optional<QUuid> target, std::optional<QPointF> point,
                                std::function<void()> done)
{
    if (ids.empty()) {
        finish(done);
        return;
    }
    const QUuid first = ids.front();
    // The callback captures the shortened list: {A, B} copies A, then calls again with {B}, then
    // with an empty list, which ends the chain.
    ids.erase(ids.begin());
    QPointer<ProjectWorkspace> self(this);
    copyLayer(first, target, point, [self, ids, target, point, done] {
        if (self)
            self->copyNext(ids, target, point, done);
    });
}

// True means that the paste was taken on, not that layers arrived: copyLayers can still turn it
// down or fail later.
bool ProjectWorkspace::pasteCopiedLayer()
{
    std::shared_ptr<ProjectTab> source;
    for (const std::shared_ptr<ProjectTab> &each : tabs) {
        const std::optional<CopiedLayer> &copied = each->session.copiedLayer();
        if (copied && EditorSession::clipboardHolds(copied->mimeData)) {
            source = each;
            break;
        }
    }
    if (!source || !source->session.document)
        return false;
    std::vector<QUuid> ids;
    // Layers deleted since they were copied are skipped, and the paste goes on with those that
    // remain.
    for (const QUuid &id : source->session.copiedLayer()->layerIDs) {
        if (indexOf(source->session.document->layers, id) >= 0)
            ids.push_back(id);
    }
    if (ids.empty())
        return false;
    if (source->id != selectedID) {
        copyLayers(ids, selectedID, std::nullopt, {});
        return true;
    }
    if (!source->session.canEditLayers())
        return false;
    source->session.duplicateLayers(ids, QStringLiteral("Paste"));
    return true;
}
