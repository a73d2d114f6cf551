#pragma once

#include "document/ImageLayer.h"

#include <QString>

#include <functional>
#include <optional>

// What the session's background commits share: the user message of a raster that could not be
// made, the failures of one step as their user message, and the test that a layer is still what
// a commit started from. GUI thread or pool thread alike; no state.
namespace CommitChecks {

// "The canvas could not be rendered. Try a smaller canvas." (RasterError kind 1).
QString renderFailedMessage();

// Runs the step. The limits and allocation failures it reports (ProjectError, RasterError,
// std::bad_alloc), a fill without sources (ContentFillError), a subject the model cannot find
// (SubjectRemovalError) and a selection tool's refusal (MagicWandError) come back as their user
// message; none when the step went through. Other exceptions pass.
std::optional<QString> failureOf(const std::function<void()> &step);

// As failureOf, but any other exception too comes back, as renderFailedMessage: for work on a
// pool thread or in an event handler, where nothing may escape. With keepLogicErrors, a
// std::logic_error (a fault with a fixed text of its own, such as reference tables missing from
// the build) comes back as its own text instead.
QString anyFailureOf(const std::function<void()> &step, bool &failed, bool keepLogicErrors = false);

// Whether the document layer still is what a commit started from: the same pixels (by
// identity) or none on both, the same placement and, with compareMasks, the same mask raster.
bool unchangedSince(const ImageLayer &now, const ImageLayer &then, bool compareMasks);

} // namespace CommitChecks
