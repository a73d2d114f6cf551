#include "document/LayerBlendMode.h"
#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/CameraRawKernels.h"
#include "filters/pixels/DitherPixels.h"
#include "filters/pixels/InvertPixels.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/NoisePixels.h"
#include "io/PngEncoder.h"
#include "io/ProfileConversion.h"
#include "raster/AlphaKernels.h"
#include "raster/BlurKernels.h"
#include "raster/CpuFeatures.h"
#include "render/BlendKernels.h"
#include "render/HslBlend.h"
#include "render/CoverKernels.h"
#include "render/DownsampleKernels.h"

#include "BenchOneCore.h"
#include "BenchRounds.h"

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Every kernel with vector builds, each build beside the narrower ones: the kernel's plain name
// run with holdKernelBuild on one core, all its builds in five interleaved rounds, each build's
// row the median of its rounds ("KernelBuilds/<kernel>/<build>", manual time). A wider build more
// than 10 % slower than a narrower one is a fault (generic vector code can turn into lane-by-lane
// code under a wider target); scripts/kernel-builds reads this output and lists every such row.
// A build the processor cannot run (or that VELLANOR_SIMD_WIDEST or VELLANOR_NO_SIMD hold back)
// keeps its row, marked skipped with the reason.
//
// The work is of realistic shape but sized so that one call takes a few milliseconds: rasters of
// 2047 × 512 premultiplied RGBA (an odd width, so every row ends in a tail), the row kernels over
// as many rows. In-place kernels get their input back before every call, untimed.
namespace {

constexpr int kWidth = 2047;
constexpr int kHeight = 512;
constexpr int kRounds = 5;
// Calls per side and round: enough for this many seconds of the narrowest build.
constexpr double kSideSeconds = 0.01;

// Premultiplied RGBA of every alpha (a third transparent, a third opaque, a third between), the
// colours up to alpha; the same for the same seed. Rows are packed (bytesPerLine = 4 × width).
std::vector<uchar> premultiplied(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<uchar> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const int kind = random.bounded(3);
        const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : random.bounded(256);
        for (int c = 0; c < 3; ++c)
            pixels[i + size_t(c)] = uchar(random.bounded(alpha + 1));
        pixels[i + 3] = uchar(alpha);
    }
    return pixels;
}

std::vector<uchar> randomBytes(size_t n, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<uchar> bytes(n);
    for (uchar &b : bytes)
        b = uchar(random.bounded(256));
    return bytes;
}

std::vector<float> randomFloats(size_t n, float high, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<float> values(n);
    for (float &v : values)
        v = float(random.generateDouble()) * high;
    return values;
}

