/*
 * Turns a kind of project failure, or a format version outside the supported range, into an
 * exception that carries its finished message. The constructor that takes just a kind looks its
 * text up in messageOf and delegates to the full constructor. unsupportedVersion composes its own
 * text, because that message needs the number.
 */
#include "project/ProjectError.h"

#include "document/DocumentLimits.h"

namespace {

QString messageOf(ProjectError::Kind kind)
{
    switch (kind) {
    case ProjectError::invalidProject:
        return QStringLiteral("This is not a valid Vellanor project, or its metadata is damaged.");
    case ProjectError::unsupportedFormatVersion:
        throw std::logic_error("a version error needs its version number");
    case ProjectError::damagedImage:
        return QStringLiteral("An image inside the project is missing or damaged. The current document has not been replaced.");
    case ProjectError::overLimits:
        return QStringLiteral("This project exceeds the supported canvas, layer, file-size, or %1-megapixel document limit.")
            .arg(DocumentLimits::documentBudgetMegapixels());
    case ProjectError::imageNotSaved:
        return QStringLiteral("An image could not be saved. The previous project has not been replaced.");
    }
    // The switch has no default, so a compiler can warn of a kind without a case; a value outside
    // the enumeration ends here.
    throw std::logic_error("unknown ProjectError kind");
}

} // namespace

ProjectError::ProjectError(Kind kind, std::optional<long long> version, const QString &message)
    : std::runtime_error(message.toStdString())
    , kind(kind)
    , version(version)
{
}

ProjectError::ProjectError(Kind kind)
    : ProjectError(kind, std::nullopt, messageOf(kind))
{
}

ProjectError ProjectError::unsupportedVersion(long long version)
{
    // Version 12 reads "format version 12. This app supports versions 1–11."
    return ProjectError(unsupportedFormatVersion, version,
                        QStringLiteral("This project uses format version %1. This app supports versions %2\u2013%3.")
                            .arg(version)
                            .arg(lowestSupportedVersion)
                            .arg(highestSupportedVersion));
}
