// Photoshop files in the import queue: the read job, the conversion sheet's request and answer,
// and the insertion of an accepted file in one edit.
#include "session/EditorSession.h"

#include "document/LayerHierarchy.h"
#include "document/LayerNaming.h"
#include "document/ProjectError.h"
#include "io/ExportError.h"
#include "io/ImageImportError.h"
#include "io/PSDDocumentBuilder.h"
#include "io/PSDError.h"
#include "io/PSDReader.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RenderStop.h"

#include <QUnhandledException>

#include <map>
#include <memory>

namespace {

QString errorLine(const QUrl &url, const QString &message)
{
    return url.fileName() + QStringLiteral(": ") + message;
}

// Whether a record lies inside more groups than a document holds: 64 around a layer, 63
// around a group (following parent links; a loop counts as too deep).
bool nestedTooDeeply(const std::vector<ProjectLayerRecord> &records)
{
    std::map<QUuid, std::optional<QUuid>> parents;
    for (const ProjectLayerRecord &record : records)
        parents.emplace(record.id, record.parentID);
    for (const ProjectLayerRecord &record : records) {
        const int allowed = LayerHierarchy::maxEnclosingGroups - (record.isGroup.value_or(false) ? 1 : 0);
        int depth = 0;
        for (std::optional<QUuid> at = record.parentID; at && depth <= allowed; ++depth) {
            const auto parent = parents.find(*at);
            at = parent == parents.end() ? std::nullopt : parent->second;
        }
        if (depth > allowed)
            return true;
    }
    return false;
}

// Checks the hierarchy the layers would make. The Photoshop import's own refusals: groups
// nested deeper than a document holds, or (a file-side tree no reader should make) damage;
// never the project's message, which speaks of a project the user did not open.
void validateImported(const std::vector<ProjectLayerRecord> &records)
{
    try {
        LayerHierarchy::validate(records);
    } catch (const ProjectError &) {
        throw PSDError(nestedTooDeeply(records) ? PSDError::NestedTooDeeply : PSDError::Damaged);
    }
}

std::vector<ProjectLayerRecord> hierarchyOf(const std::vector<ImageLayer> &layers)
{
    std::vector<ProjectLayerRecord> records;
    records.reserve(layers.size());
    for (const ImageLayer &layer : layers)
        records.push_back(layer.hierarchyRecord());
    return records;
}

// The job: the layered read, the layer rasters and the layers built from them, on a pool
// thread, within budget; it stops at its next look once stop is raised (CancellationError).
// The file's refusals become the result's message; anything else reaches the job's end.
SessionJobs::PhotoshopRead readFile(const QString &path, qint64 budget, const std::atomic<bool> *stop)
{
    const RenderStop guard(stop);
    SessionJobs::PhotoshopRead read;
    try {
        PSDDocument document = PSDReader::read(path, budget);
        if (document.records.empty()) {
            read.compositeOnly = true;
            return read;
        }
        if (document.records.size() > size_t(DocumentLimits::maxLayers))
            throw PSDError(PSDError::TooManyLayers);
        RenderStop::check();
        const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
        RenderStop::check();
        PSDImport import = PSDDocumentBuilder::makeImport(document, assets, budget);
        // Refused here, before the user is asked: the file alone nests too deeply.
        validateImported(hierarchyOf(import.layers));
        read.import = std::move(import);
    } catch (const PSDError &error) {
        read = {};
        read.error = QString::fromUtf8(error.what());
    } catch (const ImageImportError &error) {
        read = {};
        read.error = QString::fromUtf8(error.what());
    } catch (const ExportError &error) {
        read = {};
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

} // namespace

void EditorSession::readPhotoshop(const QUrl &url)
{
    beginPSDReading(QStringLiteral("Open “%1”?").arg(url.fileName()), QStringLiteral("Import"));
    // Set once finishPhotoshopRead has taken the file over; until then (a failed job, a result
    // dropped, a builder failure) the job's end closes the sheet and moves the queue on.
    auto taken = std::make_shared<bool>(false);
    JobEnd end;
    end.name = "a Photoshop read";
    end.isCurrent = [this] { return !importRequests.empty(); };
    end.showFailure = [this, url](const QString &message) { importErrors.append(errorLine(url, message)); };
    end.otherFailure = [url](const std::exception_ptr &failure) { return importFailureMessage(failure, url); };
    end.settle = [this, taken] {
        if (*taken)
            return;
        conversionAnswer = nullptr;
        endPSDReading();
        continueImports();
    };
    photoshopStop = std::make_shared<std::atomic<bool>>(false);
    runJob([path = url.toLocalFile(), budget = remainingPixels(), stop = photoshopStop] {
               return readFile(path, budget, stop.get());
           },
           [this, url, taken](SessionJobs::PhotoshopRead read) {
               finishPhotoshopRead(std::move(read), url);
               *taken = true;
           },
           std::move(end));
}

void EditorSession::beginPSDReading(const QString &title, const QString &confirmTitle)
{
    conversionCancelled = false;
    conversionRequest = PSDConversionRequest{title, confirmTitle, {}, true};
    showsConversionSheet = true;
    Q_EMIT changed();
}

void EditorSession::finishPhotoshopRead(SessionJobs::PhotoshopRead read, const QUrl &url)
{
    if (read.compositeOnly) {
        endPSDReading();
        // Cancelled while reading: the composite is skipped like a layered file would be.
        if (conversionCancelled)
            continueImports();
        else
            decode(url, true);
        return;
    }
    if (!read.import) {
        endPSDReading();
        importErrors.append(errorLine(url, read.error));
        continueImports();
        return;
    }
    // Built on the job's thread: taking it over here costs nothing.
    auto import = std::make_shared<const PSDImport>(std::move(*read.import));
    read = {};
    std::vector<PSDConversion> conversions = import->conversions;
    finishPSDReading(conversions, [this, import, url](bool accepted) {
        if (accepted) {
            const int depth = history.depth();
            try {
                insertPhotoshop(*import, nameWithoutSuffix(url.toLocalFile()), importPoint);
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                try {
                    while (history.depth() > depth)
                        endEdit();
                    importErrors.append(errorLine(url, importFailureMessage(failure, url)));
                } catch (...) {
                    qCWarning(lcIO) << "a failed Photoshop import could not be recorded";
                }
            }
        }
        continueImports();
    });
}

void EditorSession::finishPSDReading(const std::vector<PSDConversion> &conversions, std::function<void(bool)> answer)
{
    if (conversionCancelled || conversions.empty()) {
        endPSDReading();
        if (answer)
            answer(!conversionCancelled);
        return;
    }
    conversionAnswer = std::move(answer);
    if (!conversionRequest)
        conversionRequest = PSDConversionRequest();
    conversionRequest->conversions = conversions;
    conversionRequest->isReading = false;
    qCInfo(lcIO) << "Photoshop conversions listed:" << conversions.size();
    Q_EMIT changed();
}

void EditorSession::finishConversion(bool accepted)
{
    showsConversionSheet = false;
    if (conversionRequest) {
        if (!accepted && conversionRequest->isReading) {
            conversionCancelled = true;
            // The read job stops at its next look and ends quietly; the queue then moves on.
            if (photoshopStop)
                photoshopStop->store(true);
        }
        conversionRequest.reset();
    }
    Q_EMIT changed();
    std::function<void(bool)> answer = std::exchange(conversionAnswer, nullptr);
    if (!answer)
        return;
    QMetaObject::invokeMethod(
        this,
        [answer = std::move(answer), accepted] {
            try {
                answer(accepted);
            } catch (...) {
                qCWarning(lcIO) << "the answer to a Photoshop import failed";
            }
        },
        Qt::QueuedConnection);
}

void EditorSession::endPSDReading()
{
    if (conversionAnswer)
        return;
    showsConversionSheet = false;
    conversionRequest.reset();
    Q_EMIT changed();
}

void EditorSession::insertPhotoshop(const PSDImport &import, const QString &name, std::optional<QPointF> dropPoint)
{
    const size_t fileLayers = import.layers.size();
    if (!document) {
        if (fileLayers > size_t(DocumentLimits::maxLayers))
            throw PSDError(PSDError::TooManyLayers);
        validateImported(hierarchyOf(import.layers));

        beginEdit(QStringLiteral("Import Photoshop File"));
        CanvasDocument made(import.width, import.height);
        made.resolution = import.resolution;
        made.layers = LayerList(import.layers);
        document = std::move(made);
        viewport.fit(QSizeF(import.width, import.height));
        std::optional<QUuid> active;
        for (auto layer = import.layers.rbegin(); layer != import.layers.rend(); ++layer) {
            if (!layer->parentID) {
                active = layer->id;
                break;
            }
        }
        if (!active && !import.layers.empty())
            active = import.layers.back().id;
        setActiveLayerID(active);
        endEdit();
    } else {
        if (document->layers.size() + fileLayers + 1 > size_t(DocumentLimits::maxLayers))
            throw PSDError(PSDError::TooManyLayers);
        std::vector<ImageLayer> added = import.layers;
        ImageLayer group(name, QSizeF(document->width, document->height));
        group.isGroup = true;
        if (const LayerHandle active = activeLayer())
            group.parentID = active->isGroup ? std::optional(active->id) : active->parentID;

        std::optional<QRectF> bounds;
        for (const ImageLayer &layer : added) {
            if (layer.isGroup)
                continue;
            const QRectF box(layer.transform.x, layer.transform.y, layer.transform.width, layer.transform.height);
            bounds = bounds ? (*bounds | box) : box;
        }
        if (dropPoint && bounds) {
            const QPointF shift = *dropPoint - (bounds->topLeft() + 0.5 * QPointF(bounds->width(), bounds->height()));
            for (ImageLayer &layer : added) {
                layer.transform.x += shift.x();
                layer.transform.y += shift.y();
            }
        }
        for (ImageLayer &layer : added) {
            if (!layer.parentID)
                layer.parentID = group.id;
        }

        std::vector<ProjectLayerRecord> records;
        records.reserve(document->layers.size() + added.size() + 1);
        for (const ImageLayer &layer : document->layers)
            records.push_back(layer.hierarchyRecord());
        records.push_back(group.hierarchyRecord());
        for (const ImageLayer &layer : added)
            records.push_back(layer.hierarchyRecord());
        validateImported(records);

        beginEdit(QStringLiteral("Import Photoshop File"));
        LayerList layers = document->layers;
        const QUuid groupID = group.id;
        const std::optional<QUuid> groupParent = group.parentID;
        layers.push_back(std::move(group));
        for (ImageLayer &layer : added)
            layers.push_back(std::move(layer));
        document->layers = std::move(layers);
        if (groupParent)
            collapsedGroupIDs.remove(*groupParent);
        setActiveLayerID(groupID);
        endEdit();
    }
    qCInfo(lcIO) << "imported a Photoshop file of" << fileLayers << "layers";
}
