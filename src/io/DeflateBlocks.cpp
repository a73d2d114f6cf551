#include "io/DeflateBlocks.h"

#include <QtEndian>

#include <array>

namespace {

constexpr int kMaxCodeBits = 15;
constexpr std::array<uchar, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uchar, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code length code's lengths are stored in.
constexpr std::array<uchar, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Least significant bit first, 64 bits at a time. Past the end it reads zeros and counts them, so
// a stream that runs over its end is seen by its position.
class BitReader
{
public:
    BitReader(const uchar *data, qint64 size) : m_data(data), m_size(size) {}

    // At least 56 bits ready afterwards.
    void refill()
    {
        if (m_next + 8 <= m_size) {
            // The whole word is ORed in: bits past the counted bytes are those bytes' own, at
            // their own places, so loading them again later changes nothing.
            m_bits |= qFromLittleEndian<quint64>(m_data + m_next) << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 56) {
            const quint64 byte = m_next < m_size ? m_data[m_next] : 0;
            m_bits |= byte << m_count;
            ++m_next;
            m_count += 8;
        }
    }

    quint32 peek(int bits) const { return quint32(m_bits & ((quint64(1) << bits) - 1)); }
    void skip(int bits)
    {
        m_bits >>= bits;
        m_count -= bits;
    }
    quint32 read(int bits)
    {
        const quint32 value = peek(bits);
        skip(bits);
        return value;
    }

    qint64 position() const { return m_next * 8 - m_count; }
    // Past the end by more than the refill reads ahead: the stream is not sound.
    bool overrun() const { return m_next > m_size + 8; }

    void alignToByte() { skip(m_count & 7); }
    void seekToByte(qint64 byte)
    {
        m_next = byte;
        m_bits = 0;
        m_count = 0;
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_next = 0; // the next byte to load
    quint64 m_bits = 0;
    int m_count = 0;
};

// A canonical Huffman code (RFC 1951 3.2.2) decoded bit by bit: slow, for the codes the skip
// tables below leave out.
struct CanonicalCode
{
    std::array<quint16, kMaxCodeBits + 1> perLength{};
    std::array<quint16, 288> symbols{}; // by code length, then by symbol

    // False for an over-subscribed code; an incomplete one is kept (its unused patterns fail).
    bool build(const uchar *lengths, int count)
    {
        perLength = {};
        for (int symbol = 0; symbol < count; ++symbol)
            ++perLength[lengths[symbol]];
        perLength[0] = 0;
        int left = 1;
        std::array<int, kMaxCodeBits + 2> offsets{};
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            left = 2 * left - perLength[size_t(length)];
            if (left < 0)
                return false;
            offsets[size_t(length + 1)] = offsets[size_t(length)] + perLength[size_t(length)];
        }
        for (int symbol = 0; symbol < count; ++symbol) {
            if (lengths[symbol] != 0)
                symbols[size_t(offsets[lengths[symbol]]++)] = quint16(symbol);
        }
        return true;
    }

    // The next symbol, or -1 where no code starts. Needs kMaxCodeBits bits ready.
    int decode(BitReader &reader) const
    {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            code |= int(reader.read(1));
            const int count = perLength[size_t(length)];
            if (code - first < count)
                return symbols[size_t(index + code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }
};

// Calls fill(pattern, length, symbol) for each symbol's code, the pattern in input bit order.
template<class Fill>
void forEachCode(const uchar *lengths, int count, Fill fill)
{
    std::array<int, kMaxCodeBits + 1> perLength{};
    for (int symbol = 0; symbol < count; ++symbol)
        ++perLength[lengths[symbol]];
    perLength[0] = 0;
    std::array<int, kMaxCodeBits + 1> next{};
    int code = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        code = (code + perLength[size_t(length - 1)]) << 1;
        next[size_t(length)] = code;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0)
            continue;
        const int canonical = next[size_t(length)]++;
        int reversed = 0;
        for (int bit = 0; bit < length; ++bit)
            reversed |= ((canonical >> bit) & 1) << (length - 1 - bit);
        fill(reversed, length, symbol);
    }
}

// The codes of up to kFastBits bits, looked up by the next kFastBits input bits with the extra
// bits that follow them counted in: a literal, or a length code and whether a distance follows,
// is skipped in one step. Longer codes, the end code and places where no code starts are left 0,
// for the canonical codes.
constexpr int kFastBits = 12;
constexpr quint16 kFastSkipMask = 63;
constexpr quint16 kFastPlain = 0x40;    // literal/length table: skip the entry's bits
constexpr quint16 kFastDistance = 0x80; // literal/length table: a distance code follows
constexpr quint16 kFastPlainDistance = 0x80; // distance table: skip the entry's bits

struct BlockCodes
{
    CanonicalCode literals;
    CanonicalCode distances;
    std::array<quint16, size_t(1) << kFastBits> fastLiterals{};
    std::array<quint16, size_t(1) << kFastBits> fastDistances{};