// Normalised Gaussian half-taps w0 … wr of sigma.
std::vector<float> gaussianTaps(double sigma)
{
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(size_t(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
        w[size_t(i)] = std::exp(-double(i * i) / (2 * sigma * sigma));
        sum += i ? 2 * w[size_t(i)] : w[size_t(i)];
    }
    std::vector<float> taps;
    for (const double v : w)
        taps.push_back(float(v / sum));
    return taps;
}

constexpr qsizetype kStride = qsizetype(kWidth) * 4;

// The rasters the kernels read, made once.
struct Inputs
{
    std::vector<uchar> backdrop = premultiplied(kWidth, kHeight, 11);
    std::vector<uchar> source = premultiplied(kWidth, kHeight, 12);
    std::vector<uchar> coverage = randomBytes(size_t(kWidth) * kHeight, 13);
    std::vector<uchar> work = backdrop;
    std::vector<uchar> out = std::vector<uchar>(backdrop.size());
    std::vector<uchar> alpha = std::vector<uchar>(size_t(kWidth) * kHeight);
};

Inputs &inputs()
{
    static Inputs shared;
    return shared;
}

// Puts the backdrop back into the in-place kernels' raster.
void restoreWork()
{
    Inputs &in = inputs();
    std::memcpy(in.work.data(), in.backdrop.data(), in.backdrop.size());
}

// One kernel: its name, the widest build it has (a narrower one runs in place of a wider build it
// lacks, so such a row would only repeat one), whether the processor runs a build of it beyond the
// instruction set's own check (AVX2 with FMA, AVX-512 with BW and VL), the untimed preparation
// before each call and the call itself through the kernel's plain name.
struct Kernel
{
    std::string name;
    KernelBuild widest = KernelBuild::avx512;
    std::function<std::string(KernelBuild)> missing; // why a build cannot run here, or empty
    std::function<void()> prepare;
    std::function<void()> call;
};

// Why the processor cannot run a build (the instruction set it lacks), or empty.
std::string processorLacks(KernelBuild build)
{
    if (build == KernelBuild::avx2 && !cpuHasAvx2())
        return "this processor has no AVX2";
    if (build == KernelBuild::avx512 && !cpuHasAvx512f())
        return "this processor has no AVX-512F";
    return {};
}

// The same for the kernels whose AVX2 build needs FMA too (the float blur passes, the blend modes).
std::string lacksFma(KernelBuild build)
{
    if (build == KernelBuild::avx2 && !cpuHasFma())
        return "this processor has no FMA";
    return processorLacks(build);
}

// The same for builds that need AVX-512's byte and word instructions.
std::string lacksAvx512bwVl(KernelBuild build)
{
    if (build == KernelBuild::avx512 && !cpuHasAvx512bwVl())
        return "this processor has no AVX-512 BW and VL";
    return processorLacks(build);
}

std::vector<Kernel> blendKernels()
{
    std::vector<Kernel> kernels;
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (!HslBlend::handles(mode))
            continue;
        QString name = rawValue(mode).toLower();
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        for (const bool covered : {false, true}) {
            kernels.push_back({(covered ? "blend_rows_covered/" : "blend_rows/") + name.toStdString(),
                               KernelBuild::avx512, lacksFma, nullptr, [mode, covered] {
                                   Inputs &in = inputs();
                                   blend_rows_covered(in.out.data(), kStride, in.backdrop.data(), kStride,
                                                      in.source.data(), kStride,
                                                      covered ? in.coverage.data() : nullptr, kWidth, kWidth,
                                                      kHeight, mode, 0.8f);
                               }});
        }
    }
    kernels.push_back({"over_rows_covered", KernelBuild::avx512, lacksAvx512bwVl, restoreWork, [] {
                           Inputs &in = inputs();
                           over_rows_covered(in.work.data(), kStride, in.source.data(), kStride, in.coverage.data(),
                                             kWidth, kWidth, kHeight, 204);
                       }});
    kernels.push_back({"over_rows_covering", KernelBuild::avx512, lacksAvx512bwVl, restoreWork, [] {
                           Inputs &in = inputs();
                           over_rows_covering(in.work.data(), kStride, in.source.data(), kStride,
                                              in.coverage.data(), kWidth, in.alpha.data(), kWidth, kWidth, kHeight,
                                              204);
                       }});
    kernels.push_back({"cover_rows", KernelBuild::avx512, lacksAvx512bwVl, restoreWork, [] {
                           Inputs &in = inputs();
                           cover_rows(in.work.data(), kStride, in.coverage.data(), kWidth, in.coverage.data() + 1,
                                      kWidth, kWidth - 1, kHeight);
                       }});
    kernels.push_back({"cover_alpha_rows", KernelBuild::avx2, processorLacks, nullptr, [] {
                           Inputs &in = inputs();
                           cover_alpha_rows(in.alpha.data(), kWidth, in.source.data(), kStride, in.coverage.data(),
                                            kWidth, kWidth, kHeight);
                       }});
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (!painter_blend_handles(mode))
            continue;
        QString name = rawValue(mode).toLower();
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        kernels.push_back({"painter_blend_rows/" + name.toStdString(), KernelBuild::avx2, processorLacks, restoreWork,
                           [mode] {
                               Inputs &in = inputs();
                               painter_blend_rows(in.work.data(), kStride, in.source.data(), kStride, kWidth, kHeight,
                                                  mode, 0.8);
                           }});
    }
    return kernels;
}

// The Lanczos halving's passes over the backdrop raster, as DownsampleCache drives them.
struct DownsampleInputs
{
    std::vector<const uchar *> ring;
    std::vector<qint16> fixed = std::vector<qint16>(size_t(kStride));
    std::vector<float> sums = randomFloats(size_t(4) * (2 * kWidth + 2 * kDownsamplePad + 16), 255.f, 21);
    std::vector<float> scratch = std::vector<float>(kDownsampleRowsAtOnce * downsampleRowFloats(kWidth));
    std::vector<uchar> rows = std::vector<uchar>(size_t(kDownsampleRowsAtOnce) * size_t(kStride));
    DownsampleInputs()
    {
        for (int y = 0; y < kHeight; ++y)
            ring.push_back(inputs().backdrop.data() + y * kStride);
    }
};

