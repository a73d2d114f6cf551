#pragma once

#include "document/LayerList.h"

#include <QHash>
#include <QUuid>

#include <mutex>
#include <optional>
#include <vector>

// Where a document's layers lie, by id, kept between questions. It holds the records it was
// read from, so a record the document changed since is a new record (LayerList clones what it
// shares): when only a few records were replaced by records of the same ids, the positions are
// kept and only the handles are compared; otherwise they are read again. Safe to ask from any
// thread.
class LayerLookup
{
public:
    // The position of the first layer of `layers` with the id; -1 when the id is none or no
    // layer has it (as indexOf).
    int indexOf(const LayerList &layers, const std::optional<QUuid> &id);
    // Whether two layers of `layers` share an id.
    bool repeatsIds(const LayerList &layers);
    // The positions of the layers of `layers` that have a mask source, in order.
    std::vector<int> maskedLayers(const LayerList &layers);

private:
    void update(const LayerList &layers);

    std::mutex m_mutex;
    LayerList m_held;
    bool m_read = false;
    QHash<QUuid, int> m_first;
    std::vector<int> m_masked;
    bool m_repeats = false;
};
