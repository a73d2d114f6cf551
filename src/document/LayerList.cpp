/*
 * Implements a list of shared layer records that copies on write at three levels: the spine, its
 * chunks of handles and the records. A write unshares the spine first, then the chunk it touches,
 * and edit() also the record. Inserting and erasing collect the handles behind the change and pass
 * them to replaceFrom(), which cuts the list and appends them again, so chunks wholly before the
 * change stay shared. The spine also caches whether a record is held twice, and adding outside
 * handles resets that to unknown.
 */
#include "document/LayerList.h"

#include <algorithm>
#include <stdexcept>

LayerList::LayerList(const std::vector<ImageLayer> &layers)
{
    reserve(layers.size());
    for (const ImageLayer &layer : layers)
        push_back(layer);
}

LayerList::LayerList(std::initializer_list<ImageLayer> layers)
{
    reserve(layers.size());
    for (const ImageLayer &layer : layers)
        push_back(layer);
}

LayerList LayerList::fromHandles(std::vector<LayerHandle> handles)
{
    LayerList list;
    list.reserve(handles.size());
    for (LayerHandle &handle : handles)
        list.append(std::move(handle));
    // mayRepeat() would create storage, so an empty list is left without any.
    if (!list.empty())
        list.mayRepeat();
    return list;
}

const ImageLayer &LayerList::at(size_t index) const
{
    if (index >= size())
        throw std::out_of_range("no layer at this index");
    return (*this)[index];
}

// Copying a shared spine copies its chunk pointers, which raises the use count of each chunk above
// 1. The writers rely on that count to know that a chunk must be copied too.
LayerList::Spine &LayerList::spine()
{
    if (!m_spine)
        m_spine = std::make_shared<Spine>();
    else if (m_spine.use_count() > 1)
        m_spine = std::make_shared<Spine>(*m_spine); // shares every chunk
    return *m_spine;
}

LayerHandle &LayerList::slotForWrite(size_t index)
{
    if (index >= size())
        throw std::out_of_range("no layer at this index");
    // The spine must be unshared before the chunk's count is read. Two lists on one spine hold its
    // chunks through a single pointer each, so the count could be 1 and the write would show in
    // both lists. Position 300 lies in chunk 2, slot 44.
    ChunkPointer &chunk = spine().chunks[index >> chunkShift];
    if (chunk.use_count() > 1)
        chunk = std::make_shared<Chunk>(*chunk);
    return chunk->slots[index & (chunkSize - 1)];
}

// Leaves the cached repeat answer alone, so a caller adding handles from outside must call
// mayRepeat() itself.
void LayerList::append(LayerHandle handle)
{
    Spine &storage = spine();
    if (storage.chunks.empty() || storage.chunks.back()->count == chunkSize)
        storage.chunks.push_back(std::make_shared<Chunk>());
    else if (storage.chunks.back().use_count() > 1)
        storage.chunks.back() = std::make_shared<Chunk>(*storage.chunks.back());
    Chunk &last = *storage.chunks.back();
    last.slots[last.count++] = std::move(handle);
    ++storage.size;
}

void LayerList::replaceFrom(size_t index, std::vector<LayerHandle> tail)
{
    index = std::min(index, size());
    Spine &storage = spine();
    // Index 130 gives whole 1 and rest 2: two chunks stay and the second is cut to 2 handles.
    // Index 128 gives 1 and 0, so no empty chunk is left at the end.
    const size_t whole = index >> chunkShift;
    const size_t rest = index & (chunkSize - 1);
    storage.chunks.resize(whole + (rest ? 1 : 0));
    storage.size = index;
    if (storage.once.load(std::memory_order_relaxed) == 0)
        storage.once.store(-1, std::memory_order_relaxed); // a repeat may have gone
    if (rest) {
        ChunkPointer &last = storage.chunks.back();
        if (last.use_count() > 1)
            last = std::make_shared<Chunk>(*last);
        // Lowering the count alone would leave the dropped handles in their slots and keep their
        // records alive.
        for (size_t j = rest; j < last->count; ++j)
            last->slots[j].reset();
        last->count = rest;
    }
    for (LayerHandle &handle : tail)
        append(std::move(handle));
}

ImageLayer &LayerList::edit(size_t index)
{
    LayerHandle &record = slotForWrite(index);
    // Copying a shared chunk has already raised the record's count, so this test also sees sharing
    // through chunks. A record repeated within this list is cloned too, and only this position
    // changes.
    if (record.use_count() > 1) {
        record = std::make_shared<ImageLayer>(*record);
        if (m_spine->once.load(std::memory_order_relaxed) == 0)
            m_spine->once.store(-1, std::memory_order_relaxed); // a repeat may have gone
    }
    // Every record is made non-const (make_shared<ImageLayer>) and only handed out as const;
    // this list is now its sole owner, so writing it changes no other state.
    return const_cast<ImageLayer &>(*record);
}

