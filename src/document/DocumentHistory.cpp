#include "document/DocumentHistory.h"

#include "document/BackgroundRelease.h"
#include "raster/RasterSnapshot.h"

#include <QHash>
#include <QVarLengthArray>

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

// The images a raster holds on its own, (cache key, bytes) of each: a plain raster's image, or a
// tiled raster's flattened copy once one was made. The base and patches of a tiled raster are
// counted by layer (countParts).
std::vector<std::pair<qint64, qint64>> ownImagesOf(const ImportedImage &image)
{
    std::vector<std::pair<qint64, qint64>> images;
    const auto add = [&images](const QImage &part) {
        if (!part.isNull())
            images.emplace_back(part.cacheKey(), qint64(part.sizeInBytes()));
    };
    if (!image.snapshot)
        add(image.fullImage);
    else if (image.snapshot->hasMaterializedPixels())
        add(image.snapshot->makeImage()); // already made: returns the shared copy
    return images;
}

// Every image a raster's pixels live in.
std::vector<std::pair<qint64, qint64>> imagesOf(const ImportedImage &image)
{
    std::vector<std::pair<qint64, qint64>> images = ownImagesOf(image);
    if (image.snapshot) {
        const std::vector<RasterSnapshot::ImagePart> parts = image.snapshot->partImages();
        images.insert(images.end(), parts.begin(), parts.end());
    }
    return images;
}

const RasterSnapshot *snapshotOf(const std::optional<ImportedImage> &image)
{
    return image ? image->snapshot.get() : nullptr;
}

const RasterSnapshot *maskSnapshotOf(const ImageLayer &layer)
{
    return layer.mask ? layer.mask->image.snapshot.get() : nullptr;
}

// The part images of `a` that `b` does not hold: found from the lineage when one was made from
// the other, else by comparing their images.
template<typename Visit>
void forEachPartMissing(const RasterSnapshot *a, const RasterSnapshot *b, Visit &&visit)
{
    if (!a || a == b)
        return;
    const std::vector<RasterSnapshot::ImagePart> *listed = nullptr;
    if (b && a->lineage.parent == b->serial)
        listed = &a->lineage.added;
    else if (b && b->lineage.parent == a->serial)
        listed = &b->lineage.dropped;
    if (listed) {
        for (const auto &[key, bytes] : *listed)
            visit(key, bytes);
        return;
    }
    std::unordered_set<qint64> held;
    if (b) {
        for (const RasterSnapshot::ImagePart &part : b->partImages())
            held.insert(part.first);
    }
    for (const auto &[key, bytes] : a->partImages()) {
        if (!held.contains(key))
            visit(key, bytes);
    }
}


} // namespace

// Finds the record of a list for a layer id: by scanning while few are asked for, then by an
// index, so that a step changing every layer of a large document stays linear.
class DocumentHistory::SameLayer
{
public:
    explicit SameLayer(const LayerList *list) : m_list(list) {}

    // `place` is where the record stands in its own list: neighbouring states mostly keep a
    // layer at the same place, so that place is looked at first.
    const ImageLayer *in(const ImageLayer &record, size_t place)
    {
        if (!m_list)
            return nullptr;
        const Handles &handles = m_list->handles();
        if (place < handles.size() && handles[place]->id == record.id)
            return handles[place].get();
        if (++m_asked <= 8) {
            for (const LayerHandle &other : m_list->handles()) {
                if (other->id == record.id)
                    return other.get();
            }
            return nullptr;
        }
        if (m_index.isEmpty()) {
            m_index.reserve(qsizetype(m_list->size()));
            for (const LayerHandle &other : m_list->handles())
                m_index.insert(other->id, other.get());
        }
        return m_index.value(record.id, nullptr);
    }

private:
    const LayerList *m_list;
    int m_asked = 0;
    QHash<QUuid, const ImageLayer *> m_index;
};

