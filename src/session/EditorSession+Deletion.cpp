// Deleting layers, with the question about the live masks they supply, the bake job that keeps
// the dependents' masked look, and the Delete chain.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "render/LiveMaskBaker.h"

#include <QHash>
#include <QMultiHash>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

EditorSession::LiveMaskQuestion EditorSession::liveMaskQuestion;

namespace {

const QString deleteLayerTitle = QStringLiteral("Delete Layer");
const QString deleteLayersTitle = QStringLiteral("Delete Layers");

// The ids with all their descendants, from one children index built once.
template<typename Layers>
QSet<QUuid> withDescendants(const Layers &layers, const std::vector<QUuid> &ids)
{
    QMultiHash<QUuid, QUuid> children;
    children.reserve(qsizetype(layers.size()));
    for (const ImageLayer &layer : layers) {
        if (layer.parentID)
            children.insert(*layer.parentID, layer.id);
    }
    QSet<QUuid> result;
    std::vector<QUuid> work;
    for (const QUuid &id : ids) {
        if (!result.contains(id)) {
            result.insert(id);
            work.push_back(id);
        }
    }
    while (!work.empty()) {
        const QUuid parent = work.back();
        work.pop_back();
        for (auto it = children.constFind(parent); it != children.cend() && it.key() == parent; ++it) {
            if (!result.contains(*it)) {
                result.insert(*it);
                work.push_back(*it);
            }
        }
    }
    return result;
}

// The text of a failure that stopped a bake job.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("There is not enough memory to bake the live masks.");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The live masks could not be baked.");
    }
}

// On a pool thread: the dependents' masked pixels by id. The first failure stops the job.
std::map<QUuid, ImportedImage> bakeDependents(const ProjectSnapshot &snapshot, const std::vector<QUuid> &dependents)
{
    std::map<QUuid, ImportedImage> baked;
    for (const QUuid &id : dependents) {
        if (std::optional<ImportedImage> image = LiveMaskBaker::bake(snapshot, id))
            baked.insert_or_assign(id, std::move(*image));
    }
    return baked;
}

} // namespace

bool EditorSession::deleteWithLiveMaskChoice(const std::vector<QUuid> &ids)
{
    if (!document)
        return false;
    const QSet<QUuid> deleted = withDescendants(document->layers, ids);
    std::vector<QUuid> dependents;
    for (const ImageLayer &layer : document->layers) {
        if (!deleted.contains(layer.id) && layer.maskSourceID && deleted.contains(*layer.maskSourceID))
            dependents.push_back(layer.id);
    }
    if (dependents.empty())
        return false;

    const QString text = ids.size() == 1 ? QStringLiteral("This layer supplies a live mask")
                                         : QStringLiteral("These layers supply live masks");
    const QString informative = QStringLiteral(
        "Bake keeps the current masked appearance in the dependent layers\u2019 pixels. Remove Links "
        "reveals their pixels. You can undo either choice.");
    const LiveMaskChoice choice = liveMaskQuestion ? liveMaskQuestion(text, informative)
                                                   : LiveMaskChoice::cancel;

    if (choice == LiveMaskChoice::removeLinksAndDelete) {
        finishDeletingLayers(ids, {});
        return true;
    }
    if (choice != LiveMaskChoice::bakeAndDelete)
        return true;
    // The answer came from a modal loop: the document may have gone meanwhile.
    std::optional<ProjectSnapshot> snapshot = projectSnapshot();
    if (!snapshot)
        return true;
    qCInfo(lcApp) << "baking" << dependents.size() << "live masks before a deletion";
    setIsProjectBusy(true);
    JobEnd end;
    end.name = "a live-mask bake";
    end.holdsProjectBusy = true;
    // Baked for this document as it stands; the busy project keeps it so.
    end.isCurrent = [this, revision = history.revision()] { return document && history.revision() == revision; };
    end.otherFailure = failureText;
    end.showFailure = [this](const QString &message) {
        qCWarning(lcApp).noquote() << "cannot bake the live masks:" << message;
        setBrushError(message);
    };
    runJob([snapshot = std::move(*snapshot), dependents = std::move(dependents)] {
               return bakeDependents(snapshot, dependents);
           },
           [this, ids](const std::map<QUuid, ImportedImage> &baked) { finishDeletingLayers(ids, baked); },
           std::move(end));
    return true;
}

