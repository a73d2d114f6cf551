#include "document/LayerList.h"

#include <algorithm>
#include <stdexcept>

namespace {

const LayerList::Handles noHandles;

} // namespace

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

LayerList LayerList::fromHandles(Handles handles)
{
    LayerList list;
    if (!handles.empty())
        list.m_handles = std::make_shared<Handles>(std::move(handles));
    return list;
}

const ImageLayer &LayerList::at(size_t index) const
{
    if (index >= size())
        throw std::out_of_range("no layer at this index");
    return (*this)[index];
}

const LayerList::Handles &LayerList::handles() const
{
    return m_handles ? *m_handles : noHandles;
}

LayerList::Handles &LayerList::detached()
{
    if (!m_handles)
        m_handles = std::make_shared<Handles>();
    else if (m_handles.use_count() > 1)
        m_handles = std::make_shared<Handles>(*m_handles);
    return *m_handles;
}

ImageLayer &LayerList::edit(size_t index)
{
    LayerHandle &record = detached().at(index);
    if (record.use_count() > 1)
        record = std::make_shared<ImageLayer>(*record);
    // Every record is made non-const (make_shared<ImageLayer>) and only handed out as const;
    // this list is now its sole owner, so writing it changes no other state.
    return const_cast<ImageLayer &>(*record);
}

void LayerList::push_back(ImageLayer layer)
{
    detached().push_back(std::make_shared<ImageLayer>(std::move(layer)));
}

void LayerList::push_back(LayerHandle handle)
{
    detached().push_back(std::move(handle));
}

void LayerList::insert(size_t index, ImageLayer layer)
{
    insert(index, LayerHandle(std::make_shared<ImageLayer>(std::move(layer))));
}

void LayerList::insert(size_t index, LayerHandle handle)
{
    Handles &handles = detached();
    handles.insert(handles.begin() + std::ptrdiff_t(std::min(index, handles.size())), std::move(handle));
}

void LayerList::insert(size_t index, std::vector<ImageLayer> layers)
{
    Handles records;
    records.reserve(layers.size());
    for (ImageLayer &layer : layers)
        records.push_back(std::make_shared<ImageLayer>(std::move(layer)));
    Handles &handles = detached();
    handles.insert(handles.begin() + std::ptrdiff_t(std::min(index, handles.size())),
                   std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

LayerList::const_iterator LayerList::insert(const_iterator before, ImageLayer layer)
{
    const std::ptrdiff_t index = before - begin();
    insert(size_t(index), std::move(layer));
    return begin() + index;
}

void LayerList::erase(size_t index)
{
    Handles &handles = detached();
    handles.erase(handles.begin() + std::ptrdiff_t(index));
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
    Handles &handles = detached();
    handles.erase(handles.begin() + from, handles.begin() + to);
    return begin() + from;
}

void LayerList::pop_back()
{
    detached().pop_back();
}

void LayerList::replace(size_t index, LayerHandle handle)
{
    detached().at(index) = std::move(handle);
}

void LayerList::swap(size_t a, size_t b)
{
    Handles &handles = detached();
    std::swap(handles.at(a), handles.at(b));
}

void LayerList::reserve(size_t count)
{
    if (count > size())
        detached().reserve(count);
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
    if (a.storage() == b.storage())
        return true;
    const LayerList::Handles &left = a.handles();
    const LayerList::Handles &right = b.handles();
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i] && !(*left[i] == *right[i]))
            return false;
    }
    return true;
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
