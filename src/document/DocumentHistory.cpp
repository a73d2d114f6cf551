#include "document/DocumentHistory.h"

#include <algorithm>
#include <functional>

template<typename Visit>
void DocumentHistory::forEachRaster(const std::optional<CanvasDocument> &document, Visit &&visit)
{
    if (!document)
        return;
    const auto visitImage = [&](const ImportedImage &image) {
        visit(rasterKeyOf(image), qint64(image.byteCount()));
        visit(thumbnailKeyOf(image), qint64(image.thumbnail.sizeInBytes()));
    };
    for (const ImageLayer &layer : document->layers) {
        if (layer.image)
            visitImage(*layer.image);
        if (layer.mask)
            visitImage(layer.mask->image);
    }
}

size_t DocumentHistory::RasterKeyHash::operator()(const RasterKey &key) const noexcept
{
    const size_t a = std::hash<quintptr>()(key.address);
    const size_t b = std::hash<qint64>()(key.key);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

DocumentHistory::DocumentHistory(int entryLimit, long long byteLimit)
    : m_entryLimit(std::max(entryLimit, 0))
    , m_byteLimit(std::max<long long>(byteLimit, 0))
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

    m_revision = QUuid::createUuid();
    m_undoEntries.push_back(Entry{m_title, std::move(before), Snapshot{document, activeLayerID, m_revision}});
    retain(m_undoEntries.back());

    const RasterKeySet none;
    qint64 ignored = 0;
    for (const Entry &entry : m_redoEntries)
        release(entry, none, ignored);
    m_redoEntries.clear();
    trim(document);
}

std::optional<DocumentHistory::Snapshot> DocumentHistory::undo()
{
    if (m_depth > 0 || m_undoEntries.empty())
        return std::nullopt;
    m_redoEntries.push_back(std::move(m_undoEntries.back()));
    m_undoEntries.pop_back();
    // Moving an entry between the stacks changes nothing the entries hold together.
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
    const RasterKeySet shown = shownBy(current);
    qint64 retained = retainedBeside(shown);
    while (true) {
        if (entryCount() <= size_t(m_entryLimit) && retained <= m_byteLimit)
            return;
        std::vector<Entry> *stack = !m_undoEntries.empty() ? &m_undoEntries
                                  : !m_redoEntries.empty() ? &m_redoEntries
                                                           : nullptr;
        if (!stack)
            return;
        // The front of either stack is the step farthest from the current state.
        release(stack->front(), shown, retained);
        stack->erase(stack->begin());
    }
}

qint64 DocumentHistory::retainedBytes(const std::optional<CanvasDocument> &current) const
{
    return retainedBeside(shownBy(current));
}

void DocumentHistory::reset()
{
    m_undoEntries.clear();
    m_redoEntries.clear();
    m_pending.reset();
    m_depth = 0;
    m_revision = QUuid::createUuid();
    m_savedRevision = m_revision;
    m_retained.clear();
    m_retainedTotal = 0;
}

void DocumentHistory::adopt(DocumentHistory &&other)
{
    m_undoEntries = std::move(other.m_undoEntries);
    m_redoEntries = std::move(other.m_redoEntries);
    m_retained = std::move(other.m_retained);
    m_retainedTotal = other.m_retainedTotal;
    m_revision = other.m_revision;
    other.m_undoEntries.clear();
    other.m_redoEntries.clear();
    other.m_retained.clear();
    other.m_retainedTotal = 0;
}

void DocumentHistory::retain(const Entry &entry)
{
    const auto add = [this](const RasterKey &key, qint64 bytes) {
        auto [it, inserted] = m_retained.try_emplace(key, Retained{bytes, 0});
        if (inserted)
            m_retainedTotal += bytes;
        ++it->second.references;
    };
    forEachRaster(entry.before.document, add);
    forEachRaster(entry.after.document, add);
}

void DocumentHistory::release(const Entry &entry, const RasterKeySet &shown, qint64 &retained)
{
    const auto remove = [&](const RasterKey &key, qint64) {
        const auto it = m_retained.find(key);
        if (it == m_retained.end() || --it->second.references > 0)
            return;
        m_retainedTotal -= it->second.bytes;
        if (!shown.contains(key))
            retained -= it->second.bytes;
        m_retained.erase(it);
    };
    forEachRaster(entry.before.document, remove);
    forEachRaster(entry.after.document, remove);
}

qint64 DocumentHistory::retainedBeside(const RasterKeySet &shown) const
{
    qint64 total = m_retainedTotal;
    for (const auto &[key, unused] : shown) {
        const auto it = m_retained.find(key);
        if (it != m_retained.end())
            total -= it->second.bytes;
    }
    return total;
}

DocumentHistory::RasterKeySet DocumentHistory::shownBy(const std::optional<CanvasDocument> &document)
{
    RasterKeySet shown;
    if (document)
        shown.reserve(document->layers.size() * 2);
    forEachRaster(document, [&shown](const RasterKey &key, qint64) { shown.try_emplace(key, 0); });
    return shown;
}

DocumentHistory::RasterKey DocumentHistory::rasterKeyOf(const ImportedImage &image)
{
    const ImageIdentity identity = image.identity();
    return RasterKey{quintptr(identity.address), qint64(identity.key)};
}

DocumentHistory::RasterKey DocumentHistory::thumbnailKeyOf(const ImportedImage &image)
{
    return RasterKey{0, image.thumbnail.cacheKey()};
}
