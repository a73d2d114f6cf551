// Reading Photoshop files: the record walk and channel decoding of a large PSB beside a plain
// PackBits unpack, interleave and premultiply of the same channel bytes into a reused raster, on
// the same threads (one core, and every core), and the flat composite beside a plain loop over its
// three planes. The files are written here: 10 layers of 6000 x 4000 (24 MP) and 2 layers of
// 12000 x 8000 (96 MP) RGBA PackBits with photo-like noise over half of each
// (VELLANOR_BENCH_PSD_LAYERS=50 gives 50 layers of 24 MP, which needs about 7 GB), and a
// 6000 x 4000 composite. The reader decodes from a view of the file's mapping into fresh layer
// rasters it keeps, the baseline into one raster made and touched before the timing. The merged
// read and its baseline both unpack into a fresh raster in row bands on the pool. Goals: decode at
// most 1.5 x its baseline at each size on one core and on all, merged at most 1.5 x its baseline.
#include "io/PSDDocumentBuilder.h"
#include "io/PSDReader.h"
#include "io/PSDRecords.h"
#include "io/PSDVector.h"
#include "raster/BrushRaster.h"
#include "io/PSDText.h"
#include "io/PSDTextEngine.h"
#include "session/EditorSession.h"
#include "support/PsdBuilder.h"
#include "support/PsdDescriptors.h"

#include "BenchGoals.h"
#include "BenchMemory.h"
#include "BenchOneCore.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <QPainter>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>

namespace {

constexpr int layerWidth = 6000; // the composite's size, and the 24 MP layers'
constexpr int layerHeight = 4000;
constexpr qint64 unlimited = qint64(1) << 40;

void put16(QByteArray &out, quint32 v)
{
    out.append(char(v >> 8)).append(char(v));
}
void put32(QByteArray &out, quint32 v)
{
    put16(out, v >> 16);
    put16(out, v);
}
void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v >> 32));
    put32(out, quint32(v));
}

// One PackBits row: repeats of 3 or more as runs, the rest as literals.
void packRow(const uchar *row, int width, QByteArray &out)
{
    int i = 0;
    while (i < width) {
        int repeat = 1;
        while (i + repeat < width && repeat < 128 && row[i + repeat] == row[i])
            ++repeat;
        if (repeat >= 3) {
            out.append(char(1 - repeat)).append(char(row[i]));
            i += repeat;
            continue;
        }
        int literal = 0;
        while (i + literal < width && literal < 128
               && !(i + literal + 2 < width && row[i + literal] == row[i + literal + 1]
                    && row[i + literal] == row[i + literal + 2]))
            ++literal;
        out.append(char(literal - 1)).append(reinterpret_cast<const char *>(row + i), literal);
        i += literal;
    }
}

// A channel of photo-like content: noise over a gradient on the left half, smooth on the right.
// Its PackBits data after the compression code: row counts (4 bytes each in PSB, 2 in PSD), rows.
QByteArray packedChannel(int width, int height, quint32 seed, bool psb, int alphaValue = -1)
{
    std::minstd_rand random(seed);
    std::vector<uchar> row(static_cast<size_t>(width));
    QByteArray rows;
    std::vector<quint32> counts;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (alphaValue >= 0)
                row[size_t(x)] = uchar(x < width / 2 ? 128 + random() % 128 : alphaValue);
            else
                row[size_t(x)] = uchar(x < width / 2 ? (x * 200 / width + y / 40 + random() % 24) & 0xFF
                                                     : (y * 255 / height));
        }
        const qsizetype before = rows.size();
        packRow(row.data(), width, rows);
        counts.push_back(quint32(rows.size() - before));
    }
    QByteArray out;
    out.reserve(rows.size() + height * 4);
    for (const quint32 count : counts)
        psb ? put32(out, count) : put16(out, count);
    out.append(rows);
    return out;
}

// A layered PSB of `layers` layers of width x height, and for the 24 MP one the composite PSD.
struct Fixture
{
    QTemporaryDir dir;
    QString layered;   // the PSB of many layers
    QString composite; // the PSD of one composite
    int width = layerWidth;
    int height = layerHeight;
    int layers = 10;

    Fixture(int width, int height, int layers, bool withComposite) : width(width), height(height), layers(layers)
    {
        layered = dir.filePath("layers.psb");
        composite = dir.filePath("composite.psd");
        writeLayered();
        if (withComposite)
            writeComposite();
    }

    qint64 pixels() const { return qint64(layers) * width * height; }

    static QByteArray header(int version, int channels, int width, int height)
    {
        QByteArray out("8BPS");
        put16(out, quint32(version));
        out.append(QByteArray(6, '\0'));
        put16(out, quint32(channels));
        put32(out, quint32(height));
        put32(out, quint32(width));
        put16(out, 8);
        put16(out, 3);
        put32(out, 0); // colour mode data
        put32(out, 0); // resources
        return out;
    }