    // From the code lengths of literalCount literal/length codes followed by distanceCount
    // distance codes.
    bool build(const uchar *lengths, int literalCount, int distanceCount)
    {
        if (!literals.build(lengths, literalCount) || !distances.build(lengths + literalCount, distanceCount))
            return false;
        fastLiterals.fill(0);
        fastDistances.fill(0);
        const auto spread = [](auto &table, int pattern, int length, quint16 entry) {
            for (size_t at = size_t(pattern); at < table.size(); at += size_t(1) << length)
                table[at] = entry;
        };
        forEachCode(lengths, literalCount, [&](int pattern, int length, int symbol) {
            if (length > kFastBits || symbol == 256 || symbol > 285)
                return;
            const quint16 entry = symbol < 256
                ? quint16(length | kFastPlain)
                : quint16((length + kLengthExtraBits[size_t(symbol - 257)]) | kFastPlain | kFastDistance);
            spread(fastLiterals, pattern, length, entry);
        });
        forEachCode(lengths + literalCount, distanceCount, [&](int pattern, int length, int symbol) {
            if (length > kFastBits || symbol >= 30)
                return;
            spread(fastDistances, pattern, length,
                   quint16((length + kDistanceExtraBits[size_t(symbol)]) | kFastPlainDistance));
        });
        return true;
    }
};

bool readDynamicCodes(BitReader &reader, BlockCodes &codes)
{
    reader.refill();
    const int literalCount = int(reader.read(5)) + 257;
    const int distanceCount = int(reader.read(5)) + 1;
    const int codeLengthCount = int(reader.read(4)) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return false;
    std::array<uchar, 19> codeLengthLengths{};
    for (int i = 0; i < codeLengthCount; ++i) {
        reader.refill();
        codeLengthLengths[kCodeLengthOrder[size_t(i)]] = uchar(reader.read(3));
    }
    CanonicalCode codeLengths;
    if (!codeLengths.build(codeLengthLengths.data(), 19))
        return false;

    std::array<uchar, 286 + 30> lengths{};
    const int total = literalCount + distanceCount;
    for (int i = 0; i < total;) {
        reader.refill();
        const int symbol = codeLengths.decode(reader);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[size_t(i++)] = uchar(symbol);
            continue;
        }
        int repeat = 0;
        uchar value = 0;
        if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[size_t(i - 1)];
            repeat = 3 + int(reader.read(2));
        } else if (symbol == 17) {
            repeat = 3 + int(reader.read(3));
        } else {
            repeat = 11 + int(reader.read(7));
        }
        if (i + repeat > total)
            return false;
        while (repeat-- > 0)
            lengths[size_t(i++)] = value;
    }
    if (lengths[256] == 0)
        return false; // no end code
    return codes.build(lengths.data(), literalCount, distanceCount);
}

// One length/literal code and its distance through the canonical codes. 1 at the end code, -1
// where the stream is not sound, else 0.
int skipCodeSlowly(BitReader &reader, const BlockCodes &codes)
{
    const int symbol = codes.literals.decode(reader);
    if (symbol < 256)
        return symbol < 0 ? -1 : 0;
    if (symbol == 256)
        return 1;
    if (symbol > 285)
        return -1;
    reader.skip(kLengthExtraBits[size_t(symbol - 257)]);
    const int distance = codes.distances.decode(reader);
    if (distance < 0 || distance >= 30)
        return -1;
    reader.skip(kDistanceExtraBits[size_t(distance)]);
    return 0;
}

