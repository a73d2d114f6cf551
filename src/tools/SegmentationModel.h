#pragma once

#include <QtGlobal>

#include <vector>

// The salient-object segmentation model, the file "vellanor/u2net.onnx" of the first generic
// data folder that holds it, run by OpenCV's DNN module. It takes one float tensor of
// 1 x 3 x 320 x 320 and its first graph output holds at least 320 x 320 floats, a larger value
// meaning more likely subject.
//
// The model is loaded once, on first use, under thread-safe initialisation; a failed load is
// tried again on the next use, so a model installed later is found without a restart. One net
// serves every thread: its runs are serialised, as overlapping runs on one OpenCV net give wrong
// results.
class SegmentationModel
{
public:
    static constexpr int side = 320;
    static constexpr size_t inputCount = size_t(3) * side * side;
    static constexpr size_t outputCount = size_t(side) * side;

    // The first 320 x 320 values of the model's first output for the input planes (red, green,
    // blue, inputCount floats). Throws SubjectRemovalError modelUnavailable when the file is in
    // no data folder, cannot be loaded or run, or gives fewer values (OpenCV's own failure text
    // as the detail), and std::logic_error for an input of another length. Any thread.
    static std::vector<float> run(const std::vector<float> &input);

    // How many times the model has run in this process (for the cache's tests and the log).
    static quint64 runCount();
};
