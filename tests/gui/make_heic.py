#!/usr/bin/env python3
"""Writes a HEIC photo through the system's libheif (its HEVC encoder), a smooth colour ramp
with a fine stripe pattern over it, so that decoding does real work:

    make_heic.py FILE WIDTH HEIGHT

Exits with 77 when libheif or its HEVC encoder cannot be loaded."""
import ctypes
import ctypes.util
import sys


class HeifError(ctypes.Structure):
    _fields_ = [('code', ctypes.c_int), ('subcode', ctypes.c_int), ('message', ctypes.c_char_p)]


HEIF_COMPRESSION_HEVC = 1
HEIF_COLORSPACE_RGB = 1
HEIF_CHROMA_INTERLEAVED_RGB = 10
HEIF_CHANNEL_INTERLEAVED = 10


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    name = ctypes.util.find_library('heif')
    if not name:
        sys.exit(77)
    heif = ctypes.CDLL(name)
    for function in ('heif_context_get_encoder_for_format', 'heif_image_create', 'heif_image_add_plane',
                     'heif_context_encode_image', 'heif_context_write_to_file',
                     'heif_encoder_set_lossy_quality', 'heif_encoder_set_parameter_string'):
        getattr(heif, function).restype = HeifError
    heif.heif_context_alloc.restype = ctypes.c_void_p
    heif.heif_image_get_plane.restype = ctypes.POINTER(ctypes.c_uint8)
    heif.heif_init.argtypes = [ctypes.c_void_p]
    heif.heif_init(None)

    def check(error, what):
        if error.code != 0:
            print('%s: %s' % (what, error.message.decode()), file=sys.stderr)
            sys.exit(77 if what == 'encoder' else 1)

    context = ctypes.c_void_p(heif.heif_context_alloc())
    encoder = ctypes.c_void_p()
    check(heif.heif_context_get_encoder_for_format(context, HEIF_COMPRESSION_HEVC, ctypes.byref(encoder)), 'encoder')
    heif.heif_encoder_set_parameter_string(encoder, b'preset', b'ultrafast')
    check(heif.heif_encoder_set_lossy_quality(encoder, 90), 'quality')
    image = ctypes.c_void_p()
    check(heif.heif_image_create(width, height, HEIF_COLORSPACE_RGB, HEIF_CHROMA_INTERLEAVED_RGB,
                                 ctypes.byref(image)), 'image')
    check(heif.heif_image_add_plane(image, HEIF_CHANNEL_INTERLEAVED, width, height, 8), 'plane')
    stride = ctypes.c_int()
    plane = heif.heif_image_get_plane(image, HEIF_CHANNEL_INTERLEAVED, ctypes.byref(stride))
    # One row pattern, shifted per row: stripes three pixels wide over a horizontal ramp.
    pattern = bytearray(3 * width * 2)
    for x in range(2 * width):
        stripe = 60 if (x // 3) % 2 else 0
        pattern[3 * x:3 * x + 3] = bytes(((x * 255 // (2 * width) + stripe) % 256, (x * 7) % 256, 128 + stripe))
    for y in range(height):
        shift = 3 * (y % width)
        ctypes.memmove(ctypes.addressof(plane.contents) + y * stride.value,
                       bytes(pattern[shift:shift + 3 * width]), 3 * width)
    check(heif.heif_context_encode_image(context, image, encoder, None, None), 'encode')
    check(heif.heif_context_write_to_file(context, path.encode()), 'write')


if __name__ == '__main__':
    main()
