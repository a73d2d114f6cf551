/*
 * Turns an operation into its fixed name; the switch has no default, so compilers can warn when a
 * new enumerator lacks one.
 */
#include "tools/SelectionAmountOperation.h"

#include <stdexcept>

QString rawValue(SelectionAmountOperation value)
{
    switch (value) {
    case SelectionAmountOperation::Expand:
        return QStringLiteral("Expand");
    case SelectionAmountOperation::Contract:
        return QStringLiteral("Contract");
    case SelectionAmountOperation::Feather:
        return QStringLiteral("Feather");
    }
    throw std::logic_error("unknown selection amount operation");
}
