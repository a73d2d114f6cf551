/*
 * Defines the log categories the header declares, fixing their name strings.
 */
#include "raster/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "vellanor.app")
Q_LOGGING_CATEGORY(lcRendering, "vellanor.rendering")
Q_LOGGING_CATEGORY(lcIO, "vellanor.io")
