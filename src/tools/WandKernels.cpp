/*
 * Builds selection masks from four-byte pixels and turns a mask into outlines. wand_mask() selects
 * what resembles the area around a point, either everywhere or only where connected to it;
 * color_range_mask() selects by lists of picked and removed colours. Both write 255 or 0 into a
 * mask of width bytes a row, without padding, and return the number of selected pixels.
 * wand_trace() reads a mask of that layout, records the boundary sides on a grid of pixel corners
 * and walks them into closed contours.
 */
#include "tools/WandKernels.h"

#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The per-byte bounds of a match: value within [low, low + span] on each of the four bytes, the
// bounds cut to 0..255. One unsigned comparison per byte and no branch: a value below low wraps
// round to a huge number.
struct MatchRange
{
    unsigned low[4];
    unsigned span[4];

    void set(int k, int lowest, int highest)
    {
        // A reference of 10 with tolerance 20 gives -10 to 30, cut to low 0 and span 30. A
        // negative tolerance crosses the bounds, and then low 256 makes the subtraction wrap for
        // every byte value.
        const int from = std::max(lowest, 0);
        const int to = std::min(highest, 255);
        low[k] = unsigned(from);
        span[k] = to >= from ? unsigned(to - from) : 0u;
        if (to < from)
            low[k] = 256; // nothing matches
    }
    bool matches(const unsigned char *p) const
    {
        // The single & joins the four results without short-circuiting, which is what keeps the
        // test free of branches.
        return (unsigned(p[0]) - low[0] <= span[0]) & (unsigned(p[1]) - low[1] <= span[1])
            & (unsigned(p[2]) - low[2] <= span[2]) & (unsigned(p[3]) - low[3] <= span[3]);
    }
};

// The explicit seed stack of the fill: pairs of (column, row), doubling when full.
class SeedStack
{
public:
    ~SeedStack() { std::free(m_items); }
    bool reserve()
    {
        m_capacity = 4096;
        m_items = static_cast<size_t *>(std::malloc(m_capacity * 2 * sizeof(size_t)));
        return m_items != nullptr;
    }
    bool push(size_t x, size_t y)
    {
        if (m_size == m_capacity) {
            // The capacity counts pairs, so the factor 4 is two numbers a pair times the doubling:
            // 4096 pairs grow to 8192, or 16384 numbers. If this fails, the old block stays in
            // m_items and the destructor frees it.
            auto *grown = static_cast<size_t *>(std::realloc(m_items, m_capacity * 4 * sizeof(size_t)));
            if (!grown)
                return false;
            m_items = grown;
            m_capacity *= 2;
        }
        m_items[2 * m_size] = x;
        m_items[2 * m_size + 1] = y;
        ++m_size;
        return true;
    }
    bool pop(size_t &x, size_t &y)
    {
        if (m_size == 0)
            return false;
        --m_size;
        x = m_items[2 * m_size];
        y = m_items[2 * m_size + 1];
        return true;
    }

private:
    size_t *m_items = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Pushes one seed per run of unset matching pixels of row y over columns left..right.
bool pushSegments(const unsigned char *row, const unsigned char *maskRow, size_t y, size_t left, size_t right,
                  const MatchRange &range, SeedStack &stack)
{
    bool inSegment = false;
    for (size_t c = left; c <= right; ++c) {
        const bool open = maskRow[c] == 0 && range.matches(row + 4 * c);
        // Only the first column of a run is pushed: with columns 2, 3 and 5 open, the seeds are 2
        // and 5. The fill widens a seed in both directions when it pops it, also beyond left and
        // right.
        if (open && !inSegment && !stack.push(c, y))
            return false;
        inSegment = open;
    }
    return true;
}

} // namespace

