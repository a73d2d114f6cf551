#pragma once

#include "io/ExportFormat.h"
#include "io/ExportRaster.h"
#include "document/ProjectSnapshot.h"
#include "session/EditorSession.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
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
        // The document as it was when the save was prepared: a copy that shares its records, so
        // preparing costs nothing per layer; its stored form is made by the background write.
        std::shared_ptr<const CanvasDocument> document;
        std::optional<QUuid> activeLayerID;
        QString path;   // the project folder to write
        QUuid revision; // the history revision the document shows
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
    // The same once the session's edits in progress are settled for purpose: Save, Export and
    // Close settle them first, so an edit they land does not keep them off.
    bool canStartOnceSettled(EditorSession::Settling purpose) const;
    // The id of the live workspace's tab that holds this controller.
    std::optional<QUuid> ownTab() const;
    // Hand the request to the workspace holding this tab; false when there is none.
    bool closeOwnTab();
    bool newCanvasInWorkspace();
    bool openInWorkspace(std::optional<QString> &path, std::function<void(bool)> &done);
    // The session's edits in progress land first (EditorSession::settlePendingEdits for
    // purpose), then `then` runs; `refused` runs instead when one could not be settled. Neither
    // runs once the controller is gone. Every save, export and close starts here.
    void settleFirst(EditorSession::Settling purpose, std::function<void()> then, std::function<void()> refused);
    // The gate, taken once settleFirst(purpose) has run: false (changing nothing) when the
    // session cannot start a project operation (for closing, when it could not once settled:
    // the sheets previewing the document do not hold a close); otherwise cancels a crop and
    // marks the session project-busy. Nothing pending is applied here: that is settleFirst's,
    // and an edit still pending refuses the gate.
    bool begin(EditorSession::Settling purpose = EditorSession::Settling::command);
    // Posts done to a later turn of the event loop, logging what it throws; nothing when empty.
    void post(std::function<void()> done);
    // Posts done(result) as post() does.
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
    // The same once the edits in progress are settled.
    void openSettled(std::optional<QString> path, std::function<void(bool)> done);

    // --- Saving (ProjectController+Save.cpp) ---

    // Save (false) or Save As (true); done is posted with true when the project was written.
    void save(bool saveAs, std::function<void(bool)> done);
    // The same without gate and without waiting for a running write, the edits in progress
    // settled for purpose first; done is called directly.
    void saveCurrent(bool saveAs, std::function<void(bool)> done, EditorSession::Settling purpose);
    // Builds the target of a save, asking for a place when needed; none when there is nothing
    // to write or the user cancelled or the place was refused.
    void prepareSave(bool saveAs, std::function<void(std::optional<Prepared>)> done);
    // Writes the target in the background; done is called directly when the write has ended.
    void write(Prepared target, std::function<void(bool)> done);
    // Asks about unsaved changes; done(true) when the caller may drop the document. Its Save
    // settles for purpose (a close) before it writes.
    void confirmReplacement(std::function<void(bool)> done,
                            EditorSession::Settling purpose = EditorSession::Settling::closing);

    // --- Closing (ProjectController+Close.cpp) ---

    // Close Project; closes the given window after clearing when there is no workspace.
    void close(QWidget *window);
    // Whether the tab may be closed; done is posted. Closing the window (closingWindow) also asks
    // a tab whose imports are under way, without taking the gate from them.
    void confirmQuit(std::function<void(bool)> done,
                     EditorSession::Settling purpose = EditorSession::Settling::closing);
    void newCanvas();
    // Without a workspace: settles for closing, takes the gate and asks about unsaved changes;
    // agreed, drops the previews and the document (the tab then holds none), then calls cleared.
    void clearWhenAgreed(std::function<void()> cleared);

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
    // Image Size: the sheet, then the resize of a snapshot in the background, installed as the
    // one step "Image Size"; the gate and done as for trim.
    void imageSize(std::function<void()> done);
    // Grid Settings: the grid sheet, previewing every change on the canvas with the grid shown;
    // OK keeps the edited grid and appearance, any other end restores them, and the grid's
    // visibility is restored either way. Needs no document and holds no gate; refused (done
    // posted) without a main window or while a modal widget is up.
    void gridSettings(std::function<void()> done);
    // The shared end of the size operations: runs the transformation (empty: cancelled) on a
    // snapshot of the document in the background and installs what it returns; a failure shows
    // an alert titled title. Releases the gate and posts done on every path.
    void resizeProject(std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &)> transformation,
                       std::function<void(const ProjectSnapshot &)> installation, const QString &title,
                       std::function<void()> done);
    // The shared start of the size operations: the gate, then the sheet `build` makes in a dialog
    // titled title; its answer goes through transform and the result through install.
    template<class Options>
    void sizeSheet(const QString &title,
                   const std::function<QWidget *(QDialog *, std::function<void(std::optional<Options>)>)> &build,
                   std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &, const Options &)> transform,
                   std::function<void(const ProjectSnapshot &)> install, const QString &alertTitle,
                   std::function<void()> done);

    // --- Export (ProjectController+Export.cpp) ---

    // The result of the Export As render job.
    struct Rendered
    {
        std::optional<ExportRaster> raster; // none when the render failed
        QString message;                    // the failure text; empty on success
    };
    // What the export file dialog's answer comes to: the path to write, or the refusal to show.
    struct ExportPath
    {
        std::optional<QString> path;
        QString refusal; // set exactly when there is no path
    };

    // Export PNG: the gate (a document and begin()), a snapshot, the file dialog, then the
    // render, encoding and atomic write in the background. done (may be empty) is posted once
    // the command is over, whatever the outcome, never inside this call.
    void exportPNG(std::function<void()> done);
    // Export As: the gate (a live window, a document and begin()), the render in the
    // background, the Export As sheet starting on `format` (none: lastExportFormat), the file
    // dialog of the chosen format and the write of the bytes the sheet encoded. done as above.
    void exportAs(std::optional<ExportFormat> format, std::function<void()> done);
    // The two exports once the edits in progress have landed.
    void exportSettledPNG(std::function<void()> done);
    void exportSettledAs(std::optional<ExportFormat> format, std::function<void()> done);
    // Opens the window-modal export file dialog of the format; answer runs once, later, with the
    // path to write or none (cancelled, or a completed name refused under `title`).
    void exportPanel(ExportFormat format, const QString &title, std::function<void(std::optional<QString>)> answer);
    // The dialog's answer handler: result is the dialog's result code, path its first selected
    // file (empty when none).
    void answerExportPanel(ExportFormat format, int result, const QString &path, const QString &title,
                           std::function<void(std::optional<QString>)> answer);
    // Runs the work in the background; finished runs once when it has ended, after an alert
    // headed by title when the work failed.
    void exportWork(std::function<void()> work, const QString &title, std::function<void()> finished);
    // Opens the Export As sheet on the raster in its window-modal host; on Export, the file
    // dialog of the chosen format and the write of the chosen bytes. finishing ends the flow.
    void showExportSheet(ExportRaster raster, ExportFormat format, const QString &title,
                         const std::function<void()> &finishing);
    // The end of every export that passed the gate: clears the project-busy flag, then posts done.
    void finishExport(const std::function<void()> &done);

    // The file dialog's name filter of a format, and its accepted suffixes (lower case, without
    // the dot, the default first). Throw std::logic_error "unknown export format" for any other
    // value.
    static QString exportFilter(ExportFormat format);
    static QStringList exportSuffixes(ExportFormat format);
    // The name the dialog proposes: the project folder's name without its suffix (else
    // "Untitled"), a dot and the format's default suffix.
    QString proposedExportName(ExportFormat format) const;
    // A typed path with an accepted suffix (any letter case) as it is; otherwise the path with
    // the default suffix added, unless that name exists or is a dangling link, which is refused
    // with "“name” already exists. Choose another name.". Reads the disk.
    static ExportPath settledExportPath(ExportFormat format, const QString &path);
    // The message of a failed export job: a standard exception's own text ("The canvas could not
    // be rendered. Try a smaller canvas." for exhausted memory), anything else "The image could
    // not be encoded.". Any thread.
    static QString exportFailureText(std::exception_ptr failure);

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
    // What the questions call a project that has no folder yet: the name of its tab.
    QString untitledName = QStringLiteral("Untitled");

private:
    // Ends a flow holding the gate: releases it and posts the result.
    void release(const std::function<void(bool)> &done, bool result);
    // Shows the failure of a flow holding the gate, then releases it and posts false.
    void fail(const QString &title, const QString &text, const std::function<void(bool)> &done);
    void openPath(QString path, std::function<void(bool)> done);
    void install(const ProjectSnapshot &snapshot, const QString &path,
                 const std::optional<QByteArray> &digest, const std::function<void(bool)> &done);
    void chooseSaveTarget(Prepared prepared, const QString &chosen, std::function<void(std::optional<Prepared>)> done);
    void endWrite(bool result, const std::function<void(bool)> &done);
    void judgeDigest(const QString &path, const std::optional<QByteArray> &digest);
    void adoptDigest(const QString &path, const std::optional<QByteArray> &digest,
                     std::function<void()> done);
};
