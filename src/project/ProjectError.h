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
    };

    static constexpr long long lowestSupportedVersion = 1;
    static constexpr long long highestSupportedVersion = 11;

    // The message of the kind; throws std::logic_error for unsupportedFormatVersion (use
    // unsupportedVersion) and for values outside the enumeration.
    explicit ProjectError(Kind kind);
    ProjectError(Kind kind, std::optional<long long> version, const QString &message);

    static ProjectError unsupportedVersion(long long version);

    Kind kind;
    std::optional<long long> version;
};
