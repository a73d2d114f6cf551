/*
 * Converts shape kinds to names and back; the reverse lookup searches through rawValue, so the
 * names are written down only once.
 */
#include "document/ShapeKind.h"

#include <stdexcept>

QString rawValue(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::rectangle:
        return QStringLiteral("Rectangle");
    case ShapeKind::ellipse:
        return QStringLiteral("Ellipse");
    case ShapeKind::line:
        return QStringLiteral("Line");
    }
    throw std::logic_error("unknown shape kind");
}

std::optional<ShapeKind> shapeKind(const QString &name)
{
    // A kind missing from allShapeKinds would not be found here, even with a name in rawValue.
    for (const ShapeKind kind : allShapeKinds) {
        if (rawValue(kind) == name)
            return kind;
    }
    return std::nullopt;
}
