#include "document/HueBand.h"

#include <stdexcept>

HueBand defaultBand(ColorRange range)
{
    switch (range) {
    case ColorRange::master:
        return {0, 0, 360, 360};
    case ColorRange::reds:
        return {315, 345, 15, 45};
    case ColorRange::yellows:
        return {15, 45, 75, 105};
    case ColorRange::greens:
        return {75, 105, 135, 165};
    case ColorRange::cyans:
        return {135, 165, 195, 225};
    case ColorRange::blues:
        return {195, 225, 255, 285};
    case ColorRange::magentas:
        return {255, 285, 315, 345};
    }
    throw std::logic_error("no such colour range");
}
