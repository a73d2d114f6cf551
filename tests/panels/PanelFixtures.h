#pragma once

#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <optional>
#include <vector>

// Small documents for the layers panel's tests. Layers are listed bottom to top, as the
// document holds them.
namespace PanelFixtures {

// A layer without pixels, as a blank layer is.
inline ImageLayer blank(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer(name, QSizeF(10, 10));
    layer.parentID = parent;
    return layer;
}

inline ImageLayer folder(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer = blank(name, parent);
    layer.isGroup = true;
    return layer;
}

// A pixel layer whose image is imageWidth × imageHeight, shown at its own size at (0, 0).
inline ImageLayer pixels(const QString &name, int imageWidth = 8, int imageHeight = 8,
                         std::optional<QUuid> parent = std::nullopt)
{
    const QImage image = TestSupport::solidImage(imageWidth, imageHeight, 200, 40, 40, 255);
    ImageLayer layer(ImportedImage(image, image, name), QPointF(0, 0));
    layer.name = name;
    layer.parentID = parent;
    return layer;
}

inline void open(EditorSession &session, const std::vector<ImageLayer> &layers,
                 std::optional<QUuid> active = std::nullopt, int width = 1000, int height = 1000)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
    session.setActiveLayerID(active);
}

// `count` blank layers "Layer 1" (bottom) to "Layer <count>" (top).
inline std::vector<ImageLayer> manyLayers(int count)
{
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(count));
    for (int i = 1; i <= count; ++i)
        layers.push_back(blank(QStringLiteral("Layer %1").arg(i)));
    return layers;
}

inline const ImageLayer &named(const EditorSession &session, const QString &name)
{
    for (const ImageLayer &layer : session.document->layers) {
        if (layer.name == name)
            return layer;
    }
    qFatal("no layer named %s", qPrintable(name));
}

inline QUuid idOf(const EditorSession &session, const QString &name)
{
    return named(session, name).id;
}

// Names bottom to top, "/<folder>" after layers inside a folder.
inline QStringList stack(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers) {
        QString text = layer.name;
        if (layer.parentID) {
            const int parent = indexOf(session.document->layers, layer.parentID);
            text += QLatin1Char('/') + (parent >= 0 ? session.document->layers[size_t(parent)].name : QStringLiteral("?"));
        }
        result << text;
    }
    return result;
}

inline QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

inline QStringList selectedNames(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers) {
        if (session.selectedLayerIDs.contains(layer.id))
            result << layer.name;
    }
    return result;
}

// Lets queued updates run.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace PanelFixtures
