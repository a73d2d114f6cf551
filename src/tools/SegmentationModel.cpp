/*
 * Runs the segmentation network, which lives in an optional module reached through a table of
 * functions. The first run finds the model file, loads the module and keeps the network for later
 * runs; each run then takes the model's mutex. Failures to find, load or run the model end as
 * SubjectRemovalError with kind modelUnavailable and a text giving the cause.
 */
#include "tools/SegmentationModel.h"

#include "raster/Logging.h"
#include "raster/OptionalModule.h"
#include "tools/SegmentationModule.h"
#include "tools/SubjectRemovalError.h"

#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

const QString modelFile = QStringLiteral("vellanor/u2net.onnx");

// Atomic because runCount reads it without taking the model's mutex.
std::atomic<quint64> runs{0};

// Failures from OpenCV are also logged; the others are just thrown with their text.
[[noreturn]] void fail(const SegmentationFailure &failure)
{
    if (failure.fromOpenCV)
        qCWarning(lcApp).noquote() << "Remove Background's model failed:" << QString::fromStdString(failure.text);
    throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable, failure.text);
}

// Owns the network, which is released through the same function table that loaded it. The net
// stays null when loading fails, and the destructor then releases nothing.
struct Model
{
    const SegmentationFunctions *functions = nullptr;
    void *net = nullptr;
    std::mutex mutex; // around each run
    ~Model()
    {
        if (net)
            functions->release(net);
    }
};

std::unique_ptr<Model> load()
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, modelFile,
                                                QStandardPaths::LocateFile);
    if (path.isEmpty()) {
        const QString folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QStringLiteral(", "));
        qCWarning(lcApp).noquote() << "Remove Background finds no model in" << folders;
        throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable,
                                  QString(modelFile + QStringLiteral(" is in no data folder (") + folders
                                          + QLatin1Char(')'))
                                      .toStdString());
    }
    QString missing;
    const auto entry = reinterpret_cast<SegmentationModuleEntry>(
        OptionalModule::entry(QLatin1String(segmentationModuleFile), segmentationModuleEntry, &missing));
    if (!entry)
        throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable,
                                  QString(QStringLiteral("the network runner is missing: ") + missing).toStdString());
    qCInfo(lcApp).noquote() << "Remove Background loads its model from" << path;
    auto model = std::make_unique<Model>();
    model->functions = entry();
    SegmentationFailure failure;
    model->net = model->functions->load(path.toLocal8Bit().constData(), &failure);
    // The throw destroys the half-made Model, whose null net needs no release.
    if (!model->net)
        fail(failure);
    return model;
}

// Loaded on first use; a load that throws leaves the static unmade, so the next use tries again.
Model &model()
{
    // The language makes competing first callers wait for one load.
    static const std::unique_ptr<Model> instance = load();
    return *instance;
}

} // namespace

std::vector<float> SegmentationModel::run(const std::vector<float> &input)
{
    // Checked before model(), so input of the wrong length never triggers a load.
    if (input.size() != inputCount)
        throw std::logic_error("a segmentation model takes 3 x 320 x 320 values");
    Model &loaded = model();
    std::vector<float> output(outputCount);
    // Held until the function returns, so runs on the shared network take turns.
    const std::lock_guard<std::mutex> lock(loaded.mutex);
    bool forwarded = false;
    SegmentationFailure failure;
    const bool ran = loaded.functions->run(loaded.net, input.data(), output.data(), &forwarded, &failure);
    // Counted before the result is tested, so a run that went forward and then failed still
    // counts.
    if (forwarded)
        ++runs;
    if (!ran)
        fail(failure);
    return output;
}

quint64 SegmentationModel::runCount()
{
    return runs.load();
}
