#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB) of COUNT layers without pixels, or of as many groups,
each with a 1 x 1 mask of 0 (outside it 255) at its own place, on a WIDTH x HEIGHT canvas: some
60 bytes a layer on disk, and a canvas-sized raster for every mask laid on the canvas. With FEATHER
every mask is feathered by that many pixels (Photoshop's largest is 1,000), which a reader softens
over a raster some six times the feather wide: seconds of work for one tiny layer.

    make_mask_heavy_psd.py FILE COUNT WIDTH HEIGHT layers|groups [FEATHER]"""
import struct
import sys

from make_levels_psd import psd_file


def record(channels, name, mask, blend=b'norm', blocks=()):
    """One layer record of an empty rectangle: channel list (id, data), blend, mask, name, blocks."""
    out = struct.pack('>4iH', 0, 0, 0, 0, len(channels))
    for channel_id, data in channels:
        out += struct.pack('>hI', channel_id, len(data))
    out += b'8BIM' + blend + bytes([255, 0, 0, 0])
    pascal = bytes([len(name)]) + name
    pascal += b'\0' * (-len(pascal) % 4)
    extra = (struct.pack('>I', len(mask)) + mask if mask else struct.pack('>I', 0)) + struct.pack('>I', 0) + pascal
    for key, data in blocks:
        extra += b'8BIM' + key + struct.pack('>I', len(data)) + data
    return out + struct.pack('>I', len(extra)) + extra


def main():
    path, count, width, height, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    feather = float(sys.argv[6]) if len(sys.argv) > 6 else 0
    groups = kind == 'groups'
    layers = []
    one_pixel = [(-2, struct.pack('>H', 0) + b'\0')]  # raw, one byte of 0
    for i in range(count):
        x, y = i % width, (i // width) % height
        mask = struct.pack('>4i', y, x, y + 1, x + 1) + bytes([255, 0, 0, 0])
        if feather:
            # Flags: parameters follow; they hold the user mask's feather, a double; padded to 28.
            mask = mask[:17] + bytes([0x10, 0x02]) + struct.pack('>d', feather) + b'\0'
        if groups:
            layers.append(([], b'</Layer group>', None, b'norm', [(b'lsct', struct.pack('>I', 3))]))
            layers.append((one_pixel, b'Group', mask, b'pass', [(b'lsct', struct.pack('>I', 1))]))
        else:
            layers.append((one_pixel, b'Layer', mask, b'norm', []))
    body = struct.pack('>h', len(layers))
    for channels, name, mask, blend, blocks in layers:
        body += record(channels, name, mask, blend, blocks)
    for channels, *_ in layers:
        for _, data in channels:
            body += data
    with open(path, 'wb') as f:
        f.write(psd_file(width, height, body))  # no composite: the layered read never reads it


if __name__ == '__main__':
    main()
