#!/usr/bin/env bash
# Saving a project writes its layer as a PNG file deflated in row bands: the file is one sound PNG
# (every chunk's checksum, one zlib stream over several IDAT chunks with its own checksum), holds
# the picture's pixels exactly, and the project opens again with the picture.
source "$(dirname "$0")/driver.sh"

# 800 x 600 pixels: about 1.9 MB of rows, several bands.
fixture_png photo.png 800 600 "$colour"
start photo.png
window=$(find_window '^Untitled\*$' 30) || fail "no window named 'Untitled*' within 30 s"

activate "$window"
key ctrl+s
dialog=$(find_active "Save Project" 10) || fail "Ctrl+S showed no save dialog"
activate "$dialog"
key ctrl+a
type_text "$root/out/Banded.tavr"
key Return
find_window '^Banded$' 30 >/dev/null || fail "the window is not named 'Banded' after saving"
echo "save: ok"

layer=$(ls "$root"/out/Banded.tavr/images/*.png 2>/dev/null | head -n 1)
[ -n "$layer" ] || fail "the project holds no layer file"
check=$("$python" -S - "$layer" "$colour" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
colour = bytes(int(sys.argv[2][i:i + 2], 16) for i in (1, 3, 5)) + b'\xff'
if data[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('not a PNG file')
at, chunks, stream = 8, [], b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0] != zlib.crc32(kind + body):
        sys.exit('bad checksum in a %s chunk' % kind.decode())
    chunks.append(kind)
    if kind == b'IHDR':
        width, height, depth, colour_type = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT':
        stream += body
    at += 12 + length
if chunks[-1] != b'IEND' or (depth, colour_type) != (8, 6):
    sys.exit('chunks %s, depth %d, colour type %d' % (chunks, depth, colour_type))
if chunks.count(b'IDAT') < 3:
    sys.exit('only %d IDAT chunks: the rows were not deflated in bands' % chunks.count(b'IDAT'))
rows = zlib.decompress(stream)  # checks the zlib stream's Adler-32
stride = width * 4
if len(rows) != height * (stride + 1):
    sys.exit('%d bytes of rows for %d x %d' % (len(rows), width, height))
above = bytearray(stride)
for y in range(height):
    kind, line = rows[y * (stride + 1)], bytearray(rows[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 4] if i >= 4 else 0
        b = above[i]
        c = above[i - 4] if i >= 4 else 0
        if kind == 1:
            line[i] = (line[i] + a) & 255
        elif kind == 2:
            line[i] = (line[i] + b) & 255
        elif kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    if bytes(line) != colour * width:
        sys.exit('row %d differs from the picture' % y)
    above = line
print('%d x %d in %d IDAT chunks' % (width, height, chunks.count(b'IDAT')))
EOF
) || fail "the saved layer file: $check"
echo "layer file: $check: ok"

activate "$window"
key alt+F4
expect_exit

# The project opens again with the picture.
start out/Banded.tavr
window=$(find_window '^Banded$' 30) || fail "the saved project did not open"
expect_picture "$window"
activate "$window"
key alt+F4
expect_exit
echo "reopen: ok"
passed
