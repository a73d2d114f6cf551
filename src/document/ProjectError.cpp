/*
 * Builds ProjectErrors whose user-facing text is settled at construction. Fixed wordings come from
 * a table keyed by kind, while the named factories cover failures that need a version, a file name
 * or a more exact cause and hand their own text to the three-argument constructor. Several
 * factories share a general kind, so code that branches on the kind treats them alike and the text
 * tells them apart. Many texts promise that the document or the earlier project was not replaced,
 * so they must be thrown before anything is overwritten.
 */
#include "document/ProjectError.h"

#include "raster/DocumentLimits.h"

#include <QFileInfo>

namespace {

QString messageOf(ProjectError::Kind kind)
{
    switch (kind) {
    case ProjectError::invalidProject:
        return QStringLiteral("This is not a valid Vellanor project, or its metadata is damaged.");
    case ProjectError::unsupportedFormatVersion:
        // The kind alone carries no version number, so getting here is a programming error;
        // unsupportedVersion supplies its own text and bypasses this table.
        throw std::logic_error("a version error needs its version number");
    case ProjectError::damagedImage:
        return QStringLiteral("An image inside the project is missing or damaged. The current document has not been replaced.");
    case ProjectError::overLimits:
        return QStringLiteral("This project exceeds the supported canvas, layer, file-size, or %1-megapixel document limit.")
            .arg(DocumentLimits::documentBudgetMegapixels());
    case ProjectError::imageNotSaved:
        return QStringLiteral("An image could not be saved. The previous project has not been replaced.");
    case ProjectError::refusedTarget:
        return QStringLiteral("Only a Vellanor project can be replaced by a save. Nothing has been changed.");
    }
    // The switch has no default label, so a compiler can warn about a kind without a case; this
    // throw catches integers cast to Kind.
    throw std::logic_error("unknown ProjectError kind");
}

} // namespace

ProjectError::ProjectError(Kind kind, std::optional<long long> version, const QString &message)
    : std::runtime_error(message.toStdString())
    , kind(kind)
    , version(version)
{
}

// messageOf runs before the delegated constructor, so if it throws, a std::logic_error leaves here
// and no ProjectError is created.
ProjectError::ProjectError(Kind kind)
    : ProjectError(kind, std::nullopt, messageOf(kind))
{
}

ProjectError ProjectError::unsupportedVersion(long long version)
{
    // The range is not tested here; the caller has already decided. Version 12 gives "uses format
    // version 12" and "supports versions 1–11", and 12 is also kept in the version field, which
    // the other factories leave empty.
    return ProjectError(unsupportedFormatVersion, version,
                        QStringLiteral("This project uses format version %1. This app supports versions %2\u2013%3.")
                            .arg(version)
                            .arg(lowestSupportedVersion)
                            .arg(highestSupportedVersion));
}

ProjectError ProjectError::manifestTooLarge()
{
    return ProjectError(overLimits, std::nullopt,
                        QStringLiteral("This project cannot be saved: it has too many layers or names too long. "
                                       "The previous project has not been replaced."));
}

ProjectError ProjectError::refusedSaveTarget(TargetProblem problem, const QString &target, const QString &project)
{
    const QString name = QFileInfo(target).fileName();
    QString text;
    // A new TargetProblem needs a case here, or the error would carry an empty text.
    switch (problem) {
    case TargetProblem::notAFolder:
        text = QStringLiteral("\u201C%1\u201D is a file, not a Vellanor project, so it was not replaced. Choose another name.")
                   .arg(name);
        break;
    case TargetProblem::foreignFolder:
        text = QStringLiteral("\u201C%1\u201D is a folder that is not a Vellanor project, so it was not replaced. Choose another name.")
                   .arg(name);
        break;
    case TargetProblem::linkLoop:
        text = QStringLiteral("\u201C%1\u201D is a link that leads round in a loop, so it was not replaced. Choose another name.")
                   .arg(name);
        break;
    case TargetProblem::insideProject:
        // One arg call fills both places in a single pass. With chained calls, a "%2" inside the
        // first name would be taken as a place for the second.
        text = QStringLiteral("\u201C%1\u201D would lie inside the project \u201C%2\u201D. Choose a place outside it.")
                   .arg(name, QFileInfo(project).fileName());
        break;
    }
    return ProjectError(refusedTarget, std::nullopt, text);
}

ProjectError ProjectError::notRegularFile(const QString &name)
{
    return ProjectError(overLimits, std::nullopt,
                        QStringLiteral("\u201C%1\u201D inside the project is not a regular file (a folder, link, pipe or device). "
                                       "The current document has not been replaced.")
                            .arg(name));
}

ProjectError ProjectError::linksOutside(const QString &name)
{
    return ProjectError(invalidProject, std::nullopt,
                        QStringLiteral("\u201C%1\u201D inside the project is a link to a place outside the project, "
                                       "which a project never holds. The current document has not been replaced.")
                            .arg(name));
}

ProjectError ProjectError::changedWhileRead(const QString &name)
{
    // The name is not examined, so the kind is damagedImage even when the file that changed is not
    // an image.
    return ProjectError(damagedImage, std::nullopt,
                        QStringLiteral("\u201C%1\u201D inside the project changed while it was being read. "
                                       "The current document has not been replaced.")
                            .arg(name));
}
