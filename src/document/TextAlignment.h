#pragma once

#include <QString>

#include <array>
#include <optional>

// Horizontal alignment of the lines of a text layer.
enum class TextAlignment : int { left = 0, center = 1, right = 2 };

// Every alignment, in the order the type bar shows them.
inline constexpr std::array<TextAlignment, 3> allTextAlignments{TextAlignment::left, TextAlignment::center,
                                                                TextAlignment::right};

// "Left", "Center" or "Right"; throws std::logic_error "unknown text alignment" otherwise.
QString rawValue(TextAlignment alignment);

// The alignment whose name equals the text exactly (case-sensitive), or empty; no fallback.
std::optional<TextAlignment> textAlignment(const QString &name);