// The records of `list` that `other` does not hold, each once. Lists of neighbouring states
// mostly hold the same records at the same places, so the common case compares only the chunks
// they do not share and looks up only the few records that differ.
std::vector<DocumentHistory::Missing> DocumentHistory::missingFrom(const LayerList &list, const LayerList *other)
{
    std::vector<Missing> missing;
    if (!other) {
        missing.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            missing.push_back({list.handle(i), i});
    } else {
        // Where the lists differ, and what `other` holds there.
        std::unordered_set<const ImageLayer *> differing;
        LayerList::forEachDifferent(list, *other, [&](size_t i) {
            missing.push_back({list.handle(i), i});
            differing.insert(other->handle(i).get());
            return true;
        });
        for (size_t i = other->size(); i < list.size(); ++i)
            missing.push_back({list.handle(i), i});
        for (size_t i = list.size(); i < other->size(); ++i)
            differing.insert(other->handle(i).get());
        // Where the lists agree, `other` holds what `list` holds. A record of `list` found at a
        // place where they differ is held there only when `list` holds no record twice, or when
        // nothing else holds it (the record and the copy just taken): a chunk both lists held
        // there would have made the place no difference. Any other is looked for.
        const bool once = list.holdsEachRecordOnce();
        std::vector<Missing> unsure;
        std::erase_if(missing, [&](Missing &m) {
            if (differing.contains(m.record.get()))
                return true;
            if (once || m.record.use_count() <= 2)
                return false;
            unsure.push_back(std::move(m));
            return true;
        });
        const LayerList::Handles others = other->handles();
        if (!unsure.empty() && !others.empty()) {
            if (unsure.size() <= 8) {
                std::erase_if(unsure, [&others](const Missing &m) {
                    return std::find(others.begin(), others.end(), m.record) != others.end();
                });
            } else {
                std::unordered_set<const ImageLayer *> held;
                held.reserve(others.size());
                for (const LayerHandle &h : others)
                    held.insert(h.get());
                std::erase_if(unsure, [&held](const Missing &m) { return held.contains(m.record.get()); });
            }
        }
        missing.insert(missing.end(), std::make_move_iterator(unsure.begin()), std::make_move_iterator(unsure.end()));
    }
    const auto byRecord = [](const Missing &a, const Missing &b) { return a.record < b.record; };
    std::sort(missing.begin(), missing.end(), byRecord);
    missing.erase(std::unique(missing.begin(), missing.end(),
                              [](const Missing &a, const Missing &b) { return a.record == b.record; }),
                  missing.end());
    return missing;
}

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

// The pixels that dropping a step is likely to free and that take long to free: tiled rasters of
// many patches or with a flattened copy, and large images, each held once here. Freeing them
// on a worker keeps the edit that dropped the step quick.
struct DocumentHistory::HeavyPixels
{
    QVarLengthArray<std::shared_ptr<const void>, 4> held;

    // A record that leaves the history.
    void collect(const LayerHandle &record)
    {
        if (record.use_count() > 2)
            return; // other states hold it as well (one count is the caller's)
        if (record->image)
            add(*record->image);
        if (record->mask)
            add(record->mask->image);
    }

    // Hands them to the release thread; call after the step's own references are gone.
    void release()
    {
        for (std::shared_ptr<const void> &each : held)
            BackgroundRelease::hand(std::move(each));
    }

private:
    static constexpr qint64 largeImageBytes = qint64(16) << 20;
    static constexpr size_t manyPatches = 64;

    void add(const ImportedImage &image)
    {
        // Something else holding them as well would free them later anyway.
        if (image.snapshot && image.snapshot.use_count() == 1
            && (image.snapshot->patches.size() >= manyPatches || image.snapshot->hasMaterializedPixels()))
            held.push_back(image.snapshot);
        else if (!image.snapshot && image.fullImage.sizeInBytes() >= largeImageBytes && image.fullImage.isDetached())
            held.push_back(std::make_shared<const QImage>(image.fullImage));
    }
};

void DocumentHistory::dropOldest()
{
    const Entry &entry = m_undoEntries.front();
    HeavyPixels heavy;
    countState(entry.before.document, &entry.after.document, -1, &heavy);
    const std::optional<CanvasDocument> *next = m_undoEntries.size() > 1 ? &m_undoEntries[1].before.document
                                              : !m_redoEntries.empty() ? &m_redoEntries.back().before.document
                                                                       : nullptr;
    countState(entry.after.document, next, -1, &heavy);
    m_undoEntries.erase(m_undoEntries.begin());
    heavy.release();
}

