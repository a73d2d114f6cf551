// Developing camera raw files: RawImporter beside LibRaw's own develop on the same file, with the
// same output parameters, in the same run. The files are Bayer mosaic DNGs that the benchmark
// writes itself, of 3000 x 2000 (6 MP), 6000 x 4000 (24 MP) and 12000 x 8000 (96 MP).
//
// An import (RawImporter::develop) opens, unpacks and develops the file, then tones and dithers
// LibRaw's own image straight into the layer. Its baseline is LibRaw's open, unpack,
// dcraw_process and dcraw_make_mem_image (the 16-bit RGB copy of the image through LibRaw's
// output curve), the develop LibRaw's own tools do. Both in processor time (every thread of the
// process, LibRaw's own included), as the medians of five interleaved rounds (BenchRounds.h):
// goal at most 1.10 x at each size. A preview (Queue::develop at a longest side of 800 with the
// file kept unpacked) develops at half size and scales down: goal at most 1.3 x LibRaw's
// half-size dcraw_process and dcraw_make_mem_image on a kept unpacked file.
//
// Memory: the peak resident growth of a 24 MP and a 96 MP import through the queue beside what
// the document budget is charged for it (RawImporter::budgetedPixels x
// DocumentLimits::bytesPerBudgetedPixel: the develop's peak, never less than the layer's pixels),
// both reported as manual "times" of one second a gigabyte with the bytes a pixel as a counter:
// goals at most 14 bytes a pixel (as a bound against the charge) and within the charge.
#include "io/RawImporter.h"
#include "raster/DocumentLimits.h"
#include "support/DngWriter.h"

#include "BenchGoals.h"
#include "BenchRounds.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <libraw/libraw.h>

#include <ctime>
#include <map>
#include <memory>

namespace {

struct RawFixture
{
    explicit RawFixture(int megapixels)
    {
        DngWriter::Spec spec;
        spec.width = megapixels == 6 ? 3000 : megapixels == 96 ? 12000 : 6000;
        spec.height = spec.width * 2 / 3;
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
        size = QSize(spec.width, spec.height);
    }
    QTemporaryDir dir;
    QString path;
    RawDevelopSettings settings;
    QSize size;
};

// The fixture of 6, 24 or 96 megapixels, written on first use.
RawFixture &fixture(int megapixels = 24)
{
    static std::map<int, std::unique_ptr<RawFixture>> made;
    std::unique_ptr<RawFixture> &f = made[megapixels];
    if (!f)
        f = std::make_unique<RawFixture>(megapixels);
    return *f;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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

// Argument: the fixture's megapixels. Manual time: the median processor time of the rounds.
void sizeArgs(benchmark::internal::Benchmark *b)
{
    for (const int megapixels : {6, 24, 96})
        b->Arg(megapixels);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

// Five interleaved rounds of LibRaw's develop and the import of the fixture, in processor time.
const BenchRoundMedians &developRounds(int megapixels)
{
    const RawFixture &f = fixture(megapixels);
    const auto libRaw = [&] {
        const QByteArray path = QFile::encodeName(f.path);
        const double start = processSeconds();
        auto raw = std::make_unique<LibRaw>();
        raw->open_file(path.constData());
        raw->unpack();
        setParameters(*raw, false);
        developOutput(*raw);
        raw.reset();
        return processSeconds() - start;
    };
    const auto import = [&] {
        const double start = processSeconds();
        QImage image = RawImporter::develop(f.path, f.settings, std::nullopt);
        benchmark::DoNotOptimize(image.constBits());
        image = QImage();
        return processSeconds() - start;
    };
    return benchRounds("RawDevelop/" + std::to_string(megapixels), 5, libRaw, import);
}

void RawDevelop_baselineFull(benchmark::State &state)
{
    reportRoundSide(state, developRounds(int(state.range(0))), false);
}

void RawDevelop_full(benchmark::State &state)
{
    reportRoundSide(state, developRounds(int(state.range(0))), true);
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

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Argument: the fixture's megapixels.
void memoryArgs(benchmark::internal::Benchmark *b)
{
    for (const int megapixels : {24, 96})
        b->Arg(megapixels);
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

void setBytesPerPixel(benchmark::State &state, const QSize &size, qint64 bytes)
{
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["bytes_per_pixel"] = double(bytes) / (double(size.width()) * size.height());
}

void RawDevelopMemory_charged(benchmark::State &state)
{
    const RawFixture &f = fixture(int(state.range(0)));
    const qint64 bytes = RawImporter::budgetedPixels(f.size) * DocumentLimits::bytesPerBudgetedPixel;
    for (auto _ : state)
        state.SetIterationTime(double(bytes) / 1e9);
    setBytesPerPixel(state, f.size, bytes);
}

// The import as the session runs it, through the queue, with the peak resident size set back to
// the current one just before.
void RawDevelopMemory_peak(benchmark::State &state)
{
    const RawFixture &f = fixture(int(state.range(0)));
    RawImporter::Queue &queue = RawImporter::Queue::shared();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        state.SkipWithError("the peak resident size cannot be reset here");
        return;
    }
    qint64 growth = 0;
    for (auto _ : state) {
        clear.write("5"); // the peak becomes the current resident size
        const qint64 before = statusBytes("VmRSS");
        QImage image = queue.develop(f.path, f.settings, std::nullopt);
        benchmark::DoNotOptimize(image.constBits());
        growth = statusBytes("VmHWM") - before;
        image = QImage();
        state.SetIterationTime(double(growth) / 1e9);
    }
    setBytesPerPixel(state, f.size, growth);
}

} // namespace

BENCHMARK(RawDevelop_baselineFull)->Name("RawDevelop/baseline_dcraw_process_make_mem_image_cpu")->Apply(sizeArgs);
BENCHMARK(RawDevelop_full)->Name("RawDevelop/full_cpu")->Apply(sizeArgs);
BENCHMARK(RawDevelop_baselineHalf)->Name("RawDevelopPreview/baseline_half_size")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(RawDevelop_preview)->Name("RawDevelopPreview/preview800")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(RawDevelopMemory_charged)->Name("RawDevelopMemory/baseline_budget_charged")->Apply(memoryArgs)->Iterations(1);
BENCHMARK(RawDevelopMemory_peak)->Name("RawDevelopMemory/peak_resident_growth")->Apply(memoryArgs)->Iterations(3);
const bool rawGoals = [] {
    for (const char *size : {"/6", "/24", "/96"})
        benchGoal(std::string("RawDevelop/full_cpu") + size,
                  std::string("RawDevelop/baseline_dcraw_process_make_mem_image_cpu") + size, 1.10);
    benchGoal("RawDevelopPreview/preview800", "RawDevelopPreview/baseline_half_size", 1.3);
    // The peak at most 14 bytes a pixel, and within what the budget is charged.
    for (const int megapixels : {24, 96}) {
        const QSize size = megapixels == 96 ? QSize(12000, 8000) : QSize(6000, 4000);
        const double charged = double(RawImporter::budgetedPixels(size)) * DocumentLimits::bytesPerBudgetedPixel;
        const std::string peak = "RawDevelopMemory/peak_resident_growth/" + std::to_string(megapixels);
        const std::string budget = "RawDevelopMemory/baseline_budget_charged/" + std::to_string(megapixels);
        benchGoal(peak, budget, 14.0 * size.width() * size.height() / charged);
        benchGoal(peak, budget, 1.0);
    }
    return true;
}();
