#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB, raw channels) of an opaque "Background" of one colour
and, above it, a folder "Boxes" holding two layers stored over the whole canvas, each opaque over
its own box and clear around it: "Left" (red) over the columns 0 .. 3/4 width, "Right" (blue) over
the columns 1/4 .. width, or apart (the halves) when the boxes are told not to overlap. The folder
is Normal or pass-through, at the opacity given; Blend If, when asked, hides the dark pixels of
"Left" (its black points at 128 on the gray range). The stored composite is worked out here:

    make_folder_psd.py FILE WIDTH HEIGHT norm|pass OPACITY apart|overlap [blendif]

prints the composite's colour at the left quarter, the middle and the right quarter of a row as
#rrggbb."""
import struct
import sys

BACKGROUND = (60, 160, 80)
LEFT = (220, 30, 40)
RIGHT = (30, 50, 210)


def record(top, left, bottom, right, channels, name, blocks, opacity=255, key=b'norm', ranges=b''):
    """One layer record: rectangle, channel list (id, data length), blend, name and blocks."""
    out = struct.pack('>4iH', top, left, bottom, right, len(channels))
    for channel_id, length in channels:
        out += struct.pack('>hI', channel_id, length)
    out += b'8BIM' + key + bytes([opacity, 0, 0, 0])
    pascal = bytes([len(name)]) + name
    pascal += b'\0' * (-len(pascal) % 4)
    extra = struct.pack('>I', 0) + struct.pack('>I', len(ranges)) + ranges + pascal
    for block_key, data in blocks:
        data += b'\0' * (len(data) % 2)
        extra += b'8BIM' + block_key + struct.pack('>I', len(data)) + data
    return out + struct.pack('>I', len(extra)) + extra


def mix(below, over, share):
    return tuple(int(b + (o - b) * share + 0.5) for b, o in zip(below, over))


def main():
    path = sys.argv[1]
    width, height = int(sys.argv[2]), int(sys.argv[3])
    folder_key, opacity, boxes = sys.argv[4].encode(), int(sys.argv[5]), sys.argv[6]
    blend_if = len(sys.argv) > 7 and sys.argv[7] == 'blendif'
    share = opacity / 255
    left_end, right_start = (width // 2, width // 2) if boxes == 'apart' else (width * 3 // 4, width // 4)
    area = width * height

    def colour_planes(colour, first, end):
        alpha = bytearray()
        for _ in range(height):
            alpha += bytes([255 if first <= x < end else 0 for x in range(width)])
        return [bytes(alpha)] + [bytes([c]) * area for c in colour]

    layers = [(b'Background', [bytes([255]) * area] + [bytes([c]) * area for c in BACKGROUND], [], b''),
              (b'</Layer group>', None, [(b'lsct', struct.pack('>I', 3))], b''),
              (b'Left', colour_planes(LEFT, 0, left_end), [],
               bytes([128, 128, 255, 255, 0, 0, 255, 255]) + bytes([0, 0, 255, 255]) * 6 if blend_if else b''),
              (b'Right', colour_planes(RIGHT, right_start, width), [], b''),
              (b'Boxes', None, [(b'lsct', struct.pack('>I', 1) + b'8BIM' + folder_key)], b'')]
    records = b''
    channel_data = b''
    for name, planes, blocks, ranges in layers:
        if planes is None:
            records += record(0, 0, 0, 0, [(-1, 2), (0, 2), (1, 2), (2, 2)], name, blocks,
                              opacity if name == b'Boxes' else 255)
            channel_data += struct.pack('>H', 0) * 4
        else:
            records += record(0, 0, height, width, [(-1, 2 + area), (0, 2 + area), (1, 2 + area), (2, 2 + area)],
                              name, blocks, ranges=ranges)
            channel_data += b''.join(struct.pack('>H', 0) + plane for plane in planes)
    layer_info = struct.pack('>h', len(layers)) + records + channel_data
    layer_info += b'\0' * (len(layer_info) % 2)
    layer_and_mask = struct.pack('>I', len(layer_info)) + layer_info + struct.pack('>I', 0)

    # The composite: a Normal folder composes its boxes on their own, then lays them over the
    # background at its opacity; a pass-through one lays its boxes over the background, then
    # mixes that result with the background at its opacity. Either way, per pixel: the top box
    # there (Right over Left), or Left alone, at the folder's opacity. Blend If leaves Left out
    # (its red, green and blue weigh to a gray of 88, under 128).
    def at(x):
        shown_left = x < left_end and not blend_if
        over = RIGHT if x >= right_start else (LEFT if shown_left else None)
        return BACKGROUND if over is None else mix(BACKGROUND, over, share)

    rows = [at(x) for x in range(width)]
    composite = b''.join(bytes([rows[x][c] for x in range(width)]) * height for c in range(3))
    with open(path, 'wb') as f:
        f.write(b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, height, width, 8, 3) + struct.pack('>II', 0, 0)
                + struct.pack('>I', len(layer_and_mask)) + layer_and_mask + struct.pack('>H', 0) + composite)
    print(' '.join('#%02x%02x%02x' % rows[x] for x in (width // 8, width // 2, width * 7 // 8)))


if __name__ == '__main__':
    main()
