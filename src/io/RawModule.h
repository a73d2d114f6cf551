#pragma once

#include <QtGlobal>

class QByteArray;
class QSize;
class QString;

// The LibRaw side of camera raw import, kept in the module "vellanor_raw.so" with LibRaw and its
// OpenMP runtime so that the program starts without loading them. One RawDecoder is one LibRaw
// object; the importer drives it step by step and keeps the colour science and the tone pass
// itself. A decoder is used by one thread at a time.

// A camera's colour data as LibRaw holds it.
struct RawColours
{
    int colours = 0;                   // colours of the sensor (idata.colors)
    float cameraMultipliers[4] = {};   // the shot's white balance (cam_mul), 0 when unknown
    float daylightMultipliers[4] = {}; // the camera's daylight balance (pre_mul)
    float cameraToSRGB[3][4] = {};     // camera RGB to linear sRGB (rgb_cam)
};

// A developed picture of width × height pixels read in place: the red, green and blue of pixel
// (x, y) are samples[y × rowStep + x × pixelStep + 0, 1, 2] (steps in samples, either sign), each
// to be looked up in curve (65,536 entries) for the 16-bit value dcraw_make_mem_image gives.
struct RawPicture
{
    const quint16 *samples = nullptr;
    qint64 pixelStep = 0;
    qint64 rowStep = 0;
    int width = 0;
    int height = 0;
    const quint16 *curve = nullptr;
};

class RawDecoder
{
public:
    virtual ~RawDecoder() = default;

    // LibRaw's open_file on the path in the local 8-bit encoding: 0 or LibRaw's error code.
    virtual int open(const QByteArray &path) = 0;
    // unpack: 0 or LibRaw's error code.
    virtual int unpack() = 0;
    // The size a full develop will have (adjust_sizes_info_only, then iwidth × iheight).
    virtual QSize outputSize() = 0;
    // The colour data read when the file was opened (imgdata.color); after a develop LibRaw has
    // changed it.
    virtual RawColours openedColours() const = 0;
    // The colour data kept from unpacking (imgdata.rawdata.color), unchanged by develops.
    virtual RawColours unpackedColours() const = 0;
    // The sensor's size after unpacking (rawdata.sizes width × height).
    virtual QSize sensorSize() const = 0;
    // After unpack: why the unpacked data cannot be a picture although LibRaw reported success
    // (data errors, a decoder that reports damage or is missing, fewer bytes in the file than the
    // sensor needs, black at or above white, or photosites left empty by a decoder that read
    // nothing from data that holds something), or an empty text when it can.
    virtual QString dataFault() const = 0;
    // After process: why the developed data cannot be a picture although LibRaw reported
    // success (a decoder that reports damage or is missing, data errors, or a picture that is
    // more than 99 % one clipped value where the raw data is not), or an empty text when it can.
    virtual QString processFault() const = 0;
    // Develops to linear 16-bit sRGB with the white-balance multipliers (red, green, blue;
    // green 1), at half size when asked (dcraw_process): 0 or LibRaw's error code. Without
    // keepRawData the unpacked raw data is freed as soon as the develop has copied it (a decoder
    // that will not process again), so that it is gone before the demosaic's buffers are made.
    virtual int process(const float multipliers[3], bool halfSize, bool keepRawData) = 0;
    // After process: the developed picture where LibRaw holds it, laid out as
    // dcraw_make_mem_image would copy it (turned as the file says) but not copied. Valid until the
    // next process or the decoder's end. 0 or LibRaw's error code.
    virtual int picture(RawPicture &out) = 0;
    // Frees the unpacked raw data of a decoder that will not process again; the picture stays.
    virtual void releaseRawData() = 0;
    // libraw_strerror of a code.
    virtual QString errorText(int code) const = 0;
};

// The module's entry point, looked up by the name below: a new decoder, owned by the caller.
using RawDecoderFunction = RawDecoder *(*)();
inline constexpr char rawModuleFile[] = "vellanor_raw.so";
inline constexpr char rawModuleEntry[] = "vellanorRawDecoder";
