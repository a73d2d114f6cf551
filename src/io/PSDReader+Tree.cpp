// The layered read of a Photoshop file: records and channel data within the budget, then the
// records classified and the group tree rebuilt from Photoshop's group markers.
#include "io/PSDReader.h"

#include "io/ImageImportError.h"
#include "io/MappedFile.h"
#include "io/PSDAdjustments.h"
#include "io/PSDChannelCoder.h"
#include "io/PSDDescriptor.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "io/PSDVector.h"
#include "io/RegularFile.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RenderStop.h"

#include <QFile>

#include <algorithm>
#include <array>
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

// A mask at a density (0 to 255): it hides only that share of what it hides at full density,
// v' = 255 − density × (255 − v) / 255, rounded. As Photoshop shows it, a pixel mask's density
// scales its own pixels only, a vector mask's its value outside its rectangle as well (the outline
// goes on hiding everything beyond it).
quint8 atDensity(int value, int density)
{
    return quint8(255 - ((255 - value) * density + 127) / 255);
}

std::optional<QImage> withDensity(const std::optional<QImage> &mask, std::optional<quint8> density)
{
    if (!mask || !density || *density == 255)
        return mask;
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = atDensity(v, *density);
    QImage scaled = mask->copy();
    if (scaled.isNull())
        return mask;
    for (int y = 0; y < scaled.height(); ++y) {
        uchar *row = scaled.scanLine(y);
        for (int x = 0; x < scaled.width(); ++x)
            row[x] = table[row[x]];
    }
    return scaled;
}

// Sets the record's mask: the image at the density given, its rectangle, its value outside (at the
// density too) and its switches.
void setMask(PSDRecord &record, const std::optional<QImage> &image, const Bounds &bounds, quint8 outside,
             bool disabled, bool linked, std::optional<quint8> density)
{
    record.mask = withDensity(image, density);
    record.maskBounds =
        QRectF(double(bounds.left), double(bounds.top), double(bounds.width()), double(bounds.height()));
    record.maskDefaultColor = density ? atDensity(outside, *density) : outside;
    record.maskEnabled = !disabled;
    record.maskLinked = linked;
}

// The mask of a record. A layer with both a vector mask and a pixel mask stores, as its first
// mask (channel -2, marked as rendered), the two already combined: that one alone is its mask,
// and the real user mask (channel -3) only keeps the pixel mask apart for editing. A switched-off
// vector mask leaves the real user mask alone, or the rendered one disabled. A live shape drawn
// from its outline here needs no mask rendered from that outline: only a real user mask
// remains. Each mask shows at its density: the vector mask's for a rendered mask, else the user
// mask's.
void placeMask(PSDRecord &record, const RawLayer &layer, bool outlineDrawn)
{
    const bool vector = layer.hasMask && layer.maskFromRendering;
    const bool real = layer.hasRealMask;
    const auto realMask = [&](bool disabled) {
        setMask(record, layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, disabled,
                layer.realMaskLinked, layer.userMaskDensity);
    };
    if (vector && outlineDrawn) {
        if (real && layer.realMaskImage)
            realMask(layer.realMaskDisabled);
        return;
    }
    const std::optional<quint8> density = vector ? layer.vectorMaskDensity : layer.userMaskDensity;
    if (!vector || !real) {
        if (layer.hasMask)
            setMask(record, layer.maskImage, layer.maskBounds, layer.maskDefaultColor,
                    layer.maskDisabled || (vector && vectorMaskDisabled(layer)), layer.maskLinked, density);
        else if (real)
            realMask(layer.realMaskDisabled);
        return;
    }
    if (layer.maskDisabled || vectorMaskDisabled(layer) || !layer.maskImage) {
        realMask(layer.realMaskDisabled);
        return;
    }
    setMask(record, layer.maskImage, layer.maskBounds, layer.maskDefaultColor, false,
            layer.realMaskDisabled ? layer.maskLinked : layer.realMaskLinked, density);
}

