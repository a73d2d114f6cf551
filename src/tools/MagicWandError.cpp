/*
 * Builds the exception from its kind, which both picks the what() text and stays readable through
 * kind().
 */
#include "tools/MagicWandError.h"

MagicWandError::MagicWandError(Kind kind)
    : std::runtime_error(message(kind))
    , m_kind(kind)
{
}

const char *MagicWandError::message(Kind kind)
{
    if (kind == Kind::tooDetailed)
        return "That selection is too detailed to outline. Try a different Tolerance, or turn on Contiguous.";
    return "There isn\u2019t enough memory to make that selection.";
}