DownsampleInputs &downsampleInputs()
{
    static DownsampleInputs shared;
    return shared;
}

// The output rows one call of the row kernels makes: as many as leave the ring's window inside
// the raster.
constexpr int kHalvedRows = (kHeight - 12) / 2;

std::vector<Kernel> downsampleKernels()
{
    std::vector<Kernel> kernels;
    kernels.push_back({"downsample_sum_rows", KernelBuild::avx2, processorLacks, nullptr, [] {
                           DownsampleInputs &d = downsampleInputs();
                           for (int r = 0; r < kHalvedRows; ++r)
                               downsample_sum_rows(d.ring.data() + 2 * r, int(kStride), d.fixed.data());
                       }});
    kernels.push_back({"downsample_widen", KernelBuild::avx2, processorLacks, nullptr, [] {
                           DownsampleInputs &d = downsampleInputs();
                           for (int r = 0; r < kHalvedRows; ++r)
                               downsample_widen(d.fixed.data(), int(kStride), d.scratch.data());
                       }});
    kernels.push_back({"downsample_across_rgba", KernelBuild::avx2, processorLacks, nullptr, [] {
                           DownsampleInputs &d = downsampleInputs();
                           for (int r = 0; r < kHalvedRows; ++r)
                               downsample_across_rgba(d.sums.data(), (kWidth + 1) / 2, d.rows.data());
                       }});
    kernels.push_back({"downsample_rows_rgba", KernelBuild::avx512, lacksAvx512bwVl, nullptr, [] {
                           DownsampleInputs &d = downsampleInputs();
                           uchar *const out[kDownsampleRowsAtOnce] = {d.rows.data(), d.rows.data() + kStride};
                           for (int r = 0; r + kDownsampleRowsAtOnce <= kHalvedRows; r += kDownsampleRowsAtOnce)
                               downsample_rows_rgba(d.ring.data() + 2 * r, kDownsampleRowsAtOnce, kWidth,
                                                    d.fixed.data(), d.scratch.data(), out);
                       }});
    return kernels;
}

// The blur passes at σ 10 (and σ 1 for the small-radius passes) over the backdrop raster's rows.
struct BlurInputs
{
    std::vector<float> taps = gaussianTaps(10);
    int r = int(taps.size()) - 1;
    // A row of samples with r pixels of margin on both sides.
    std::vector<float> row = randomFloats(size_t(kStride) + 8 * size_t(r), 255.f, 31);
    std::vector<float> out = std::vector<float>(size_t(kStride));
    // A strip's window: rows blurBlock floats apart, r rows of margin above and below.
    std::vector<float> window = randomFloats(size_t(blurBlock) * (kHeight + 2 * size_t(r)), 255.f, 32);
    std::vector<uchar> strip = std::vector<uchar>(size_t(blurBlock) * kHeight);
    std::vector<qint16> smallTaps = {18000, 12000, 2600, 168}; // σ 1 in Q15: sums to 32768
    std::vector<quint16> line = std::vector<quint16>(size_t(kStride) + 32);
    std::vector<quint16> lineOut = std::vector<quint16>(size_t(kStride));
    BlurInputs()
    {
        QRandomGenerator random(33);
        for (quint16 &v : line)
            v = quint16(random.bounded(255 * 128));
    }
};

BlurInputs &blurInputs()
{
    static BlurInputs shared;
    return shared;
}

