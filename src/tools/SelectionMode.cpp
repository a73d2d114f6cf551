/*
 * Turns a mode into its fixed name; a value that matches no case falls out of the switch and
 * throws.
 */
#include "tools/SelectionMode.h"

#include <stdexcept>

QString rawValue(SelectionMode value)
{
    switch (value) {
    case SelectionMode::New:
        return QStringLiteral("New");
    case SelectionMode::Add:
        return QStringLiteral("Add");
    case SelectionMode::Subtract:
        return QStringLiteral("Subtract");
    }
    throw std::logic_error("unknown selection mode");
}
