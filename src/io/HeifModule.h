#pragma once

#include <QtGlobal>

class QColorSpace;
class QImage;
class QSize;
class QString;

// The HEIC decoder, kept in the module "vellanor_heif.so" with libheif and its codecs so that the
// program starts without loading them. The importer hands it the file's bytes and a receiver; the
// module decodes them through libheif and reports to the receiver, which may throw from any of
// its calls to stop the decode (the module releases libheif on the way out).
class HeifReceiver
{
public:
    // The picture's size, before any pixel is decoded.
    virtual void size(const QSize &size) = 0;
    // The decoded pixels, a read-only view of libheif's plane valid only during the call, and the
    // file's colour description (invalid for none, read as sRGB).
    virtual void pixels(const QImage &view, const QColorSpace &space) = 0;
    // The decode failed for this reason; never returns.
    [[noreturn]] virtual void fail(const QString &reason) = 0;

protected:
    ~HeifReceiver() = default;
};

// The module's entry point, looked up by the name below: decodes the primary image of the HEIC
// file whose size bytes are at data (which stay readable and unmoved during the call), with its
// own rotation and mirroring applied. libheif reads them from memory, where every read it asks
// for within the size succeeds, so a file cut short while it is read cannot fail a read libheif
// takes for granted.
using HeifDecodeFunction = void (*)(const unsigned char *data, qint64 size, HeifReceiver &receiver);
inline constexpr char heifModuleFile[] = "vellanor_heif.so";
inline constexpr char heifModuleEntry[] = "vellanorDecodeHeic";
