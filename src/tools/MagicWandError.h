#pragma once

#include <stdexcept>

// Why the magic wand (or a tracer of a mask into an outline) could not make a selection. The
// user message is the what() text, UTF-8.
class MagicWandError : public std::runtime_error
{
public:
    enum class Kind : int { tooDetailed = 0, outOfMemory = 1 };

    explicit MagicWandError(Kind kind);
    Kind kind() const { return m_kind; }
    // The user message of a kind; every kind but tooDetailed reads as outOfMemory.
    static const char *message(Kind kind);

private:
    Kind m_kind;
};
