/*
 * Carries the reason a subject matte could not be made, with its sentence built once for what()
 * and the detail kept for messageFor() to build another.
 */
#include "tools/SubjectRemovalError.h"

SubjectRemovalError::SubjectRemovalError(Kind kind, const std::string &detail)
    : std::runtime_error(message(kind, detail))
    , m_kind(kind)
    , m_detail(detail)
{
}

std::string SubjectRemovalError::messageFor(const std::string &command) const
{
    // Only this sentence names a command; the noSubject one does not, so what() serves every
    // caller.
    if (m_kind == Kind::modelUnavailable)
        return command + " could not use its model: " + m_detail;
    return what();
}

std::string SubjectRemovalError::message(Kind kind, const std::string &detail)
{
    switch (kind) {
    case Kind::noSubject:
        return "No foreground subject was detected in this layer. Try an image with a more distinct subject.";
    case Kind::modelUnavailable:
        return "Remove Background could not use its model: " + detail;
    }
    throw std::logic_error("unknown subject removal failure");
}
