#pragma once

#include <QString>

// How a new outline combines with the current selection.
enum class SelectionMode : int {
    New = 0,
    Add = 1,
    Subtract = 2,
};

// The display and stored name; throws std::logic_error "unknown selection mode" for a value outside the enumeration.
QString rawValue(SelectionMode value);
