#pragma once

#include "document/ImageLayer.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// A layer record shared between document states. Immutable while shared: the only way to change
// a record in a document is LayerList::edit, which clones it first when anything else holds it.
// Records are made by LayerList itself (push_back, insert and emplace_back of values); pass on
// handles it gave out, never one made elsewhere.
using LayerHandle = std::shared_ptr<const ImageLayer>;

// The layers of a document, bottom to top: a value holding one handle per layer record.
//
// Copying a list copies one pointer: the storage is shared between copies and copied on the
// first write, so every history state shares the records (and, when nothing changed, the
// storage) of its neighbours. The handles lie in chunks of `chunkSize`, each shared between
// copies the same way, so a write copies the chunk it changes and the list of chunks, never every
// handle: editing one record of a large list costs one chunk. Reads go by const reference;
// writes go through edit(i), which clones only what another copy still shares. Edits that
// rebuild the stack move handles (handle(i), insert/push_back of a handle), never copy records.
//
// A chunk holds the handles of one fixed range of positions (chunk k: positions k * chunkSize
// on) and stays at that place in every list sharing it, so two lists holding the same chunk at
// a place hold the same records there: comparers skip it (sameChunk, forEachDifferent).
//
// Copies may be handed to other threads: shared records and chunks are never changed, and their
// sharing is counted atomically. One list value itself is not to be written while another thread
// reads it.
class LayerList
{
public:
    static constexpr size_t chunkShift = 7;
    static constexpr size_t chunkSize = size_t(1) << chunkShift;

private:
    struct Chunk
    {
        std::array<LayerHandle, chunkSize> slots;
        size_t count = 0;
    };
    using ChunkPointer = std::shared_ptr<Chunk>;
    struct Spine
    {
        Spine() = default;
        Spine(const Spine &other)
            : chunks(other.chunks), size(other.size), once(other.once.load(std::memory_order_relaxed))
        {
        }

        std::vector<ChunkPointer> chunks; // every chunk full but the last, which is not empty
        size_t size = 0;
        // Whether no record is held twice: 1 yes, 0 no, -1 not known yet (found when asked).
        mutable std::atomic<signed char> once = 1;
    };

    // Walks positions of one spine; yields the records (Handle false) or their handles.
    template<bool Handle>
    class Walker
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::conditional_t<Handle, LayerHandle, ImageLayer>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type *;
        using reference = const value_type &;

        Walker() = default;
        Walker(const ChunkPointer *chunks, size_t at) : m_chunks(chunks), m_at(at) {}

        reference operator*() const { return deref(m_at); }
        pointer operator->() const { return &deref(m_at); }
        reference operator[](difference_type n) const { return deref(size_t(difference_type(m_at) + n)); }
        const LayerHandle &handle() const { return slot(m_at); }

        Walker &operator++() { ++m_at; return *this; }
        Walker operator++(int) { Walker old = *this; ++m_at; return old; }
        Walker &operator--() { --m_at; return *this; }
        Walker operator--(int) { Walker old = *this; --m_at; return old; }
        Walker &operator+=(difference_type n) { m_at = size_t(difference_type(m_at) + n); return *this; }
        Walker &operator-=(difference_type n) { m_at = size_t(difference_type(m_at) - n); return *this; }
        friend Walker operator+(Walker it, difference_type n) { return it += n; }
        friend Walker operator+(difference_type n, Walker it) { return it += n; }
        friend Walker operator-(Walker it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Walker &a, const Walker &b)
        {
            return difference_type(a.m_at) - difference_type(b.m_at);
        }
        friend bool operator==(const Walker &a, const Walker &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Walker &a, const Walker &b) { return a.m_at <=> b.m_at; }

    private:
        const LayerHandle &slot(size_t at) const { return m_chunks[at >> chunkShift]->slots[at & (chunkSize - 1)]; }
        reference deref(size_t at) const
        {
            if constexpr (Handle)
                return slot(at);
            else
                return *slot(at);
        }

        const ChunkPointer *m_chunks = nullptr;
        size_t m_at = 0;
    };