ssize_t wand_mask(const unsigned char *pixels, size_t width, size_t height, size_t bytesPerLine, size_t x,
                  size_t y, size_t radius, int tolerance, int contiguous, unsigned char *mask)
{
    if (width == 0 || height == 0)
        return 0;
    // Cleared first because the fill uses the mask as its record of visited pixels. A start point
    // outside the image therefore leaves an empty mask.
    std::memset(mask, 0, width * height);
    if (x >= width || y >= height)
        return 0;

    // The reference: the window's average of each byte, rounded half up.
    const size_t top = y > radius ? y - radius : 0;
    // The window is cut at the image's edges. With width 10, x = 1 and radius 2 it spans columns 0
    // to 3, and n counts just the pixels really read.
    const size_t bottom = y + radius < height ? y + radius : height - 1;
    const size_t left = x > radius ? x - radius : 0;
    const size_t right = x + radius < width ? x + radius : width - 1;
    size_t sums[4] = {0, 0, 0, 0};
    size_t n = 0;
    for (size_t r = top; r <= bottom; ++r) {
        const unsigned char *row = pixels + r * bytesPerLine;
        for (size_t c = left; c <= right; ++c) {
            for (int k = 0; k < 4; ++k)
                sums[k] += row[4 * c + k];
            ++n;
        }
    }
    MatchRange range;
    for (int k = 0; k < 4; ++k) {
        // A sum of 7 over 2 pixels gives (7 + 1) / 2 = 4. As this is an average, the start pixel
        // itself can lie outside the range; the connected fill then selects nothing.
        const int reference = int((sums[k] + n / 2) / n);
        range.set(k, reference - tolerance, reference + tolerance);
    }

    ssize_t count = 0;
    if (!contiguous) {
        for (size_t r = 0; r < height; ++r) {
            const unsigned char *row = pixels + r * bytesPerLine;
            unsigned char *maskRow = mask + r * width;
            size_t rowCount = 0;
            for (size_t c = 0; c < width; ++c) {
                const unsigned hit = range.matches(row + 4 * c);
                // Spreads the 0 or 1 over the byte: 0u - 1 has all bits set, which the cast cuts
                // to 255.
                maskRow[c] = static_cast<unsigned char>(0u - hit);
                rowCount += hit;
            }
            count += ssize_t(rowCount);
        }
        return count;
    }

    SeedStack stack;
    // -1 reports exhausted memory, here and below; in the later cases the mask already holds part
    // of the fill.
    if (!stack.reserve() || !stack.push(x, y))
        return -1;
    size_t sx = 0;
    size_t sy = 0;
    while (stack.pop(sx, sy)) {
        const unsigned char *row = pixels + sy * bytesPerLine;
        unsigned char *maskRow = mask + sy * width;
        // The same run can be seeded from the row above and the row below, or more than once from
        // one side. Whichever seed comes later finds the mask set and is dropped, so no pixel is
        // counted twice.
        if (maskRow[sx] != 0 || !range.matches(row + 4 * sx))
            continue;
        size_t runLeft = sx;
        while (runLeft > 0 && maskRow[runLeft - 1] == 0 && range.matches(row + 4 * (runLeft - 1)))
            --runLeft;
        size_t runRight = sx;
        while (runRight + 1 < width && maskRow[runRight + 1] == 0 && range.matches(row + 4 * (runRight + 1)))
            ++runRight;
        // The whole run is marked before its neighbours are looked at, so seeds found later cannot
        // enter it again.
        std::memset(maskRow + runLeft, 255, runRight - runLeft + 1);
        count += ssize_t(runRight - runLeft + 1);
        // Just the columns runLeft to runRight are searched in the adjacent rows, so pixels that
        // touch only at a corner are not connected.
        if (sy > 0
            && !pushSegments(row - bytesPerLine, maskRow - width, sy - 1, runLeft, runRight, range, stack))
            return -1;
        if (sy + 1 < height
            && !pushSegments(row + bytesPerLine, maskRow + width, sy + 1, runLeft, runRight, range, stack))
            return -1;
    }
    return count;
}

