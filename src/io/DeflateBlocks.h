#pragma once

#include <QtGlobal>

#include <optional>

// Block walking over raw deflate streams (RFC 1951), for joining streams made one by one by a
// whole-buffer compressor into one stream, as zlib's sync flush would have cut it.
//
// Bits are counted from the first byte, least significant bit first, as deflate packs them.
struct DeflateBlockEnds
{
    qint64 finalHeaderBit = 0; // first bit of the header of the block marked final
    qint64 endBit = 0;         // the bit after that block's end code
};

// Walks the blocks of one complete raw deflate stream (stored, fixed and dynamic Huffman),
// decoding its codes without producing its output. Empty when the bytes are not one sound stream
// that ends within `size` bytes.
std::optional<DeflateBlockEnds> deflate_block_ends(const uchar *data, qint64 size);

// Makes one complete raw deflate stream of `size` bytes continuable: its final block is marked
// not final and an empty stored block ends it on a byte boundary (what zlib's sync flush writes),
// so that the bytes of another raw deflate stream may follow. Needs room for
// `deflate_continuable_extra` more bytes; returns the new size, or -1 when the stream is not sound
// (the bytes are then left as they were).
qint64 deflate_make_continuable(uchar *data, qint64 size);

inline constexpr qint64 deflate_continuable_extra = 5;
