/*
 * Turns what a commit step throws into text for the user, and tells whether a layer still matches
 * the state a commit began with. failureOf translates the exception types it knows and lets others
 * through; anyFailureOf wraps it and stops those as well, logging them unless a logic error's own
 * text is wanted. Both run the step inside the call, on the caller's thread, and keep nothing
 * between calls.
 */
#include "session/CommitChecks.h"

#include "document/ProjectError.h"
#include "filters/ContentFillError.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "tools/MagicWandError.h"
#include "tools/SubjectRemovalError.h"

#include <new>
#include <stdexcept>

namespace CommitChecks {

QString renderFailedMessage()
{
    return QString::fromUtf8(RasterError(RasterError::renderFailed).what());
}

std::optional<QString> failureOf(const std::function<void()> &step)
{
    try {
        step();
        return std::nullopt;
    } catch (const ProjectError &e) {
        return QString::fromUtf8(e.what());
    } catch (const RasterError &e) {
        return QString::fromUtf8(e.what());
    } catch (const ContentFillError &e) {
        return QString::fromUtf8(e.what());
    } catch (const SubjectRemovalError &e) {
        return QString::fromUtf8(e.what());
    } catch (const MagicWandError &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::bad_alloc &) {
        // The text of bad_alloc means nothing to a user, so running out of memory reads as a
        // failed render.
        return renderFailedMessage();
    }
}

QString anyFailureOf(const std::function<void()> &step, bool &failed, bool keepLogicErrors)
{
    // Set before the step runs, so every way out except plain success leaves it true.
    failed = true;
    try {
        if (const std::optional<QString> message = failureOf(step))
            return *message;
        failed = false;
        return {};
    } catch (const std::logic_error &e) {
        // Must stand before the std::exception handler, which would otherwise catch logic errors
        // too. Without keepLogicErrors the text goes to the log only.
        if (keepLogicErrors)
            return QString::fromUtf8(e.what());
        qCWarning(lcApp) << "a background render failed:" << e.what();
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "a background render failed:" << e.what();
    } catch (...) {
        qCWarning(lcApp) << "a background render failed";
    }
    return renderFailedMessage();
}

bool unchangedSince(const ImageLayer &now, const ImageLayer &then, bool compareMasks)
{
    // Past this check both layers have an image or neither has, so testing one of them is enough
    // before reading both.
    if (now.image.has_value() != then.image.has_value())
        return false;
    if (now.image && !(now.image->identity() == then.image->identity()))
        return false;
    if (!(now.transform == then.transform))
        return false;
    if (compareMasks) {
        if (now.mask.has_value() != then.mask.has_value())
            return false;
        if (now.mask && !(now.mask->image.identity() == then.mask->image.identity()))
            return false;
    }
    return true;
}

} // namespace CommitChecks
