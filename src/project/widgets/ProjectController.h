#pragma once

#include "io/ExportFormat.h"
#include "document/ProjectSnapshot.h"
#include "session/EditorSession.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class ProjectWatcher;
class ProjectWorkspace;

// The file life of one project tab: open, save, save as, close, quit and new canvas, the
// changes other programs make to the open project folder, and the recent-projects list.
//
// Every flow is asynchronous: it reports through a completion callback (true when it completed)
// and never blocks the GUI thread. Gated flows take the session's project gate with begin() and,
// on every exit path, release it (EditorSession::setIsProjectBusy(false)) before reporting.
// A write runs in the background after the gate is released; flows that must not overlap it
// queue behind it with finishWriting(). Background jobs get copies of what they need and run
// through the session's runJob; a destroyed controller drops their results. Failures are shown with showError() and reported as false; refusals and
// cancelled dialogs report false silently.
//
// While `workspace` is alive, open, close and newCanvas hand their work to it; a controller
// without a workspace runs every flow on its own session.
//
// GUI thread only. Owned by its tab next to the tab's EditorSession, which it must not outlive.
class ProjectController : public QObject
{
    Q_OBJECT

public:
    // Result of the load job.
    struct Loaded
    {
        std::optional<ProjectSnapshot> snapshot; // none when loading failed
        QString error;                           // the failure text; empty on success
        // Digest of the folder taken just before it was read; none when it could not be taken.
        std::optional<QByteArray> digest;
    };

    // The target of one save.
    struct Prepared
    {
        ProjectSnapshot snapshot; // the document as it was when the save was prepared
        QString path;             // the project folder to write
        QUuid revision;           // the history revision the snapshot shows
    };

    // What lies at a path a project is about to be written to.
    enum class SaveTarget {
        Free,          // nothing there: a new project is created
        Project,       // a project folder (or a link to one): it is replaced
        NotProject,    // a file, a folder that is not a project, a link to either, a broken link
        InsideProject, // a path inside another project's folder, which that project's save deletes
    };

    static constexpr int maxRecheckAttempts = 7;
    static constexpr int firstRecheckDelayMs = 250;

    explicit ProjectController(EditorSession &session);
    ~ProjectController() override;
    ProjectController(const ProjectController &) = delete;
    ProjectController &operator=(const ProjectController &) = delete;

    // --- Core (ProjectController.cpp) ---

    // Whether a project operation could start now: never while the workspace runs a flow
    // (menus enable their commands by it).
    bool canStart() const;
    // The id of the live workspace's tab that holds this controller.
    std::optional<QUuid> ownTab() const;
    // Hand the request to the workspace holding this tab; false when there is none.
    bool closeOwnTab();
    bool newCanvasInWorkspace();
    bool openInWorkspace(std::optional<QString> &path, std::function<void(bool)> &done);
    // The gate: false (changing nothing) when the session cannot start a project operation;
    // otherwise cancels a crop, commits a pending transform, marks the session project-busy.
    bool begin();
    // Posts done(result) to a later turn of the event loop; nothing when done is empty.
    void finish(std::function<void(bool)> done, bool result);
    // Runs the continuation now when no write runs, else after the running write, in order.
    void finishWriting(std::function<void()> continuation);
    // Loads the folder in the background; done runs on the GUI thread. Takes no gate.
    void load(const QString &path, std::function<void(Loaded)> done);
    // The end of a controller job named name: dropped once the controller is gone, failures
    // worded by failureText. The caller adds how the failure is shown.
    EditorSession::JobEnd jobEnd(const char *name);
    // A window-modal warning alert: title as its text, the failure text (shown as plain text)
    // as its informative text, one "OK"; done runs when it is dismissed. Also logged on lcIO.
    void showError(const QString &title, const QString &text, std::function<void()> done);

    // Whether the address names a project folder by its name alone (".tavr", any letter case,
    // a trailing slash allowed); nothing on disk is consulted.
    static bool isProject(const QUrl &url);
    // Whether the two paths name the same place (canonical paths, or absolute ones for paths
    // that do not exist); false without a project path.
    static bool samePlace(const std::optional<QString> &projectPath, const QString &path);
    // What lies at the path a project would be written to. Reads the disk; any thread.
    static SaveTarget saveTarget(const QString &path);
    // The text of a failed job: a runtime error's own text, a plain sentence for exhausted
    // memory, a fixed fallback (logged) for anything else. Any thread.
    static QString failureText(std::exception_ptr failure);
    static QString fallbackErrorText();
    // The folder's ProjectDigest; none (logged as "no digest for") when it cannot be taken.
    // Any thread.
    static std::optional<QByteArray> folderDigest(const QString &path);

