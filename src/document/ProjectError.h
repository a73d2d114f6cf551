#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

// The one failure type for project files and for the document limits a stored project must
// respect. what() is the final user-facing text, in UTF-8.
class ProjectError : public std::runtime_error
{
public:
    enum Kind : int {
        invalidProject = 0,
        unsupportedFormatVersion = 1,
        damagedImage = 2,
        overLimits = 3,
        imageNotSaved = 4,
        refusedTarget = 5,
    };

    // What stands at a save target that a save must not replace.
    enum class TargetProblem {
        notAFolder,     // a regular file, a special file, or a link to one
        foreignFolder,  // a folder without "manifest.json", or a link to one
        insideProject,  // the target lies inside another project's folder
        linkLoop,       // a link whose chain of links never ends
    };

    static constexpr long long lowestSupportedVersion = 1;
    static constexpr long long highestSupportedVersion = 11;

    // The message of the kind; throws std::logic_error for unsupportedFormatVersion (use
    // unsupportedVersion) and for values outside the enumeration.
    explicit ProjectError(Kind kind);
    ProjectError(Kind kind, std::optional<long long> version, const QString &message);

    static ProjectError unsupportedVersion(long long version);

    // Kind overLimits for a manifest that would be larger than a project may hold.
    static ProjectError manifestTooLarge();

    // Kind refusedTarget: the save to target was refused and nothing was touched. project names
    // the enclosing project folder for insideProject.
    static ProjectError refusedSaveTarget(TargetProblem problem, const QString &target,
                                          const QString &project = {});

    // Kind overLimits: the file `name` inside the project is a folder, link, pipe or device,
    // which a project never holds there.
    static ProjectError notRegularFile(const QString &name);

    // Kind invalidProject: the file or folder `name` inside the project is a link that leads
    // outside the project folder (to a device, another folder...), which a project never holds.
    static ProjectError linksOutside(const QString &name);

    // Kind damagedImage: the file `name` inside the project was written to while it was read, so
    // what was read may mix two versions of it.
    static ProjectError changedWhileRead(const QString &name);

    Kind kind;
    std::optional<long long> version;
};
