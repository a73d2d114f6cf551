/*
 * Qt writes the hex digits in lower case, hence the upper-casing.
 */
#include "document/UuidString.h"

QString uuidString(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
