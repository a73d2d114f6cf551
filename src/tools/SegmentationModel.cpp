#include "tools/SegmentationModel.h"

#include "raster/Logging.h"
#include "tools/SubjectRemovalError.h"

#include <QStandardPaths>
#include <QStringList>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

const QString modelFile = QStringLiteral("vellanor/u2net.onnx");

std::atomic<quint64> runs{0};

struct Model
{
    cv::dnn::Net net;
    std::string outputName; // the layer of graph output 0
    std::mutex mutex;       // around setInput and forward
};

// OpenCV appends one layer per graph output, in the graph's order, after the layers of the
// nodes; its list of unconnected outputs is sorted by name and forward() without a name gives
// the last one. Output 0 is therefore the first unconnected layer in layer order.
std::string firstOutput(cv::dnn::Net &net)
{
    const std::vector<std::string> outputs = net.getUnconnectedOutLayersNames();
    for (const std::string &name : net.getLayerNames()) {
        if (std::find(outputs.begin(), outputs.end(), name) != outputs.end())
            return name;
    }
    throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable, "the model has no output");
}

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
    qCInfo(lcApp).noquote() << "Remove Background loads its model from" << path;
    // OpenCV's own "[ERROR:...]" lines would repeat what the warning below says.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    auto model = std::make_unique<Model>();
    model->net = cv::dnn::readNetFromONNX(path.toLocal8Bit().toStdString());
    if (model->net.empty())
        throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable, "the model file holds no network");
    model->outputName = firstOutput(model->net);
    return model;
}

// Loaded on first use; a load that throws leaves the static unmade, so the next use tries again.
Model &model()
{
    static const std::unique_ptr<Model> instance = load();
    return *instance;
}

// The first line of OpenCV's description of a failure.
std::string firstLine(const cv::Exception &error)
{
    std::string text = error.err;
    text.erase(0, text.find_first_not_of("\n> "));
    if (text.empty())
        text = error.what();
    return text.substr(0, text.find('\n'));
}

} // namespace

std::vector<float> SegmentationModel::run(const std::vector<float> &input)
{
    if (input.size() != inputCount)
        throw std::logic_error("a segmentation model takes 3 x 320 x 320 values");
    try {
        Model &loaded = model();
        // The output shares its memory with the net's blobs, so it is read before the lock goes.
        const std::lock_guard<std::mutex> lock(loaded.mutex);
        const int shape[] = {1, 3, side, side};
        loaded.net.setInput(cv::Mat(4, shape, CV_32F, const_cast<float *>(input.data())));
        cv::Mat out = loaded.net.forward(loaded.outputName);
        ++runs;
        if (out.depth() != CV_32F)
            throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable,
                                      "its first output does not hold 32-bit floats");
        const size_t count = out.total() * size_t(out.channels());
        if (count < outputCount)
            throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable,
                                      "its first output holds " + std::to_string(count)
                                          + " values, fewer than 320 x 320");
        if (!out.isContinuous())
            out = out.clone();
        const float *values = out.ptr<float>();
        return std::vector<float>(values, values + outputCount);
    } catch (const cv::Exception &error) {
        const std::string line = firstLine(error);
        qCWarning(lcApp).noquote() << "Remove Background's model failed:" << QString::fromStdString(line);
        throw SubjectRemovalError(SubjectRemovalError::Kind::modelUnavailable, line);
    }
}

quint64 SegmentationModel::runCount()
{
    return runs.load();
}
