#pragma once

#include "document/LayerTransform.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QUuid>

#include <optional>

// The finished effects renderings the canvas draws, one per layer: either rendered from the
// layer (an image padded by a margin around the layer's pixels) or seeded with an image and the
// placement to draw it at (the warped effects of a distort commit), shown until the effects are
// rendered again. GUI thread only.
class EffectsPreviewCache : public QObject
{
    Q_OBJECT

public:
    // A finished rendering: the effects image and the margin, in image pixels, by which it is
    // padded on every side around the layer's pixels.
    struct Rendered
    {
        QImage image;
        double margin = 0;
    };
    // A seeded image and where to draw it.
    struct Seeded
    {
        QImage image;
        LayerTransform placement;
    };

    explicit EffectsPreviewCache(QObject *parent);

    // The layer's finished rendering; none when nothing rendered is cached for it.
    std::optional<Rendered> rendered(const QUuid &layerID) const;
    // The layer's seeded image; none when the layer has none.
    std::optional<Seeded> seeded(const QUuid &layerID) const;

    // Stores a finished rendering for the layer, replacing a seeded image.
    void store(const QUuid &layerID, const QImage &image, double margin);
    // Stores a finished image and its placement as the layer's preview, replacing whatever the
    // layer had cached.
    void seed(const QUuid &layerID, const QImage &image, const LayerTransform &placement);
    void clear();

private:
    struct Entry
    {
        std::optional<Rendered> rendered;
        std::optional<Seeded> seeded;
    };
    QHash<QUuid, Entry> m_entries;
};
