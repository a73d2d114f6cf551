/*
 * Names a wand mode by comparing it with one enumerator.
 */
#include "tools/WandMode.h"

QString rawValue(WandMode value)
{
    return value == WandMode::Object ? QStringLiteral("Object") : QStringLiteral("Wand");
}
