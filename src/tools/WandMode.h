#pragma once

#include <QString>

// What a click of the wand tool selects: similar colours, or the object under a drawn box.
enum class WandMode : int {
    Wand = 0,
    Object = 1,
};

// "Object" for Object, "Wand" for every other value; never throws.
QString rawValue(WandMode value);
