#pragma once

#include <QObject>

#include <functional>

// Posts a selection operation's completion to the session's thread as a queued call, never
// running it inside the call; an empty one is skipped, and what it throws is logged.
void postSelectionCompletion(QObject *session, const std::function<void()> &completion);
