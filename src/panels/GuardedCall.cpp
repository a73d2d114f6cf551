/*
 * Contains failures of panel callbacks: the work runs inside the try block, and anything thrown
 * becomes a warning.
 */
#include "panels/GuardedCall.h"

#include "raster/Logging.h"

#include <exception>

void guardedCall(const char *what, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        // Only exceptions derived from std::exception carry a text to log.
        qCWarning(lcApp).noquote() << what << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << what << "failed";
    }
}
