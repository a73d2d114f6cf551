/*
 * Converts canvas sides between whole pixels and the text of a size field in pixels, inches,
 * centimetres or millimetres. Both directions go through inches and the resolution in pixels per
 * inch, while the pixel unit skips that step. Text for a physical unit is rounded to two decimals,
 * and reading it back rounds to the nearest pixel. For example, 1920 pixels at 300 per inch are
 * 16.256 cm, shown as "16.26", which reads back as 1920.47 and so 1920.
 */
#include "project/NewCanvasUnit.h"

#include "raster/DocumentLimits.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <locale.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace {

[[noreturn]] void unknownUnit()
{
    throw std::logic_error("an unknown unit");
}

// How many of the unit make one inch; none for pixels.
std::optional<double> unitsPerInch(NewCanvasUnit unit)
{
    switch (unit) {
    case NewCanvasUnit::pixels:
        return std::nullopt;
    case NewCanvasUnit::inches:
        return 1.0;
    case NewCanvasUnit::centimeters:
        return 2.54;
    case NewCanvasUnit::millimeters:
        return 25.4;
    }
    unknownUnit();
}

// The lenient decimal reading of both size fields: trimmed, "," read as ".", then the whole
// text must be one number as strtod reads it in the "C" locale.
std::optional<double> number(const QString &text)
{
    // Created on the first call and kept, so the decimal point does not depend on the locale of
    // the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    QString cleaned = text.trimmed();
    // A comma is always a decimal mark, never a grouping mark: "1,234" reads as 1.234, and
    // "1,234.5" becomes "1.234.5", which is refused.
    cleaned.replace(u',', u'.');
    const QByteArray bytes = cleaned.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    const char *start = bytes.constData();
    char *end = nullptr;
    const double value = strtod_l(start, &end, cLocale);
    // strtod stops at the first byte it cannot use, so anything left over, such as a typed unit,
    // refuses the whole text.
    if (end != start + bytes.size())
        return std::nullopt;
    return value;
}

// Adds one to the last digit of a run of decimal digits, carrying leftwards.
void incrementDigits(std::string &digits)
{
    for (auto at = digits.rbegin(); at != digits.rend(); ++at) {
        if (*at != '9') {
            ++*at;
            return;
        }
        *at = '0';
    }
    // Reached only when every digit was a 9: "999" has become "000" and now turns into "1000".
    digits.insert(digits.begin(), '1');
}

// The shortest fixed-notation text of `value`, rounded on its digits to two decimals, half to
// even, with trailing fraction zeros dropped.
QString twoDecimals(double value)
{
    char buffer[512];
    // Without a precision, to_chars writes the shortest digits that read back as the same value.
    // Rounding those follows the number as a person sees it: 2.675 is stored slightly below that,
    // yet it gives "2.68".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return QString::number(value, 'f', 2); // beyond any canvas; not reached in practice
    std::string shortest(buffer, written.ptr);
    std::string sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = "-";
        shortest.erase(shortest.begin());
    }
    const std::size_t point = shortest.find('.');
    const std::string whole = shortest.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : shortest.substr(point + 1);

    // Padding gives two hundredths digits even for a short fraction: 1.5 becomes "150". Leaving
    // out the point lets a carry run from the hundredths into the whole part.
    std::string kept = whole + (fraction + "00").substr(0, 2); // whole part and hundredths
    if (fraction.size() > 2) {
        const char third = fraction[2];
        const bool laterNonZero = fraction.find_first_not_of('0', 3) != std::string::npos;
        const bool odd = (kept.back() - '0') % 2 == 1;
        // An exact half goes to the even digit: 2.665 stays "2.66", while 2.675 rises to "2.68".
        // Any later nonzero digit makes it more than half and rounds up.
        if (third > '5' || (third == '5' && (laterNonZero || odd)))
            incrementDigits(kept);
    }
    // The last two digits are still the hundredths after a carry: 9.995 gives "999", then "1000",
    // which splits into "10" and "00" and is shown as "10".
    const std::string wholeDigits = kept.substr(0, kept.size() - 2);
    std::string hundredths = kept.substr(kept.size() - 2);
    std::string result = sign + (wholeDigits.empty() ? std::string("0") : wholeDigits);
    if (hundredths != "00") {
        if (hundredths.back() == '0')
            hundredths.pop_back();
        result += "." + hundredths;
    }
    // A small negative value such as -0.004 loses all its digits, and its sign goes with them.
    if (result == "-0")
        result = "0";
    return QString::fromStdString(result);
}

} // namespace

QString rawValue(NewCanvasUnit unit)
{
    switch (unit) {
    case NewCanvasUnit::pixels:
        return QStringLiteral("px");
    case NewCanvasUnit::inches:
        return QStringLiteral("in");
    case NewCanvasUnit::centimeters:
        return QStringLiteral("cm");
    case NewCanvasUnit::millimeters:
        return QStringLiteral("mm");
    }
    unknownUnit();
}

QString name(NewCanvasUnit unit)
{
    switch (unit) {
    case NewCanvasUnit::pixels:
        return QStringLiteral("Pixels");
    case NewCanvasUnit::inches:
        return QStringLiteral("Inches");
    case NewCanvasUnit::centimeters:
        return QStringLiteral("Centimeters");
    case NewCanvasUnit::millimeters:
        return QStringLiteral("Millimeters");
    }
    unknownUnit();
}

NewCanvasUnit next(NewCanvasUnit unit)
{
    // Needs the four units to be numbered from 0 without gaps; the modulus must grow with a new
    // unit.
    return NewCanvasUnit((int(unit) + 1) % 4);
}

QString text(NewCanvasUnit unit, int pixels, double resolution)
{
    const std::optional<double> perInch = unitsPerInch(unit);
    if (!perInch)
        return QString::number(pixels);
    return twoDecimals(pixels / resolution * *perInch);
}

std::optional<int> pixels(NewCanvasUnit unit, const QString &text, double resolution)
{
    const std::optional<double> perInch = unitsPerInch(unit);
    std::optional<double> value = number(text);
    // Written as a negated comparison so that NaN, which strtod can read from text, is refused
    // along with zero and negative numbers.
    if (!value || !(*value > 0))
        return std::nullopt;
    // Only physical units are rounded. A pixel entry keeps its fraction, so "12.5" is refused
    // below while "12.0" passes.
    if (perInch)
        *value = std::round(*value / *perInch * resolution);
    // Runs after the rounding, so a physical size that comes to less than half a pixel is refused
    // as 0. The upper limit also stops infinity and keeps the conversion to int within range.
    if (std::floor(*value) != *value || *value < 1 || *value > DocumentLimits::maxSide)
        return std::nullopt;
    return int(*value);
}