void DocumentHistory::dropFarthestRedo()
{
    const Entry &entry = m_redoEntries.front();
    HeavyPixels heavy;
    countState(entry.after.document, &entry.before.document, -1, &heavy);
    const std::optional<CanvasDocument> *previous = m_redoEntries.size() > 1 ? &m_redoEntries[1].after.document
                                                  : !m_undoEntries.empty() ? &m_undoEntries.back().after.document
                                                                           : nullptr;
    countState(entry.before.document, previous, -1, &heavy);
    m_redoEntries.erase(m_redoEntries.begin());
    heavy.release();
}

void DocumentHistory::countState(const std::optional<CanvasDocument> &document,
                                 const std::optional<CanvasDocument> *neighbour, int delta, HeavyPixels *leaving)
{
    // A thing is counted once per run of neighbouring states that hold it; states are added and
    // dropped at the ends of the sequence only, so a run grows or shrinks at its ends and the
    // counts stay exact.
    if (!document)
        return;
    const LayerList *other = neighbour && *neighbour ? &(*neighbour)->layers : nullptr;
    if (other && other->storage() == document->layers.storage())
        return;
    countStorage(document->layers, other, delta, 0);
    SameLayer partners(other);
    for (const Missing &missing : missingFrom(document->layers, other)) {
        countRecord(missing.record, delta, 0);
        countParts(missing, partners, delta, 0);
        if (leaving)
            leaving->collect(missing.record);
    }
}

void DocumentHistory::show(const std::optional<CanvasDocument> &current)
{
    LayerList next = current ? current->layers : LayerList();
    if (m_shown && m_shown->storage() == next.storage())
        return;
    SameLayer shownBefore(m_shown ? &*m_shown : nullptr);
    for (const Missing &missing : missingFrom(next, m_shown ? &*m_shown : nullptr)) {
        countRecord(missing.record, 0, 1);
        countParts(missing, shownBefore, 0, 1);
    }
    countStorage(next, m_shown ? &*m_shown : nullptr, 0, 1);
    if (m_shown) {
        SameLayer shownNext(&next);
        for (const Missing &missing : missingFrom(*m_shown, &next)) {
            countRecord(missing.record, 0, -1);
            countParts(missing, shownNext, 0, -1);
        }
        countStorage(*m_shown, &next, 0, -1);
    }
    m_shown = std::move(next);
}

void DocumentHistory::countStorage(const LayerList &layers, const LayerList *other, int history, int shown)
{
    if (!layers.storage())
        return;
    countBytes(layers.storage(), qint64(layers.storageBytes()), history, shown);
    // A chunk stays at its place in every list holding it: one `other` holds is at the same place.
    for (size_t i = 0; i < layers.chunkCount(); ++i) {
        if (!other || !LayerList::sameChunk(layers, *other, i))
            countBytes(layers.chunk(i), qint64(LayerList::chunkBytes), history, shown);
    }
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

void DocumentHistory::countParts(const Missing &missing, SameLayer &partners, int history, int shown)
{
    const ImageLayer &record = *missing.record;
    const RasterSnapshot *image = snapshotOf(record.image);
    const RasterSnapshot *mask = maskSnapshotOf(record);
    if (!image && !mask)
        return;
    const ImageLayer *partner = partners.in(record, missing.place);
    const auto count = [&](qint64 key, qint64 bytes) { countImage(key, bytes, history, shown); };
    forEachPartMissing(image, partner ? snapshotOf(partner->image) : nullptr, count);
    forEachPartMissing(mask, partner ? maskSnapshotOf(*partner) : nullptr, count);
}

void DocumentHistory::countRaster(const ImportedImage &image, int history, int shown)
{
    const auto [found, inserted] = m_rasters.try_emplace(image.identity());
    RasterCount &raster = found->second;
    const bool flattened = image.snapshot && image.snapshot->hasMaterializedPixels();
    if (inserted) {
        raster.images = ownImagesOf(image);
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
        for (const auto &[key, bytes] : imagesOf(image))
            images.insert(key);
        images.insert(image.thumbnail.cacheKey());
    };
    records.insert(layers.storage());
    for (size_t i = 0; i < layers.chunkCount(); ++i)
        records.insert(layers.chunk(i));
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