    // --- Opening (ProjectController+Open.cpp) ---

    // Opens the project at path, or asks for a folder without one; done(true) once installed.
    void open(std::optional<QString> path, std::function<void(bool)> done);

    // --- Saving (ProjectController+Save.cpp) ---

    // Save (false) or Save As (true); done is posted with true when the project was written.
    void save(bool saveAs, std::function<void(bool)> done);
    // The same without gate and without waiting for a running write; done is called directly.
    void saveCurrent(bool saveAs, std::function<void(bool)> done);
    // Builds the target of a save, asking for a place when needed; none when there is nothing
    // to write or the user cancelled or the place was refused.
    void prepareSave(bool saveAs, std::function<void(std::optional<Prepared>)> done);
    // Writes the target in the background; done is called directly when the write has ended.
    void write(const Prepared &target, std::function<void(bool)> done);
    // Asks about unsaved changes; done(true) when the caller may drop the document.
    void confirmReplacement(std::function<void(bool)> done);

    // --- Closing (ProjectController+Close.cpp) ---

    // Close Project; closes the given window after clearing when there is no workspace.
    void close(QWidget *window);
    // Whether the tab may be closed; done is posted.
    void confirmQuit(std::function<void(bool)> done);
    void newCanvas();

    // --- Outside changes (ProjectController+Outside.cpp) ---

    void watchProject(const QString &path);
    void stopWatchingProject();
    void rememberProjectDigest(const QString &path, std::function<void()> done);
    // Entry of every settled watcher report and every retry.
    void noteExternalChange();
    // Restarts a deferred check (the workspace calls it when the tab becomes current).
    void resumeExternalChangeCheck();
    void checkExternalChange();
    void scheduleRecheck();
    bool isFrontmost() const;
    // "Revert" (true) or "Keep Mine" (false).
    void askToRevert(std::function<void(bool)> answer);
    void reloadFromDisk(const QString &path, std::function<void()> done);

    // --- Document size (ProjectController+Size.cpp) ---

    // The window-modal host dialog of one sheet, not yet shown; it deletes itself once closed.
    QDialog *sheet(const QString &title);
    // Trim: the sheet, then the trim of a snapshot in the background, installed as one step
    // "Trim". Holds the gate from before the sheet opens until the result is installed or the
    // failure alert is dismissed; done (may be empty) is posted once at the end.
    void trim(std::function<void()> done);
    // Canvas Size: the sheet, then the resize of a snapshot in the background, installed as one
    // step "Canvas Size"; the gate and done as for trim.
    void canvasSize(std::function<void()> done);
    // The shared end of the size operations: runs the transformation (empty: cancelled) on a
    // snapshot of the document in the background and installs what it returns; a failure shows
    // an alert titled title. Releases the gate and posts done on every path.
    void resizeProject(std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &)> transformation,
                       std::function<void(const ProjectSnapshot &)> installation, const QString &title,
                       std::function<void()> done);

    // --- State, in declaration order ---

    EditorSession &session;
    // Parent of every alert and dialog; they open without a parent while it is null.
    QPointer<QWidget> window;
    QPointer<ProjectWorkspace> workspace;
    std::unique_ptr<ProjectWatcher> watcher;
    std::optional<QByteArray> knownDigest;
    bool checkingExternalChange = false;
    bool externalChangePending = false;
    bool writing = false;
    QTimer recheckTimer;
    int recheckAttempts = 0;
    int saveCount = 0;
    std::vector<std::function<void()>> afterWriting;
    ExportFormat lastExportFormat = ExportFormat::PNG;

private:
    // Ends a flow holding the gate: releases it and posts the result.
    void release(const std::function<void(bool)> &done, bool result);
    // Shows the failure of a flow holding the gate, then releases it and posts false.
    void fail(const QString &title, const QString &text, const std::function<void(bool)> &done);
    void openPath(QString path, std::function<void(bool)> done);
    void install(const ProjectSnapshot &snapshot, const QString &path,
                 const std::optional<QByteArray> &digest, const std::function<void(bool)> &done);
    void chooseSaveTarget(ProjectSnapshot snapshot, QUuid revision, const QString &chosen,
                          std::function<void(std::optional<Prepared>)> done);
    void endWrite(bool result, const std::function<void(bool)> &done);
    void judgeDigest(const QString &path, const std::optional<QByteArray> &digest);
    void adoptDigest(const QString &path, const std::optional<QByteArray> &digest,
                     std::function<void()> done);
};
