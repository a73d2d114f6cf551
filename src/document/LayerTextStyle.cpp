/*
 * Checks, compares and edits the style of a text whose colours and fonts are stored as a base
 * value plus sparse runs over UTF-16 units. Reading a unit takes its run's value or else the base.
 * Span edits either replace the base or go through one value per unit, from which the runs are
 * rebuilt; text replacement instead cuts and shifts the runs directly. Colours and fonts share the
 * same templates, told apart by a pointer to the run's value member, but only fonts promote a
 * value that covers the whole text to the base.
 */
#include "document/LayerTextStyle.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A NaN fails every range.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool isColour(const PaletteColor &colour)
{
    return within(colour.red, 0, 1) && within(colour.green, 0, 1) && within(colour.blue, 0, 1);
}

// Non-empty, no line or paragraph break, at most 200 grapheme clusters.
bool usableFontName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if ((unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029)
            return false;
    }
    // Clusters are counted rather than code units, so a letter with combining marks counts once.
    // Counting stops at the 201st.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int clusters = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++clusters > 200)
            return false;
    }
    return true;
}

// A non-empty list of runs, each starting at or after the end of the one before, at least one
// unit long, without 64-bit overflow, ending within the content.
template <typename Run, typename RunIsValid>
bool runsAreValid(const std::optional<std::vector<Run>> &runs, qint64 contentLength, RunIsValid runIsValid)
{
    // No runs at all is valid, but a list that is present and empty is not, so a text in base
    // values alone has a single representation.
    if (!runs)
        return true;
    if (runs->empty())
        return false;
    qint64 previousEnd = 0;
    for (const Run &run : *runs) {
        qint64 end = 0;
        // Starting previousEnd at 0 also rejects negative locations. Units 0 to 2 followed by a
        // run at 3 may touch; a run at 2 would overlap and fails.
        if (run.location < previousEnd || run.length < 1 || qAddOverflow(run.location, run.length, &end))
            return false;
        if (end > contentLength || !runIsValid(run))
            return false;
        previousEnd = end;
    }
    return true;
}

// The tolerance is relative, except at zero, where a relative test would accept nothing but zero
// itself. Sides 100 and 100.00000000001 differ by about 1e-11; times 1e12 that is about 10, below
// 100, so they are equal.
bool fuzzySide(double p, double q)
{
    if (p == 0 || q == 0)
        return std::abs(p - q) <= 1e-12;
    return std::abs(p - q) * 1e12 <= std::min(std::abs(p), std::abs(q));
}

bool sameBox(const std::optional<QSizeF> &a, const std::optional<QSizeF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (fuzzySide(a->width(), b->width()) && fuzzySide(a->height(), b->height()));
}

} // namespace

bool operator==(const LayerTextStyle &a, const LayerTextStyle &b)
{
    return a.content == b.content && a.fontName == b.fontName && a.fontSize == b.fontSize
        && a.baseColor == b.baseColor && a.alignment == b.alignment && a.tracking == b.tracking
        && a.leading == b.leading && sameBox(a.boxSize, b.boxSize) && a.colorRuns == b.colorRuns
        && a.fontRuns == b.fontRuns;
}

bool LayerTextStyle::isValid() const
{
    return content.size() <= 100'000 && boxIsValid() && within(fontSize, 1, 2000) && isColour(baseColor)
        && within(tracking, -100, 1000) && within(leading, 0, 5000) && colorRunsAreValid()
        && fontRunsAreValid();
}

bool LayerTextStyle::boxIsValid() const
{
    if (!boxSize)
        return true;
    const double width = boxSize->width();
    const double height = boxSize->height();
    // The area limit is tighter than the two side limits together: 30,000 x 6,666 = 199,980,000
    // passes, 30,000 x 6,667 = 200,010,000 does not.
    return within(width, 16, 30'000) && within(height, 16, 30'000) && width * height <= 200'000'000;
}