std::vector<Kernel> blurKernels()
{
    std::vector<Kernel> kernels;
    const auto rowOf = [](int y) { return inputs().backdrop.data() + y * kStride; };
    kernels.push_back({"blur_widen", KernelBuild::avx512, processorLacks, nullptr, [rowOf] {
                           BlurInputs &b = blurInputs();
                           for (int y = 0; y < kHeight; ++y)
                               blur_widen(rowOf(y), int(kStride), b.out.data());
                       }});
    kernels.push_back({"motion_start", KernelBuild::avx512, processorLacks, nullptr, [rowOf] {
                           BlurInputs &b = blurInputs();
                           for (int y = 0; y < kHeight; ++y)
                               motion_start(rowOf(y), int(kStride), 0.25f, b.out.data());
                       }});
    kernels.push_back({"motion_add", KernelBuild::avx512, processorLacks, nullptr, [rowOf] {
                           BlurInputs &b = blurInputs();
                           for (int y = 0; y < kHeight; ++y)
                               motion_add(rowOf(y), int(kStride), 0.125f, b.out.data());
                       }});
    kernels.push_back({"blur_across", KernelBuild::avx512, lacksFma, nullptr, [] {
                           BlurInputs &b = blurInputs();
                           for (int y = 0; y < kHeight / 8; ++y)
                               blur_across(b.row.data() + 4 * b.r, int(kStride), 4, b.taps.data(), b.r, b.out.data());
                       }});
    kernels.push_back({"blur_down_rows", KernelBuild::avx512, lacksFma, nullptr, [] {
                           BlurInputs &b = blurInputs();
                           const float *centre = b.window.data() + size_t(b.r) * blurBlock;
                           for (int pass = 0; pass < 4; ++pass)
                               blur_down_rows(centre, b.taps.data(), b.r, blurBlock, kHeight, b.strip.data(),
                                              blurBlock);
                       }});
    kernels.push_back({"blur_small_down", KernelBuild::avx512, lacksAvx512bwVl, nullptr, [rowOf] {
                           BlurInputs &b = blurInputs();
                           const int r = int(b.smallTaps.size()) - 1;
                           for (int y = r; y + r < kHeight; ++y) {
                               const uchar *rows[7];
                               for (int k = 0; k <= 2 * r; ++k)
                                   rows[k] = rowOf(y - r + k);
                               blur_small_down(rows, b.smallTaps.data(), r, int(kStride), b.lineOut.data());
                           }
                       }});
    kernels.push_back({"blur_small_across", KernelBuild::avx512, lacksAvx512bwVl, nullptr, [] {
                           BlurInputs &b = blurInputs();
                           const int r = int(b.smallTaps.size()) - 1;
                           for (int y = 0; y < kHeight; ++y)
                               blur_small_across(b.line.data() + 4 * r, int(kStride) - 8 * r, 4, b.smallTaps.data(),
                                                 r, inputs().out.data());
                       }});
    return kernels;
}

// Premultiplied RGBA of the backdrop raster, made opaque: the alpha kernels' input.
std::vector<Kernel> alphaKernels()
{
    std::vector<Kernel> kernels;
    kernels.push_back({"layer_unpremultiply_opaque", KernelBuild::avx512, processorLacks, restoreWork, [] {
                           layer_unpremultiply_opaque(inputs().work.data(), size_t(kStride), kWidth, kHeight);
                       }});
    kernels.push_back({"layer_restore_alpha", KernelBuild::avx512, processorLacks, restoreWork, [] {
                           Inputs &in = inputs();
                           layer_restore_alpha(in.work.data(), size_t(kStride), in.coverage.data(), kWidth, kWidth,
                                               kHeight);
                       }});
    return kernels;
}

// The filters' kernels: noise, vignette, invert, lens distortion, dither, camera raw.
struct FilterInputs
{
    std::vector<quint16> rgb16;
    std::vector<quint16> tone = std::vector<quint16>(65536);
    std::vector<float> lut;
    std::vector<float> plane = randomFloats(size_t(kWidth) * kHeight, 1.f, 41);
    std::vector<float> planeOut = std::vector<float>(size_t(kWidth) * kHeight);
    std::vector<double> histogram = std::vector<double>(768);
    std::vector<double> vectorscope = std::vector<double>(size_t(256) * 256);
    FilterInputs()
    {
        QRandomGenerator random(42);
        rgb16.resize(size_t(kWidth) * kHeight * 3);
        for (quint16 &v : rgb16)
            v = quint16(random.bounded(65536));
        for (int i = 0; i < 65536; ++i)
            tone[size_t(i)] = quint16(std::lround(65535.0 * std::pow(i / 65535.0, 0.8)));
        // A 33³ LUT that lifts shadows and warms: smooth, as the develop's are.
        const int n = 33;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b) {
                    const float red = float(r) / (n - 1), green = float(g) / (n - 1), blue = float(b) / (n - 1);
                    lut.push_back(std::min(1.f, std::sqrt(red) * 1.05f));
                    lut.push_back(std::sqrt(green));
                    lut.push_back(std::sqrt(blue) * 0.95f);
                }
    }
};