public:
    using const_iterator = Walker<false>;
    using iterator = const_iterator;
    using value_type = ImageLayer;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const ImageLayer &;
    using const_reference = const ImageLayer &;

    // The handles of a list, in order: a view, valid while the list is unchanged. It converts to
    // a plain vector (a copy of every handle) where one is needed.
    class Handles
    {
    public:
        using const_iterator = Walker<true>;
        using iterator = const_iterator;
        using value_type = LayerHandle;

        Handles() = default;
        size_t size() const { return m_spine ? m_spine->size : 0; }
        bool empty() const { return size() == 0; }
        const LayerHandle &operator[](size_t index) const { return begin()[std::ptrdiff_t(index)]; }
        const LayerHandle &front() const { return (*this)[0]; }
        const LayerHandle &back() const { return (*this)[size() - 1]; }
        const_iterator begin() const { return const_iterator(m_spine ? m_spine->chunks.data() : nullptr, 0); }
        const_iterator end() const { return const_iterator(m_spine ? m_spine->chunks.data() : nullptr, size()); }
        operator std::vector<LayerHandle>() const { return {begin(), end()}; }

    private:
        friend class LayerList;
        explicit Handles(const Spine *spine) : m_spine(spine) {}
        const Spine *m_spine = nullptr;
    };

    LayerList() = default;
    // Each layer becomes a record of its own. Explicit: rebuilding a document's list from plain
    // values would silently stop sharing every record with the states before it.
    explicit LayerList(const std::vector<ImageLayer> &layers);
    LayerList(std::initializer_list<ImageLayer> layers);
    // A list of existing records, shared with whoever else holds them.
    static LayerList fromHandles(std::vector<LayerHandle> handles);

    size_t size() const { return m_spine ? m_spine->size : 0; }
    bool empty() const { return size() == 0; }
    const ImageLayer &operator[](size_t index) const { return *handle(index); }
    // Throws std::out_of_range past the end.
    const ImageLayer &at(size_t index) const;
    const ImageLayer &front() const { return (*this)[0]; }
    const ImageLayer &back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(chunkData(), 0); }
    const_iterator end() const { return const_iterator(chunkData(), size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    const LayerHandle &handle(size_t index) const
    {
        return m_spine->chunks[index >> chunkShift]->slots[index & (chunkSize - 1)];
    }
    Handles handles() const { return Handles(m_spine.get()); }
    // The storage: two lists with the same storage hold the same records.
    const void *storage() const { return m_spine.get(); }

    // How many chunks the handles lie in; chunk k holds positions k * chunkSize on.
    size_t chunkCount() const { return m_spine ? m_spine->chunks.size() : 0; }
    // The chunk at the place, by identity, and what each chunk costs.
    const void *chunk(size_t index) const { return m_spine->chunks[index].get(); }
    static constexpr size_t chunkBytes = sizeof(Chunk);
    // What the storage costs besides its chunks; 0 without storage.
    size_t storageBytes() const
    {
        return m_spine ? sizeof(Spine) + m_spine->chunks.capacity() * sizeof(ChunkPointer) : 0;
    }
    // Whether both lists hold the same chunk at the place: then they hold the same records at
    // its positions.
    static bool sameChunk(const LayerList &a, const LayerList &b, size_t chunk)
    {
        return chunk < a.chunkCount() && chunk < b.chunkCount()
            && a.m_spine->chunks[chunk] == b.m_spine->chunks[chunk];
    }
    // Calls visit(i) for each position below both sizes where the two lists hold different
    // records, in order, skipping the chunks they share whole; stops early when visit returns
    // false, and then returns false.
    template<typename Visit>
    static bool forEachDifferent(const LayerList &a, const LayerList &b, Visit &&visit)
    {
        if (a.storage() == b.storage())
            return true;
        const size_t common = std::min(a.size(), b.size());
        for (size_t chunk = 0; chunk * chunkSize < common; ++chunk) {
            if (sameChunk(a, b, chunk))
                continue;
            const LayerHandle *left = a.m_spine->chunks[chunk]->slots.data();
            const LayerHandle *right = b.m_spine->chunks[chunk]->slots.data();
            const size_t first = chunk * chunkSize;
            const size_t count = std::min(chunkSize, common - first);
            for (size_t j = 0; j < count; ++j) {
                if (left[j] != right[j] && !visit(first + j))
                    return false;
            }
        }
        return true;
    }

    // Whether every record is held at one place only. Lists made of values and changed by
    // edit, erase, swap and the like always are; a list given handles is looked over once.
    bool holdsEachRecordOnce() const;

    // The record at the index, for writing. It is cloned first when another list (another
    // document state, a render job's copy) shares it, so the change shows in this list only.
    // The reference stays valid until this list is next changed or copied; write through it
    // before copying the list (an edit bracket's begin copies the document), never after, or the
    // copy would see the write.
    ImageLayer &edit(size_t index);

    void push_back(ImageLayer layer);
    void push_back(LayerHandle handle);
    template<typename... Args>
    ImageLayer &emplace_back(Args &&...args)
    {
        auto record = std::make_shared<ImageLayer>(std::forward<Args>(args)...);
        ImageLayer &result = *record;
        append(std::move(record));
        return result;
    }
    // Inserts before the index (size() appends).
    void insert(size_t index, ImageLayer layer);
    void insert(size_t index, LayerHandle handle);
    // Each layer becomes a record of its own, the first at the index.
    void insert(size_t index, std::vector<ImageLayer> layers);
    const_iterator insert(const_iterator before, ImageLayer layer);
    void erase(size_t index);
    const_iterator erase(const_iterator at);
    const_iterator erase(const_iterator first, const_iterator last);
    void pop_back();
    // Puts another record at the index.
    void replace(size_t index, LayerHandle handle);
    // Exchanges the records at the two indices; neither is copied.
    void swap(size_t a, size_t b);
    void clear() { m_spine.reset(); }
    void reserve(size_t count);
    // Removes the layers the predicate accepts and returns how many.
    template<typename Predicate>
    size_t removeIf(Predicate &&accept)
    {
        const size_t count = size();
        size_t first = 0;
        while (first < count && !accept(*handle(first)))
            ++first;
        if (first == count)
            return 0;
        std::vector<LayerHandle> kept;
        for (size_t i = first + 1; i < count; ++i) {
            if (!accept(*handle(i)))
                kept.push_back(handle(i));
        }
        replaceFrom(first, std::move(kept));
        return count - size();
    }
    template<typename Predicate>
    friend size_t erase_if(LayerList &list, Predicate &&accept)
    {
        return list.removeIf(std::forward<Predicate>(accept));
    }

    // Copies of the records, for code that needs plain values.
    std::vector<ImageLayer> toVector() const;

    // Pairwise in order under ImageLayer equality; a record compared with itself, or a chunk
    // with itself, is equal without a member walk.
    friend bool operator==(const LayerList &a, const LayerList &b);
    // Pairwise in order under ImageLayer equality.
    friend bool operator==(const LayerList &a, const std::vector<ImageLayer> &b);

private:
    const ChunkPointer *chunkData() const { return m_spine ? m_spine->chunks.data() : nullptr; }
    // The storage, unshared first (made when there is none).
    Spine &spine();
    // The handle slot at the index, its chunk unshared first.
    LayerHandle &slotForWrite(size_t index);
    // Drops every handle from the index on, then appends the given ones there.
    void replaceFrom(size_t index, std::vector<LayerHandle> tail);
    // Inserts the handles before the index, and the handles from there on after them.
    void insertHandles(size_t index, std::vector<LayerHandle> handles);
    // Handles from outside may repeat a record the list holds.
    void mayRepeat() { spine().once.store(-1, std::memory_order_relaxed); }
    void append(LayerHandle handle);

    std::shared_ptr<Spine> m_spine;
};

// The position of the first layer with this id; -1 when the id is none or no layer has it.
int indexOf(const LayerList &layers, const std::optional<QUuid> &id);
