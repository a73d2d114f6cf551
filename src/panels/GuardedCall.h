#pragma once

#include <functional>

// Runs work from a slot or an event handler of the layers panel: an exception is logged on
// lcApp with `what` and goes no further, so it never unwinds through Qt.
void guardedCall(const char *what, const std::function<void()> &work);
