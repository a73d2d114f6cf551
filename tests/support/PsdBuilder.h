#pragma once

// Hand-made Photoshop files for tests: header, image resources, layer records with their
// additional-information blocks, raw and PackBits channels, and the composite image. Every
// field can be set to a wrong value, so bad inputs are built the same way as good ones.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <limits>
#include <vector>

namespace PsdBuilder {

// Big-endian writing.
struct Writer
{
    QByteArray bytes;

    Writer &u8(quint32 value)
    {
        bytes.append(char(value & 0xFF));
        return *this;
    }
    Writer &u16(quint32 value) { return u8(value >> 8).u8(value); }
    Writer &u32(quint32 value) { return u16(value >> 16).u16(value); }
    Writer &u64(quint64 value) { return u32(quint32(value >> 32)).u32(quint32(value)); }
    Writer &i32(qint32 value) { return u32(quint32(value)); }
    // A length of 4 bytes, or 8 in PSB files.
    Writer &length(quint64 value, bool psb) { return psb ? u64(value) : u32(quint32(value)); }
    Writer &raw(const QByteArray &data)
    {
        bytes.append(data);
        return *this;
    }
};

// One row packed with PackBits: repeats of 3 or more as runs, the rest as literals.
inline QByteArray packRow(const QByteArray &row)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < row.size()) {
        qsizetype repeat = 1;
        while (i + repeat < row.size() && repeat < 128 && row[i + repeat] == row[i])
            ++repeat;
        if (repeat >= 3) {
            out.append(char(1 - repeat));
            out.append(row[i]);
            i += repeat;
            continue;
        }
        qsizetype literal = 0;
        while (i + literal < row.size() && literal < 128) {
            const qsizetype at = i + literal;
            if (at + 2 < row.size() && row[at] == row[at + 1] && row[at] == row[at + 2])
                break;
            ++literal;
        }
        out.append(char(literal - 1));
        out.append(row.mid(i, literal));
        i += literal;
    }
    return out;
}

// A plane of width x height bytes cut into its rows.
inline std::vector<QByteArray> rowsOf(const QByteArray &plane, int width)
{
    std::vector<QByteArray> rows;
    for (qsizetype at = 0; at < plane.size(); at += width)
        rows.push_back(plane.mid(at, width));
    return rows;
}

// Channel data as stored in a layer's channel image data: the compression code, then the data.
inline QByteArray rawChannel(const QByteArray &plane)
{
    return Writer().u16(0).raw(plane).bytes;
}

// PackBits channel data of rows already packed (wrong ones included).
inline QByteArray packedChannel(const std::vector<QByteArray> &packedRows, bool psb = false)
{
    Writer w;
    w.u16(1);
    for (const QByteArray &row : packedRows)
        psb ? w.u32(quint32(row.size())) : w.u16(quint32(row.size()));
    for (const QByteArray &row : packedRows)
        w.raw(row);
    return w.bytes;
}

inline QByteArray packBitsChannel(const QByteArray &plane, int width, bool psb = false)
{
    std::vector<QByteArray> packed;
    for (const QByteArray &row : rowsOf(plane, width))
        packed.push_back(packRow(row));
    return packedChannel(packed, psb);
}

// A plane of width x height bytes of one value.
inline QByteArray plane(int width, int height, int value)
{
    return QByteArray(qsizetype(width) * height, char(value));
}

// An image resource block.
inline QByteArray resource(int id, const QByteArray &data)
{
    Writer w;
    w.raw("8BIM").u16(quint32(id)).u8(0).u8(0).u32(quint32(data.size())).raw(data);
    if (data.size() % 2)
        w.u8(0);
    return w.bytes;
}

// Resource 1005 with a horizontal resolution as 16.16 fixed point (only the first 4 bytes are
// read; the rest mimics Photoshop's layout).
inline QByteArray resolutionResource(quint32 fixed)
{
    return resource(1005, Writer().u32(fixed).u16(1).u16(1).u32(fixed).u16(1).u16(1).bytes);
}

struct Block
{
    QByteArray key;
    QByteArray data;
    QByteArray signature = "8BIM";
    bool wideLength = false; // an 8-byte length
};