    void writeLayered() const
    {
        // Four distinct channels, shared by every layer.
        const int ids[] = {0, 1, 2, -1};
        std::vector<QByteArray> channels;
        for (int c = 0; c < 4; ++c) {
            QByteArray data;
            put16(data, 1);
            data.append(packedChannel(width, height, quint32(11 + c), true, c == 3 ? 255 : -1));
            channels.push_back(data);
        }
        QByteArray records;
        for (int i = 0; i < layers; ++i) {
            put32(records, 0);
            put32(records, 0);
            put32(records, quint32(height));
            put32(records, quint32(width));
            put16(records, 4);
            for (int c = 0; c < 4; ++c) {
                put16(records, quint16(qint16(ids[c])));
                put64(records, quint64(channels[size_t(c)].size()));
            }
            records.append("8BIMnorm");
            records.append(char(255)).append('\0').append('\0').append('\0');
            QByteArray extra;
            put32(extra, 0); // mask
            put32(extra, 0); // blending ranges
            const QByteArray name = QByteArray("Layer ") + QByteArray::number(i);
            extra.append(char(name.size())).append(name);
            while (extra.size() % 4) // the name field is a multiple of 4 long
                extra.append('\0');
            put32(records, quint32(extra.size()));
            records.append(extra);
        }
        qint64 dataSize = 0;
        for (const QByteArray &c : channels)
            dataSize += c.size();
        dataSize *= layers;
        QFile file(layered);
        file.open(QIODevice::WriteOnly);
        QByteArray start = header(2, 3, width, height);
        const qint64 infoLength = 2 + records.size() + dataSize;
        put64(start, quint64(8 + infoLength + 4)); // layer and mask information
        put64(start, quint64(infoLength));
        put16(start, quint32(layers));
        file.write(start);
        file.write(records);
        for (int i = 0; i < layers; ++i)
            for (const QByteArray &c : channels)
                file.write(c);
        QByteArray end;
        put32(end, 0); // global mask information
        put16(end, 0); // a raw composite of 1 row would not fit; a 0-byte one is never read here
        file.write(end);
    }

    void writeComposite() const
    {
        QByteArray data;
        std::vector<QByteArray> planes;
        for (int c = 0; c < 3; ++c)
            planes.push_back(packedChannel(layerWidth, layerHeight, quint32(21 + c), false));
        // All row counts first, then all rows.
        for (const QByteArray &p : planes)
            data.append(p.left(layerHeight * 2));
        for (const QByteArray &p : planes)
            data.append(p.mid(layerHeight * 2));
        QByteArray out = header(1, 3, layerWidth, layerHeight);
        put32(out, 0); // no layers
        put16(out, 1);
        QFile file(composite);
        file.open(QIODevice::WriteOnly);
        file.write(out);
        file.write(data);
    }
};

// The 24 MP fixture (with the composite), or the 96 MP one.
Fixture &fixture(int megapixels = 24)
{
    if (megapixels == 96) {
        static Fixture large(12000, 8000, 2, false);
        return large;
    }
    static Fixture f = [] {
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("VELLANOR_BENCH_PSD_LAYERS", &ok);
        return Fixture(layerWidth, layerHeight, ok && wanted > 0 ? wanted : 10, true);
    }();
    return f;
}

// The file mapped for reading, with a view of its bytes.
struct Mapped
{
    QFile file;
    QByteArray bytes;
    explicit Mapped(const QString &path) : file(path)
    {
        file.open(QIODevice::ReadOnly);
        const uchar *data = file.map(0, file.size());
        bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), file.size());
    }
};

// Unpacks one PackBits row between in and end into every fourth byte of out.
void unpackInterleaved(const uchar *in, const uchar *end, uchar *out)
{
    while (in < end) {
        const int n = qint8(*in++);
        if (n >= 0) {
            for (int i = 0; i <= n; ++i, out += 4)
                *out = in[i];
            in += n + 1;
        } else if (n != -128) {
            const uchar v = *in++;
            for (int i = 0; i < 1 - n; ++i, out += 4)
                *out = v;
        }
    }
}