FilterInputs &filterInputs()
{
    static FilterInputs shared;
    return shared;
}

std::vector<Kernel> filterKernels()
{
    std::vector<Kernel> kernels;
    kernels.push_back({"noise_add_at", KernelBuild::avx2, processorLacks, restoreWork, [] {
                           noise_add_at(inputs().work.data(), kWidth, kHeight, uint64_t(kStride), 1, 0, 20.f, 7, 0, 0);
                       }});
    kernels.push_back({"adjust_colored_vignette", KernelBuild::avx2, processorLacks, restoreWork, [] {
                           adjust_colored_vignette(inputs().work.data(), kWidth, kHeight, uint64_t(kStride), 0, 0, 0,
                                                   kWidth, kHeight, 80, 50, 0, 50, 0, 0.2, 0.3, 0.4);
                       }});
    kernels.push_back({"invert_colours", KernelBuild::avx2, processorLacks, nullptr, [] {
                           Inputs &in = inputs();
                           invert_colours(in.backdrop.data(), in.out.data(), uint64_t(kWidth) * kHeight);
                       }});
    kernels.push_back({"lens_distort_rows", KernelBuild::avx2, processorLacks, nullptr, [] {
                           Inputs &in = inputs();
                           lens_distort_rows(in.backdrop.data(), in.out.data(), kWidth, kHeight, uint64_t(kStride),
                                             0.15, 0, kHeight);
                       }});
    kernels.push_back({"dither_quantize16_toned", KernelBuild::avx512, processorLacks, nullptr, [] {
                           FilterInputs &f = filterInputs();
                           dither_quantize16_toned(f.rgb16.data(), 3, 3 * int64_t(kWidth), f.tone.data(),
                                                   inputs().out.data(), kWidth, kHeight, kStride, 0);
                       }});
    kernels.push_back({"adjust_camera_raw", KernelBuild::avx2, processorLacks, restoreWork, [] {
                           adjust_camera_raw(inputs().work.data(), kWidth, kHeight, uint64_t(kStride),
                                             filterInputs().lut.data(), 33, 0);
                       }});
    kernels.push_back({"camera_raw_scope", KernelBuild::avx2, processorLacks, nullptr, [] {
                           FilterInputs &f = filterInputs();
                           std::fill(f.histogram.begin(), f.histogram.end(), 0.0);
                           std::fill(f.vectorscope.begin(), f.vectorscope.end(), 0.0);
                           camera_raw_scope(inputs().backdrop.data(), kWidth, kHeight, uint64_t(kStride), 1,
                                            f.histogram.data(), f.vectorscope.data(), 256);
                       }});
    kernels.push_back({"box_blur_plane", KernelBuild::avx2, processorLacks, nullptr, [] {
                           FilterInputs &f = filterInputs();
                           box_blur_plane(f.plane.data(), f.planeOut.data(), kWidth, kHeight, 8);
                       }});
    return kernels;
}

// PNG's row filters and the colour conversion of imported pictures.
std::vector<Kernel> ioKernels()
{
    std::vector<Kernel> kernels;
    kernels.push_back({"png_filter_sums", KernelBuild::avx2, processorLacks, nullptr, [] {
                           Inputs &in = inputs();
                           quint64 sums[5];
                           for (int y = 1; y < kHeight; ++y)
                               png_filter_sums(in.backdrop.data() + y * kStride, in.backdrop.data() + (y - 1) * kStride,
                                               kStride, 4, sums);
                           benchmark::DoNotOptimize(sums);
                       }});
    kernels.push_back({"png_filter_apply", KernelBuild::avx2, processorLacks, nullptr, [] {
                           Inputs &in = inputs();
                           for (int y = 1; y < kHeight; ++y)
                               png_filter_apply(4, in.backdrop.data() + y * kStride,
                                                in.backdrop.data() + (y - 1) * kStride, kStride, 4, in.out.data());
                       }});
    // Display P3 to sRGB through the 8-bit matrix-and-curves kernel, straight alpha.
    const auto displayP3 = []() -> const std::optional<ProfileConversion> & {
        static const std::optional<ProfileConversion> conversion = ProfileConversion::toSRGB(
            QColorSpace(QColorSpace::DisplayP3).iccProfile(), ProfileConversion::Depth::eight, false);
        return conversion;
    };
    const auto lacksProfile = [displayP3](KernelBuild build) -> std::string {
        return displayP3() ? processorLacks(build) : "no conversion from Display P3 could be made";
    };
    kernels.push_back({"profile_conversion_rows", KernelBuild::avx2, lacksProfile, nullptr, [displayP3] {
                           Inputs &in = inputs();
                           displayP3()->convertRows(in.backdrop.data(), kStride, in.out.data(), kStride, kWidth,
                                                    kHeight, ProfileConversion::Alpha::straight);
                       }});
    return kernels;
}

