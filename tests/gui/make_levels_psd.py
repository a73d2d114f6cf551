#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB, raw channels) of two layers: "Picture", one opaque
colour over the whole canvas, and above it "Levels 1", a Levels adjustment layer whose composite
range takes input black and white to the given levels (gamma 1, outputs 0 and 255). The stored
composite is the colour through those levels, worked out here:

    make_levels_psd.py FILE WIDTH HEIGHT RED GREEN BLUE BLACK WHITE

prints the composite's colour as #rrggbb."""
import struct
import sys


def levels(value, black, white):
    """The Levels transfer of one byte with gamma 1 and outputs 0 and 255."""
    t = min(max((value - black) / (white - black), 0.0), 1.0)
    return int(t * 255 + 0.5)


def record(top, left, bottom, right, channels, name, blocks):
    """One layer record: rectangle, channel list (id, data length), blend, name and blocks."""
    out = struct.pack('>4iH', top, left, bottom, right, len(channels))
    for channel_id, length in channels:
        out += struct.pack('>hI', channel_id, length)
    out += b'8BIMnorm' + bytes([255, 0, 0, 0])
    pascal = bytes([len(name)]) + name
    pascal += b'\0' * (-len(pascal) % 4)
    extra = struct.pack('>II', 0, 0) + pascal
    for key, data in blocks:
        data += b'\0' * (len(data) % 2)
        extra += b'8BIM' + key + struct.pack('>I', len(data)) + data
    return out + struct.pack('>I', len(extra)) + extra


def psd_file(width, height, layer_info, composite=b''):
    """The bytes of an 8-bit RGB PSD: no colour mode data or image resources, the layer info given
    (layer count, records, channel data) in a layer and mask section with no global mask, and the
    raw composite given (empty for one no reader looks at)."""
    layer_info += b'\0' * (len(layer_info) % 2)
    layer_and_mask = struct.pack('>I', len(layer_info)) + layer_info + struct.pack('>I', 0)
    return (b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, height, width, 8, 3) + struct.pack('>II', 0, 0)
            + struct.pack('>I', len(layer_and_mask)) + layer_and_mask + struct.pack('>H', 0) + composite)


def main():
    path = sys.argv[1]
    width, height, red, green, blue, black, white = (int(v) for v in sys.argv[2:9])
    area = width * height
    planes = [bytes([255]) * area, bytes([red]) * area, bytes([green]) * area, bytes([blue]) * area]

    identity = struct.pack('>5H', 0, 255, 0, 255, 100)
    levl = struct.pack('>H', 2) + struct.pack('>5H', black, white, 0, 255, 100) + identity * 28
    records = record(0, 0, height, width, [(-1, 2 + area), (0, 2 + area), (1, 2 + area), (2, 2 + area)],
                     b'Picture', [])
    records += record(0, 0, 0, 0, [(-1, 2), (0, 2), (1, 2), (2, 2)], b'Levels 1', [(b'levl', levl)])
    channel_data = b''.join(struct.pack('>H', 0) + plane for plane in planes) + struct.pack('>H', 0) * 4
    layer_info = struct.pack('>h', 2) + records + channel_data

    composite = [levels(v, black, white) for v in (red, green, blue)]
    with open(path, 'wb') as f:
        f.write(psd_file(width, height, layer_info, b''.join(bytes([v]) * area for v in composite)))
    print('#%02x%02x%02x' % tuple(composite))


if __name__ == '__main__':
    main()