// Arguments: the fixture's megapixels; one core (1) or every core (0).
void decodeArgs(benchmark::internal::Benchmark *b)
{
    for (const int megapixels : {24, 96})
        b->Arg(megapixels);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void PSDRead_decode(benchmark::State &state, bool oneCore)
{
    Fixture &f = fixture(int(state.range(0)));
    Mapped mapped(f.layered);
    const BenchOneCore core(oneCore);
    for (auto _ : state) {
        PSDRecords::Cursor cursor{&mapped.bytes, 0};
        const PSDHeader header = PSDReader::readHeader(cursor, true);
        cursor.length(header.psb);
        cursor.length(header.psb);
        const int count = std::abs(qint16(cursor.u16()));
        std::vector<PSDRecords::RawLayer> layers;
        for (int i = 0; i < count; ++i)
            layers.push_back(PSDRecords::readRecord(cursor, header.psb));
        qint64 used = 0;
        for (PSDRecords::RawLayer &layer : layers) {
            PSDRecords::decodeChannels(cursor, layer, unlimited - used, header.psb);
            used += PSDRecords::decodedPixels(layer);
        }
        benchmark::DoNotOptimize(layers.back().pixels->constBits());
    }
    state.SetBytesProcessed(state.iterations() * f.pixels() * 4);
}

// The same channel bytes unpacked, interleaved and premultiplied in row bands on the same pool,
// into one raster made and touched before the timing and reused for every layer.
void PSDRead_baseline(benchmark::State &state, bool oneCore)
{
    Fixture &f = fixture(int(state.range(0)));
    Mapped mapped(f.layered);
    // Where the channel data starts: after the records, found once outside the timing.
    PSDRecords::Cursor cursor{&mapped.bytes, 0};
    PSDReader::readHeader(cursor, true);
    cursor.length(true);
    cursor.length(true);
    const int count = cursor.u16();
    std::vector<PSDRecords::RawLayer> records;
    for (int i = 0; i < count; ++i)
        records.push_back(PSDRecords::readRecord(cursor, true));
    const auto *start = reinterpret_cast<const uchar *>(mapped.bytes.constData()) + cursor.position;
    const int width = f.width;
    const int height = f.height;
    QImage reused = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::memset(reused.bits(), 1, size_t(reused.sizeInBytes()));
    uchar *const bits = reused.bits();
    const qsizetype stride = reused.bytesPerLine();
    std::vector<const uchar *> rows[4];
    for (std::vector<const uchar *> &r : rows)
        r.resize(size_t(height) + 1);

    const BenchOneCore core(oneCore);
    for (auto _ : state) {
        const uchar *in = start;
        for (int layer = 0; layer < count; ++layer) {
            // Each channel: its compression code, 4-byte row counts, then the rows.
            for (int c = 0; c < 4; ++c) {
                const uchar *counts = in + 2;
                const uchar *row = counts + qint64(height) * 4;
                for (int y = 0; y < height; ++y) {
                    const uchar *at = counts + qint64(y) * 4;
                    rows[c][size_t(y)] = row;
                    row += quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3];
                }
                rows[c][size_t(height)] = row;
                in = row;
            }
            parallelBands(height, qint64(width) * 8, [&](int top, int bandRows) {
                for (int y = top; y < top + bandRows; ++y) {
                    uchar *out = bits + y * stride;
                    for (int c = 0; c < 4; ++c)
                        unpackInterleaved(rows[c][size_t(y)], rows[c][size_t(y) + 1], out + c);
                    for (int x = 0; x < width; ++x) {
                        const uint alpha = out[4 * x + 3];
                        for (int c = 0; c < 3; ++c)
                            out[4 * x + c] = uchar(mul255(uint(out[4 * x + c]), alpha));
                    }
                }
            });
            benchmark::DoNotOptimize(bits);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.pixels() * 4);
}

void PSDRead_merged(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QImage image = PSDReader::merged(f.composite, unlimited);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(layerWidth) * layerHeight * 4);
}

// The composite's three PackBits planes unpacked into a fresh raster of the same allocator in row
// bands on the same pool, alpha set to 255: what the merged read does past the header.
void PSDRead_baseline_merged(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<const uchar *> rows[3];
    for (std::vector<const uchar *> &r : rows)
        r.resize(size_t(layerHeight) + 1);
    for (auto _ : state) {
        Mapped mapped(f.composite);
        const auto *bytes = reinterpret_cast<const uchar *>(mapped.bytes.constData());
        const uchar *counts = bytes + 26 + 4 + 4 + 4 + 2;
        // Counts of all three planes come first, then the planes' rows.
        const uchar *row = counts + 3 * layerHeight * 2;
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < layerHeight; ++y) {
                const uchar *at = counts + (qint64(c) * layerHeight + y) * 2;
                rows[c][size_t(y)] = row;
                row += quint32(at[0]) << 8 | at[1];
            }
            rows[c][size_t(layerHeight)] = row;
        }
        QImage pixels = RasterMemory::allocate(layerWidth, layerHeight, QImage::Format_RGBA8888_Premultiplied);
        uchar *const bits = pixels.bits();
        const qsizetype stride = pixels.bytesPerLine();
        parallelBands(layerHeight, qint64(layerWidth) * 8, [&](int top, int bandRows) {
            for (int y = top; y < top + bandRows; ++y) {
                uchar *out = bits + y * stride;
                for (int c = 0; c < 3; ++c)
                    unpackInterleaved(rows[c][size_t(y)], rows[c][size_t(y) + 1], out + c);
                for (int x = 0; x < layerWidth; ++x)
                    out[4 * x + 3] = 255;
            }
        });
        benchmark::DoNotOptimize(pixels.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(layerWidth) * layerHeight * 4);
}

} // namespace