// The record's shape: kept live when it can be, else drawn from its outline when the record has
// no pixels of its own. Each image made is taken off the pixels left.
// Whether the record's pixels were drawn from its outline here (a live shape without stored
// pixels). A drawn outline's work is taken off outlineWork (PSDVector::raster).
bool placeShape(PSDRecord &record, const RawLayer &layer, QSizeF canvas, qint64 &remaining, qint64 &outlineWork)
{
    bool outlineDrawn = false;
    const auto charge = [&remaining](const QImage &image) {
        remaining = std::max<qint64>(remaining - qint64(image.width()) * image.height(), 0);
    };
    if (std::optional<PSDVector::Live> live = PSDVector::live(layer.blocks, canvas, remaining)) {
        // The file's own drawing of an unmasked shape, where it stores one, shows until the shape
        // is edited: its antialiasing is Photoshop's.
        if (!record.pixels || record.bounds.isEmpty() || layer.hasMask) {
            charge(live->image);
            record.pixels = std::move(live->image);
            record.bounds = live->bounds;
            outlineDrawn = true;
        }
        record.shapeStyle = live->style;
        record.shapeNotes = std::move(live->shapeNotes);
        // The record is told as a shape from here on: its dropped effects are one of its notes.
        if (layer.has({"lfx2", "lrFX", "lmfx"}))
            record.shapeNotes.push_back(PSDNotes::effectsDiscarded());
        record.kind = PSDRecord::Shape;
    } else if (!record.pixels) {
        if (std::optional<PSDVector::Raster> raster =
                PSDVector::raster(layer.blocks, canvas, remaining, outlineWork, record.name)) {
            charge(raster->image);
            record.pixels = std::move(raster->image);
            record.bounds = raster->bounds;
            record.kind = PSDRecord::Shape;
        }
    }
    return outlineDrawn;
}

// A fill layer without an outline covers the canvas: its stored pixels where the file has them
// (a pattern fill's among them), else its solid colour or gradient drawn over the canvas (taken
// off the pixels left); a fill that cannot be drawn leaves the layer empty. Either way the layer
// is told as converted or dropped.
void placeFill(PSDRecord &record, const RawLayer &layer, QSizeF canvas, qint64 &remaining)
{
    if (!record.pixels || record.bounds.isEmpty()) {
        record.pixels.reset();
        if (std::optional<PSDVector::Raster> drawn = PSDVector::fill(layer.blocks, canvas, remaining)) {
            remaining = std::max<qint64>(remaining - qint64(drawn->image.width()) * drawn->image.height(), 0);
            record.pixels = std::move(drawn->image);
            record.bounds = drawn->bounds;
        }
    }
    record.readerNotes.push_back(record.pixels ? PSDNotes::fillConverted() : PSDNotes::fillDropped());
    if (layer.has({"lfx2", "lrFX", "lmfx"}))
        record.readerNotes.push_back(PSDNotes::effectsDiscarded());
}

// Whether an artboard group fills its area with a background colour (white unless its settings
// say otherwise; type 3 is transparent), which the editor's groups cannot draw.
bool hasArtboardBackground(const RawLayer &layer)
{
    for (const char *key : {"artb", "artd", "abdd"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block == layer.blocks.end())
            continue;
        PSDDescriptor::Reader reader{&block->second, 0, 0};
        const std::optional<PSDDescriptor::Descriptor> settings = reader.descriptor(true);
        if (!settings)
            return true;
        const auto type = settings->find(QStringLiteral("artboardBackgroundType"));
        const double *value = type == settings->end() ? nullptr : std::get_if<double>(&type->second);
        return !value || *value != 3;
    }
    return false;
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
    qint64 outlineWork = PSDVector::maxOutlineWork; // what drawing outlines may still cost
    std::stack<QUuid> open; // the groups whose marker was met and whose folder was not yet
    std::vector<PSDRecord> records;
    records.reserve(layers.size());
    for (const RawLayer &layer : layers) {
        RenderStop::check(); // a read the user cancelled stops between shapes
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
        else if (PSDVector::isFillWithoutOutline(layer.blocks))
            record.kind = PSDRecord::Fill;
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
        if (record.isGroup && hasArtboardBackground(layer))
            record.readerNotes.push_back(PSDNotes::artboardBackground());
        bool outlineDrawn = false;
        if (record.kind == PSDRecord::Fill)
            placeFill(record, layer, canvas, remaining);
        else if (!record.isGroup && !record.text)
            outlineDrawn = placeShape(record, layer, canvas, remaining, outlineWork);
        placeMask(record, layer, outlineDrawn);
        if (!record.isGroup) {
            record.adjustment = PSDAdjustments::parse(layer.blocks);
            if (record.adjustment) {
                record.kind = PSDRecord::Adjustment;
                for (const QString &note : PSDAdjustments::formulaNotes(*record.adjustment))
                    record.readerNotes.push_back(note);
            }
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
