#pragma once

// A half-open range of UTF-16 code units of a text: paragraph bounds, selections.
struct TextRange
{
    int start = 0;
    int end = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};
