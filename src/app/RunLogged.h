#pragma once

#include <utility>

// Logs the exception being handled on lcApp as "<what> failed: <message>" ("<what> failed" for
// one that is no std::exception). Call only inside a catch block.
void logCurrentFailure(const char *what);

// Runs work and logs and swallows whatever it throws; true when it returned normally. For slots,
// event handlers, paint code and event-loop callbacks, from which no exception may escape.
template<typename Work>
bool runLogged(const char *what, Work &&work)
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        logCurrentFailure(what);
        return false;
    }
}
