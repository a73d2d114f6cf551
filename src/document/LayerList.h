#pragma once

#include "document/ImageLayer.h"

#include <QUuid>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// A layer record shared between document states. Immutable while shared: the only way to change
// a record in a document is LayerList::edit, which clones it first when anything else holds it.
// Records are made by LayerList itself (push_back, insert and emplace_back of values); pass on
// handles it gave out, never one made elsewhere.
using LayerHandle = std::shared_ptr<const ImageLayer>;

// The layers of a document, bottom to top: a value holding one handle per layer record.
//
// Copying a list copies one pointer: the handle storage itself is shared between copies and
// copied on the first write, so every history state shares the records (and, when nothing
// changed, the storage) of its neighbours. Reads go by const reference; writes go through
// edit(i), which clones only what another copy still shares. Edits that rebuild the stack move
// handles (handle(i), insert/push_back of a handle), never copy records.
//
// Copies may be handed to other threads: shared records are never changed, and their sharing is
// counted atomically. One list value itself is not to be written while another thread reads it.
class LayerList
{
public:
    using Handles = std::vector<LayerHandle>;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ImageLayer;
        using difference_type = std::ptrdiff_t;
        using pointer = const ImageLayer *;
        using reference = const ImageLayer &;

        const_iterator() = default;
        explicit const_iterator(Handles::const_iterator at) : m_at(at) {}

        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const LayerHandle &handle() const { return *m_at; }

        const_iterator &operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_at; return old; }
        const_iterator &operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_at; return old; }
        const_iterator &operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_at - b.m_at;
        }
        friend bool operator==(const const_iterator &, const const_iterator &) = default;
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_at <=> b.m_at;
        }

    private:
        Handles::const_iterator m_at;
    };
    using iterator = const_iterator;
    using value_type = ImageLayer;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const ImageLayer &;
    using const_reference = const ImageLayer &;

    LayerList() = default;
    // Each layer becomes a record of its own. Explicit: rebuilding a document's list from plain
    // values would silently stop sharing every record with the states before it.
    explicit LayerList(const std::vector<ImageLayer> &layers);
    LayerList(std::initializer_list<ImageLayer> layers);
    // A list of existing records, shared with whoever else holds them.
    static LayerList fromHandles(Handles handles);

    size_t size() const { return m_handles ? m_handles->size() : 0; }
    bool empty() const { return size() == 0; }
    const ImageLayer &operator[](size_t index) const { return *(*m_handles)[index]; }
    // Throws std::out_of_range past the end.
    const ImageLayer &at(size_t index) const;
    const ImageLayer &front() const { return *m_handles->front(); }
    const ImageLayer &back() const { return *m_handles->back(); }
    const_iterator begin() const { return const_iterator(handles().begin()); }
    const_iterator end() const { return const_iterator(handles().end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    const LayerHandle &handle(size_t index) const { return (*m_handles)[index]; }
    const Handles &handles() const;
    // The handle storage: two lists with the same storage hold the same records.
    const void *storage() const { return m_handles.get(); }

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
        detached().push_back(std::move(record));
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
    void clear() { m_handles.reset(); }
    void reserve(size_t count);
    // Removes the layers the predicate accepts and returns how many.
    template<typename Predicate>
    size_t removeIf(Predicate &&accept)
    {
        if (empty())
            return 0;
        return std::erase_if(detached(), [&](const LayerHandle &h) { return accept(*h); });
    }
    template<typename Predicate>
    friend size_t erase_if(LayerList &list, Predicate &&accept)
    {
        return list.removeIf(std::forward<Predicate>(accept));
    }

    // Copies of the records, for code that needs plain values.
    std::vector<ImageLayer> toVector() const;

    // Pairwise in order under ImageLayer equality; a record compared with itself is equal
    // without a member walk.
    friend bool operator==(const LayerList &a, const LayerList &b);
    // Pairwise in order under ImageLayer equality.
    friend bool operator==(const LayerList &a, const std::vector<ImageLayer> &b);

private:
    // The handle storage, unshared first.
    Handles &detached();

    std::shared_ptr<Handles> m_handles;
};

// The position of the first layer with this id; -1 when the id is none or no layer has it.
int indexOf(const LayerList &layers, const std::optional<QUuid> &id);