bool LayerTextStyle::colorRunsAreValid() const
{
    return runsAreValid(colorRuns, content.size(), [](const LayerTextColorRun &run) { return isColour(run.color); });
}

bool LayerTextStyle::fontRunsAreValid() const
{
    return runsAreValid(fontRuns, content.size(),
                        [](const LayerTextFontRun &run) { return usableFontName(run.fontName); });
}

// Colour and font runs. Partial edits expand the runs to one value per unit and rebuild them;
// whole-text and empty-span edits set the base value instead.

namespace {

// A half-open range of units; end may lie before start, which callers treat as empty.
struct ClampedSpan
{
    qint64 start = 0;
    qint64 end = 0;
};

// Cuts a span to a text of n units. With n = 10, location 8 and length 5 give 8 to 10, and
// location -3 and length 5 give 0 to 2. The end is capped at n but not raised to start. When the
// sum overflows, the sign of the length tells on which side the end lies.
ClampedSpan clamped(TextSpan span, qint64 n)
{
    const qint64 start = std::clamp<qint64>(span.location, 0, n);
    qint64 end = 0;
    if (qAddOverflow(span.location, span.length, &end))
        end = span.length > 0 ? n : std::numeric_limits<qint64>::min();
    return {start, std::min(n, end)};
}

// Tests the span as given, before clamping; an overflowing sum with a positive length lies beyond
// any n.
bool coversWhole(TextSpan span, qint64 n)
{
    qint64 end = 0;
    const bool overflow = qAddOverflow(span.location, span.length, &end);
    return span.location <= 0 && (overflow ? span.length > 0 : end >= n);
}

// Expands runs to n values, with the base where no run reaches. Runs are cut to the text, and
// where runs overlap the later one wins.
template <typename Value, typename Run, typename Runs>
std::vector<Value> unitValues(const Runs &runs, const Value &base, qint64 n, Value Run::*field)
{
    std::vector<Value> units(size_t(n), base);
    if (runs) {
        for (const Run &run : *runs) {
            const qint64 from = std::max<qint64>(run.location, 0);
            qint64 end = 0;
            const qint64 to = qAddOverflow(run.location, run.length, &end) ? n : std::min(n, end);
            for (qint64 i = from; i < to; ++i)
                units[size_t(i)] = run.*field;
        }
    }
    return units;
}

// The inverse of unitValues. With base A, the units A B B A C become B at 1 with length 2 and C at
// 4 with length 1. Units that are all base give none rather than an empty list, which validation
// would reject.
template <typename Run, typename Value>
std::optional<std::vector<Run>> runsOf(const std::vector<Value> &units, const Value &base, Value Run::*field)
{
    std::vector<Run> runs;
    for (size_t i = 0; i < units.size(); ++i) {
        const Value &value = units[i];
        if (value == base)
            continue;
        if (!runs.empty()) {
            Run &last = runs.back();
            // The position must be checked as well as the value: base units are skipped, so in B A
            // B the two B runs have a gap between them and must not join.
            if (last.location + last.length == qint64(i) && last.*field == value) {
                ++last.length;
                continue;
            }
        }
        runs.push_back(Run{qint64(i), 1, value});
    }
    if (runs.empty())
        return std::nullopt;
    return runs;
}

// The value of the first run holding the index, else the base value; the index is not clamped.
template <typename Value, typename Run>
Value valueAt(const std::optional<std::vector<Run>> &runs, const Value &base, qint64 index, Value Run::*field)
{
    if (runs) {
        for (const Run &run : *runs) {
            // Comparing the distance from the run's start avoids the sum of location and length,
            // which could overflow.
            if (run.location <= index && index - run.location < run.length)
                return run.*field;
        }
    }
    return base;
}

// An empty span or the whole text sets the base value and drops the runs; a part is set unit by
// unit and the runs are rebuilt.
template <typename Value, typename Runs, typename Units, typename SetUnits>
void setSpanValue(const Value &value, TextSpan span, qint64 n, Value &base, Runs &runs, Units units,
                  SetUnits setUnits)
{
    const ClampedSpan range = clamped(span, n);
    if (range.end <= range.start || (range.start == 0 && coversWhole(span, n))) {
        base = value;
        runs.reset();
        return;
    }
    // The values are expanded before the fill, so units outside the span keep what they showed.
    // The setter decides how they are stored again.
    auto values = units();
    std::fill(values.begin() + range.start, values.begin() + range.end, value);
    setUnits(values);
}

// The runs after the units [start, end) of a text of n units are replaced by `count` units of the
// value of the unit before them (the first unit's at the start, the base value in an empty text):
// the same runs as rebuilding them from the edited per-unit values, worked on the runs alone.
// Runs before the edit are cut at its start, runs after it move by the change in length, and
// touching runs of one value join.
template <typename Run, typename Value>
std::vector<Run> replacedRuns(const std::vector<Run> &runs, const Value &base, qint64 n, qint64 start,
                              qint64 end, qint64 count, Value Run::*field)
{
    Value inherited = base;
    const qint64 from = start > 0 ? start - 1 : 0;
    for (const Run &run : runs) {
        // Looks up the unit before the edit, or unit 0 at the start; an empty text has neither and
        // keeps the base value.
        if (n > 0 && run.location <= from && from - run.location < run.length) {
            inherited = run.*field;
            break;
        }
    }
    const qint64 inserted = std::max<qint64>(count, 0);
    const qint64 shift = inserted - (end - start);
    std::vector<Run> result;
    result.reserve(runs.size() + 1);
    const auto append = [&](qint64 location, qint64 length, const Value &value) {
        // Callers pass every run without testing where it lies: a piece that falls wholly on the
        // other side of the edit arrives with a zero or negative length and is dropped here.
        if (length <= 0 || value == base)
            return;
        if (!result.empty()) {
            Run &last = result.back();
            if (last.location + last.length == location && last.*field == value) {
                last.length += length;
                return;
            }
        }
        result.push_back(Run{location, length, value});
    };
    const auto runEnd = [n](const Run &run) {
        qint64 sum = 0;
        return qAddOverflow(run.location, run.length, &sum) ? n : std::min(n, sum);
    };
    // With n = 10, a red run at 2 of length 6 and units 4 to 6 (end excluded) replaced by 3, shift
    // is 1. The pieces are 2 with length 2, 4 with length 3 and 7 with length 2, which join into
    // one run at 2 of length 7. The order before, inserted, after is what lets append join
    // neighbours by looking only at the last run.
    for (const Run &run : runs) {
        const qint64 from = std::max<qint64>(run.location, 0);
        append(from, std::min(runEnd(run), start) - from, run.*field);
    }
    append(start, inserted, inherited);
    for (const Run &run : runs) {
        const qint64 from = std::max(run.location, end);
        append(from + shift, runEnd(run) - from, run.*field);
    }
    return result;
}

} // namespace