namespace {

// For up to 32 picked and 32 removed colours: per channel and value, the bits of the colours
// whose channel lies within the threshold of that value. A pixel is near colour i exactly when
// bit i is set in all three of its channels' entries.
struct NearBits
{
    uint32_t picked[3][256];
    uint32_t removed[3][256];
};

void fillNearBits(uint32_t (&bits)[3][256], const unsigned char *colours, int count, int threshold)
{
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 256; ++v) {
            uint32_t set = 0;
            for (int i = 0; i < count; ++i) {
                // Colour i with a channel value of 100 and a threshold of 10 sets bit i in the
                // entries 90 to 110 of that channel.
                const int d = v - int(colours[3 * i + k]);
                if (d <= threshold && d >= -threshold)
                    set |= uint32_t(1) << i;
            }
            bits[k][v] = set;
        }
    }
}

} // namespace

ssize_t color_range_mask(const unsigned char *pixels, size_t width, size_t height, size_t bytesPerLine,
                         const unsigned char *picked, int pickedCount, const unsigned char *removed,
                         int removedCount, int threshold, int invert, unsigned char *mask)
{
    const auto near = [threshold](const int c[3], const unsigned char *colour) {
        for (int k = 0; k < 3; ++k) {
            const int d = c[k] - int(colour[k]);
            if (d > threshold || d < -threshold)
                return false;
        }
        return true;
    };
    // Up to 32 colours a list are matched through per-channel bit tables, more one by one.
    const bool tabled = pickedCount <= 32 && removedCount <= 32;
    NearBits bits{};
    if (tabled) {
        // A list without colours leaves its entries at 0, so an empty removed list excludes
        // nothing.
        fillNearBits(bits.picked, picked, std::max(pickedCount, 0), threshold);
        fillNearBits(bits.removed, removed, std::max(removedCount, 0), threshold);
    }
    // Un-premultiplied (rounded, at most 255) by lookup rather than three divisions a pixel.
    const uint8_t *unpremultiplied = unpremultipliedByteTable();
    ssize_t count = 0;
    for (size_t r = 0; r < height; ++r) {
        const unsigned char *row = pixels + r * bytesPerLine;
        unsigned char *maskRow = mask + r * width;
        for (size_t col = 0; col < width; ++col) {
            const unsigned char *p = row + 4 * col;
            bool matches = false;
            const int alpha = p[3];
            // A fully transparent pixel has no colour to compare and never matches, and without
            // picked colours nothing does. With invert set, such pixels are selected.
            if (alpha != 0 && pickedCount > 0) {
                // Each alpha has its own row of 256 entries. At alpha 51 the stored byte 20 stands
                // for 20 * 255 / 51 = 100, the value the picked colours are compared with.
                const uint8_t *table = unpremultiplied + alpha * 256;
                const int c[3] = {table[p[0]], table[p[1]], table[p[2]]};
                if (tabled) {
                    // The AND across the channels keeps a colour only if all three channels are
                    // near that same colour. A pixel near both a picked and a removed colour is
                    // left out.
                    matches = (bits.picked[0][c[0]] & bits.picked[1][c[1]] & bits.picked[2][c[2]]) != 0
                              && (bits.removed[0][c[0]] & bits.removed[1][c[1]] & bits.removed[2][c[2]]) == 0;
                } else {
                    // The first near picked colour ends this loop, and the first near removed
                    // colour ends the next one by clearing the match.
                    for (int i = 0; i < pickedCount && !matches; ++i)
                        matches = near(c, picked + 3 * i);
                    for (int i = 0; i < removedCount && matches; ++i)
                        matches = !near(c, removed + 3 * i);
                }
            }
            const bool selected = invert ? !matches : matches;
            maskRow[col] = selected ? 255 : 0;
            count += selected ? 1 : 0;
        }
    }
    return count;
}

