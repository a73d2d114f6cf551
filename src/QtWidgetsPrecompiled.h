// Precompiled header of the widget library: the headless set plus the widget headers.
#pragma once

#include "QtPrecompiled.h"

#ifdef __cplusplus
#include <QtWidgets/QtWidgets>
#endif
