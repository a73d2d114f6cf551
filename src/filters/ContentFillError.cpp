/*
 * Joins one fixed user message to a kind that calling code can test.
 */
#include "filters/ContentFillError.h"

ContentFillError::ContentFillError(Kind kind)
    : std::runtime_error("Not enough unselected, opaque image pixels to synthesize a fill. Use a smaller selection "
                         "with some surrounding image.")
    , m_kind(kind)
{
}