BENCHMARK_CAPTURE(PSDRead_baseline, one_core, true)->Name("PSDRead_1core/baseline_unpack_interleave_premultiply_reused")->Apply(decodeArgs);
BENCHMARK_CAPTURE(PSDRead_decode, one_core, true)->Name("PSDRead_1core/decode")->Apply(decodeArgs);
BENCHMARK_CAPTURE(PSDRead_baseline, all_cores, false)->Name("PSDRead/baseline_unpack_interleave_premultiply_reused")->Apply(decodeArgs);
BENCHMARK_CAPTURE(PSDRead_decode, all_cores, false)->Name("PSDRead/decode")->Apply(decodeArgs);
BENCHMARK(PSDRead_baseline_merged)->Name("PSDReadMerged/baseline_unpack_interleave_banded_fresh")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(PSDRead_merged)->Name("PSDReadMerged/merged")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

const bool psdReadGoals = [] {
    for (const char *group : {"PSDRead_1core/", "PSDRead/"}) {
        for (const char *size : {"/24", "/96"})
            benchGoal(std::string(group) + "decode" + size,
                      std::string(group) + "baseline_unpack_interleave_premultiply_reused" + size, 1.5);
    }
    benchGoal("PSDReadMerged/merged", "PSDReadMerged/baseline_unpack_interleave_banded_fresh", 1.5);
    return true;
}();

// --- The import: the read job (the layered read and the layer rasters) beside the record walk and
// decode alone, and the GUI thread's share (building the layers, inserting them) of a file of
// 2,000 small layers in 200 groups beside building the same layer list and validating it.
// Goals: read_job at most 1.3 x decode, insert at most 3 x baseline_layers.

namespace {

// 200 groups of 9 layers of 16 x 16 pixels each, a group after its children.
PSDDocument smallLayers()
{
    PSDDocument document;
    document.width = 1000;
    document.height = 1000;
    QImage pixels(16, 16, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::darkCyan);
    for (int g = 0; g < 200; ++g) {
        PSDRecord group;
        group.name = QStringLiteral("Group %1").arg(g);
        group.isGroup = true;
        group.kind = PSDRecord::Group;
        group.blendKey = QStringLiteral("pass");
        group.bounds = QRectF(0, 0, 1000, 1000);
        for (int i = 0; i < 9; ++i) {
            PSDRecord layer;
            layer.name = QStringLiteral("Layer %1").arg(i);
            layer.parent = group.id;
            layer.bounds = QRectF(g * 4, i * 16, 16, 16);
            layer.pixels = pixels;
            layer.clipping = i % 3 == 2;
            document.records.push_back(layer);
        }
        document.records.push_back(group);
    }
    return document;
}

void PSDImport_read_job(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const PSDDocument document = PSDReader::read(f.layered, unlimited);
        const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
        benchmark::DoNotOptimize(assets.size());
    }
    state.SetBytesProcessed(state.iterations() * f.pixels() * 4);
}

void PSDImport_baseline_layers(benchmark::State &state)
{
    const PSDDocument document = smallLayers();
    const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
    for (auto _ : state) {
        std::vector<ImageLayer> layers;
        layers.reserve(document.records.size());
        for (const PSDRecord &record : document.records) {
            ImageLayer layer(record.name, QSizeF(1000, 1000));
            if (record.pixels)
                layer = ImageLayer(assets.at(record.id), record.bounds.topLeft());
            layer.id = record.id;
            layer.parentID = record.parent;
            layer.isGroup = record.isGroup;
            layers.push_back(std::move(layer));
        }
        std::vector<ProjectLayerRecord> records;
        records.reserve(layers.size());
        for (const ImageLayer &layer : layers)
            records.push_back(layer.hierarchyRecord());
        LayerHierarchy::validate(records);
        benchmark::DoNotOptimize(records.data());
    }
}

void PSDImport_insert(benchmark::State &state)
{
    const PSDDocument document = smallLayers();
    const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<EditorSession>();
        session->document = CanvasDocument(1000, 1000);
        state.ResumeTiming();
        const PSDImport import = PSDDocumentBuilder::makeImport(document, assets);
        session->insertPhotoshop(import, QStringLiteral("file"), std::nullopt);
        benchmark::DoNotOptimize(session->document->layers.size());
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}

