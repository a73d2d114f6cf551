#!/usr/bin/env python3
"""Writes an 8-bit RGB PNG of one colour that carries an ICC colour profile of its own: sRGB's
primaries with a plain gamma curve.

  make_profiled_png.py OUT WIDTH HEIGHT '#rrggbb' GAMMA"""
import struct
import sys
import zlib


def s15(value):
    return struct.pack('>i', round(value * 65536))


def xyz(x, y, z):
    return b'XYZ \0\0\0\0' + s15(x) + s15(y) + s15(z)


def profile(gamma):
    """A version 2 display profile: description, white point, colorants and one curve."""
    name = b'gamma %g' % gamma
    desc = b'desc\0\0\0\0' + struct.pack('>I', len(name) + 1) + name + b'\0' \
        + b'\0' * 8 + b'\0' * 3 + b'\0' * 67
    curve = b'curv\0\0\0\0' + struct.pack('>IH', 1, round(gamma * 256)) + b'\0\0'
    # sRGB's colorants adapted to the D50 white, as ICC profiles state them.
    tags = [(b'desc', desc), (b'wtpt', xyz(0.9642, 1.0, 0.8249)),
            (b'rXYZ', xyz(0.4361, 0.2225, 0.0139)), (b'gXYZ', xyz(0.3851, 0.7169, 0.0971)),
            (b'bXYZ', xyz(0.1431, 0.0606, 0.7141)),
            (b'rTRC', curve), (b'gTRC', curve), (b'bTRC', curve)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack('>I', len(tags)), b''
    for signature, body in tags:
        body += b'\0' * (-len(body) % 4)
        table += signature + struct.pack('>II', offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = struct.pack('>I', size) + b'\0' * 4 + bytes([2, 0x10, 0, 0]) + b'mntrRGB XYZ ' \
        + b'\0' * 12 + b'acsp' + b'\0' * 24 + struct.pack('>I', 0) + xyz(0.9642, 1.0, 0.8249)[8:] \
        + b'\0' * 48
    assert len(header) == 128
    return header + table + data


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    colour = bytes(int(sys.argv[4][i:i + 2], 16) for i in (1, 3, 5))
    raw = b''.join(b'\0' + colour * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) \
        + chunk(b'iCCP', b'gamma\0\0' + zlib.compress(profile(float(sys.argv[5])))) \
        + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    with open(out, 'wb') as file:
        file.write(png)


main()
