#pragma once

#include "document/LayerBlendMode.h"
#include "io/PSDChannelCoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

// The reading frame of Photoshop files and their layer records: a bounds-checked big-endian
// cursor, four-character codes, one layer record with its additional-information blocks, and the
// decoding of a layer's channel data within a pixel budget.
//
// Everything here runs on the thread that reads the file and shares nothing but constant tables.
// Errors: PSDError for damaged or unsupported data; ImageImportError OverBudget for anything too
// large (a side over 30,000 pixels, more pixels than the budget, more than 56 channels in a
// record, a PSB length of 2^63 or more).
namespace PSDRecords {

// The largest mask feather Photoshop offers, in pixels; a file's larger value is held to it.
inline constexpr double maxMaskFeather = 1000;

// A big-endian cursor over the bytes of a whole file. Every read checks the end first and fails
// with PSDError Damaged past it; position may be set directly (also backwards, also outside the
// data: the next read then fails). data is not owned and must outlive the cursor.
struct Cursor
{
    const QByteArray *data = nullptr;
    qint64 position = 0;

    // Damaged unless position lies within the data and at least n bytes remain. A negative n
    // passes.
    void need(qint64 n) const;
    // Damaged for a negative n or fewer than n bytes left.
    void skip(qint64 n);
    quint8 u8();
    quint16 u16();
    quint32 u32();
    quint64 u64();
    // A section or block length: 4 bytes unsigned, or 8 bytes in PSB files, where a value with
    // the top bit set throws ImageImportError OverBudget.
    qint64 length(bool psb);
    // A copy of the next n bytes (n >= 0).
    QByteArray bytes(qint64 n);
    // The next n bytes (n >= 0) as a QByteArray viewing the data without copying it: valid only
    // while the data lives and is unchanged.
    QByteArray view(qint64 n);
};

// The bytes as Latin-1 text when all are below 0x80; a null string as soon as one is not.
QString ascii(const QByteArray &bytes);

// The big-endian unsigned 32-bit value at offset; the caller has checked the size.
quint32 u32(const QByteArray &bytes, qint64 offset);

// A rectangle of a layer record, in canvas pixels: rows top .. bottom - 1, columns
// left .. right - 1.
struct Bounds
{
    qint64 top = 0;
    qint64 left = 0;
    qint64 bottom = 0;
    qint64 right = 0;

    qint64 width() const { return right - left; }
    qint64 height() const { return bottom - top; }
    // Both extents above 0.
    bool hasArea() const { return width() > 0 && height() > 0; }

    bool operator==(const Bounds &) const = default;
};

// One entry of a record's channel list: the channel id (0 red, 1 green, 2 blue, -1 transparency,
// -2 user mask, -3 real user mask, others skipped) and the bytes of its data, compression code
// included.
struct Channel
{
    qint32 id = 0;
    qint64 length = 0;
};

// One layer record as read, before the tree is assembled.
struct RawLayer
{
    QString name;
    Bounds bounds;      // cut to the canvas when the file does not fit the budget
    Bounds fileBounds;  // as stored; the channel data is laid out on it
    quint8 opacity = 255;
    quint8 fillOpacity = 255; // "iOpa"
    bool blendIf = false;     // a blending range other than the full one
    bool clipping = false;
    bool hidden = false;
    QString blendKey = QStringLiteral("norm");
    std::vector<Channel> channels;
    std::map<QString, QByteArray> blocks; // every additional-information block, by key

    // The user mask (channel -2): the first mask of the mask data. When the record also holds a
    // real user mask (see below), this one is the mask rendered from the vector mask
    // (maskFromRendering).
    Bounds maskBounds;
    Bounds fileMaskBounds;
    quint8 maskDefaultColor = 255;
    bool maskDisabled = false;
    bool maskLinked = true;
    bool maskFromRendering = false;
    bool hasMask = false; // mask data of 20 bytes or more

    // The real user mask (channel -3), whose flags, default colour and rectangle follow the
    // first 18 bytes of mask data of 36 bytes or more: the pixel mask of a layer that also has a
    // vector mask.
    Bounds realMaskBounds;
    Bounds fileRealMaskBounds;
    quint8 realMaskDefaultColor = 255;
    bool realMaskDisabled = false;
    bool realMaskLinked = true;
    bool hasRealMask = false;

    // The mask parameters (mask flags bit 4): the density of the user mask and of the vector
    // mask, 0 to 255, where the file gives them. A density scales how far the mask hides.
    std::optional<quint8> userMaskDensity;
    std::optional<quint8> vectorMaskDensity;
    // Their feathers, in pixels (above 0, at most maxMaskFeather): how far each mask's edge is
    // softened, the radius of a Gaussian blur over the mask as stored.
    std::optional<double> userMaskFeather;
    std::optional<double> vectorMaskFeather;

    std::optional<quint32> sectionType; // "lsct"/"lsdk": 1 open, 2 closed folder, 3 end marker
    // The folder's blend key as its section divider gives it ("8BIM" and the key after the type),
    // from the same block as sectionType; Photoshop composes the folder by it, not by blendKey
    // (a pass-through folder's record says "norm", its divider "pass").
    std::optional<QString> sectionBlendKey;

    std::optional<QImage> pixels;        // premultiplied RGBA covering bounds
    bool colorsConverted = false;        // pixels converted from the file's colour profile to sRGB
    std::optional<QImage> maskImage;     // grey, covering maskBounds
    std::optional<QImage> realMaskImage; // grey, covering realMaskBounds
    std::optional<PSDCrop> crop;         // the window of bounds within fileBounds
    std::optional<PSDCrop> maskCrop;
    std::optional<PSDCrop> realMaskCrop;
    bool cropped = false; // a rectangle was cut to the canvas

    // Whether blocks holds at least one of the keys (Latin-1, exact).
    bool has(std::initializer_list<const char *> keys) const;
};

// Every field of a layer record that the import reads or steps over, in its masks, its section
// divider and the additional-information blocks that change how a layer draws, by name. Each is
// drawn as Photoshop draws it or told on the conversion sheet: a field the import starts to read
// gets its name here, and the tests' table of fields a case that proves its drawing or its note.
const std::vector<QString> &fieldNames();

// Reads one layer record and leaves the cursor at the end of its extra data.
RawLayer readRecord(Cursor &cursor, bool psb);

// Whether the layers, measured by their current rectangles, fit the budget: no side over
// 30,000 pixels, and colour and mask pixels together no more than budget.
bool fitsBudget(const std::vector<RawLayer> &layers, qint64 budget);

// Cuts the layer's rectangle and its masks' rectangles to the canvas, setting the crop windows
// and `cropped` for each that changed.
void cropToCanvas(RawLayer &layer, qint64 canvasWidth, qint64 canvasHeight);

// Reads the layer's channel data at the cursor (its channels' lengths in all, whatever they hold)
// and fills pixels, maskImage and realMaskImage. Colour and masks together must fit budget.
// Channel data is decoded from a view of the cursor's data, not copied.
void decodeChannels(Cursor &cursor, RawLayer &layer, qint64 budget, bool psb);

// The pixels the layer's decoded images hold (colour and masks): what decodeChannels took of
// the budget.
qint64 decodedPixels(const RawLayer &layer);

} // namespace PSDRecords

// The editor's blend mode of a Photoshop blend key (exact, case-sensitive, four characters, a
// trailing space included); none for any other key, "pass" among them.
std::optional<LayerBlendMode> fromPSD(const QString &key);
