/*
 * Gives each outline kind its fixed name; a value cast from outside the enumeration matches no
 * case and reaches the throw.
 */
#include "tools/LassoKind.h"

#include <stdexcept>

QString rawValue(LassoKind value)
{
    switch (value) {
    case LassoKind::Freehand:
        return QStringLiteral("Freehand");
    case LassoKind::Polygonal:
        return QStringLiteral("Polygonal");
    case LassoKind::Rectangle:
        return QStringLiteral("Rectangle");
    case LassoKind::Ellipse:
        return QStringLiteral("Ellipse");
    }
    throw std::logic_error("unknown lasso kind");
}
