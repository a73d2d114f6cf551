/*
 * Moves one index in from each end past the blanks and copies what lies between; on blanks alone
 * the indices meet.
 */
#include "document/TrimmedWhitespaces.h"

namespace {

bool isBlank(QChar c)
{
    return c == QChar(0x0009) || c == QChar(0x200B) || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedWhitespaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
