#pragma once

#include <QtGlobal>

// A range of UTF-16 code units of a text: its first unit and its length. May be empty (a caret).
struct TextSpan
{
    qint64 location = 0;
    qint64 length = 0;

    friend bool operator==(const TextSpan &, const TextSpan &) = default;
};
