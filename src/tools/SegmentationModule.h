#pragma once

#include <string>

// The segmentation model's network runner, kept in the module "vellanor_segmentation.so" with
// OpenCV's DNN module (and the protobuf, BLAS and threading libraries it pulls in), so that the
// program starts without loading them. Plain functions only: no OpenCV type crosses into the
// program, and every OpenCV failure comes back as a SegmentationFailure.
struct SegmentationFailure
{
    std::string text;        // the user-facing detail
    bool fromOpenCV = false; // OpenCV threw (the program logs those)
};

struct SegmentationFunctions
{
    // Reads the ONNX model at path (local 8-bit encoding). Null on failure, with failure set.
    void *(*load)(const char *path, SegmentationFailure *failure);
    // Runs a loaded net on 1 x 3 x 320 x 320 floats and writes the first 320 x 320 values of its
    // first output to output. On failure returns false with failure set; forwarded tells whether
    // the net ran at all. One call at a time per net.
    bool (*run)(void *net, const float *input, float *output, bool *forwarded, SegmentationFailure *failure);
    // Frees a loaded net.
    void (*release)(void *net);
};

// The module's entry point, looked up by the name below: its table of functions.
using SegmentationModuleEntry = const SegmentationFunctions *(*)();
inline constexpr char segmentationModuleFile[] = "vellanor_segmentation.so";
inline constexpr char segmentationModuleEntry[] = "vellanorSegmentationFunctions";
