#pragma once

#include <QString>

// Which amount the selection amount field and sheet apply.
enum class SelectionAmountOperation : int {
    Expand = 0,
    Contract = 1,
    Feather = 2,
};

// The display and stored name; throws std::logic_error "unknown selection amount operation" for a value outside the enumeration.
QString rawValue(SelectionAmountOperation value);
