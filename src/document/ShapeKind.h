#pragma once

#include <QString>

#include <array>
#include <optional>

// What a shape layer draws. rawValue is the stored name and the display text.
enum class ShapeKind : int { rectangle = 0, ellipse = 1, line = 2 };

inline constexpr std::array<ShapeKind, 3> allShapeKinds{ShapeKind::rectangle, ShapeKind::ellipse,
                                                        ShapeKind::line};

// "Rectangle", "Ellipse" or "Line"; throws std::logic_error "unknown shape kind" otherwise.
QString rawValue(ShapeKind kind);

// The kind whose name equals the text exactly (case-sensitive), or empty.
std::optional<ShapeKind> shapeKind(const QString &name);
