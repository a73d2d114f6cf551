#pragma once

#include <QSet>
#include <QString>

// The name pattern ("Layer %1", "Folder %1") filled with the smallest whole number from 1 up
// that no layer of the list bears exactly (case-sensitive, groups included).
template<typename Layers>
QString firstFreeLayerName(const Layers &layers, const QString &pattern)
{
    QSet<QString> taken;
    taken.reserve(qsizetype(layers.size()));
    for (const auto &layer : layers)
        taken.insert(layer.name);
    // Among n + 1 candidates at most n are taken, so the loop ends.
    for (qsizetype n = 1;; ++n) {
        const QString name = pattern.arg(n);
        if (!taken.contains(name))
            return name;
    }
}