// A layered file as art is made: 8 layers of 2500 x 2000 PackBits with alpha, 2 of them with a
// mask of their size, and a group with a small mask (laid on the canvas by the build).
const QString &peakFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        constexpr int width = 2500;
        constexpr int height = 2000;
        const auto plane = [](int seed) {
            QByteArray bytes(qsizetype(width) * height, Qt::Uninitialized);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    bytes[qsizetype(y) * width + x] = char((x / 8 + y / 16 + seed * 37) & 0xFF);
            return PsdBuilder::packBitsChannel(bytes, width);
        };
        PsdBuilder::File file;
        file.width = width;
        file.height = height;
        for (int i = 0; i < 8; ++i) {
            PsdBuilder::Layer layer;
            layer.right = width;
            layer.bottom = height;
            layer.nameBytes = "Layer";
            const int ids[] = {0, 1, 2, -1};
            for (int c = 0; c < 4; ++c)
                layer.channels.push_back({ids[c], plane(i * 4 + c)});
            if (i < 2) {
                layer.maskData = PsdBuilder::maskData(0, 0, height, width, 255, 0);
                layer.channels.push_back({-2, plane(100 + i)});
            }
            file.layers.push_back(layer);
        }
        PsdBuilder::Layer marker;
        marker.nameBytes = "</Layer group>";
        marker.blocks.push_back(PsdBuilder::Block{"lsct", PsdBuilder::Writer().u32(3).bytes});
        file.layers.push_back(marker);
        PsdBuilder::Layer group;
        group.nameBytes = "Group";
        group.blendKey = "pass";
        group.blocks.push_back(PsdBuilder::Block{"lsct", PsdBuilder::Writer().u32(1).bytes});
        group.maskData = PsdBuilder::maskData(100, 100, 200, 200, 0, 0);
        group.channels.push_back({-2, PsdBuilder::rawChannel(PsdBuilder::plane(100, 100, 200))});
        file.layers.push_back(group);
        const QString made = dir.filePath(QStringLiteral("peak.psd"));
        QFile out(made);
        out.open(QIODevice::WriteOnly);
        out.write(file.build());
        return made;
    }();
    return path;
}

// The pixels an import charged to the budget: the rasters the reader decoded (colour and
// masks) and every mask raster the build made anew.
qint64 chargedPixels(const PSDDocument &document, const PSDImport &import)
{
    qint64 pixels = 0;
    std::map<QUuid, qint64> readMasks;
    for (const PSDRecord &record : document.records) {
        for (const std::optional<QImage> &image : {record.pixels, record.mask})
            pixels += image ? qint64(image->width()) * image->height() : 0;
        if (record.mask)
            readMasks[record.id] = record.mask->cacheKey();
    }
    for (const ImageLayer &layer : import.layers) {
        if (!layer.mask)
            continue;
        const auto read = readMasks.find(layer.id);
        if (read == readMasks.end() || layer.mask->image.fullImage.cacheKey() != read->second)
            pixels += qint64(layer.mask->image.size().width()) * layer.mask->image.size().height();
    }
    return pixels;
}

// Peak resident growth of the read job's whole work on a layered file (read, rasters, build)
// over the pixels it charged, times 4 bytes: what the budget promises to bound. Goal: at most
// 1.3, read from the counter.
void PSDImport_peak(benchmark::State &state)
{
    const QString &path = peakFile();
    double ratio = 0;
    for (auto _ : state) {
        qint64 charged = 0;
        std::optional<PSDImport> import; // what the job hands on, measured with the rest
        const double growth = peakResidentGrowth([&] {
            const PSDDocument document = PSDReader::read(path, unlimited);
            const std::map<QUuid, ImportedImage> assets = PSDDocumentBuilder::assets(document);
            import = PSDDocumentBuilder::makeImport(document, assets, unlimited);
            charged = chargedPixels(document, *import);
        });
        benchmark::DoNotOptimize(import->layers.data());
        ratio = std::max(ratio, growth / (double(charged) * 4));
    }
    state.counters["peak_over_charged"] = ratio;
    state.counters["goal"] = 1.3;
}

} // namespace

BENCHMARK(PSDImport_peak)->Name("PSDImport/peak_over_charged")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(PSDImport_read_job)->Name("PSDImport/read_job")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PSDImport_baseline_layers)->Name("PSDImport/baseline_layers")->Unit(benchmark::kMillisecond);
BENCHMARK(PSDImport_insert)->Name("PSDImport/insert")->Unit(benchmark::kMillisecond);

const bool psdImportGoals = [] {
    benchGoal("PSDImport/read_job", "PSDRead/decode/24", 1.3);
    benchGoal("PSDImport/insert", "PSDImport/baseline_layers", 3);
    return true;
}();

// --- Shape layers: a canvas-sized outline drawn from its path block beside QPainter filling the
// same path into a raster of the program's allocator, and the descriptor lookups of 1,000 shape
// records (fill colour, the two switches, the origin box) beside as many plain byte searches of
// the same blocks. Goals: raster at most 1.2 x baseline_fillPath, lookups at most 2 x
// baseline_indexOf.

namespace {

constexpr int shapeCanvasWidth = 6000;
constexpr int shapeCanvasHeight = 4000;
constexpr int shapeRecords = 1000;

QByteArray bigDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out;
    put64(out, bits);
    return out;
}