namespace {

// Removes each listed layer with its subtree, in list order, as one change of the open bracket:
// links to removed layers are cleared (dependents take their baked pixels), and when the active
// layer goes, the layer that then holds the removed layer's former index becomes active (the
// topmost when that index is past the end). Ids already removed, or naming no layer, are skipped.
// One children index and one pass over the stack, however many ids.
void removeLayers(EditorSession &session, const std::vector<QUuid> &ids,
                  const std::map<QUuid, ImportedImage> &baked)
{
    CanvasDocument &document = *session.document;
    const auto &layers = document.layers;
    const size_t count = layers.size();
    QHash<QUuid, size_t> indexOfID;
    indexOfID.reserve(qsizetype(count));
    QMultiHash<QUuid, size_t> children;
    children.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        indexOfID.insert(layers[i].id, i);
        if (layers[i].parentID)
            children.insert(*layers[i].parentID, i);
    }

    std::vector<char> alive(count, 1);
    size_t aliveCount = count;
    constexpr size_t none = std::numeric_limits<size_t>::max();
    size_t active = none;
    if (session.activeLayerID)
        active = indexOfID.value(*session.activeLayerID, none);
    bool activeChanged = false;
    QSet<QUuid> doomed;

    for (const QUuid &id : ids) {
        const auto found = indexOfID.constFind(id);
        if (found == indexOfID.cend() || !alive[*found])
            continue;
        const size_t root = *found;
        // Mark the subtree (2: going in this step) before anything counts as gone.
        std::vector<size_t> subtree;
        std::vector<size_t> work{root};
        while (!work.empty()) {
            const size_t at = work.back();
            work.pop_back();
            if (alive[at] != 1)
                continue;
            alive[at] = 2;
            subtree.push_back(at);
            const QUuid parent = layers[at].id;
            for (auto it = children.constFind(parent); it != children.cend() && it.key() == parent; ++it)
                work.push_back(*it);
        }
        const bool activeHit = active != none && alive[active] == 2;
        // The removed layer's index in the stack as it stands before this step.
        const size_t formerIndex = activeHit
            ? size_t(std::count_if(alive.begin(), alive.begin() + qsizetype(root), [](char a) { return a != 0; }))
            : 0;
        for (size_t at : subtree) {
            alive[at] = 0;
            doomed.insert(layers[at].id);
        }
        aliveCount -= subtree.size();
        if (!activeHit)
            continue;
        activeChanged = true;
        active = none;
        if (aliveCount == 0)
            continue;
        // The survivor at min(formerIndex, aliveCount - 1).
        size_t wanted = std::min(formerIndex, aliveCount - 1);
        for (size_t i = 0; i < count; ++i) {
            if (alive[i] && wanted-- == 0) {
                active = i;
                break;
            }
        }
    }
    if (doomed.isEmpty())
        return;

    LayerList remaining;
    remaining.reserve(aliveCount);
    std::optional<QUuid> newActive;
    for (size_t i = 0; i < count; ++i) {
        if (!alive[i])
            continue;
        if (active == i)
            newActive = layers[i].id;
        remaining.push_back(layers.handle(i));
        if (!layers[i].maskSourceID || !doomed.contains(*layers[i].maskSourceID))
            continue;
        // Its live mask is gone: the link goes, and the baked look replaces its pixels.
        ImageLayer &kept = remaining.edit(remaining.size() - 1);
        kept.maskSourceID.reset();
        if (const auto image = baked.find(kept.id); image != baked.end())
            kept.image = image->second;
    }
    document.layers = std::move(remaining);
    session.selectedLayerIDs.subtract(doomed);
    session.collapsedGroupIDs.subtract(doomed);
    if (activeChanged)
        session.setActiveLayerID(newActive);
}

} // namespace

void EditorSession::finishDeletingLayer(QUuid id, const std::map<QUuid, ImportedImage> &baked)
{
    if (!document || indexOf(document->layers, id) < 0)
        return;
    beginEdit(deleteLayerTitle);
    removeLayers(*this, {id}, baked);
    endEdit();
}

void EditorSession::finishDeletingLayers(const std::vector<QUuid> &ids,
                                         const std::map<QUuid, ImportedImage> &baked)
{
    if (ids.empty() || !document)
        return;
    if (ids.size() == 1) {
        finishDeletingLayer(ids.front(), baked);
        return;
    }
    beginEdit(deleteLayersTitle);
    removeLayers(*this, ids, baked);
    endEdit();
}

void EditorSession::deleteLayerOrMask()
{
    if (selectedEffect()) {
        removeSelectedEffect();
        return;
    }
    const LayerHandle active = activeLayer();
    if (isMaskSelected && active && active->mask && selectedLayerIDs.size() <= 1) {
        deleteLayerMask();
        return;
    }
    deleteSelectedLayers();
}

void EditorSession::deleteKeyPressed()
{
    if (selectedEffect()) {
        removeSelectedEffect();
        return;
    }
    if (!selection()) {
        deleteLayerOrMask();
        return;
    }
    clearSelectedPixels({});
}
