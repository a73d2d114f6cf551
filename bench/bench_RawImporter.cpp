// Developing camera raw files: RawImporter beside LibRaw's own develop on the same file, with the
// same output parameters, in the same run. The file is a 6000 x 4000 Bayer mosaic DNG that the
// benchmark writes itself. An import (RawImporter::develop) opens, unpacks and develops the file
// and adds the tone pass and dithering: goal at most 1.25 x LibRaw's open, unpack, dcraw_process
// and dcraw_make_mem_image. A preview (Queue::develop at a longest side of 800 with the file kept
// unpacked) develops at half size and scales down: goal at most 1.3 x LibRaw's half-size
// dcraw_process and dcraw_make_mem_image on a kept unpacked file. The tone pass is one table
// lookup a channel, so it costs little next to LibRaw's demosaic.
#include "io/RawImporter.h"
#include "support/DngWriter.h"

#include "BenchGoals.h"

#include <benchmark/benchmark.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <libraw/libraw.h>

#include <memory>

namespace {

struct RawFixture
{
    RawFixture()
    {
        DngWriter::Spec spec;
        spec.width = 6000;
        spec.height = 4000;
        spec.whiteLevel = 16383;
        spec.blackLevel = 512;
        spec.asShotNeutral = {0.55, 1, 0.7};
        // A smooth picture with fine texture, so that the demosaic works as on a photograph.
        spec.sample = [](int x, int y, int c) {
            return uint16_t(512 + ((x * (c + 1) * 3 + y * 5 + ((x * 7919 + y * 104729) % 97)) % 15000));
        };
        path = dir.filePath(QStringLiteral("bench.dng"));
        DngWriter::save(spec, path);
        settings = RawImporter::asShot(path).value_or(RawDevelopSettings{});
    }
    QTemporaryDir dir;
    QString path;
    RawDevelopSettings settings;
};

RawFixture &fixture()
{
    static RawFixture made;
    return made;
}

// LibRaw's parameters as RawImporter sets them (linear 16-bit sRGB, no automatic brightness or
// white balance), with neutral multipliers.
void setParameters(LibRaw &raw, bool halfSize)
{
    libraw_output_params_t &params = raw.imgdata.params;
    params.output_color = 1;
    params.output_bps = 16;
    params.gamm[0] = 1.0;
    params.adjust_maximum_thr = 0;
    params.no_auto_bright = 1;
    params.use_auto_wb = 0;
    params.use_camera_wb = 0;
    params.user_mul[0] = 1.8f;
    params.user_mul[1] = 1;
    params.user_mul[2] = 1.4f;
    params.half_size = halfSize ? 1 : 0;
}

void developOutput(LibRaw &raw)
{
    raw.dcraw_process();
    int code = 0;
    libraw_processed_image_t *image = raw.dcraw_make_mem_image(&code);
    benchmark::DoNotOptimize(image);
    raw.dcraw_clear_mem(image);
}

void RawDevelop_baselineFull(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(fixture().path);
    for (auto _ : state) {
        auto raw = std::make_unique<LibRaw>();
        raw->open_file(path.constData());
        raw->unpack();
        setParameters(*raw, false);
        developOutput(*raw);
    }
}

void RawDevelop_full(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage image = RawImporter::develop(fixture().path, fixture().settings, std::nullopt);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void RawDevelop_baselineHalf(benchmark::State &state)
{
    auto raw = std::make_unique<LibRaw>();
    raw->open_file(QFile::encodeName(fixture().path).constData());
    raw->unpack();
    for (auto _ : state) {
        setParameters(*raw, true);
        developOutput(*raw);
    }
}

void RawDevelop_preview(benchmark::State &state)
{
    RawImporter::Queue &queue = RawImporter::Queue::shared();
    queue.develop(fixture().path, fixture().settings, 800); // keeps the file unpacked
    RawDevelopSettings settings = fixture().settings;
    for (auto _ : state) {
        settings.exposure = settings.exposure == 0 ? 0.5f : 0; // as a slider moves
        const QImage image = queue.develop(fixture().path, settings, 800);
        benchmark::DoNotOptimize(image.constBits());
    }
    queue.release();
}

} // namespace

BENCHMARK(RawDevelop_baselineFull)->Name("RawDevelop/baseline_dcraw_process")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RawDevelop_full)->Name("RawDevelop/full")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RawDevelop_baselineHalf)->Name("RawDevelop/baseline_half_size")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(RawDevelop_preview)->Name("RawDevelop/preview800")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
const bool rawGoals = [] {
    benchGoal("RawDevelop/full", "RawDevelop/baseline_dcraw_process", 1.25);
    benchGoal("RawDevelop/preview800", "RawDevelop/baseline_half_size", 1.3);
    return true;
}();