PaletteColor LayerTextStyle::color(qint64 index) const
{
    return valueAt(colorRuns, baseColor, index, &LayerTextColorRun::color);
}

std::vector<PaletteColor> LayerTextStyle::unitColors() const
{
    return unitValues(colorRuns, baseColor, content.size(), &LayerTextColorRun::color);
}

// Leaves baseColor alone even when all units share another colour; that text then has one run over
// its whole length.
void LayerTextStyle::setUnitColors(const std::vector<PaletteColor> &colors)
{
    colorRuns = runsOf(colors, baseColor, &LayerTextColorRun::color);
}

void LayerTextStyle::setColor(const PaletteColor &colour, TextSpan span)
{
    setSpanValue(colour, span, content.size(), baseColor, colorRuns, [this] { return unitColors(); },
                 [this](const std::vector<PaletteColor> &units) { setUnitColors(units); });
}

QString LayerTextStyle::fontNameAt(qint64 index) const
{
    return valueAt(fontRuns, fontName, index, &LayerTextFontRun::fontName);
}

// Takes the font of the first unit as candidate and moves p along the span as far as it has been
// confirmed. Units between runs show the base font, so each gap must match too: with base A and
// font B on units 0 to 2 and 4 to 5, the span 0 to 5 fails at unit 3. An empty span has no font to
// report.
std::optional<QString> LayerTextStyle::uniformFontName(TextSpan span) const
{
    const ClampedSpan range = clamped(span, content.size());
    if (range.end <= range.start)
        return std::nullopt;
    const QString candidate = fontNameAt(range.start);
    qint64 p = range.start;
    if (fontRuns) {
        for (const LayerTextFontRun &run : *fontRuns) {
            const qint64 runEnd = run.location + run.length;
            if (!(run.location < range.end && runEnd > p))
                continue;
            if (run.location > p && fontName != candidate)
                return std::nullopt;
            if (run.fontName != candidate)
                return std::nullopt;
            p = std::min(range.end, runEnd);
        }
    }
    // The units after the last run show the base font.
    if (p < range.end && fontName != candidate)
        return std::nullopt;
    return candidate;
}

