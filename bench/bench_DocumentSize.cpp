/*
 * Times ImageResizer and CanvasResizer on synthetic in-memory documents, with OpenCV and plain
 * memory copies as yardsticks. Each resizer benchmark takes its input from a cache keyed by size
 * and layer count, prepares its options, and calls the resizer inside the timed loop, so
 * generating pixels stays outside the measurement. The same const snapshot serves every iteration,
 * while the result is a local whose destruction is timed with the call.
 */
#include "project/CanvasResizer.h"
#include "project/ImageResizer.h"
#include "raster/RasterMemory.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cstring>
#include <map>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The document size operations on the real resizers, each beside a yardstick in the same run:
// - Image Size ("High quality") of a one-layer document down from 24 MP to 6 MP and from 100 MP
//   to 25 MP, and up from 6 MP to 24 MP, beside cv::resize of the same 8-bit RGBA buffer with
//   INTER_CUBIC (the baseline) and INTER_AREA;
// - Canvas Size adding a "Canvas Extension" to 100 MP, beside a memcpy of its 400 MB;
// - Canvas Size without extension on 50 layers of 24 MP, which must copy no raster, beside a
//   memcpy of one 24 MP raster.
namespace {

// The pixels field is a second handle on the raster given to the layers, which lets the OpenCV
// yardstick read the same picture as the resizer. With no layers it stays a null image.
struct Document
{
    ProjectSnapshot snapshot;
    QImage pixels;
};

// A document of width × height with `layers` layers all sharing one raster of that size.
Document document(int width, int height, int layers = 1)
{
    Document d;
    if (layers > 0)
        d.pixels = benchPixels(width, height, 5);
    d.snapshot.manifest.format = QStringLiteral("com.tavrisk.project");
    d.snapshot.manifest.version = 11;
    d.snapshot.manifest.width = width;
    d.snapshot.manifest.height = height;
    d.snapshot.manifest.resolution = 72;
    for (int i = 0; i < layers; ++i) {
        // The record's id is also the key into images, so both have to come from the same value.
        // Passing d.pixels copies a QImage handle, not its pixels: 50 layers of 6000 × 4000 need
        // one raster of 96 MB, not 4.8 GB.
        ProjectLayerRecord record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("Layer");
        record.transform = LayerTransform{0, 0, double(width), double(height), 0, false, false,
                                          LayerSampling::highQuality};
        record.imageFile = QStringLiteral("layer.png");
        d.snapshot.manifest.layers.push_back(record);
        d.snapshot.images.insert_or_assign(record.id, ImportedImage(d.pixels, QImage(), QStringLiteral("layer")));
    }
    return d;
}

// Google Benchmark may call a function several times while it settles on an iteration count, and
// the cache spares regenerating the raster for each call. A miss destroys the earlier document, so
// a reference returned before dangles after a call with another key: a benchmark can hold only one
// at a time.
Document &cached(int width, int height, int layers = 1)
{
    static std::map<std::tuple<int, int, int>, Document> documents;
    const auto key = std::make_tuple(width, height, layers);
    auto found = documents.find(key);
    if (found == documents.end()) {
        documents.clear(); // one large document at a time
        found = documents.emplace(key, document(width, height, layers)).first;
    }
    return found->second;
}

void imageSize(benchmark::State &state, int width, int height, int toWidth, int toHeight)
{
    const Document &d = cached(width, height);
    const ImageSizeOptions options{toWidth, toHeight, 72, LayerSampling::highQuality};
    for (auto _ : state) {
        ProjectSnapshot result = ImageResizer::resize(d.snapshot, options);
        benchmark::DoNotOptimize(result);
    }
}

#ifdef VELLANOR_BENCH_OPENCV
void openCV(benchmark::State &state, int width, int height, int toWidth, int toHeight, int interpolation)
{
    const Document &d = cached(width, height);
    // Wraps the QImage buffer without copying it, with the row stride passed explicitly. The
    // const_cast satisfies cv::Mat's constructor; cv::resize only reads its source. Mat takes rows
    // before columns, so height comes first here, while cv::Size below takes width first.
    const cv::Mat source(height, width, CV_8UC4, const_cast<uchar *>(d.pixels.constBits()),
                         size_t(d.pixels.bytesPerLine()));
    // Already has the size and type cv::resize will produce, so the calls reuse this buffer and no
    // allocation of the output is timed.
    cv::Mat out(toHeight, toWidth, CV_8UC4);
    for (auto _ : state) {
        cv::resize(source, out, cv::Size(toWidth, toHeight), 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
}
#endif

// Registers one size change under a common prefix: ImageSizeDown24MP gives ImageSizeDown24MP/drawn
// and, with OpenCV, /cv_cubic_baseline and /cv_area. The expansion brings its own semicolons, so
// the uses below have none.
#define DOCUMENT_SIZE_GROUP(name, w, h, tw, th)                                                                    \
    BENCHMARK_CAPTURE(imageSize, name, w, h, tw, th)->Name(#name "/drawn")->Unit(benchmark::kMillisecond);        \
    DOCUMENT_SIZE_OPENCV(name, w, h, tw, th)

#ifdef VELLANOR_BENCH_OPENCV
#define DOCUMENT_SIZE_OPENCV(name, w, h, tw, th)                                                                   \
    BENCHMARK_CAPTURE(openCV, name##_cubic, w, h, tw, th, cv::INTER_CUBIC)                                         \
        ->Name(#name "/cv_cubic_baseline")                                                                         \
        ->Unit(benchmark::kMillisecond);                                                                           \
    BENCHMARK_CAPTURE(openCV, name##_area, w, h, tw, th, cv::INTER_AREA)                                           \
        ->Name(#name "/cv_area")                                                                                   \
        ->Unit(benchmark::kMillisecond);
#else
// Expands to nothing, so without OpenCV each group still registers its drawn case.
#define DOCUMENT_SIZE_OPENCV(name, w, h, tw, th)
#endif

DOCUMENT_SIZE_GROUP(ImageSizeDown24MP, 6000, 4000, 3000, 2000)
DOCUMENT_SIZE_GROUP(ImageSizeUp6MP, 3000, 2000, 6000, 4000)
DOCUMENT_SIZE_GROUP(ImageSizeDown100MP, 10000, 10000, 5000, 5000)

void canvasExtension(benchmark::State &state)
{
    // Zero layers leave the input without any raster, so no layer pixels enter the measurement.
    // The 10000 × 10000 target has 100 million pixels of 4 bytes, the 400 MB that the yardstick
    // copies.
    const Document &d = cached(8000, 8000, 0);
    CanvasSizeOptions options;
    options.width = 10000;
    options.height = 10000;
    options.anchor = 4;
    options.extensionColor = CanvasExtensionColor{1, 1, 1};
    for (auto _ : state) {
        ProjectSnapshot result = CanvasResizer::resize(d.snapshot, options);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(canvasExtension)->Name("CanvasExtension100MP/extension")->Unit(benchmark::kMillisecond);

void copyBytes(benchmark::State &state, qint64 bytes)
{
    // The height is fixed and the width follows from 4 bytes a pixel: 400,000,000 / 4 / 10000
    // gives 10000, and 96,000,000 gives 2400. The division truncates, so a byte count must be a
    // multiple of 40,000 to be copied in full.
    QImage from = RasterMemory::allocate(int(bytes / 4 / 10000), 10000, QImage::Format_RGBA8888_Premultiplied);
    QImage to = RasterMemory::allocate(from.width(), from.height(), from.format());
    // Writing to both buffers first makes the system back their pages with memory, which keeps
    // page faults out of the timed copies.
    std::memset(from.bits(), 1, size_t(from.sizeInBytes()));
    std::memset(to.bits(), 0, size_t(to.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(copyBytes, 400MB, qint64(400'000'000))
    ->Name("CanvasExtension100MP/memcpy_baseline")
    ->Unit(benchmark::kMillisecond);

void canvasSizeShared(benchmark::State &state)
{
    // Both sides shrink and no extension colour is set. Copying every layer's raster would move 50
    // × 96 MB = 4.8 GB, so a time near or above the single 96 MB copy is a sign that sharing was
    // lost.
    const Document &d = cached(6000, 4000, 50);
    CanvasSizeOptions options;
    options.width = 5000;
    options.height = 3000;
    options.anchor = 4;
    for (auto _ : state) {
        ProjectSnapshot result = CanvasResizer::resize(d.snapshot, options);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(canvasSizeShared)->Name("CanvasSize50Layers/resize")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyBytes, 96MB, qint64(96'000'000))
    ->Name("CanvasSize50Layers/memcpy_24MP_baseline")
    ->Unit(benchmark::kMillisecond);

} // namespace