QByteArray descriptorKey(const QByteArray &name)
{
    QByteArray out;
    put32(out, name.size() == 4 ? 0 : quint32(name.size()));
    return out + name;
}

// A closed star of 24 curved knots spanning the canvas, as a path block.
QByteArray starPath()
{
    QByteArray block;
    put32(block, 3);
    put32(block, 0);
    constexpr int knots = 24;
    put16(block, 0);
    put16(block, knots);
    block.append(QByteArray(22, '\0'));
    const auto fixed = [&](double x, double y) {
        put32(block, quint32(qint32(std::lround(y / shapeCanvasHeight * 16777216.0))));
        put32(block, quint32(qint32(std::lround(x / shapeCanvasWidth * 16777216.0))));
    };
    for (int i = 0; i < knots; ++i) {
        const double angle = 2 * std::numbers::pi * i / knots;
        const double radius = i % 2 ? 0.35 : 0.5;
        const double x = shapeCanvasWidth * (0.5 + radius * std::cos(angle));
        const double y = shapeCanvasHeight * (0.5 + radius * std::sin(angle));
        const double dx = -std::sin(angle) * 300;
        const double dy = std::cos(angle) * 200;
        put16(block, 1);
        fixed(x - dx, y - dy);
        fixed(x, y);
        fixed(x + dx, y + dy);
    }
    return block;
}

const std::map<QString, QByteArray> &starBlocks()
{
    static const std::map<QString, QByteArray> blocks{
        {QStringLiteral("vmsk"), starPath()},
        {QStringLiteral("SoCo"), descriptorKey("Clr ") + "Objc" + descriptorKey("Rd  ") + "doub" + bigDouble(200)
                                     + descriptorKey("Grn ") + "doub" + bigDouble(40) + descriptorKey("Bl  ") + "doub"
                                     + bigDouble(90)}};
    return blocks;
}

void PSDVector_raster(benchmark::State &state)
{
    const std::map<QString, QByteArray> &blocks = starBlocks();
    const QSizeF canvas(shapeCanvasWidth, shapeCanvasHeight);
    for (auto _ : state) {
        const std::optional<PSDVector::Raster> drawn = PSDVector::raster(blocks, canvas, unlimited);
        benchmark::DoNotOptimize(drawn->image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(shapeCanvasWidth) * shapeCanvasHeight * 4);
}

void PSDVector_baseline_fillPath(benchmark::State &state)
{
    QPainterPath path = *PSDVector::path(starBlocks().at(QStringLiteral("vmsk")), QSizeF(shapeCanvasWidth, shapeCanvasHeight));
    path.setFillRule(Qt::WindingFill);
    const QRect area = path.boundingRect().toAlignedRect();
    for (auto _ : state) {
        QImage image = BrushRaster::context(area.width(), area.height(), false);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-area.topLeft());
        painter.fillPath(path, QColor(200, 40, 90));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(shapeCanvasWidth) * shapeCanvasHeight * 4);
}

// 1,000 shape records' fill, stroke and origin blocks, each a little different.
struct ShapeRecordBlocks
{
    QByteArray solid;
    QByteArray stroke;
    QByteArray origin;
};

const std::vector<ShapeRecordBlocks> &shapeRecordBlocks()
{
    static const std::vector<ShapeRecordBlocks> records = [] {
        std::vector<ShapeRecordBlocks> out;
        for (int i = 0; i < shapeRecords; ++i) {
            const auto unitValue = [](const QByteArray &key, double value) -> QByteArray {
                return descriptorKey(key) + "UntF#Pxl" + bigDouble(value);
            };
            ShapeRecordBlocks r;
            r.solid = descriptorKey("Clr ") + "Objc" + descriptorKey("RGBC") + descriptorKey("Rd  ") + "doub"
                    + bigDouble(i % 256) + descriptorKey("Grn ") + "doub" + bigDouble(40) + descriptorKey("Bl  ")
                    + "doub" + bigDouble(90);
            r.stroke = descriptorKey("strokeStyle") + "Objc" + descriptorKey("strokeStyleVersion") + "long"
                     + QByteArray(4, 2) + descriptorKey("strokeEnabled") + "bool" + QByteArray(1, i % 2)
                     + descriptorKey("fillEnabled") + "bool" + QByteArray(1, 1)
                     + unitValue("strokeStyleLineWidth", 3) + QByteArray(200 + i % 50, 'x');
            r.origin = descriptorKey("keyDescriptorList") + "VlLs" + descriptorKey("keyOriginType") + "long"
                     + QByteArray("\0\0\0\1", 4) + QByteArray(120, 'y') + descriptorKey("keyOriginShapeBBox") + "Objc"
                     + unitValue("Top ", i) + unitValue("Left", i) + unitValue("Btom", i + 50) + unitValue("Rght", i + 80);
            out.push_back(r);
        }
        return out;
    }();
    return records;
}