const std::vector<Kernel> &kernels()
{
    static const std::vector<Kernel> all = [] {
        std::vector<Kernel> list;
        for (auto group : {blendKernels, downsampleKernels, blurKernels, alphaKernels, filterKernels, ioKernels}) {
            std::vector<Kernel> more = group();
            list.insert(list.end(), more.begin(), more.end());
        }
        return list;
    }();
    return all;
}

constexpr KernelBuild kBuilds[] = {KernelBuild::scalar, KernelBuild::avx2, KernelBuild::avx512};

// Why a build of the kernel does not run here, or empty.
std::string skipReason(const Kernel &kernel, KernelBuild build)
{
    if (std::string missing = kernel.missing(build); !missing.empty())
        return missing;
    if (int(build) > int(kernelBuild()))
        return std::string("kernels are held to ") + kernelBuildName(kernelBuild())
               + " (VELLANOR_SIMD_WIDEST or VELLANOR_NO_SIMD)";
    return {};
}

// Seconds of `calls` calls of the kernel held to `build`, its preparation untimed.
double timeCalls(const Kernel &kernel, KernelBuild build, int calls)
{
    holdKernelBuild(build);
    double seconds = 0;
    for (int i = 0; i < calls; ++i) {
        if (kernel.prepare)
            kernel.prepare();
        const auto start = std::chrono::steady_clock::now();
        kernel.call();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    holdKernelBuild(std::nullopt);
    return seconds;
}

// The median seconds of one call of each build the kernel runs here (indexed by build), measured
// together on the first request of any of its rows: every side on one core, each side as many
// calls as the narrowest build makes in kSideSeconds, in kRounds interleaved rounds.
const std::map<KernelBuild, double> &buildSeconds(const Kernel &kernel)
{
    static std::map<std::string, std::map<KernelBuild, double>> measured;
    const auto found = measured.find(kernel.name);
    if (found != measured.end())
        return found->second;
    const BenchOneCore oneCore;
    std::vector<KernelBuild> builds;
    for (const KernelBuild build : kBuilds) {
        if (int(build) <= int(kernel.widest) && skipReason(kernel, build).empty()) {
            builds.push_back(build);
            timeCalls(kernel, build, 1); // first touches, tables made on first use
        }
    }
    const int calls = std::clamp(int(std::ceil(kSideSeconds / std::max(timeCalls(kernel, builds.front(), 1), 1e-6))),
                                 1, 1000);
    std::vector<std::function<double()>> sides;
    for (const KernelBuild build : builds)
        sides.push_back([&kernel, build, calls] { return timeCalls(kernel, build, calls) / calls; });
    const std::vector<double> medians = benchRoundMedians(kRounds, sides);
    std::map<KernelBuild, double> seconds;
    for (size_t i = 0; i < builds.size(); ++i)
        seconds[builds[i]] = medians[i];
    return measured.emplace(kernel.name, seconds).first->second;
}

void KernelBuilds_row(benchmark::State &state, const Kernel *kernel, KernelBuild build)
{
    const std::string skipped = skipReason(*kernel, build);
    if (!skipped.empty()) {
        state.SkipWithError(("skipped: " + skipped).c_str());
        for (auto _ : state) {
        }
        return;
    }
    const double seconds = buildSeconds(*kernel).at(build);
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["rounds"] = kRounds;
}

const bool registered = [] {
    for (const Kernel &kernel : kernels()) {
        for (const KernelBuild build : kBuilds) {
            if (int(build) > int(kernel.widest))
                continue;
            const std::string name = "KernelBuilds/" + kernel.name + "/" + kernelBuildName(build);
            benchmark::RegisterBenchmark(name.c_str(), KernelBuilds_row, &kernel, build)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
