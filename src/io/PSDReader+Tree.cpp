// The layered read of a Photoshop file: records and channel data within the budget, then the
// records classified and the group tree rebuilt from Photoshop's group markers.
#include "io/PSDReader.h"

#include "io/ImageImportError.h"
#include "io/MappedFile.h"
#include "io/PSDAdjustments.h"
#include "io/PSDChannelCoder.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "io/PSDVector.h"
#include "io/RegularFile.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RenderStop.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <stack>

namespace {

constexpr int maxLayerRecords = 10'000;
// Layers whose place a project cannot store (LayerTransform's limit) are cut to the canvas.
constexpr qint64 maxPlacement = 1'000'000;

using PSDRecords::Bounds;
using PSDRecords::RawLayer;

QRectF rectOf(const Bounds &bounds)
{
    return QRectF(double(bounds.left), double(bounds.top), double(std::max<qint64>(bounds.width(), 0)),
                  double(std::max<qint64>(bounds.height(), 0)));
}

// A layer name a project can store: "Layer" for a blank one, at most the limit's UTF-8 bytes
// (cut between characters).
QString storableName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Layer");
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= DocumentLimits::maxLayerNameBytes)
        return name;
    qsizetype cut = DocumentLimits::maxLayerNameBytes;
    while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.left(cut));
}

// Whether the vector mask of the record is switched off ("vmsk"/"vsms" flags bit 2).
bool vectorMaskDisabled(const RawLayer &layer)
{
    for (const char *key : {"vmsk", "vsms"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block != layer.blocks.end() && block->second.size() >= 8)
            return (PSDRecords::u32(block->second, 4) & 0x4) != 0;
    }
    return false;
}

// One mask of a record on the canvas: its raster, where it lies and its value outside.
struct CanvasMask
{
    QImage image;
    Bounds bounds;
    quint8 outside = 255;

    int at(qint64 x, qint64 y) const
    {
        if (x < bounds.left || y < bounds.top || x >= bounds.right || y >= bounds.bottom)
            return outside;
        return image.constScanLine(int(y - bounds.top))[x - bounds.left];
    }
};

