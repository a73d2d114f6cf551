#pragma once

#include <exception>

// Ends a cancelled background job quietly: whoever starts a cancellable job catches it and
// finishes with no result and no message. Deliberately not a std::runtime_error.
class CancellationError : public std::exception
{
};