// A "luni" block's data: the count, then UTF-16 big-endian.
inline QByteArray unicodeName(const QString &name)
{
    Writer w;
    w.u32(quint32(name.size()));
    for (const QChar c : name)
        w.u16(c.unicode());
    return w.bytes;
}

struct Channel
{
    int id = 0;
    QByteArray data;         // compression code and data
    // The length written in the record (its bits, so the minimum writes 2^63); the data's size
    // when 0x7FFF'FFFF'FFFF'FFFF.
    qint64 statedLength = std::numeric_limits<qint64>::max();
};

struct Layer
{
    qint32 top = 0;
    qint32 left = 0;
    qint32 bottom = 0;
    qint32 right = 0;
    std::vector<Channel> channels;
    QByteArray blendSignature = "8BIM";
    QByteArray blendKey = "norm";
    quint8 opacity = 255;
    quint8 clipping = 0;
    quint8 flags = 0;
    quint8 filler = 0;
    QByteArray maskData;  // the layer mask data after its length
    QByteArray blendingRanges; // the blending ranges data after its length
    QByteArray nameBytes; // the length-prefixed name's bytes
    std::vector<Block> blocks;
    qint64 extraLengthDelta = 0; // added to the written extra data length

    // A colour layer of raw planes (red, green, blue, and transparency when given).
    static Layer pixels(qint32 left, qint32 top, int width, int height, std::vector<QByteArray> planes,
                        const QByteArray &name = "Layer")
    {
        Layer layer;
        layer.left = left;
        layer.top = top;
        layer.right = left + width;
        layer.bottom = top + height;
        layer.nameBytes = name;
        const int ids[] = {0, 1, 2, -1};
        for (size_t i = 0; i < planes.size() && i < 4; ++i)
            layer.channels.push_back({ids[i], rawChannel(planes[i])});
        return layer;
    }
};

// Mask data of 20 bytes: rectangle, default colour, flags, 2 bytes of padding.
inline QByteArray maskData(qint32 top, qint32 left, qint32 bottom, qint32 right, quint8 defaultColor, quint8 flags)
{
    return Writer().i32(top).i32(left).i32(bottom).i32(right).u8(defaultColor).u8(flags).u16(0).bytes;
}

// Mask data of 36 bytes: the first mask (from a vector mask), then the real user mask's flags,
// default colour and rectangle.
inline QByteArray maskDataWithReal(qint32 top, qint32 left, qint32 bottom, qint32 right, quint8 defaultColor,
                                   quint8 flags, qint32 realTop, qint32 realLeft, qint32 realBottom,
                                   qint32 realRight, quint8 realDefaultColor, quint8 realFlags)
{
    return Writer()
        .i32(top).i32(left).i32(bottom).i32(right).u8(defaultColor).u8(flags)
        .u8(realFlags).u8(realDefaultColor)
        .i32(realTop).i32(realLeft).i32(realBottom).i32(realRight)
        .bytes;
}

// One layer record.
inline QByteArray record(const Layer &layer, bool psb)
{
    Writer w;
    w.i32(layer.top).i32(layer.left).i32(layer.bottom).i32(layer.right);
    w.u16(quint32(layer.channels.size()));
    for (const Channel &channel : layer.channels) {
        w.u16(quint16(qint16(channel.id)));
        const bool stated = channel.statedLength != std::numeric_limits<qint64>::max();
        w.length(stated ? quint64(channel.statedLength) : quint64(channel.data.size()), psb);
    }
    w.raw(layer.blendSignature).raw(layer.blendKey).u8(layer.opacity).u8(layer.clipping).u8(layer.flags).u8(layer.filler);

    Writer extra;
    extra.u32(quint32(layer.maskData.size())).raw(layer.maskData);
    extra.u32(quint32(layer.blendingRanges.size())).raw(layer.blendingRanges);
    extra.u8(quint32(layer.nameBytes.size())).raw(layer.nameBytes);
    for (int pad = (3 - int(layer.nameBytes.size()) % 4 + 4) % 4; pad > 0; --pad)
        extra.u8(0);
    for (const Block &block : layer.blocks) {
        extra.raw(block.signature).raw(block.key);
        extra.length(quint64(block.data.size()), block.wideLength);
        extra.raw(block.data);
        if (block.data.size() % 2)
            extra.u8(0);
    }
    w.u32(quint32(extra.bytes.size() + layer.extraLengthDelta)).raw(extra.bytes);
    return w.bytes;
}

