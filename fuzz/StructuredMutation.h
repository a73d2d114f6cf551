#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>

// Mutations that know the shape of the inputs, so that most mutants get past the first check of a
// parser: JSON that still parses with one value changed, PNG files whose chunks carry correct
// checksums and whose image data still inflates. The libFuzzer targets call these from
// LLVMFuzzerCustomMutator; anything that cannot be read as JSON or PNG gets the plain byte
// mutation.
namespace StructuredMutation {

// The engine's own byte mutation (LLVMFuzzerMutate in the fuzz build): mutates data[0, size) in
// place within maxSize bytes and returns the new size.
using ByteMutator = std::function<size_t(uint8_t *data, size_t size, size_t maxSize)>;

struct Mutator {
    ByteMutator bytes;
    std::minstd_rand random;

    Mutator(ByteMutator mutateBytes, unsigned seed) : bytes(std::move(mutateBytes)), random(seed) {}

    // One value, key or array element of a JSON document changed; not JSON -> bytes mutated.
    QByteArray json(const QByteArray &input, size_t maxSize);
    // One chunk of a PNG file changed, dropped, repeated or added, or its pixel rows mutated and
    // deflated again; every chunk checksum is correct. Not PNG -> bytes mutated.
    QByteArray png(const QByteArray &input, size_t maxSize);
    // One field of a Photoshop file (a header field, a section, record, channel or block length,
    // a rectangle side, a count, a compression code) set to an edge value or moved a little, or a
    // span of the file between two fields dropped or repeated. Not PSD -> bytes mutated.
    QByteArray psd(const QByteArray &input, size_t maxSize);
    // A project input (manifest, then "--next--" separated assets): the manifest or one asset.
    QByteArray project(const QByteArray &input, size_t maxSize);

    // Raw byte mutation of a copy, at most maxSize bytes.
    QByteArray mutateBytes(QByteArray input, size_t maxSize);
    size_t below(size_t n) { return n ? random() % n : 0; }
};

// The CRC-32 of PNG chunks (over type and data).
quint32 crc32(const QByteArray &bytes);

// Writes the mutant into the engine's buffer; returns its size, or the byte mutation when it
// does not fit.
size_t store(const QByteArray &mutant, uint8_t *data, size_t size, size_t maxSize, const ByteMutator &bytes);

} // namespace StructuredMutation
