#pragma once

#include "raster/DocumentLimits.h"
#include "io/QuickLookImages.h"
#include "document/ProjectError.h"
#include "document/ProjectSnapshot.h"

#include <QString>

#include <optional>
#include <stdexcept>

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
    // Room for the largest layer stack the editor lets a user build (10,000 layers with masks
    // take about 5 MB, with effects and styles some more); checked before any JSON is parsed.
    static constexpr qint64 maxManifestBytes = 16'777'216;
    static constexpr qint64 maxImageFileBytes = 536'870'912;
    static constexpr int maxLayers = DocumentLimits::maxLayers;
    static constexpr int maxGuides = 1'000;

    // What save throws when a file or folder cannot be made, written, synced or moved. what() is
    // the log line ("could not write <path>: <reason>"), which may name the hidden staging folder;
    // the user is shown writeFailureText instead.
    class WriteFailure : public std::runtime_error
    {
    public:
        WriteFailure(const QString &text, const QString &reason);
        QString reason;               // the system's words for the cause
        bool beforeReplacing = false; // it happened before the previous project was touched
        bool hadPrevious = false;     // a project stood at the target when the save began
    };
    // The user's words for a failed save of the project named `projectName`: the cause and,
    // when the failure came before the swap, that the previous project is unchanged.
    static QString writeFailureText(const WriteFailure &failure, const QString &projectName);

    // Writes the snapshot at path without ever leaving a half-written project there. Everything
    // that can fail for reasons of content is settled in memory first (the layer PNGs are encoded
    // in parallel); the files then go into a hidden staging folder beside the target, each file
    // and folder is synced, and the staging folder is exchanged with the previous project in one
    // atomic rename (two renames where the file system cannot exchange). When path is a symbolic
    // link, the project is saved where the link leads and the link is kept.
    // A raster that a file of the project being replaced holds (the raster decoded from it by
    // load, or encoded into it by the last save) is not encoded again: that file's bytes are
    // copied, provided it is still the very version read or written then (StoredRasters); one
    // changed since is encoded afresh. A file that cannot be read fails the save ("could not
    // read <path>: <reason>") and leaves the previous project as it was.
    // Whatever else the user keeps in the project folder (notes, reference pictures, further
    // folders; every entry but "manifest.json", "QuickLook" and the layer and mask files that the
    // new manifest or the one being replaced names) is carried into the staging folder before
    // the swap, as hard links where the file system has them and as copies otherwise, so the new
    // project holds it unchanged and a save killed at any moment loses none of it.
    // Refuses a target whose content is not a project before anything is written: see
    // checkSaveTarget.
    static void save(const ProjectSnapshot &snapshot, const QString &path,
                     const std::optional<QuickLookImages> &quickLook);

    // The one check of where a save may write, for the store itself and for whoever asks for a
    // place to save. Passes when nothing is at path (a new project, also where a dangling link
    // leads), when path is a project folder (one holding "manifest.json") or a link to one.
    // Throws ProjectError kind refusedTarget, touching nothing, when path is a regular or special
    // file, a folder that is not a project, a link to either, a link loop, or lies inside another
    // project's folder (by its own path or by where its parent resolves). Any thread.
    static void checkSaveTarget(const QString &path);
    // The problem checkSaveTarget throws for, without throwing: none when a save may write there.
    struct TargetRefusal
    {
        ProjectError::TargetProblem problem;
        QString target;  // the absolute path
        QString project; // the enclosing project folder, for insideProject
    };
    static std::optional<TargetRefusal> saveTargetRefusal(const QString &path);

    // Removes the hidden staging folders ".<name>.<id>.tmp" that killed saves left in the folder
    // that holds path, of any project there: those no running save of this process uses and no
    // save holds locked, while their project is there or when a first save never finished
    // (nothing at the project's place and no ".old" previous project beside the leftover); and
    // the ".<name>.<id>.tmp.old" folders of killed two-step replacements while their project is
    // there. None goes while a save holds the project at its place locked (it has just swapped
    // and may yet undo). Only a folder a save made goes: one holding the marker file a save
    // writes into it first (and into the previous project before the swap moves it there), with
    // a manifest file, images and QuickLook folders only of their kinds. A folder of that name
    // made by anything else is left. Touches nothing else; a folder that cannot be removed is
    // logged and left. Save runs it before writing and load before reading.
    static void removeAbandonedStaging(const QString &path);

    // True for a folder (links followed) that holds a file "manifest.json".
    static bool isProjectFolder(const QString &path);

    // Reads a project folder as untrusted input: the folder is opened once and every file read
    // relative to it, so a save racing the load gives the whole old or the whole new project
    // (the load starts again when the folder was replaced under it), never a mix; every file must
    // lie inside the folder, be a regular file (never a FIFO or device, which are not opened)
    // and stay under its size limit; the format and version are checked before the
    // manifest is read in full; the manifest must pass validate(); every image must be a PNG of at
    // most 8 bits per channel whose declared size fits the side limit and the document pixel budget
    // before its pixels are decoded. Throws ProjectError; nothing partly read escapes.
    static ProjectSnapshot load(const QString &path);

    // The single gate a manifest passes before it is written and after it is read: format,
    // version and the features each version may use, sizes and counts, asset names, transforms,
    // opacity, groups, masks, text, shapes, effects and adjustments, the layer tree, live-mask
    // references, the active layer and the guides. Throws ProjectError on the first rule broken.
    // A shape is held to its ranges only when it is written; a stored one needs only numbers
    // that can be held, so shapes written by other programs keep opening.
    enum class Check { forSaving, forLoading };
    static void validate(const ProjectManifest &manifest, Check check = Check::forSaving);

    // For tests: the exchange of two paths that a save over an existing project performs
    // (renameat2 with RENAME_EXCHANGE unless replaced); returns 0 or -1 with errno set. nullptr
    // restores the system call.
    using ExchangeFunction = int (*)(const char *from, const char *to);
    static void setExchangeFunctionForTesting(ExchangeFunction exchange);

    // For tests: every file-system call of a save that changes the disk, and every read of a
    // previous project's file that a save copies, asks the injector first, with the kind of call
    // and the path it acts on (the target of a rename or exchange); a non-zero answer makes the
    // call fail with that errno instead. nullptr stops injecting.
    enum class FileSystemCall { create, write, fsync, rename, exchange, remove, read, link };
    using FaultInjector = int (*)(FileSystemCall call, const char *path);
    static void setFaultInjectorForTesting(FaultInjector injector);
};