std::vector<QString> LayerTextStyle::unitFonts() const
{
    return unitValues(fontRuns, fontName, content.size(), &LayerTextFontRun::fontName);
}

void LayerTextStyle::setUnitFonts(const std::vector<QString> &fonts)
{
    // An empty text keeps its base font. This must come before the comparison below, which reads
    // the first element.
    if (fonts.empty()) {
        fontRuns.reset();
        return;
    }
    if (std::all_of(fonts.begin(), fonts.end(), [&](const QString &name) { return name == fonts.front(); })) {
        fontName = fonts.front();
        fontRuns.reset();
        return;
    }
    fontRuns = runsOf(fonts, fontName, &LayerTextFontRun::fontName);
}

void LayerTextStyle::setFont(const QString &name, TextSpan span)
{
    // An unusable name is ignored and leaves the style as it was, so validation of the runs cannot
    // fail on a name set here.
    if (!usableFontName(name))
        return;
    setSpanValue(name, span, content.size(), fontName, fontRuns, [this] { return unitFonts(); },
                 [this](const std::vector<QString> &units) { setUnitFonts(units); });
}

// Adjusts the runs for a replacement of the span by count units; content itself is not touched.
// Its size is read as the length before the edit, so call this while content still holds the old
// text.
void LayerTextStyle::replaceCharacters(TextSpan span, qint64 count)
{
    const qint64 n = content.size();
    const ClampedSpan range = clamped(span, n);
    // Raising an end that lies before the start turns such a span into a plain insertion at the
    // start.
    const qint64 end = std::max(range.start, range.end);
    const qint64 length = n - (end - range.start) + std::max<qint64>(count, 0);
    if (colorRuns) {
        std::vector<LayerTextColorRun> runs =
            replacedRuns(*colorRuns, baseColor, n, range.start, end, count, &LayerTextColorRun::color);
        if (runs.empty())
            colorRuns.reset();
        else
            colorRuns = std::move(runs);
    }
    if (fontRuns) {
        std::vector<LayerTextFontRun> runs =
            replacedRuns(*fontRuns, fontName, n, range.start, end, count, &LayerTextFontRun::fontName);
        // As setUnitFonts: one font over every unit becomes the base font.
        if (length > 0 && runs.size() == 1 && runs.front().location == 0 && runs.front().length == length)
            fontName = runs.front().fontName;
        // If font B covers the first two of four units and the last two are deleted, one run of
        // length 2 equals the new length: B has become the base and the run is redundant.
        if (runs.empty() || (runs.size() == 1 && runs.front().length == length))
            fontRuns.reset();
        else
            fontRuns = std::move(runs);
    }
}