// Decodes codes up to and including the end code.
bool skipCodes(BitReader &reader, const BlockCodes &codes)
{
    for (;;) {
        // Longest step: a 15-bit length code with 5 extra bits and a 15-bit distance code with 13.
        reader.refill();
        if (reader.overrun())
            return false;
        const quint16 entry = codes.fastLiterals[reader.peek(kFastBits)];
        if (entry & kFastPlain) {
            reader.skip(entry & kFastSkipMask);
            const quint16 distance = codes.fastDistances[reader.peek(kFastBits)];
            if (entry & ~distance & kFastDistance) {
                // A distance code longer than the fast table's, or none.
                const int symbol = codes.distances.decode(reader);
                if (symbol < 0 || symbol >= 30)
                    return false;
                reader.skip(kDistanceExtraBits[size_t(symbol)]);
                continue;
            }
            // Without a branch on whether a distance follows: its bits count only then.
            reader.skip(distance & kFastSkipMask & -int(entry >> 7));
            continue;
        }
        const int step = skipCodeSlowly(reader, codes);
        if (step != 0)
            return step > 0;
    }
}

} // namespace

std::optional<DeflateBlockEnds> deflate_block_ends(const uchar *data, qint64 size)
{
    if (data == nullptr || size <= 0)
        return std::nullopt;
    BitReader reader(data, size);
    BlockCodes dynamicCodes;
    std::optional<BlockCodes> fixedCodes;
    for (;;) {
        reader.refill();
        const qint64 header = reader.position();
        const bool isFinal = reader.read(1) != 0;
        const int type = int(reader.read(2));
        if (type == 0) {
            reader.alignToByte();
            const quint32 length = reader.read(16);
            const quint32 complement = reader.read(16);
            if ((length ^ 0xFFFF) != complement)
                return std::nullopt;
            const qint64 next = reader.position() / 8 + length;
            if (next > size)
                return std::nullopt;
            reader.seekToByte(next);
        } else if (type == 1) {
            if (!fixedCodes) {
                std::array<uchar, 288 + 32> lengths{};
                for (int symbol = 0; symbol < 288; ++symbol)
                    lengths[size_t(symbol)] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
                for (int symbol = 288; symbol < 320; ++symbol)
                    lengths[size_t(symbol)] = 5;
                fixedCodes.emplace();
                fixedCodes->build(lengths.data(), 288, 32);
            }
            if (!skipCodes(reader, *fixedCodes))
                return std::nullopt;
        } else if (type == 2) {
            if (!readDynamicCodes(reader, dynamicCodes) || !skipCodes(reader, dynamicCodes))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (reader.overrun() || reader.position() > size * 8)
            return std::nullopt;
        if (isFinal)
            return DeflateBlockEnds{header, reader.position()};
    }
}

qint64 deflate_make_continuable(uchar *data, qint64 size)
{
    const std::optional<DeflateBlockEnds> ends = deflate_block_ends(data, size);
    if (!ends || (ends->endBit + 7) / 8 != size)
        return -1;
    data[ends->finalHeaderBit / 8] &= uchar(~(1u << (ends->finalHeaderBit % 8)));
    const int used = int(ends->endBit % 8);
    if (used != 0)
        data[size - 1] &= uchar((1u << used) - 1); // the padding after the end code: zeros
    // An empty stored block: a header of three zero bits (not final, stored), zeros to the byte
    // boundary, then the length 0 and its complement. The header fits in the padding of the last
    // byte when three bits of it are free.
    qint64 out = size;
    if (used == 0 || used > 5)
        data[out++] = 0;
    data[out++] = 0;
    data[out++] = 0;
    data[out++] = 0xFF;
    data[out++] = 0xFF;
    return out;
}