namespace {

constexpr unsigned char east = 1;
constexpr unsigned char south = 2;
constexpr unsigned char west = 4;
constexpr unsigned char north = 8;

// The bits are ordered so that a shift to the left is a quarter turn to the right: east 1, south
// 2, west 4, north 8, with rows counted downwards. North wraps round to east.
unsigned char clockwise(unsigned char d)
{
    return d == north ? east : static_cast<unsigned char>(d << 1);
}

unsigned char counterClockwise(unsigned char d)
{
    return d == east ? north : static_cast<unsigned char>(d >> 1);
}

// Eight bytes read as one word (no alignment needed).
uint64_t wordAt(const unsigned char *bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether some byte of the word is 0 (the classic bit trick).
bool hasZeroByte(uint64_t word)
{
    // For a byte 0x00 the subtraction gives 0xff and the top bit survives; 0x01 gives 0x00, and
    // 0x80 is cleared by ~word. The test works for any nonzero byte, as wand_trace() treats each
    // of them as selected.
    return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

unsigned char lowestBit(unsigned char bits)
{
    // For 6, south and west together, this gives 2, south.
    return static_cast<unsigned char>(bits & -bits);
}

// A growing malloc'ed array of int32 values.
struct GrowingArray
{
    int32_t *items = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    bool reserve(size_t count)
    {
        items = static_cast<int32_t *>(std::malloc(count * sizeof(int32_t)));
        capacity = count;
        return items != nullptr;
    }
    bool append(int32_t value)
    {
        if (size == capacity) {
            // On failure items still holds the old block, which the fail handler of wand_trace()
            // frees.
            auto *grown = static_cast<int32_t *>(std::realloc(items, capacity * 2 * sizeof(int32_t)));
            if (!grown)
                return false;
            items = grown;
            capacity *= 2;
        }
        items[size++] = value;
        return true;
    }
};

} // namespace

int wand_trace(const unsigned char *mask, size_t width, size_t height, int32_t **points, size_t *pointCount,
               int32_t **lengths, size_t *contourCount)
{
    *points = nullptr;
    *lengths = nullptr;
    *pointCount = 0;
    *contourCount = 0;
    if (width == 0 || height == 0)
        return 0;
    // Corner coordinates run up to width and height themselves and have to fit in an int32.
    if (width > 2147483646u || height > 2147483646u)
        return -1;
    // A row of width pixels has width + 1 corners. Each grid byte holds the directions of the
    // boundary sides leaving its corner, so 0 means that none does.
    const size_t stride = width + 1;
    auto *grid = static_cast<unsigned char *>(std::calloc(stride * (height + 1), 1));
    if (!grid)
        return -1;

    // Each boundary side leaves the corner that keeps its pixel on the walker's right.
    long long edges = 0;
    for (size_t r = 0; r < height; ++r) {
        const unsigned char *row = mask + r * width;
        const unsigned char *above = r > 0 ? row - width : nullptr;
        const unsigned char *below = r + 1 < height ? row + width : nullptr;
        unsigned char *corners = grid + r * stride;
        for (size_t c = 0; c < width; ++c) {
            // Unselected stretches are passed over eight bytes at a time.
            while (c + 8 <= width && wordAt(row + c) == 0)
                c += 8;
            // The skip can end exactly at width, where row[c] would be past the row.
            if (c >= width)
                break;
            if (!row[c])
                continue;
            // Inside a run with selected rows above and below no side is a boundary: such
            // stretches are passed over eight pixels at a time.
            if (above && below && c > 0) {
                // Needs selected pixels on both sides of the stretch, at c - 1 and c + 8, and the
                // bound c + 9 keeps the latter inside the row. After the step c stands on that
                // selected pixel, so neither the bound nor row[c] has to be tested again.
                while (c + 9 <= width && row[c - 1] && row[c + 8] && !hasZeroByte(wordAt(row + c))
                       && !hasZeroByte(wordAt(above + c)) && !hasZeroByte(wordAt(below + c)))
                    c += 8;
                if (c + 1 < width && row[c - 1] && row[c + 1] && above[c] && below[c])
                    continue;
            }
            // A missing row or column counts as unselected, so a selection touching the image's
            // edge is closed along it. A single pixel gets east, south, west and north from its
            // four corners in turn, a clockwise loop.
            if (!above || !above[c]) {
                corners[c] |= east;
                ++edges;
            }
            if (c + 1 == width || !row[c + 1]) {
                corners[c + 1] |= south;
                ++edges;
            }
            if (!below || !below[c]) {
                corners[stride + c + 1] |= west;
                ++edges;
            }
            if (c == 0 || !row[c - 1]) {
                corners[stride + c] |= north;
                ++edges;
            }
        }
        // Checked after every row, so an overly detailed mask is given up with -2 before any
        // contour is walked.
        if (edges > wandTraceEdgeLimit) {
            std::free(grid);
            return -2;
        }
    }

    GrowingArray coordinates;
    GrowingArray counts;
    const auto fail = [&] {
        std::free(grid);
        std::free(coordinates.items);
        std::free(counts.items);
        return -1;
    };
    if (!coordinates.reserve(2 * 1024) || !counts.reserve(256))
        return fail();

    const size_t cornerCount = stride * (height + 1);
    // A corner is left only when its byte is 0, so everything before start is already used up.
    for (size_t start = 0; start < cornerCount; ++start) {
        while (start + 8 <= cornerCount && wordAt(grid + start) == 0)
            start += 8;
        if (start >= cornerCount)
            break;
        // Where two selected pixels touch at a corner, two sides leave it, so one corner can begin
        // more than one contour.
        while (grid[start]) {
            const size_t first = coordinates.size;
            unsigned char direction = lowestBit(grid[start]);
            const unsigned char firstDirection = direction;
            // A side is cleared as soon as it is taken. Each one is thus walked once, and the walk
            // must end.
            grid[start] &= static_cast<unsigned char>(~direction);
            if (!coordinates.append(int32_t(start % stride)) || !coordinates.append(int32_t(start / stride)))
                return fail();
            size_t at = start;
            for (;;) {
                switch (direction) {
                case east:
                    at += 1;
                    break;
                case south:
                    at += stride;
                    break;
                case west:
                    at -= 1;
                    break;
                default:
                    at -= stride;
                    break;
                }
                if (at == start)
                    break;
                const unsigned char bits = grid[at];
                if (!bits)
                    break;
                // The right turn is tried first, which stays with the same pixel where two touch
                // diagonally: going south to the shared corner, the walk turns west under its own
                // pixel. Such pixels become separate contours, in keeping with the connected fill.
                unsigned char next = clockwise(direction);
                if (!(bits & next)) {
                    next = direction;
                    if (!(bits & next)) {
                        next = counterClockwise(direction);
                        if (!(bits & next))
                            next = lowestBit(bits);
                    }
                }
                grid[at] &= static_cast<unsigned char>(~next);
                // Only turns are stored, so a row of three selected pixels has 8 sides but 4
                // points.
                if (next != direction) {
                    if (!coordinates.append(int32_t(at % stride)) || !coordinates.append(int32_t(at / stride)))
                        return fail();
                    direction = next;
                }
            }
            if (direction == firstDirection) {
                // The start lies in the middle of a straight edge: drop it.
                std::memmove(coordinates.items + first, coordinates.items + first + 2,
                             (coordinates.size - first - 2) * sizeof(int32_t));
                coordinates.size -= 2;
            }
            // Two values make a point: a single pixel stores 8 values and counts as 4.
            if (!counts.append(int32_t((coordinates.size - first) / 2)))
                return fail();
        }
    }
    // Only the grid is released; the two malloc'ed arrays pass to the caller, and do so even when
    // nothing is selected and both counts are 0.
    std::free(grid);
    *points = coordinates.items;
    *pointCount = coordinates.size / 2;
    *lengths = counts.items;
    *contourCount = counts.size;
    return 0;
}