// The product of two masks over the union of their rectangles (outside it, the product of
// their outside values); none when that raster would not fit in the pixels left.
std::optional<CanvasMask> product(const CanvasMask &a, const CanvasMask &b, qint64 &remaining)
{
    const Bounds box{std::min(a.bounds.top, b.bounds.top), std::min(a.bounds.left, b.bounds.left),
                     std::max(a.bounds.bottom, b.bounds.bottom), std::max(a.bounds.right, b.bounds.right)};
    if (box.width() > DocumentLimits::maxSide || box.height() > DocumentLimits::maxSide
        || box.width() * box.height() > remaining)
        return std::nullopt;
    QImage image(int(box.width()), int(box.height()), QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    for (qint64 y = box.top; y < box.bottom; ++y) {
        uchar *row = image.scanLine(int(y - box.top));
        for (qint64 x = box.left; x < box.right; ++x)
            row[x - box.left] = uchar((a.at(x, y) * b.at(x, y) + 127) / 255);
    }
    remaining -= box.width() * box.height();
    return CanvasMask{image, box, quint8((a.outside * b.outside + 127) / 255)};
}

// The mask of a record: the user mask; for a layer with a vector mask, the mask rendered from
// it, times the real user mask when there is one as well. A switched-off vector mask leaves the
// real user mask alone, or the rendered one disabled.
void placeMask(PSDRecord &record, const RawLayer &layer, qint64 &remaining)
{
    const auto set = [&record](const std::optional<QImage> &image, const Bounds &bounds, quint8 outside,
                               bool disabled, bool linked) {
        record.mask = image;
        record.maskBounds = QRectF(double(bounds.left), double(bounds.top), double(bounds.width()),
                                   double(bounds.height()));
        record.maskDefaultColor = outside;
        record.maskEnabled = !disabled;
        record.maskLinked = linked;
    };
    const bool vector = layer.hasMask && layer.maskFromRendering;
    const bool real = layer.hasRealMask;
    if (!vector || !real) {
        if (layer.hasMask)
            set(layer.maskImage, layer.maskBounds, layer.maskDefaultColor,
                layer.maskDisabled || (vector && vectorMaskDisabled(layer)), layer.maskLinked);
        else if (real)
            set(layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, layer.realMaskDisabled,
                layer.realMaskLinked);
        return;
    }
    const bool vectorOn = !layer.maskDisabled && !vectorMaskDisabled(layer);
    const bool realOn = !layer.realMaskDisabled;
    if (!vectorOn || !layer.maskImage) {
        set(layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, layer.realMaskDisabled,
            layer.realMaskLinked);
        return;
    }
    if (!realOn || !layer.realMaskImage) {
        set(layer.maskImage, layer.maskBounds, layer.maskDefaultColor, false, layer.maskLinked);
        return;
    }
    const std::optional<CanvasMask> both =
        product(CanvasMask{*layer.maskImage, layer.maskBounds, layer.maskDefaultColor},
                CanvasMask{*layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor}, remaining);
    if (both)
        set(both->image, both->bounds, both->outside, false, layer.realMaskLinked);
    else
        set(layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, false, layer.realMaskLinked);
}

// The record's shape: kept live when it can be, else drawn from its outline when the record has
// no pixels of its own. Each image made is taken off the pixels left.
void placeShape(PSDRecord &record, const RawLayer &layer, QSizeF canvas, qint64 &remaining)
{
    const auto charge = [&remaining](const QImage &image) {
        remaining = std::max<qint64>(remaining - qint64(image.width()) * image.height(), 0);
    };
    if (std::optional<PSDVector::Live> live = PSDVector::live(layer.blocks, canvas, remaining)) {
        charge(live->image);
        record.pixels = std::move(live->image);
        record.bounds = live->bounds;
        record.shapeStyle = live->style;
        record.shapeNotes = std::move(live->shapeNotes);
        // The record is told as a shape from here on: its dropped effects are one of its notes.
        if (layer.has({"lfx2", "lrFX", "lmfx"}))
            record.shapeNotes.push_back(PSDNotes::effectsDiscarded());
        record.kind = PSDRecord::Shape;
    } else if (!record.pixels) {
        if (std::optional<PSDVector::Raster> raster = PSDVector::raster(layer.blocks, canvas, remaining)) {
            charge(raster->image);
            record.pixels = std::move(raster->image);
            record.bounds = raster->bounds;
            record.kind = PSDRecord::Shape;
        }
    }
}

PSDDocument parse(const QByteArray &bytes, qint64 budget)
{
    PSDRecords::Cursor cursor{&bytes, 0};
    const PSDHeader header = PSDReader::readHeader(cursor, true);
    PSDDocument document;
    document.width = qint32(header.width);
    document.height = qint32(header.height);
    document.resolution = header.resolution;

    if (cursor.length(header.psb) < 4)
        return document;
    cursor.length(header.psb); // the layer info's own length
    const int count = std::abs(int(qint16(cursor.u16())));
    if (count > maxLayerRecords)
        throw PSDError(PSDError::TooManyLayers);
    std::vector<RawLayer> layers;
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        layers.push_back(PSDRecords::readRecord(cursor, header.psb));

    for (RawLayer &layer : layers) {
        if (std::abs(layer.bounds.left) > maxPlacement || std::abs(layer.bounds.top) > maxPlacement)
            PSDRecords::cropToCanvas(layer, header.width, header.height);
    }
    if (!PSDRecords::fitsBudget(layers, budget)) {
        for (RawLayer &layer : layers)
            PSDRecords::cropToCanvas(layer, header.width, header.height);
        if (!PSDRecords::fitsBudget(layers, budget))
            throw ImageImportError(ImageImportError::OverBudget);
    }
    qint64 used = 0;
    for (RawLayer &layer : layers) {
        RenderStop::check(); // a read the user cancelled stops between layers
        PSDRecords::decodeChannels(cursor, layer, budget - used, header.psb);
        used += PSDRecords::decodedPixels(layer);
    }
    // The layers show the colours the composite shows: converted from the file's profile.
    if (const std::optional<QColorSpace> profile = PSDChannelCoder::conversionProfile(header.iccProfile)) {
        for (RawLayer &layer : layers) {
            if (layer.pixels)
                PSDChannelCoder::convertToSRGB(*layer.pixels, *profile);
        }
    }
    document.records = PSDReader::assemble(layers, QSizeF(document.width, document.height), budget - used);
    return document;
}

} // namespace