struct File
{
    QByteArray signature = "8BPS";
    int version = 1;
    int channels = 3;
    quint32 width = 1;
    quint32 height = 1;
    int depth = 8;
    int mode = 3;
    QByteArray resources; // the resource blocks
    std::vector<Layer> layers;
    qint16 layerCount = 0x7FFF; // the records' number when left at this value
    bool layerSection = true;   // write a layer and mask information section even without layers
    int compression = 0;
    QByteArray composite; // the composite image data after its compression code

    bool psb() const { return version == 2; }

    // The layer info: its length, the count, the records and the channel image data.
    QByteArray layerInfo() const
    {
        Writer body;
        body.u16(quint16(layerCount == 0x7FFF ? qint16(layers.size()) : layerCount));
        for (const Layer &layer : layers)
            body.raw(record(layer, psb()));
        for (const Layer &layer : layers)
            for (const Channel &channel : layer.channels)
                body.raw(channel.data);
        if (body.bytes.size() % 2)
            body.u8(0);
        return Writer().length(quint64(body.bytes.size()), psb()).raw(body.bytes).bytes;
    }

    QByteArray build() const
    {
        Writer w;
        w.raw(signature).u16(quint32(version)).raw(QByteArray(6, '\0'));
        w.u16(quint32(channels)).u32(height).u32(width).u16(quint32(depth)).u16(quint32(mode));
        w.u32(0); // colour mode data
        w.u32(quint32(resources.size())).raw(resources);
        if (layerSection) {
            const QByteArray info = layers.empty() ? QByteArray() : layerInfo();
            const QByteArray section = info + Writer().u32(0).bytes; // global mask info
            w.length(quint64(section.size()), psb()).raw(section);
        } else {
            w.length(0, psb());
        }
        w.u16(quint32(compression)).raw(composite);
        return w.bytes;
    }

    // Raw composite data of the planes, one after the other.
    static QByteArray rawComposite(const std::vector<QByteArray> &planes)
    {
        QByteArray data;
        for (const QByteArray &p : planes)
            data.append(p);
        return data;
    }

    // PackBits composite data: every row count of every plane, then the packed rows.
    static QByteArray packBitsComposite(const std::vector<QByteArray> &planes, int width, bool psb)
    {
        std::vector<QByteArray> packed;
        for (const QByteArray &p : planes)
            for (const QByteArray &row : rowsOf(p, width))
                packed.push_back(packRow(row));
        return packedChannel(packed, psb).mid(2);
    }
};

// A file of `count` layers without pixels, or of as many groups, each with a 1 x 1 mask of 0
// (outside it 255) at its own place, on a width x height canvas: some 60 bytes a layer on disk,
// and a canvas-sized raster for every mask a reader lays on the canvas.
inline QByteArray maskHeavy(int count, quint32 width, quint32 height, bool groups, int version = 1)
{
    File file;
    file.version = version;
    file.width = width;
    file.height = height;
    for (int i = 0; i < count; ++i) {
        const qint32 x = qint32(quint32(i) % width);
        const qint32 y = qint32((quint32(i) / width) % height);
        Layer layer;
        layer.nameBytes = groups ? "Group" : "Layer";
        layer.maskData = maskData(y, x, y + 1, x + 1, 255, 0);
        layer.channels.push_back({-2, Writer().u16(0).u8(0).bytes});
        if (groups) {
            Layer marker;
            marker.nameBytes = "</Layer group>";
            marker.blocks.push_back(Block{"lsct", Writer().u32(3).bytes});
            file.layers.push_back(marker);
            layer.blendKey = "pass";
            layer.blocks.push_back(Block{"lsct", Writer().u32(1).bytes});
        }
        file.layers.push_back(layer);
    }
    return file.build();
}

} // namespace PsdBuilder
