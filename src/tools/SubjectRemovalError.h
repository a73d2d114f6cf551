#pragma once

#include <stdexcept>
#include <string>

// Why the segmentation model gave no subject matte. The user message is the what() text, UTF-8.
class SubjectRemovalError : public std::runtime_error
{
public:
    enum class Kind : int { noSubject = 0, modelUnavailable = 1 };

    // noSubject ignores the detail; modelUnavailable appends it to its sentence. Throws
    // std::logic_error "unknown subject removal failure" for any other kind.
    SubjectRemovalError(Kind kind, const std::string &detail);
    Kind kind() const { return m_kind; }
    static std::string message(Kind kind, const std::string &detail);
    // The message naming the command that used the model ("Select Subject could not use its
    // model: ..."); what() names Remove Background.
    std::string messageFor(const std::string &command) const;

private:
    Kind m_kind;
    std::string m_detail;
};
