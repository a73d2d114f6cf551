/*
 * Rethrows the exception being handled to learn its type; with none being handled, the bare throw
 * would end the program.
 */
#include "app/RunLogged.h"

#include "raster/Logging.h"

#include <exception>

void logCurrentFailure(const char *what)
{
    try {
        throw;
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << what << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << what << "failed";
    }
}
