#include "document/PaletteColor.h"

#include <cmath>

namespace {

// seam: replaced by the shared trimmedWhitespaces text helper of the document model
bool isTrimmedWhitespace(QChar c)
{
    return c == u'\t' || c == QChar(0x200B) || c.category() == QChar::Separator_Space;
}

QString trimmedWhitespaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedWhitespace(text.at(start)))
        ++start;
    while (end > start && isTrimmedWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// 8-bit step of a channel. Out-of-range and NaN channels are held to 0..255 first, so the
// conversion to int is defined and the text always has two digits per channel.
int byteStep(double channel)
{
    const double step = std::round(255.0 * channel);
    if (!(step > 0))
        return 0;
    return step < 255 ? int(step) : 255;
}

} // namespace

PaletteColor PaletteColor::quantized() const
{
    return {std::round(255.0 * red) / 255.0, std::round(255.0 * green) / 255.0,
            std::round(255.0 * blue) / 255.0};
}

QString PaletteColor::hex() const
{
    return QString::asprintf("%02X%02X%02X", byteStep(red), byteStep(green), byteStep(blue));
}

std::optional<PaletteColor> PaletteColor::fromHex(const QString &text)
{
    QString digits = trimmedWhitespaces(text);
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    if (digits.size() == 3)
        digits = QString(2, digits[0]) + QString(2, digits[1]) + QString(2, digits[2]);
    if (digits.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar c : std::as_const(digits)) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | unsigned(digit);
    }
    return PaletteColor{((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0,
                        (value & 255) / 255.0};
}