void PSDVector_lookups(benchmark::State &state)
{
    const std::vector<ShapeRecordBlocks> &records = shapeRecordBlocks();
    for (auto _ : state) {
        double sum = 0;
        for (const ShapeRecordBlocks &r : records) {
            sum += PSDVector::rgb(r.solid)->red;
            sum += PSDVector::boolean(r.stroke, "fillEnabled").value_or(false);
            sum += PSDVector::boolean(r.stroke, "strokeEnabled").value_or(false);
            const qint64 box = r.origin.indexOf("keyOriginShapeBBox");
            for (const char *key : {"Left", "Top ", "Rght", "Btom"})
                sum += PSDVector::unit(r.origin, key, box).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * shapeRecords);
}

// The same nine searches per record (three colour keys, two switches, four box keys), as bare
// byte searches without reading a value.
void PSDVector_baseline_indexOf(benchmark::State &state)
{
    const std::vector<ShapeRecordBlocks> &records = shapeRecordBlocks();
    for (auto _ : state) {
        qint64 sum = 0;
        for (const ShapeRecordBlocks &r : records) {
            for (const char *key : {"Rd  ", "Grn ", "Bl  "})
                sum += r.solid.indexOf(key);
            sum += r.stroke.indexOf("fillEnabled");
            sum += r.stroke.indexOf("strokeEnabled");
            const qint64 box = r.origin.indexOf("keyOriginShapeBBox");
            for (const char *key : {"Left", "Top ", "Rght", "Btom"})
                sum += r.origin.indexOf(key, box);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * shapeRecords);
}

} // namespace

BENCHMARK(PSDVector_baseline_fillPath)->Name("PSDVector/baseline_fillPath")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PSDVector_raster)->Name("PSDVector/raster")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PSDVector_baseline_indexOf)->Name("PSDVector/baseline_indexOf")->Unit(benchmark::kMicrosecond);
BENCHMARK(PSDVector_lookups)->Name("PSDVector/lookups")->Unit(benchmark::kMicrosecond);

const bool psdVectorGoals = [] {
    benchGoal("PSDVector/raster", "PSDVector/baseline_fillPath", 1.2);
    benchGoal("PSDVector/lookups", "PSDVector/baseline_indexOf", 2);
    return true;
}();

// --- Type layers: the text engine data parser on an 8,000,000-byte EngineData of many style runs
// beside QJsonDocument::fromJson on a JSON text of the same tree (and about the same size), and
// the whole type-block read of 1,000 blocks (as the read job does, one per type layer) beside the
// EngineData parse of the same blocks alone. Goals: at most 2 x their baselines.

