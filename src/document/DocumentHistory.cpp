#include "document/DocumentHistory.h"

#include "render/RasterSnapshot.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace {

using Handles = LayerList::Handles;

// Applies the changes to one count and keeps the ledger in step; returns how its two
// memberships changed (-1 left, 0 unchanged, 1 entered).
template<typename Count, typename Ledger>
std::pair<int, int> apply(Count &count, Ledger *ledger, int history, int shown)
{
    const bool wasHeld = count.history > 0;
    const bool wasShown = count.shown > 0;
    count.history += history;
    count.shown += shown;
    const bool held = count.history > 0;
    const bool isShown = count.shown > 0;
    if (ledger) {
        if (held != wasHeld)
            ledger->total += held ? count.bytes : -count.bytes;
        if ((held && isShown) != (wasHeld && wasShown))
            ledger->shown += held && isShown ? count.bytes : -count.bytes;
    }
    return {int(held) - int(wasHeld), int(isShown) - int(wasShown)};
}

// The records of `list` that `other` does not hold, each once. Lists of neighbouring states
// mostly hold the same records at the same places, so the common case compares addresses in
// one pass and looks up only the few records that differ.
std::vector<LayerHandle> missingFrom(const LayerList &list, const LayerList *other)
{
    const Handles &handles = list.handles();
    std::vector<LayerHandle> missing;
    if (!other) {
        missing = handles;
    } else {
        const Handles &others = other->handles();
        for (size_t i = 0; i < handles.size(); ++i) {
            if (i >= others.size() || handles[i] != others[i])
                missing.push_back(handles[i]);
        }
        if (!missing.empty() && !others.empty()) {
            if (missing.size() <= 8) {
                std::erase_if(missing, [&others](const LayerHandle &h) {
                    return std::find(others.begin(), others.end(), h) != others.end();
                });
            } else {
                std::unordered_set<const ImageLayer *> held;
                held.reserve(others.size());
                for (const LayerHandle &h : others)
                    held.insert(h.get());
                std::erase_if(missing, [&held](const LayerHandle &h) { return held.contains(h.get()); });
            }
        }
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

// What one record costs besides its rasters and its out-of-line parts.
constexpr qint64 recordBytes = qint64(sizeof(ImageLayer));

// The parts of a record that live out of line and may be shared with other records, as
// (address, bytes): the name's characters and each heavy optional part. A clone of a record
// shares them until one of them is written.
template<typename Visit>
void forEachPart(const ImageLayer &layer, Visit &&visit)
{
    if (!layer.name.isEmpty())
        visit(static_cast<const void *>(layer.name.constData()), qint64(layer.name.size()) * qint64(sizeof(QChar)));
    const auto part = [&visit](const auto &holder) {
        using Value = typename std::decay_t<decltype(holder)>::value_type;
        if (holder.address())
            visit(holder.address(), qint64(sizeof(Value)));
    };
    part(layer.mask);
    part(layer.adjustment);
    part(layer.shape);
    part(layer.effects);
    part(layer.text);
}

qint64 storageBytes(const LayerList &layers)
{
    return qint64(sizeof(Handles)) + qint64(layers.handles().capacity() * sizeof(LayerHandle));
}

// The images a raster's pixels live in: (cache key, bytes) of each.
std::vector<std::pair<qint64, qint64>> imagesOf(const ImportedImage &image)
{
    std::vector<std::pair<qint64, qint64>> images;
    const auto add = [&images](const QImage &part) {
        if (!part.isNull())
            images.emplace_back(part.cacheKey(), qint64(part.sizeInBytes()));
    };
    if (!image.snapshot) {
        add(image.fullImage);
        return images;
    }
    const RasterSnapshot &snapshot = *image.snapshot;
    add(snapshot.base);
    for (const BrushPatch &patch : snapshot.patches)
        add(patch.image);
    if (snapshot.hasMaterializedPixels())
        add(snapshot.makeImage()); // already made: returns the shared copy
    return images;
}

} // namespace

size_t DocumentHistory::IdentityHash::operator()(const ImageIdentity &identity) const noexcept
{
    const size_t a = std::hash<quintptr>()(identity.address);
    const size_t b = std::hash<qint64>()(identity.key);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

DocumentHistory::DocumentHistory(int entryLimit, long long byteLimit, long long recordByteLimit)
    : m_entryLimit(std::max(entryLimit, 0))
    , m_byteLimit(std::max<long long>(byteLimit, 0))
    , m_recordByteLimit(std::max<long long>(recordByteLimit, 0))
    , m_revision(QUuid::createUuid())
    , m_savedRevision(m_revision)
{
}

void DocumentHistory::begin(const QString &title, const std::optional<CanvasDocument> &document,
                            std::optional<QUuid> activeLayerID)
{
    if (m_depth == 0) {
        m_pending = Snapshot{document, activeLayerID, m_revision};
        m_title = title;
    }
    ++m_depth;
}

void DocumentHistory::end(const std::optional<CanvasDocument> &document,
                          std::optional<QUuid> activeLayerID)
{
    if (m_depth == 0)
        return;
    --m_depth;
    if (m_depth > 0 || !m_pending)
        return;
    Snapshot before = std::move(*m_pending);
    m_pending.reset();
    // Only the documents decide: a bracket that changed the active layer alone is no step.
    if (before.document == document)
        return;

    while (!m_redoEntries.empty())
        dropFarthestRedo();
    m_revision = QUuid::createUuid();
    m_undoEntries.push_back(Entry{m_title, std::move(before), Snapshot{document, activeLayerID, m_revision}});
    const Entry &entry = m_undoEntries.back();
    const std::optional<CanvasDocument> *previous
        = m_undoEntries.size() > 1 ? &m_undoEntries[m_undoEntries.size() - 2].after.document : nullptr;
    countState(entry.before.document, previous, 1);
    countState(entry.after.document, &entry.before.document, 1);
    trim(document);
}

std::optional<DocumentHistory::Snapshot> DocumentHistory::undo()
{
    if (m_depth > 0 || m_undoEntries.empty())
        return std::nullopt;
    // Moving an entry between the stacks keeps the order of the states: nothing to count.
    m_redoEntries.push_back(std::move(m_undoEntries.back()));
    m_undoEntries.pop_back();
    Snapshot before = m_redoEntries.back().before;
    m_revision = before.revision;
    trim(before.document);
    return before;
}

std::optional<DocumentHistory::Snapshot> DocumentHistory::redo()
{
    if (m_depth > 0 || m_redoEntries.empty())
        return std::nullopt;
    m_undoEntries.push_back(std::move(m_redoEntries.back()));
    m_redoEntries.pop_back();
    Snapshot after = m_undoEntries.back().after;
    m_revision = after.revision;
    trim(after.document);
    return after;
}

void DocumentHistory::trim(const std::optional<CanvasDocument> &current)
{
    show(current);
    while (entryCount() > size_t(m_entryLimit) || overBudget()) {
        // The front of either stack is the step farthest from the current state.
        if (!m_undoEntries.empty())
            dropOldest();
        else if (!m_redoEntries.empty())
            dropFarthestRedo();
        else
            return;
    }
}

bool DocumentHistory::overBudget() const
{
    return m_rasterBytes.retained() > m_byteLimit || m_recordBytes.retained() > m_recordByteLimit;
}

qint64 DocumentHistory::retainedBytes(const std::optional<CanvasDocument> &current) const
{
    return retainedBeside(current).first;
}

qint64 DocumentHistory::retainedRecordBytes(const std::optional<CanvasDocument> &current) const
{
    return retainedBeside(current).second;
}

void DocumentHistory::reset()
{
    m_undoEntries.clear();
    m_redoEntries.clear();
    m_pending.reset();
    m_depth = 0;
    m_revision = QUuid::createUuid();
    m_savedRevision = m_revision;
    m_records.clear();
    m_rasters.clear();
    m_images.clear();
    m_recordBytes = {};
    m_rasterBytes = {};
    m_shown.reset();
}

void DocumentHistory::adopt(DocumentHistory &&other)
{
    m_undoEntries = std::move(other.m_undoEntries);
    m_redoEntries = std::move(other.m_redoEntries);
    m_records = std::move(other.m_records);
    m_rasters = std::move(other.m_rasters);
    m_images = std::move(other.m_images);
    m_recordBytes = other.m_recordBytes;
    m_rasterBytes = other.m_rasterBytes;
    m_shown = std::move(other.m_shown);
    m_revision = other.m_revision;
    other.m_undoEntries.clear();
    other.m_redoEntries.clear();
    other.m_records.clear();
    other.m_rasters.clear();
    other.m_images.clear();
    other.m_recordBytes = {};
    other.m_rasterBytes = {};
    other.m_shown.reset();
}

const std::optional<CanvasDocument> *DocumentHistory::lastState() const
{
    if (!m_redoEntries.empty())
        return &m_redoEntries.front().after.document;
    if (!m_undoEntries.empty())
        return &m_undoEntries.back().after.document;
    return nullptr;
}

void DocumentHistory::dropOldest()
{
    const Entry &entry = m_undoEntries.front();
    countState(entry.before.document, &entry.after.document, -1);
    const std::optional<CanvasDocument> *next = m_undoEntries.size() > 1 ? &m_undoEntries[1].before.document
                                              : !m_redoEntries.empty() ? &m_redoEntries.back().before.document
                                                                       : nullptr;
    countState(entry.after.document, next, -1);
    m_undoEntries.erase(m_undoEntries.begin());
}

void DocumentHistory::dropFarthestRedo()
{
    const Entry &entry = m_redoEntries.front();
    countState(entry.after.document, &entry.before.document, -1);
    const std::optional<CanvasDocument> *previous = m_redoEntries.size() > 1 ? &m_redoEntries[1].after.document
                                                  : !m_undoEntries.empty() ? &m_undoEntries.back().after.document
                                                                           : nullptr;
    countState(entry.before.document, previous, -1);
    m_redoEntries.erase(m_redoEntries.begin());
}

void DocumentHistory::countState(const std::optional<CanvasDocument> &document,
                                 const std::optional<CanvasDocument> *neighbour, int delta)
{
    // A thing is counted once per run of neighbouring states that hold it; states are added and
    // dropped at the ends of the sequence only, so a run grows or shrinks at its ends and the
    // counts stay exact.
    if (!document)
        return;
    const LayerList *other = neighbour && *neighbour ? &(*neighbour)->layers : nullptr;
    if (other && other->storage() == document->layers.storage())
        return;
    countStorage(document->layers, delta, 0);
    for (const LayerHandle &record : missingFrom(document->layers, other))
        countRecord(record, delta, 0);
}

void DocumentHistory::show(const std::optional<CanvasDocument> &current)
{
    LayerList next = current ? current->layers : LayerList();
    if (m_shown && m_shown->storage() == next.storage())
        return;
    for (const LayerHandle &record : missingFrom(next, m_shown ? &*m_shown : nullptr))
        countRecord(record, 0, 1);
    countStorage(next, 0, 1);
    if (m_shown) {
        for (const LayerHandle &record : missingFrom(*m_shown, &next))
            countRecord(record, 0, -1);
        countStorage(*m_shown, 0, -1);
    }
    m_shown = std::move(next);
}

void DocumentHistory::countStorage(const LayerList &layers, int history, int shown)
{
    if (layers.storage())
        countBytes(layers.storage(), storageBytes(layers), history, shown);
}

std::pair<int, int> DocumentHistory::countBytes(const void *key, qint64 bytes, int history, int shown)
{
    const auto found = m_records.try_emplace(key, Count{bytes}).first;
    const std::pair<int, int> changes = apply(found->second, &m_recordBytes, history, shown);
    if (found->second.history <= 0 && found->second.shown <= 0)
        m_records.erase(found);
    return changes;
}

void DocumentHistory::countRecord(const LayerHandle &record, int history, int shown)
{
    // Plain copies: lambdas below capture them, which structured bindings do not allow everywhere.
    const auto changes = countBytes(record.get(), recordBytes, history, shown);
    const int heldChange = changes.first;
    const int shownChange = changes.second;
    if (heldChange == 0 && shownChange == 0)
        return;
    // A record's parts are held by the history (or shown) while any record holding them is: each
    // counts how many such records there are.
    forEachPart(*record, [&](const void *address, qint64 bytes) {
        countBytes(address, bytes, heldChange, shownChange);
    });
    const auto countRasterOf = [&](const ImportedImage &image) {
        countRaster(image, heldChange, shownChange);
        countImage(image.thumbnail.cacheKey(), qint64(image.thumbnail.sizeInBytes()), heldChange, shownChange);
    };
    if (record->image)
        countRasterOf(*record->image);
    if (record->mask)
        countRasterOf(record->mask->image);
}

void DocumentHistory::countRaster(const ImportedImage &image, int history, int shown)
{
    const auto [found, inserted] = m_rasters.try_emplace(image.identity());
    RasterCount &raster = found->second;
    const bool flattened = image.snapshot && image.snapshot->hasMaterializedPixels();
    if (inserted) {
        raster.images = imagesOf(image);
        raster.flattened = flattened;
    } else if (flattened && !raster.flattened) {
        // Flattened since it was first counted (a view asked for its image): the flattened copy
        // joins the raster's images with the raster's standing so far.
        const QImage copy = image.snapshot->makeImage(); // already made: the kept copy
        raster.images.emplace_back(copy.cacheKey(), qint64(copy.sizeInBytes()));
        raster.flattened = true;
        countImage(copy.cacheKey(), qint64(copy.sizeInBytes()), raster.history > 0 ? 1 : 0, raster.shown > 0 ? 1 : 0);
    }
    const auto [heldChange, shownChange] = apply(raster, static_cast<Ledger *>(nullptr), history, shown);
    const std::vector<std::pair<qint64, qint64>> images = raster.images;
    if (raster.history <= 0 && raster.shown <= 0)
        m_rasters.erase(found);
    if (heldChange == 0 && shownChange == 0)
        return;
    for (const auto &[key, bytes] : images)
        countImage(key, bytes, heldChange, shownChange);
}

void DocumentHistory::countImage(qint64 key, qint64 bytes, int history, int shown)
{
    if (key == 0)
        return; // a null image holds nothing
    const auto found = m_images.try_emplace(key, Count{bytes}).first;
    apply(found->second, &m_rasterBytes, history, shown);
    if (found->second.history <= 0 && found->second.shown <= 0)
        m_images.erase(found);
}

std::pair<qint64, qint64> DocumentHistory::retainedBeside(const std::optional<CanvasDocument> &current) const
{
    const LayerList none;
    const LayerList &layers = current ? current->layers : none;
    if (m_shown && m_shown->storage() == layers.storage())
        return {m_rasterBytes.retained(), m_recordBytes.retained()};

    // Another document than the one last counted: subtract what it holds from scratch.
    std::unordered_set<const void *> records;
    std::unordered_set<qint64> images;
    const auto addImages = [&](const ImportedImage &image) {
        const auto found = m_rasters.find(image.identity());
        for (const auto &[key, bytes] : found != m_rasters.end() ? found->second.images : imagesOf(image))
            images.insert(key);
        images.insert(image.thumbnail.cacheKey());
    };
    records.insert(layers.storage());
    for (const LayerHandle &record : layers.handles()) {
        records.insert(record.get());
        forEachPart(*record, [&records](const void *address, qint64) { records.insert(address); });
        if (record->image)
            addImages(*record->image);
        if (record->mask)
            addImages(record->mask->image);
    }
    qint64 rasterBytes = m_rasterBytes.total;
    for (const qint64 key : images) {
        const auto found = m_images.find(key);
        if (found != m_images.end() && found->second.history > 0)
            rasterBytes -= found->second.bytes;
    }
    qint64 recordBytes = m_recordBytes.total;
    for (const void *key : records) {
        const auto found = m_records.find(key);
        if (found != m_records.end() && found->second.history > 0)
            recordBytes -= found->second.bytes;
    }
    return {rasterBytes, recordBytes};
}
