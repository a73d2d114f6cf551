/*
 * Answers questions about layer positions from a kept index, rebuilt when the list's length, its
 * ids or the presence of mask sources differ; each question takes the lock and then calls update,
 * which relies on that lock.
 */
#include "session/LayerLookup.h"

void LayerLookup::update(const LayerList &layers)
{
    if (m_read && m_held.storage() == layers.storage())
        return;
    if (m_read && m_held.size() == layers.size()) {
        // Only whether a mask source exists is compared, not which: m_masked holds positions, so a
        // different source leaves it right.
        const bool same = LayerList::forEachDifferent(layers, m_held, [&](size_t i) {
            const ImageLayer &now = layers[i];
            const ImageLayer &was = m_held[i];
            return now.id == was.id && now.maskSourceID.has_value() == was.maskSourceID.has_value();
        });
        if (same) {
            m_held = layers;
            return;
        }
    }
    m_held = layers;
    m_read = true;
    m_first.clear();
    m_masked.clear();
    m_repeats = false;
    m_first.reserve(qsizetype(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) {
        const ImageLayer &layer = layers[i];
        // The first position wins: ids A, B, A give A at 0 and set m_repeats.
        if (m_first.contains(layer.id))
            m_repeats = true;
        else
            m_first.insert(layer.id, int(i));
        if (layer.maskSourceID)
            m_masked.push_back(int(i));
    }
}

int LayerLookup::indexOf(const LayerList &layers, const std::optional<QUuid> &id)
{
    if (!id)
        return -1;
    const std::lock_guard lock(m_mutex);
    update(layers);
    return m_first.value(*id, -1);
}

bool LayerLookup::repeatsIds(const LayerList &layers)
{
    const std::lock_guard lock(m_mutex);
    update(layers);
    return m_repeats;
}

std::vector<int> LayerLookup::maskedLayers(const LayerList &layers)
{
    const std::lock_guard lock(m_mutex);
    update(layers);
    return m_masked;
}
