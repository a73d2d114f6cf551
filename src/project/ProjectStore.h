#pragma once

#include "document/DocumentLimits.h"
#include "io/QuickLookImages.h"
#include "project/ProjectSnapshot.h"

#include <QString>

#include <optional>

// Writes a project snapshot as a project folder and reads one back:
//
//   manifest.json               the manifest text
//   images/<ID>.png             one PNG per layer with pixels
//   images/<ID>.mask.png        one 8-bit grey PNG per mask
//   QuickLook/Preview.jpg       the preview, when one is given
//
// Stateless; every function may run on any thread (they run in background jobs) and touches no
// GUI object. Content failures are ProjectError; file-system failures are std::runtime_error with
// the text "<action> <path>: <reason>", logged as warnings on "vellanor.io".
class ProjectStore
{
public:
    static constexpr qint64 maxManifestBytes = 4'194'304;
    static constexpr qint64 maxImageFileBytes = 536'870'912;
    static constexpr int maxLayers = DocumentLimits::maxLayers;
    static constexpr int maxGuides = 1'000;

    // Writes the snapshot at path without ever leaving a half-written project there. Everything
    // that can fail for reasons of content is settled in memory first (the layer PNGs are encoded
    // in parallel); the files then go into a hidden staging folder beside the target, each file
    // and folder is synced, and the staging folder is exchanged with the previous project in one
    // atomic rename (two renames where the file system cannot exchange). When path is a symbolic
    // link, the project is saved where the link leads and the link is kept.
    static void save(const ProjectSnapshot &snapshot, const QString &path,
                     const std::optional<QuickLookImages> &quickLook);

    // Reads a project folder as untrusted input: every file must resolve inside the folder, be a
    // regular file and stay under its size limit; the format and version are checked before the
    // manifest is read in full; the manifest must pass validate(); every image must be a PNG of at
    // most 8 bits per channel whose declared size fits the side limit and the document pixel budget
    // before its pixels are decoded. Throws ProjectError; nothing partly read escapes.
    static ProjectSnapshot load(const QString &path);

    // The single gate a manifest passes before it is written and after it is read: format,
    // version and the features each version may use, sizes and counts, asset names, transforms,
    // opacity, groups, masks, text, shapes, effects and adjustments, the layer tree, live-mask
    // references, the active layer and the guides. Throws ProjectError on the first rule broken.
    static void validate(const ProjectManifest &manifest);

    // For tests: the exchange of two paths that a save over an existing project performs
    // (renameat2 with RENAME_EXCHANGE unless replaced); returns 0 or -1 with errno set. nullptr
    // restores the system call.
    using ExchangeFunction = int (*)(const char *from, const char *to);
    static void setExchangeFunctionForTesting(ExchangeFunction exchange);
};
