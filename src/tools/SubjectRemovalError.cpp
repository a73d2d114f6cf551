#include "tools/SubjectRemovalError.h"

SubjectRemovalError::SubjectRemovalError(Kind kind, const std::string &detail)
    : std::runtime_error(message(kind, detail))
    , m_kind(kind)
{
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
