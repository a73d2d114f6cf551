#include "render/EffectsPreviewCache.h"

EffectsPreviewCache::EffectsPreviewCache(QObject *parent)
    : QObject(parent)
{
}

std::optional<EffectsPreviewCache::Rendered> EffectsPreviewCache::rendered(const QUuid &layerID) const
{
    const auto entry = m_entries.constFind(layerID);
    return entry == m_entries.constEnd() ? std::nullopt : entry->rendered;
}

std::optional<EffectsPreviewCache::Seeded> EffectsPreviewCache::seeded(const QUuid &layerID) const
{
    const auto entry = m_entries.constFind(layerID);
    return entry == m_entries.constEnd() ? std::nullopt : entry->seeded;
}

void EffectsPreviewCache::store(const QUuid &layerID, const QImage &image, double margin)
{
    m_entries.insert(layerID, Entry{Rendered{image, margin}, std::nullopt});
}

void EffectsPreviewCache::seed(const QUuid &layerID, const QImage &image, const LayerTransform &placement)
{
    m_entries.insert(layerID, Entry{std::nullopt, Seeded{image, placement}});
}

void EffectsPreviewCache::clear()
{
    m_entries.clear();
}
