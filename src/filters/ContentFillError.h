#pragma once

#include <stdexcept>

// Why the content-aware fill could not synthesise a fill. The message is the same for every
// kind; what() is the user message in UTF-8.
class ContentFillError : public std::runtime_error
{
public:
    enum class Kind : int { notEnoughSource = 0 };

    explicit ContentFillError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
