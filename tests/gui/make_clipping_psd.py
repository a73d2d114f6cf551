#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB, raw channels) of three layers on a WIDTH x HEIGHT
canvas: "Background", one opaque colour over the canvas; "Base", an opaque box over the left 60 %
of the canvas; and "Clipped", an opaque box over the right 70 %, clipped to Base. Base is either
hidden, or shown with a fill opacity of 0 (its own pixels show nothing, what is clipped to it
shows at full strength through its shape). The stored composite is worked out here:

    make_clipping_psd.py FILE WIDTH HEIGHT hidden|unfilled BACKGROUND BASE CLIPPED

the colours as #rrggbb; prints the composite's colours left, in the overlap and right, as
#rrggbb separated by spaces."""
import struct
import sys

from make_levels_psd import psd_file


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def record(left, right, height, channels, name, clipping=0, flags=0, blocks=()):
    """One layer record over columns left to right: channel list (id, length), clipping, flags."""
    out = struct.pack('>4iH', 0, left, height, right, len(channels))
    for channel_id, length in channels:
        out += struct.pack('>hI', channel_id, length)
    out += b'8BIMnorm' + bytes([255, clipping, flags, 0])
    pascal = bytes([len(name)]) + name
    pascal += b'\0' * (-len(pascal) % 4)
    extra = struct.pack('>II', 0, 0) + pascal
    for key, data in blocks:
        extra += b'8BIM' + key + struct.pack('>I', len(data)) + data
    return out + struct.pack('>I', len(extra)) + extra


def main():
    path, width, height, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    background, base, clipped = (colour(c) for c in sys.argv[5:8])
    base_right = width * 6 // 10
    clipped_left = width * 3 // 10
    boxes = [(0, width, background, b'Background', 0, 0, ()),
             (0, base_right, base, b'Base', 0, 0x02 if kind == 'hidden' else 0,
              () if kind == 'hidden' else ((b'iOpa', bytes([0, 0, 0, 0])),)),
             (clipped_left, width, clipped, b'Clipped', 1, 0, ())]
    records = b''
    channel_data = b''
    for left, right, rgb, name, clipping, flags, blocks in boxes:
        area = (right - left) * height
        records += record(left, right, height, [(c, 2 + area) for c in (0, 1, 2)], name, clipping, flags, blocks)
        channel_data += b''.join(struct.pack('>H', 0) + bytes([v]) * area for v in rgb)
    layer_info = struct.pack('>h', len(boxes)) + records + channel_data

    # Hidden, the base hides what is clipped to it; at fill 0 it shows only that, within its box.
    columns = []
    for x in range(width):
        shown = kind != 'hidden' and clipped_left <= x < base_right
        columns.append(clipped if shown else background)
    composite = b''.join(bytes(columns[x][c] for x in range(width)) * height for c in range(3))
    with open(path, 'wb') as f:
        f.write(psd_file(width, height, layer_info, composite))
    print(' '.join('#%02x%02x%02x' % columns[x] for x in (clipped_left // 2, (clipped_left + base_right) // 2,
                                                          (base_right + width) // 2)))


if __name__ == '__main__':
    main()
