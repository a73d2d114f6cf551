#include "document/CanvasDocument.h"

#include "raster/DocumentLimits.h"
#include "document/TrimmedWhitespaces.h"

#include <limits>

CanvasDocument::CanvasDocument(int width, int height)
    : id(QUuid::createUuid())
    , width(width)
    , height(height)
{
}

std::optional<int> CanvasDocument::validDimension(const QString &text)
{
    const QString trimmed = trimmedWhitespaces(text);
    qsizetype at = 0;
    bool negative = false;
    if (!trimmed.isEmpty() && (trimmed.front() == u'+' || trimmed.front() == u'-')) {
        negative = trimmed.front() == u'-';
        at = 1;
    }
    if (at >= trimmed.size())
        return std::nullopt; // empty, or a sign alone

    // Accumulate with a ceiling just past the int range, so a long run of digits cannot
    // overflow while leading zeros still read as nothing.
    constexpr long long ceiling = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; at < trimmed.size(); ++at) {
        const char16_t c = trimmed.at(at).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = std::min(ceiling + 1, magnitude * 10 + (c - u'0'));
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    if (value < 1 || value > DocumentLimits::maxSide)
        return std::nullopt;
    return int(value);
}

bool operator==(const CanvasDocument &a, const CanvasDocument &b)
{
    return a.id == b.id && a.width == b.width && a.height == b.height
        && a.resolution == b.resolution && a.layers == b.layers && a.guides == b.guides
        && a.selection == b.selection;
}

// History snapshots live in vectors that grow by moving documents; a throwing move would make
// them copy every layer record instead.
static_assert(std::is_nothrow_move_constructible_v<CanvasDocument>);
static_assert(std::is_nothrow_move_constructible_v<ImageLayer>);