namespace {

// One style run, written as EngineData and as JSON.
void appendRun(QByteArray &engine, QByteArray &json, int i)
{
    const QByteArray size = QByteArray::number(8 + i % 40) + ".5";
    const QByteArray tracking = QByteArray::number(i % 7 * 10);
    const QByteArray red = "." + QByteArray::number(i % 97 + 1);
    engine += "<< /StyleSheet << /StyleSheetData << /Font " + QByteArray::number(i % 3) + " /FontSize " + size
              + " /FauxBold " + (i % 5 ? "false" : "true") + " /AutoLeading true /Leading 12.0 /Tracking " + tracking
              + " /BaselineShift -.59346 /FontCaps 0 /FillColor << /Type 1 /Values [ 1.0 " + red
              + " .5 0.0 ] >> /Name (Run " + QByteArray::number(i) + ") >> >> >>\n";
    json += QByteArray(i ? "," : "") + "{\"StyleSheet\":{\"StyleSheetData\":{\"Font\":" + QByteArray::number(i % 3)
            + ",\"FontSize\":" + size + ",\"FauxBold\":" + (i % 5 ? "false" : "true")
            + ",\"AutoLeading\":true,\"Leading\":12.0,\"Tracking\":" + tracking
            + ",\"BaselineShift\":-0.59346,\"FontCaps\":0,\"FillColor\":{\"Type\":1,\"Values\":[1.0,0" + red
            + ",0.5,0.0]},\"Name\":\"Run " + QByteArray::number(i) + "\"}}}\n";
}

// A text engine tree of `runs` style runs after a text of `units` UTF-16 units.
std::pair<QByteArray, QByteArray> engineAndJson(int runs, int units)
{
    QByteArray engine = "<<\n/EngineDict <<\n/Editor << /Text (\xFE\xFF";
    QByteArray json = "{\"EngineDict\":{\"Editor\":{\"Text\":\"";
    for (int i = 0; i < units; ++i) {
        engine.append('\0').append(char('a' + i % 26));
        json.append(char('a' + i % 26));
    }
    engine += ") >>\n/StyleRun << /RunArray [\n";
    json += "\"},\"StyleRun\":{\"RunArray\":[\n";
    for (int i = 0; i < runs; ++i)
        appendRun(engine, json, i);
    engine += "] /RunLengthArray [";
    json += "],\"RunLengthArray\":[";
    for (int i = 0; i < runs; ++i) {
        engine += " 1";
        json += QByteArray(i ? "," : "") + "1";
    }
    engine += " ] >>\n/ParagraphRun << /RunArray [ << /ParagraphSheet << /Properties << /Justification 2 >> >> >> ] >>\n"
              ">>\n/ResourceDict << /FontSet [ << /Name (ArialMT) >> << /Name (MyriadPro-Regular) >> "
              "<< /Name (Georgia) >> ] >>\n>>";
    json += "]},\"ParagraphRun\":{\"RunArray\":[{\"ParagraphSheet\":{\"Properties\":{\"Justification\":2}}}]}},"
            "\"ResourceDict\":{\"FontSet\":[{\"Name\":\"ArialMT\"},{\"Name\":\"MyriadPro-Regular\"},"
            "{\"Name\":\"Georgia\"}]}}";
    return {engine, json};
}

struct TextFixture
{
    QByteArray engine; // about 8,000,000 bytes
    QByteArray json;
    std::vector<std::map<QString, QByteArray>> blocks; // 1,000 type layers' blocks
    std::vector<QByteArray> engineData;                // their EngineData alone
};

const TextFixture &textFixture()
{
    static const TextFixture fixture = [] {
        TextFixture made;
        // About 300 bytes a run: 26,000 runs make 8,000,000 bytes with the text.
        std::tie(made.engine, made.json) = engineAndJson(26'000, 100'000);
        for (int i = 0; i < 1'000; ++i) {
            const QByteArray data = engineAndJson(4 + i % 5, 20 + i % 50).first;
            using namespace PsdDescriptors;
            const std::vector<Item> text{
                PsdDescriptors::text("Txt ", QStringLiteral("Layer text %1").arg(i)),
                enumerated("textGridding", "textGridding", "None"),
                enumerated("Ornt", "Ornt", "Hrzn"),
                enumerated("AntA", "Annt", "antiAliasSharp"),
                rectangle("bounds", -40, -30, 160, 12),
                rectangle("boundingBox", -38, -25, 150, 8),
                integer("TextIndex", 0),
                raw("EngineData", data)};
            const std::vector<Item> warp{enumerated("warpStyle", "warpStyle", "warpNone"), number("warpValue", 0),
                                         number("warpPerspective", 0), number("warpPerspectiveOther", 0),
                                         enumerated("warpRotate", "Ornt", "Hrzn")};
            made.blocks.push_back({{QStringLiteral("TySh"), typeBlock({1, 0, 0, 1, 10.0 + i, 20}, text, warp)}});
            made.engineData.push_back(data);
        }
        return made;
    }();
    return fixture;
}

void PSDTextEngine_parse(benchmark::State &state)
{
    const TextFixture &f = textFixture();
    for (auto _ : state) {
        const std::optional<PSDTextEngine::Engine> tree = PSDTextEngine::parse(f.engine);
        if (!tree)
            state.SkipWithError("the EngineData did not parse");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * f.engine.size());
}

void PSDTextEngine_baseline_json(benchmark::State &state)
{
    const TextFixture &f = textFixture();
    for (auto _ : state) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(f.json, &error);
        if (document.isNull())
            state.SkipWithError(qPrintable(error.errorString()));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * f.json.size());
}

void PSDText_parse(benchmark::State &state)
{
    const TextFixture &f = textFixture();
    for (auto _ : state) {
        for (const auto &blocks : f.blocks) {
            const std::optional<PSDText::Source> source = PSDText::parse(blocks);
            if (!source)
                state.SkipWithError("a type block did not read");
            benchmark::DoNotOptimize(source);
        }
    }
}

void PSDText_baseline_engine(benchmark::State &state)
{
    const TextFixture &f = textFixture();
    for (auto _ : state) {
        for (const QByteArray &data : f.engineData)
            benchmark::DoNotOptimize(PSDTextEngine::parse(data));
    }
}

} // namespace

BENCHMARK(PSDTextEngine_baseline_json)->Name("PSDTextEngine/baseline_json")->Unit(benchmark::kMillisecond);
BENCHMARK(PSDTextEngine_parse)->Name("PSDTextEngine/parse")->Unit(benchmark::kMillisecond);
BENCHMARK(PSDText_baseline_engine)->Name("PSDText/baseline_engine")->Unit(benchmark::kMillisecond);
BENCHMARK(PSDText_parse)->Name("PSDText/parse")->Unit(benchmark::kMillisecond);

const bool psdTextGoals = [] {
    benchGoal("PSDTextEngine/parse", "PSDTextEngine/baseline_json", 2);
    benchGoal("PSDText/parse", "PSDText/baseline_engine", 2);
    return true;
}();
