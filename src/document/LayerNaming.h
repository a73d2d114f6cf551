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

// The file name of a path (after its last "/") without its last suffix; the whole file name
// when its last full stop is its first or last character or there is none: "Trip.tavr" ->
// "Trip", "photo.final.tavr" -> "photo.final", ".tavr" and "notes." unchanged. A folder path
// may end in separators ("Trip.tavr/"): its name is the last part before them.
inline QString nameWithoutSuffix(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString fileName = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < fileName.size() - 1)
        return fileName.left(dot);
    return fileName;
}
