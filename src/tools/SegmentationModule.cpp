// The segmentation network runner, built as its own shared module with OpenCV's DNN module
// (see SegmentationModule.h).
#include "tools/SegmentationModule.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <memory>

namespace {

constexpr int side = 320;
constexpr size_t outputCount = size_t(side) * side;

struct Net
{
    cv::dnn::Net net;
    std::string outputName; // the layer of graph output 0
};

// The first line of OpenCV's description of a failure.
std::string firstLine(const cv::Exception &error)
{
    std::string text = error.err;
    text.erase(0, text.find_first_not_of("\n> "));
    if (text.empty())
        text = error.what();
    return text.substr(0, text.find('\n'));
}

void *load(const char *path, SegmentationFailure *failure)
{
    try {
        // OpenCV's own "[ERROR:...]" lines would repeat what the program logs.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        auto loaded = std::make_unique<Net>();
        loaded->net = cv::dnn::readNetFromONNX(path);
        if (loaded->net.empty()) {
            failure->text = "the model file holds no network";
            return nullptr;
        }
        // OpenCV appends one layer per graph output, in the graph's order, after the layers of
        // the nodes; its list of unconnected outputs is sorted by name and forward() without a
        // name gives the last one. Output 0 is therefore the first unconnected layer in layer order.
        const std::vector<std::string> outputs = loaded->net.getUnconnectedOutLayersNames();
        for (const std::string &name : loaded->net.getLayerNames()) {
            if (std::find(outputs.begin(), outputs.end(), name) != outputs.end()) {
                loaded->outputName = name;
                return loaded.release();
            }
        }
        failure->text = "the model has no output";
        return nullptr;
    } catch (const cv::Exception &error) {
        failure->text = firstLine(error);
        failure->fromOpenCV = true;
        return nullptr;
    }
}

bool run(void *handle, const float *input, float *output, bool *forwarded, SegmentationFailure *failure)
{
    Net &loaded = *static_cast<Net *>(handle);
    *forwarded = false;
    try {
        const int shape[] = {1, 3, side, side};
        loaded.net.setInput(cv::Mat(4, shape, CV_32F, const_cast<float *>(input)));
        // The output shares its memory with the net's blobs: it is read before the next run.
        cv::Mat out = loaded.net.forward(loaded.outputName);
        *forwarded = true;
        if (out.depth() != CV_32F) {
            failure->text = "its first output does not hold 32-bit floats";
            return false;
        }
        const size_t count = out.total() * size_t(out.channels());
        if (count < outputCount) {
            failure->text = "its first output holds " + std::to_string(count) + " values, fewer than 320 x 320";
            return false;
        }
        if (!out.isContinuous())
            out = out.clone();
        std::copy_n(out.ptr<float>(), outputCount, output);
        return true;
    } catch (const cv::Exception &error) {
        failure->text = firstLine(error);
        failure->fromOpenCV = true;
        return false;
    }
}

void release(void *handle)
{
    delete static_cast<Net *>(handle);
}

const SegmentationFunctions functions{load, run, release};

} // namespace

extern "C" const SegmentationFunctions *vellanorSegmentationFunctions()
{
    return &functions;
}