std::optional<LayerBlendMode> PSDRecord::blendMode() const
{
    return fromPSD(blendKey);
}

std::vector<PSDRecord> PSDReader::assemble(const std::vector<RawLayer> &layers, QSizeF canvas, qint64 budget)
{
    qint64 remaining = std::max<qint64>(budget, 0);
    std::stack<QUuid> open; // the groups whose marker was met and whose folder was not yet
    std::vector<PSDRecord> records;
    records.reserve(layers.size());
    for (const RawLayer &layer : layers) {
        PSDRecord record;
        const quint32 section = layer.sectionType.value_or(0);
        if (section == 3) {
            open.push(QUuid::createUuid());
            continue;
        }
        if (section == 1 || section == 2) {
            record.isGroup = true;
            if (!open.empty()) {
                record.id = open.top();
                open.pop();
            }
        }
        if (!open.empty())
            record.parent = open.top();
        record.name = storableName(layer.name);
        record.visible = !layer.hidden;

        if (record.isGroup && (layer.blendKey == QLatin1String("pass") || layer.blendKey == QLatin1String("norm")))
            record.blendKey = QStringLiteral("pass");
        else
            record.blendKey = layer.blendKey;
        record.clipping = layer.clipping;
        if (record.isGroup)
            record.kind = PSDRecord::Group;
        else if (layer.has({"TySh", "tySh", "txt2"}))
            record.kind = PSDRecord::Text;
        else if (layer.has({"SoCo", "GdFl", "PtFl", "vscg", "vstk"}))
            record.kind = PSDRecord::Shape;
        else if (layer.has({"SoLd", "SoLE"}))
            record.kind = PSDRecord::SmartObject;
        else if (layer.has({"lfx2", "lrFX", "lmfx"}))
            record.kind = PSDRecord::Effects;
        else if (std::any_of(layer.blocks.begin(), layer.blocks.end(),
                             [](const auto &block) { return PSDReader::adjustmentKeys.contains(block.first); }))
            record.kind = PSDRecord::Adjustment;
        record.croppedToCanvas = layer.cropped;
        // Fill opacity counts whether or not the layer had effects: content hidden by a fill of
        // 0 % stays hidden although its effects are gone.
        record.opacity = (layer.opacity / 255.0) * (layer.fillOpacity / 255.0);

        if (record.isGroup) {
            record.bounds = QRectF(QPointF(0, 0), canvas);
        } else {
            record.bounds = rectOf(layer.bounds);
            record.pixels = layer.pixels;
        }
        if (record.kind == PSDRecord::Text)
            record.text = PSDText::parse(layer.blocks);
        if (!record.isGroup && !record.text)
            placeShape(record, layer, canvas, remaining);
        placeMask(record, layer, remaining);
        if (!record.isGroup) {
            record.adjustment = PSDAdjustments::parse(layer.blocks);
            if (record.adjustment)
                record.kind = PSDRecord::Adjustment;
        }
        records.push_back(std::move(record));
    }
    if (!open.empty())
        throw PSDError(PSDError::Damaged);
    return records;
}

PSDDocument PSDReader::read(const QByteArray &bytes, qint64 budget)
{
    try {
        return parse(bytes, budget);
    } catch (const std::runtime_error &error) {
        qCWarning(lcIO).noquote() << "a Photoshop file was refused:" << QString::fromUtf8(error.what());
        throw;
    }
}

PSDDocument PSDReader::read(const QString &path, qint64 budget)
{
    QFile file;
    openFile(file, path);
    // A view of the guarded mapping, never copied: every record's images are made of decoded
    // copies, so nothing refers to the mapping once it ends with this call. A file that shrinks
    // or changes meanwhile is refused as unreadable, whatever the reader made of its bytes.
    return MappedFile::readWhole(file, path, [budget](const QByteArray &bytes) { return read(bytes, budget); });
}