void LayerList::push_back(ImageLayer layer)
{
    append(std::make_shared<ImageLayer>(std::move(layer)));
}

void LayerList::push_back(LayerHandle handle)
{
    append(std::move(handle));
    mayRepeat();
}

void LayerList::insert(size_t index, ImageLayer layer)
{
    insertHandles(index, {std::make_shared<ImageLayer>(std::move(layer))});
}

void LayerList::insert(size_t index, LayerHandle handle)
{
    insertHandles(index, {std::move(handle)});
    mayRepeat();
}

void LayerList::insert(size_t index, std::vector<ImageLayer> layers)
{
    std::vector<LayerHandle> records;
    records.reserve(layers.size());
    for (ImageLayer &layer : layers)
        records.push_back(std::make_shared<ImageLayer>(std::move(layer)));
    insertHandles(index, std::move(records));
}

void LayerList::insertHandles(size_t index, std::vector<LayerHandle> handles)
{
    index = std::min(index, size());
    handles.reserve(handles.size() + size() - index);
    // The handles behind the index are gathered before replaceFrom() cuts them off. Inserting X at
    // 1 into A, B, C gathers X, B, C and replaces everything from 1 on.
    for (size_t i = index; i < size(); ++i)
        handles.push_back(handle(i));
    replaceFrom(index, std::move(handles));
}

LayerList::const_iterator LayerList::insert(const_iterator before, ImageLayer layer)
{
    // Kept as a number because the insertion can replace the chunk array that iterators point
    // into; the returned iterator is built afresh.
    const std::ptrdiff_t index = before - begin();
    insert(size_t(index), std::move(layer));
    return begin() + index;
}

void LayerList::erase(size_t index)
{
    if (index >= size())
        throw std::out_of_range("no layer at this index");
    erase(begin() + std::ptrdiff_t(index));
}

LayerList::const_iterator LayerList::erase(const_iterator at)
{
    return erase(at, at + 1);
}

LayerList::const_iterator LayerList::erase(const_iterator first, const_iterator last)
{
    const std::ptrdiff_t from = first - begin();
    const std::ptrdiff_t to = last - begin();
    if (from == to)
        return first;
    std::vector<LayerHandle> tail;
    tail.reserve(size() - size_t(to));
    for (size_t i = size_t(to); i < size(); ++i)
        tail.push_back(handle(i));
    replaceFrom(size_t(from), std::move(tail));
    return begin() + from;
}

void LayerList::pop_back()
{
    // On an empty list size() - 1 wraps to the largest value, which replaceFrom() clamps to 0, so
    // nothing is removed.
    replaceFrom(size() - 1, {});
}

void LayerList::replace(size_t index, LayerHandle handle)
{
    slotForWrite(index) = std::move(handle);
    mayRepeat();
}

void LayerList::swap(size_t a, size_t b)
{
    if (a >= size() || b >= size())
        throw std::out_of_range("no layer at this index");
    if (a == b)
        return;
    // This copy keeps the first record alive while its slot is overwritten. The list ends up with
    // the same records, so the cached repeat answer still holds.
    LayerHandle first = handle(a);
    slotForWrite(a) = handle(b);
    slotForWrite(b) = std::move(first);
}

void LayerList::reserve(size_t count)
{
    // Makes room for chunk pointers only, rounded up: 129 layers give (129 + 127) >> 7 = 2.
    if (count > size())
        spine().chunks.reserve((count + chunkSize - 1) >> chunkShift);
}

bool LayerList::holdsEachRecordOnce() const
{
    if (!m_spine)
        return true;
    // Lists on the same spine share this answer. Relaxed order is enough, since threads asking at
    // once about the same unchanged handles store the same value.
    const signed char known = m_spine->once.load(std::memory_order_relaxed);
    if (known >= 0)
        return known == 1;
    std::vector<const ImageLayer *> records;
    records.reserve(size());
    for (const LayerHandle &record : handles())
        records.push_back(record.get());
    std::sort(records.begin(), records.end());
    const bool once = std::adjacent_find(records.begin(), records.end()) == records.end();
    m_spine->once.store(once ? 1 : 0, std::memory_order_relaxed);
    return once;
}

std::vector<ImageLayer> LayerList::toVector() const
{
    std::vector<ImageLayer> result;
    result.reserve(size());
    for (const ImageLayer &layer : *this)
        result.push_back(layer);
    return result;
}

bool operator==(const LayerList &a, const LayerList &b)
{
    // forEachDifferent() visits only positions both lists have, so without this test a list would
    // equal a longer one that begins with it.
    if (a.size() != b.size())
        return false;
    return LayerList::forEachDifferent(a, b, [&](size_t i) { return *a.handle(i) == *b.handle(i); });
}

bool operator==(const LayerList &a, const std::vector<ImageLayer> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

int indexOf(const LayerList &layers, const std::optional<QUuid> &id)
{
    if (!id)
        return -1;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == *id)
            return int(i);
    }
    return -1;
}
