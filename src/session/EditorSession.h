#pragma once

#include "document/CanvasGuide.h"
#include "session/LayerLookup.h"
#include "canvas/CanvasViewport.h"
#include "canvas/GridAppearance.h"
#include "canvas/GuideDrag.h"
#include "canvas/LayoutGrid.h"
#include "canvas/SnapGuides.h"
#include "document/CanvasDocument.h"
#include "document/DistortPreview.h"
#include "document/DocumentHistory.h"
#include "document/ImageLayer.h"
#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerHierarchy.h"
#include "document/NavigationTool.h"
#include "session/SessionJobs.h"
#include "io/RawDevelopRequest.h"
#include "document/TransformEdit.h"
#include "document/LayerAdjustment.h"
#include "filters/CameraRawPixelSample.h"
#include "filters/FilterEdit.h"
#include "filters/FilterKind.h"
#include "filters/FilterSettings.h"
#include "filters/HueSaturationJob.h"
#include "filters/LevelsAutomatic.h"
#include "filters/LevelsEdit.h"
#include "document/ProjectSnapshot.h"
#include "io/PSDConversionRequest.h"
#include "tools/BrushSettings.h"
#include "tools/BrushStroke.h"
#include "tools/CloneSettings.h"
#include "tools/WarpStroke.h"
#include "tools/CopiedLayer.h"
#include "tools/CopiedPixels.h"
#include "tools/PixelClipboard.h"
#include "tools/PixelMove.h"
#include "document/PaletteColor.h"
#include "render/EffectsPreviewCache.h"
#include "render/FrameComposer.h"
#include "document/LayerTextStyle.h"
#include "document/LayerShapeStyle.h"
#include "document/TextDraft.h"
#include "tools/ColorPickerState.h"
#include "tools/Gradient.h"
#include "tools/ShapeTool.h"
#include "document/DocumentSelection.h"
#include "tools/LassoDraft.h"
#include "tools/LassoKind.h"
#include "tools/SelectionAmountOperation.h"
#include "tools/ColorRangeEdit.h"
#include "tools/SelectionMode.h"
#include "tools/WandMode.h"
#include "tools/WandSettings.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTransform>
#include <QUuid>

#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

class QPainter;

// Everything that happens to one open project passes through its EditorSession: it owns the
// document, its undo history, the viewport, the current tool with every tool's settings, the
// state of every pending interactive edit and of every background job.
//
// After every mutation the session emits its one signal, changed(), and every view re-reads
// what it shows. The state below is public so that views can read it; views change it only
// through the session's operations. Each subsystem adds its operations in its own source file
// (EditorSession+Topic.cpp) and its state as one group below, in a fixed order.
//
// Every undoable operation follows one order: test its predicate, beginEdit(title), change
// `document` (and the active layer), endEdit(). Brackets nest; the history records one step
// for the outermost one, and none when the document did not change.
//
// GUI thread only. Background work runs on the global thread pool through runJob and comes back
// only through its watcher, whose finished signal arrives on the GUI thread.
struct TransformDrag;
class EditorSession : public QObject, private SessionJobs
{
    Q_OBJECT

public:
    // The colour guides are drawn in: cyan at 90 % alpha.
    static const QColor guideColor;

    explicit EditorSession(QObject *parent = nullptr);
    ~EditorSession() override;
    EditorSession(const EditorSession &) = delete;
    EditorSession &operator=(const EditorSession &) = delete;

    // Edit bracket. Both emit changed() on every call, nested or not.
    void beginEdit(const QString &title);
    void endEdit();

    // History. Refusals are silent: nothing changes and nothing is emitted, except that undo
    // during a gradient drag cancels the drag.
    void undo();
    void redo();
    // Installs a history state: the document, the active layer, the mask target when it still
    // applies; fits the view when the document or its size changed.
    void restore(const DocumentHistory::Snapshot &snapshot);

    // Active layer. activeLayerID may name a layer that no longer exists; activeLayer() is then
    // none and operations that need an active layer do nothing. The handle shares the
    // document's record; it stays valid (and unchanged) however the document changes later.
    LayerHandle activeLayer() const;
    // Whether the layer of the document and every folder around it are visible (as the
    // document's effectiveVisibleIDs tells).
    bool effectivelyVisible(const ImageLayer &layer) const;
    void setActiveLayerID(std::optional<QUuid> id);
    // The user-level activation used by the layer list and the canvas: refuses while a stroke
    // runs or levels are open; on a change what is in progress lands first (settledAtOnce), on
    // the layer it was made on, and the layer changes once it has.
    void selectLayer(std::optional<QUuid> id);

    // Busy state of background commits and project file operations. Clearing it re-posts every
    // callback that waited for project access, each as its own queued call.
    void setIsProjectBusy(bool busy);

    // Project-operation gate.
    // True when no interactive edit, sheet, gesture, import or project operation would collide
    // with file work. An open transform edit or edit bracket does not block it.
    bool canStartProjectOperation() const;
    // Runs the request now when the project is not busy, else when it next stops being busy.
    void waitForProjectAccess(std::function<void()> request);
    // Runs the request now when canStartProjectOperation(), else queues it.
    void waitForFileRequest(std::function<void()> request);
    // When the gate is open, posts every queued file request as its own queued call; each tests
    // the gate again when it runs. Called by every operation that ends a gate condition.
    void resumeFileRequests();
    // Starts the 250 ms busy timer while busy (unless it runs or the indicator shows); when not
    // busy, stops it and hides the indicator.
    void updateBusyIndicator();
    // The pixels imports may still add: the document pixel budget minus the pixels of every
    // layer raster of the document. Not clamped; negative when the document is over budget.
    qint64 remainingPixels() const;

    // --- Background jobs (EditorSession+Jobs.cpp) ---

    // How a background job ends, besides installing its result.
    struct JobEnd
    {
        // Names the job in log lines.
        const char *name = "a background job";
        // Whether what the job was computed for still holds (the same document, edit and input
        // identities), asked on the GUI thread when the job has ended; false drops the result,
        // or the failure, quietly. Empty: always.
        std::function<bool()> isCurrent;
        // Shows the user message of a failure. Empty: the brush message (setBrushError).
        std::function<void(const QString &message)> showFailure;
        // The message of a failure that is none of the program's own errors; it logs what it
        // needs. Empty: a generic sentence, and the failure is logged on lcApp.
        std::function<QString(const std::exception_ptr &failure)> otherFailure;
        // The job holds the project gate (isProjectBusy), cleared when the job ends.
        bool holdsProjectBusy = false;
        // Runs on every path once the job has ended (installed, dropped or failed), after the
        // busy flag is cleared; what it throws is logged.
        std::function<void()> settle;
    };
    // Runs compute() on the global pool and then, on the GUI thread, install(result) when
    // end.isCurrent still holds. compute works on captured values only, never on pointers into
    // live state, and may throw; install may throw too. Every failure becomes a message: a
    // CancellationError ends quietly, RasterError (ExportError), ProjectError and
    // ImageImportError show their own message, QUnhandledException is unwrapped, anything else
    // goes to end.otherFailure. Then the busy flag is cleared, end.settle runs and waiting file
    // requests are resumed, on every path. Returns at once; nothing escapes the job's end. A job
    // whose session is destroyed first ends without installing anything. GUI thread only.
    template <typename Compute, typename Install>
    void runJob(Compute compute, Install install, JobEnd end);
    // The same with the default end. (A defaulted JobEnd argument here would need JobEnd's
    // member initializers before the class is complete, which clang refuses.)
    template <typename Compute, typename Install>
    void runJob(Compute compute, Install install);
    // The type-erased core of runJob: compute stores the result where install finds it.
    void startJob(std::function<void()> compute, std::function<void()> install, JobEnd end);
    // The GUI-thread end of a job: failure is what the job threw, or null.
    void finishJob(std::exception_ptr failure, const std::function<void()> &install, const JobEnd &end) noexcept;
    // The user message of a job's failure; none for a cancelled job.
    static std::optional<QString> jobFailureMessage(const std::exception_ptr &failure, const JobEnd &end);
    // The message of a failure nobody foresaw: "The operation could not be completed."
    static QString genericJobFailureMessage();

    // Import queue (EditorSession+Import.cpp).
    // Queues the files for import as new layers, centred on dropPoint (document coordinates) or
    // on the document centre. Ends a brush stroke, cancels a crop and commits a transform, then
    // waits for project access only. Returns at once; completion runs once, through the event
    // loop, after the request's history entry exists. An empty list only calls completion, at
    // once. Per-file failures are collected and shown as one import error when the queue empties,
    // unless failures is set: then it receives the request's error lines (possibly none) just
    // before completion is posted, and the session shows none of them.
    void importImages(const QList<QUrl> &urls, std::optional<QPointF> dropPoint,
                      std::function<void()> completion,
                      std::function<void(const QStringList &)> failures = {});
    // Starts the front request in its own edit bracket or, with the queue empty, ends importing
    // and shows the collected errors.
    void drainImports();
    // Imports the file at importIndex of the front request, or closes the request when all its
    // files are done.
    void decodeNext();
    // Starts the decode job of one file; photoshopComposite asks for a Photoshop file's flat
    // composite.
    void decode(const QUrl &url, bool photoshopComposite);
    // Starts the job of the import preview of the file whose decode has just started. With a
    // preview begun at start-up for that file, shows it instead and returns what the file's
    // decode waits for before it begins (that preview on screen); else nothing to wait for.
    // decodeEnded is set by the decode when it ends: a quick look still being decoded then is
    // given up, as it would show nothing the document does not.
    std::function<void()> previewImport(const QUrl &url, std::shared_ptr<const std::atomic<bool>> decodeEnded);
    // Moves the queue to the next file of the front request (EditorSession+Import.cpp).
    void continueImports();
    // Gives up the imports under way, as closing the window does: a Photoshop file being read
    // stops at its next look (as Cancel on its sheet does), a listed one is declined, and the
    // files still queued are skipped. Each request still ends as usual (history entry,
    // completion, failures so far). Nothing when not importing.
    void abandonImports();
    // The user message of a failure while the file at url was imported; unforeseen failures are
    // logged and shown as an unreadable image.
    static QString importFailureMessage(const std::exception_ptr &failure, const QUrl &url);

    // Photoshop files in the import queue (EditorSession+Photoshop.cpp).
    // Reads the local Photoshop file at url in a background job while the conversion sheet shows
    // its reading state; the result is taken by finishPhotoshopRead.
    void readPhotoshop(const QUrl &url);
    // Opens the conversion request in its reading state and shows the sheet.
    void beginPSDReading(const QString &title, const QString &confirmTitle);
    // Takes a read job's result for the file at url: its composite is decoded when it holds no
    // layer records, its built layers are answered or listed, or its failure is recorded.
    void finishPhotoshopRead(SessionJobs::PhotoshopRead read, const QUrl &url);
    // Answers at once (with the conversions empty or the read cancelled) or lists the
    // conversions and waits for the user's answer.
    void finishPSDReading(const std::vector<PSDConversion> &conversions, std::function<void(bool)> answer);
    // The user's answer from the sheet; false also when the sheet was dismissed.
    void finishConversion(bool accepted);
    // Hides the sheet unless an answer is awaited.
    void endPSDReading();
    // Inserts an accepted Photoshop file in one edit: as the document when there is none, else
    // as a new group named `name` above the active layer, its content centred on dropPoint when
    // given. Throws PSDError TooManyLayers past the layer limit, NestedTooDeeply when groups
    // would nest deeper than a document holds and Damaged for another invalid hierarchy, all
    // before anything changed.
    void insertPhotoshop(const PSDImport &import, const QString &name, std::optional<QPointF> dropPoint);

    // Camera raw files in the queue (EditorSession+Import.cpp). A raw file is sized, shown on the
    // develop sheet, and developed at full size in a job once the user chooses Import.
    // Opens the develop sheet for the raw file at path when its size is known and within the
    // side limit and pixelBudget; otherwise throws its ImageImportError (Unreadable,
    // OverBudget), which the queue records as the file's line before it moves on.
    void decodeRaw(const QString &path, qint64 pixelBudget);
    // Shows the develop sheet for path (with the shot's settings, or the defaults) and keeps
    // answer until the user answers; an answer kept before is dropped uncalled.
    void developRaw(const QString &path, std::function<void(std::optional<RawDevelopSettings>)> answer);
    // The user's answer: the settings to import with, or none for Cancel and a dismissed sheet.
    // With settings the sheet stays in its importing state while the develop runs; the kept
    // answer is called through the event loop.
    void finishRawDevelop(std::optional<RawDevelopSettings> settings);
    // Closes the sheet and frees the decoder kept for its previews (on the pool).
    void endRawDevelop();
    // The settings a raw file starts from when its own cannot be read.
    static RawDevelopSettings defaultRawSettings();

    // The decoder behind import jobs: path, fit size for drawings (the open document's size),
    // pixel budget, Photoshop composite flag. Empty means the image importer. Called on pool
    // threads; replace it only while no import job runs (tests use it to feed failures).
    using ImportDecoder = std::function<ImportedImage(const QString &path, std::optional<QSizeF> fitSize,
                                                      qint64 pixelBudget, bool photoshopComposite)>;
    static ImportDecoder importDecoderOverride;

    // A quick look at the first image of an import into a session without a document: the
    // picture at a reduced size and the whole picture's size, shown fitted where the document
    // will lie until its decode ends. Display only: never part of the document, its history, a
    // save or an export. None otherwise.
    struct ImportPreview
    {
        QImage image;
        QSize size;
    };
    const std::optional<ImportPreview> &importPreview() const { return importPreviewShown; }

    // Editability predicates.
    bool canUseHistory() const;
    // Whether closing would lose work: the document differs from the one last saved, it holds an
    // edit in progress (holdsPendingEdit), or there is no document while the history still holds
    // steps (an undone import Redo brings back).
    bool hasUnsavedChanges() const;
    // What the layer list looks like: it greys out only once the busy indicator shows.
    bool layersLookEditable() const;
    bool canEditLayers() const;
    // An edit is open that a command changing layers could neither settle first nor run beside:
    // a stroke, pixel drag or outline drag under way, text being typed, or a filter, levels,
    // hue/saturation, adjustment or colour-range sheet previewing the document as it stands.
    bool holdsUnsettledEdit() const;
    // A sheet or panel previews the document with its own settings (filter, levels,
    // hue/saturation, adjustment, colour range): the history stays as it is while it is open.
    bool showsPreviewSheet() const;
    // The mouse button is held on the canvas: a stroke, smudge, pixel move or outline move.
    bool dragUnderWay() const;
    // An edit in progress that settling lands in the document: a pending gradient, an open
    // transform, distort or floating selection, pixels being moved, text being typed that would
    // change the document (textDraftChangesDocument). A tab that holds one counts as modified.
    bool holdsPendingEdit() const;
    // What a settle is for: a command that changes layers, a save or export (which writes what
    // the canvas shows, so a sheet previewing the document or a drag refuses it), closing the tab
    // (the sheets keep their previews: the closer drops them with cancelPreviews once the close
    // is agreed, so that Cancel on the question changes nothing), or closing the window (the
    // same, and the imports under way do not hold it: they are given up once every tab agreed).
    enum class Settling { command, writing, closing, closingWindow };
    // The one path every command that changes, writes or closes the document takes first: text
    // being typed is applied; a pending gradient and (but for a command) pixels being moved are
    // committed (jobs); an open transform, distort or floating selection is applied; what
    // endTransientEdits ends is ended; then `then` runs, at once when nothing was pending.
    // `refused` runs instead (queued), and the reason is logged and sent with settleRefused, when
    // something could not be settled: the text could not be applied, a commit failed (its
    // failure shows), an import under way holds the history while an edit is pending, a commit
    // job cannot start while the project is busy, for writing a sheet previews the document, or,
    // for writing or a command, a drag is under way (settleRefusal).
    // EditorSession+PendingEdits.cpp.
    void settlePendingEdits(std::function<void()> then, Settling purpose = Settling::command,
                            std::function<void()> refused = {});
    // For an action that acts at once when it can: settles as settlePendingEdits does for a
    // command and returns true when nothing had to wait for a job, so that the caller goes on
    // at once. Otherwise returns false; `resume` (usually the action asked again) then runs once
    // the commits that are jobs have landed, or `refused` (queued) when the settle is refused.
    bool settledAtOnce(std::function<void()> resume, std::function<void()> refused = {});
    // Why an edit in progress keeps a command off or refuses a settle, and how to finish it; empty
    // when nothing does. `purpose` as for settlePendingEdits.
    QString settleRefusal(Settling purpose) const;
    // Whether a project operation could start once settlePendingEdits(purpose) has run: the gate
    // of canStartProjectOperation without what the settle itself ends.
    bool canStartOnceSettled(Settling purpose) const;
    // Cancels every sheet and panel that previews the document, a selection amount being asked
    // for and a colour being picked (its colour not applied).
    void cancelPreviews();
    bool escapeHasNothingToCancel() const;
    bool canToggleCanvasOnly() const;

    // State setters. Those of gate conditions resume waiting file requests before emitting.
    // Stores the flag; false also ends the mask-alone view. Emits nothing: callers emit.
    void setIsMaskSelected(bool selected);
    void setViewsMaskAlone(bool alone);
    void setShowsNewDocument(bool shows);
    void setShowsImporter(bool shows);
    void setIsImporting(bool importing);
    void setRenamingLayerID(std::optional<QUuid> id);
    void setAdjustmentEditingID(std::optional<QUuid> id);
    void setImportError(std::optional<QString> message);
    // title: the alert's title, when the failure names an action of its own (else the tool's).
    void setBrushError(std::optional<QString> message, std::optional<QString> title = std::nullopt);
    void setCropRect(std::optional<QRectF> rect);
    void setCropRatioChoice(const QString &choice);
    void setCropError(std::optional<QString> message);

    // Operations of neighbouring tools that the core settles before it changes state.
    void cancelCrop();
    void cancelGradient();
    // Redraws a pending gradient preview in the current colours; the fill of a large layer runs
    // in the background (fillGradientInBackground).
    void refreshGradient();
    // Runs a preview fill as a job and installs it into the stroke when the stroke is still the
    // pending gradient's; then fills the last change, or commits when a commit waited.
    void fillGradientInBackground(const std::shared_ptr<BrushStroke> &stroke, BrushStroke::GradientWork work);
    // Applies the open transform, distort or floating selection: the transform's own finish
    // (its Apply button, Return, the end of a drag that opened it). Everything else that must
    // see it applied first settles instead (settlePendingEdits). Also ends what
    // endTransientEdits ends, when no transform is open.
    void commitTransform();
    // Clears the snap lines, ends a blend mode previewed from its menu and closes an open
    // opacity drag (its step).
    void endTransientEdits();
    // True when no text draft is open or the open one could be ended.
    bool finishText();
    // Settling pending edits before a tab is left for good (quitting). The two with a
    // continuation commit what is pending (nothing when nothing is) and then run `done`;
    // the others discard what is open.
    void commitGradient(std::function<void()> done);
    void finishPixelMove(std::function<void()> done);
    void cancelFilter();
    void cancelHueSaturation();
    void cancelLevels();
    void cancelColorRange();
    // Closes the colour picker, applying its colour only when `apply` is set.
    void closeColorPicker(bool apply);
    void dropEffectSelection();
    // Expands collapsed groups above the active layer; true when that changed anything.
    bool revealActiveLayer();

    // --- Layer rows and layer selection (EditorSession+Layers.cpp) ---

    // The layer list's rows: top of the stack first, content of collapsed groups left out.
    std::vector<LayerHierarchy::Entry> layerRows() const;
    // The same rows as places among the document's layers (indices into document->layers), for a
    // list that reads the layers themselves rather than copies of their records.
    std::vector<LayerHierarchy::Place> layerRowPlaces() const;
    // Selects the existing layers among ids; active is the wanted active layer when selected.
    // On a change what is in progress lands first, as for selectLayer.
    void selectLayers(const QSet<QUuid> &ids, std::optional<QUuid> active);
    // Adds a layer to the selection (making it active) or removes it; the last one stays.
    void extendSelection(const QUuid &id);
    void toggleGroupExpansion(const QUuid &id);
    // Every layer inside the group at any depth, without the group itself.
    QSet<QUuid> descendantIDs(const QUuid &id) const;

    // --- Documents and projects (EditorSession+Projects.cpp) ---

    // A new canvas's first layer: "Background" filled with the colour, or "Layer 1" without
    // pixels when there is no fill or the fill cannot be had within the limits.
    static ImageLayer firstLayer(QSizeF size, const std::optional<QColor> &fill);
    void createDocument(int width, int height, bool withFirstLayer, double dpi,
                        std::optional<QColor> fill);
    void createNewProject(int width, int height, double dpi, std::optional<QColor> fill);
    void insert(const ImportedImage &image, std::optional<QPointF> centre);
    void setProjectPath(std::optional<QString> path);
    void installProject(const ProjectSnapshot &snapshot, const QString &path);
    void clearProject();
    void reloadProject(const ProjectSnapshot &snapshot);
    // The stored form of the open document as it stands; none without a document.
    std::optional<ProjectSnapshot> projectSnapshot() const;
    // The document a save writes: as it stands, but for what an open adjustment sheet previews
    // in it (that layer keeps the settings it had before the sheet opened). Requires a document.
    CanvasDocument documentWithoutPreviews() const;

    // --- Tool and view state (EditorSession+Tools.cpp) ---

    // On a change of tool what is in progress lands first (settledAtOnce) and the tool changes
    // once it has; refused while the project is busy, a stroke runs or levels are open.
    void selectTool(NavigationTool tool);
    void cycleToolMode();
    // The brush tip family: 1 Clone Stamp, 2 Smear, 0 every other tool.
    static int tipFamily(NavigationTool tool);
    void fit();
    void zoom(double zoom, std::optional<QPointF> anchor);
    void zoomKeyboard(int direction);
    void setCanvasOnly(bool canvasOnly);
    void setShowsPixelGrid(bool shows);
    void setShowsSampleRing(bool shows);
    void requestCanvasFocus();

    // --- Layout grid, grid appearance and view switches (EditorSession+Grid.cpp) ---

    // Each stores itself and emits changed() only when it differs from the session's value.
    void setLayoutGrid(const LayoutGrid &grid);
    void setGridAppearance(const GridAppearance &appearance);
    // The nine switches: each stores its tool default ("grid", "guides", "rulers", "snap",
    // "snapGuides", "snapGrid", "snapLayers", "snapBounds", "lockGuides") and emits changed(),
    // also when the value is unchanged. Turning snapping off empties the snap lines.
    void setShowsGrid(bool shows);
    void setShowsGuides(bool shows);
    void setShowsRulers(bool shows);
    void setSnapEnabled(bool enabled);
    void setSnapToGuides(bool snaps);
    void setSnapToGrid(bool snaps);
    void setSnapToLayers(bool snaps);
    void setSnapToDocumentBounds(bool snaps);
    void setLocksGuides(bool locks);

    // --- Guides (EditorSession+Guides.cpp) ---

    // A document with at least one guide.
    bool canClearGuides() const;
    // A document, guides not locked, not busy or importing, no filter, levels or hue/saturation
    // edit open, no layer being renamed. Guide operations refused by it do nothing, silently.
    bool canEditGuides() const;
    // "Clear Guides".
    void clearGuides();
    // "New Guide"; also shows guides.
    void addGuide(const CanvasGuide &guide);
    // A drag: beginGuideCreation or beginGuideMove (a second begin replaces the first), any
    // number of moveGuideDrag, then finishGuideDrag or cancelGuideDrag. Only finishing edits the
    // document ("New Guide", "Move Guide", "Delete Guide"); a begun drag finishes even when
    // guides were locked meanwhile. remove: the guide was dropped back on a ruler.
    void beginGuideCreation(CanvasGuide::Axis axis, double position);
    void beginGuideMove(const CanvasGuide &guide);
    void moveGuideDrag(double position);
    void cancelGuideDrag();
    void finishGuideDrag(bool remove);
    // The document's guides with the dragged one in its current place (a new one at the end).
    std::vector<CanvasGuide> displayedGuides() const;
    // The displayed guide nearest to the view point within tolerance view pixels (the earlier
    // on a tie); none while guides are hidden or locked.
    std::optional<CanvasGuide> hitGuide(QPointF viewPoint, double tolerance) const;
    // The position snapped within 10 view pixels to grid lines, other guides of the axis (but
    // not `exclude`), the document's edges and centre and the layers' edges and centres, as the
    // switches allow; unchanged when nothing is near.
    double snappedGuidePosition(double position, CanvasGuide::Axis axis, std::optional<QUuid> exclude) const;

    // --- Snapping (EditorSession+Snapping.cpp) ---

    // The lines a drag snaps to, as the snapping switches allow: the document's edges (and
    // centre with centres), the edges (and centres) of the displayed layers with pixels other
    // than `excluded`, the shown grid and the shown guides. Empty with snapping off.
    SnapGuides alignmentSnapTargets(const QSet<QUuid> &excluded, bool centres) const;
    SnapGuides transformSnapTargets(const QSet<QUuid> &excluded) const;
    SnapGuides cropSnapTargets() const;
    // The target nearest to value within threshold (inclusive); a later target replaces only
    // when strictly nearer, so the earlier one wins a tie. None when none is in reach.
    static std::optional<double> nearestSnapTarget(double value, const std::vector<double> &targets,
                                                   double threshold);
    // The placement moved so that its bounding box meets the nearest targets; the lines met go
    // to snapGuides. Unchanged, with no snap lines, while snapping is off.
    LayerTransform snappedMove(const LayerTransform &placement, const QSet<QUuid> &excluded, double threshold);
    // The pointer point of a resize drag moved so that the edges the handle moves land on the
    // nearest targets (one secant step through placementAt); unchanged for rotated boxes.
    QPointF snappedResizePoint(QPointF point, const TransformDrag &drag, bool keepRatio, const QSet<QUuid> &excluded,
                               double threshold, const std::function<LayerTransform(QPointF)> &placementAt);
    // Each coordinate snapped on its own to the crop targets.
    QPointF snappedPoint(QPointF point, double threshold);
    // A selection move's offset in whole pixels plus the snap of the moved bounds; unchanged
    // while no selection move is under way or snapping is off.
    QSizeF snappedSelectionOffset(QSizeF offset, double threshold, bool snapX, bool snapY);
    // With the crop tool and a document, the pending crop rectangle or the whole document.
    std::optional<QRectF> visibleCropRect() const;

    // --- Transform editing (EditorSession+Transform.cpp) ---

    bool transformsAsGroup() const;
    LayerList groupTransformMembers() const;
    std::optional<LayerTransform> groupTransformBox() const;
    bool transformTargetsMask() const;
    bool canTransform() const;
    void beginTransform(bool isExplicit, bool fromFields);
    // Ignores an invalid box.
    void previewTransform(const LayerTransform &box);
    std::optional<LayerTransform> pendingTransform(const ImageLayer &layer) const;
    LayerTransform displayedTransform(const ImageLayer &layer) const;
    // Where the layer's mask is drawn: a pending mask box or the pending layer or group
    // transform carrying a linked mask along, else the mask's own placement. None for a layer
    // without a mask and for a mask that follows its layer.
    std::optional<LayerTransform> displayedMaskPlacement(const ImageLayer &layer) const;
    LayerTransform editedTransform(const ImageLayer &layer) const;
    // The pixel size that 100 % scale refers to.
    std::optional<QSizeF> transformPixelSize() const;
    void cancelTransform();
    void nudgeLayer(double dx, double dy);
    void beginDuplicateTransform();
    void endDuplicateTransform();
    void setLocksTransformRatio(bool locks);
    void setTransformAutoSelect(bool autoSelect);
    void setShowsTransformControls(bool shows);
    // Copies the layers (groups with their content) directly above themselves in one edit
    // titled title, then selects the copies with the last one active.
    void duplicateLayers(const std::vector<QUuid> &ids, const QString &title);

    // --- Live masks and clipping (EditorSession+Clipping.cpp) ---

    // A layer is clipped to its base, the nearest sibling below it that is not itself clipped;
    // refusals are silent.
    // Whether `layer` may take `source` as its mask source now: the whole document, with that
    // link, must pass LiveMaskGraph::validate.
    bool canLinkMask(QUuid source, QUuid layer) const;
    // Links them as one edit "Create Clipping Mask"; true also when the link already exists.
    bool linkMask(QUuid source, QUuid layer);
    // Releases the layer and the rest of its stack above it, as one edit "Release Clipping Mask".
    void removeLiveMask(QUuid layer);
    // The layer `layer` would be clipped to: the sibling directly below, or that sibling's base.
    std::optional<QUuid> clippingBase(const ImageLayer &layer) const;
    void toggleClippingMask(QUuid layer);
    bool canToggleClippingMask(QUuid layer) const;
    // Fix-ups of a layer list in place after a move: a moved layer that lands inside a stack
    // joins it; every live mask that no longer points to its layer's base is released.
    static void adoptClipping(QUuid layer, LayerList &layers);
    static void releaseDetachedClipping(LayerList &layers);

    // --- Layer appearance: blend mode and opacity (EditorSession+Appearance.cpp) ---

    // Layer edits allowed, exactly one layer selected, an active layer that is not a group.
    bool canEditAppearance() const;
    // Layer edits allowed, exactly one layer selected, an active layer (groups allowed).
    bool canEditOpacity() const;
    // The mode to draw the layer with now: the hover preview for the active layer, else its own.
    LayerBlendMode displayedBlendMode(const ImageLayer &layer) const;
    // Sets the hover preview for the active layer, or clears it without a valid pair.
    void previewBlendMode(std::optional<LayerBlendMode> mode, std::optional<QUuid> id);
    // "Layer Blend Mode" on the active layer; clears the preview first in any case.
    void setLayerBlendMode(LayerBlendMode mode);
    void cycleBlendMode(bool forward);
    // An opacity drag: beginOpacityEdit, any number of setLayerOpacity, finishOpacityEdit; the
    // whole drag is one "Layer Opacity". Every operation that opens a bracket of its own while a
    // drag may be open calls finishOpacityEdit first.
    void beginOpacityEdit();
    // Clamped to 0 to 1; not finite values are ignored. Targets the drag's layer or the active one.
    void setLayerOpacity(double value);
    void finishOpacityEdit();
    // Every selected layer (groups too) gets the clamped value, as one "Layer Opacity".
    void setSelectedLayersOpacity(double value);

    // --- Layer list edits (EditorSession+LayerList.cpp) ---

    // A press on an eye button: opens the swipe's bracket and returns the visibility the whole
    // swipe applies, or none when refused. Then setVisibilityInSwipe for each row passed and
    // endVisibilitySwipe on release.
    std::optional<bool> beginVisibilitySwipe(QUuid id);
    void setVisibilityInSwipe(QUuid id, bool visible);
    void endVisibilitySwipe();
    void toggleLayerVisibility(QUuid id);
    // Stores the trimmed name; blank names, names too long to store, and renames while the
    // project is busy or importing are refused.
    void renameLayer(QUuid id, const QString &name);
    // "Layer N" (smallest free N) above the active layer, or as the active group's topmost child.
    void addBlankLayer();
    // Deletion asks first when the deleted layers supply live masks (deleteWithLiveMaskChoice).
    void deleteLayer(QUuid id);
    void deleteActiveLayer();
    void deleteSelectedLayers();
    // Moving the active layer one step (+1 up, -1 down) among its siblings.
    bool canMoveActiveLayer(int step) const;
    void moveActiveLayer(int step);
    // Moves the rows (0 = topmost layer) as one block above the first unmoved layer at or below
    // row destination (0 to the number of layers); membership of groups is unchanged.
    void reorderLayers(const std::set<int> &rows, int destination);

    // --- Group edits (EditorSession+Groups.cpp) ---

    // Whether the layer may move into parent (none: the top level).
    bool canPlaceLayer(QUuid id, std::optional<QUuid> parent) const;
    // Moves the layer into parent, directly above the sibling before, or at the bottom or top of
    // its new siblings; one "Move Layer". True when the edit was made.
    bool placeLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> before, bool atBottom);
    void moveActiveLayerOutOfGroup();
    void groupSelectedLayers();
    bool canUngroupLayers() const;
    void ungroupLayers();
    void addGroup();

    // --- Deletion with live masks (EditorSession+Deletion.cpp) ---

    // The answer to the question asked before deleting layers that supply live masks.
    enum class LiveMaskChoice { bakeAndDelete, cancel, removeLinksAndDelete };
    // Asks the question (text, informative text) and returns the choice. The widgets library
    // installs the modal message box; without one the deletion is cancelled.
    using LiveMaskQuestion = std::function<LiveMaskChoice(const QString &text, const QString &informativeText)>;
    static LiveMaskQuestion liveMaskQuestion;
    // False (nothing done) when no remaining layer takes its live mask from the layers to delete;
    // else asks, acts on the answer and returns true.
    bool deleteWithLiveMaskChoice(const std::vector<QUuid> &ids);
    // "Delete Layer": the layer with its subtree; links to it are cleared and dependents take
    // their baked pixels from baked.
    void finishDeletingLayer(QUuid id, const std::map<QUuid, ImportedImage> &baked);
    // "Delete Layers" around finishDeletingLayer for each id (one id: that call alone).
    void finishDeletingLayers(const std::vector<QUuid> &ids, const std::map<QUuid, ImportedImage> &baked);
    // The Delete chain: the mask when it is the edit target, else the selected layers.
    void deleteLayerOrMask();
    // The Delete key: clears selected pixels when there is a selection, else deleteLayerOrMask.
    void deleteKeyPressed();

    // --- Mask editing (EditorSession+Masks.cpp) ---

    // The open document's selection; none without a document or selection.
    std::optional<DocumentSelection> selection() const;
    // Layer edits allowed, exactly one layer selected, an active layer.
    bool canEditMask() const;
    // Makes the layer active with its pixels or (when it has one) its mask as the edit target,
    // once what is in progress has landed on the target it was made on.
    void selectLayerTarget(QUuid id, bool mask);
    // A solid mask (255 reveal, 0 hide) on the active layer that has none.
    void addLayerMask(bool reveal);
    // A mask from the selection (the selection is consumed), or addLayerMask without one.
    void addMask(bool reveal);
    void toggleLayerMask();
    void deleteLayerMask();
    void toggleMaskLink(QUuid id);
    bool canCopyMask(QUuid from, QUuid to) const;
    void copyMask(QUuid from, QUuid to);
    // The active layer while its mask is shown alone (the document's shared record).
    LayerHandle maskAloneLayer() const;
    void toggleMaskAlone(QUuid id);

    // --- New and duplicated layers (EditorSession+Duplicate.cpp) ---

    // Copies the layer with its subtree as one block directly above it, without a bracket of its
    // own; the copy is named "<name> copy". None when absent or when the copies would take the
    // document past 10,000 layers.
    std::optional<QUuid> insertCopy(QUuid id);

    // --- Merge, canvas turns and flips, document size, navigator picture (LayerMerge.cpp,
    // CanvasRotation.cpp, LayerFlip.cpp, EditorSession+DocumentSize.cpp,
    // EditorSession+Navigator.cpp) ---

    // What "Merge Layers", "Merge Group" or "Merge Down" would merge now; none when nothing can be.
    std::optional<SessionJobs::MergePlan> mergePlan() const;
    bool canMergeLayers() const;
    // The plan's title, or "Merge Down" without a plan.
    QString mergeTitle() const;
    // Settles what is in progress, then replaces the planned layers by one pixel layer that looks
    // as they did together, as one step named by the plan. A composite that cannot be made shows
    // its message and changes nothing.
    void mergeLayers();
    // Paints the document (which need not be this session's) into the painter as the canvas shows
    // it: layers at their displayed placements, masks and blend modes, with group masks, live
    // masks, clipping and adjustments (EditorSession+LiveComposite.cpp). The painter maps document
    // coordinates to its device. insideSurface is true only for the call back from the adjustment
    // surface pass; callers pass false. Throws RasterError when a raster cannot be made and
    // std::logic_error "a document repeats a layer id" for a broken document. Layer effects are
    // drawn; one that cannot be made draws its layer plain, or with strictEffects (merging) fails
    // the drawing with its error (ProjectError or RasterError).
    void drawLiveComposite(const CanvasDocument &document, QPainter &painter, bool insideSurface,
                           bool strictEffects = false) const;
    // The same drawing under any display state; reads only its arguments, so it runs on the
    // thread pool when the display holds values rather than reading a session.
    static void drawComposite(const CanvasDocument &document, QPainter &painter, const FrameComposer::Display &display,
                              bool insideSurface, bool strictEffects = false);
    // The display state the canvas and drawLiveComposite draw layers with: displayedTransform,
    // displayedMaskPlacement and displayedBlendMode of this session.
    FrameComposer::Display liveDisplay() const;
    // The stored form of any document, with the given active layer.
    static ProjectSnapshot snapshotOf(const CanvasDocument &document, std::optional<QUuid> activeLayerID);

    // Quarter turns and mirrors of the whole canvas: placements, mask placements, guides and the
    // selection change, never a raster. A turn or flip that would carry a placement beyond the
    // stored limits is refused whole with a message. Like the layer flips and the mask link and
    // copy, they run once what is in progress has landed (settledAtOnce).
    void rotateCanvas(bool clockwise);
    void flipCanvas(bool horizontal);
    // Mirrors the active layer in place, or the layers that transform together across their box.
    void flipLayers(bool horizontal);

    // Installs a resized, trimmed or cropped stored document as one step named by the title; the
    // selection is dropped and the view refitted. Does nothing for another document's snapshot.
    void applyDocumentSize(const ProjectSnapshot &snapshot, const QString &title);
    void applyImageSize(const ProjectSnapshot &snapshot);

    // --- Crop (EditorSession+Crop.cpp) ---

    // The width / height of the crop ratio choice: none for "Free", for an unknown text and for
    // "Original" without a document.
    std::optional<double> cropRatio() const;
    // Reshapes the visible crop rectangle to the ratio choice: the width and the vertical centre
    // stay. Nothing changes without a ratio or when the result is not a valid crop.
    void changeCropRatio();
    // Cuts (or extends) the canvas to the crop rectangle in a background job and installs the
    // result as one "Crop" step, clearing the rectangle; a failure shows the crop error and keeps
    // rectangle and tool. Refused quietly while a project operation cannot start, without a
    // valid rectangle or without a document. completion, when set, runs exactly once, queued,
    // whatever happens.
    void commitCrop(std::function<void()> completion);
    // The crop job's install on the GUI thread: the cropped project as one "Crop" step.
    void finishCropCommit(const ProjectSnapshot &cropped);

    // The whole document drawn with its longer side at most maxSide pixels (never enlarged),
    // through drawLiveComposite on a reduced painter, as the canvas shows it; none without a
    // document, for a maxSide below 1, or when the picture cannot be made (logged).
    std::optional<QImage> navigatorImage(int maxSide) const;
    // The same picture of any document under a display state (drawComposite); the navigator's
    // job calls it on the thread pool with captured values.
    static std::optional<QImage> navigatorImage(const CanvasDocument &document, const FrameComposer::Display &display,
                                                int maxSide);
    // A copy of the document at width x height: every placement scaled, and the pixel lengths of
    // adjustment blurs (by the horizontal scale) and of effects (by the geometric mean of both
    // scales) with it.
    static CanvasDocument navigatorDocument(const CanvasDocument &document, int width, int height);

    // --- Brush settings, gesture and raster edits (tools/EditorSession+Brush.cpp) ---

    // Stores the whole record (all members), refreshes a pending gradient, emits changed().
    void setBrushSettings(const BrushSettings &settings);
    void setBrushMode(BrushToolMode mode);
    void setBlurMode(BlurToolMode mode);
    void setSpotHealingMode(SpotHealingMode mode);
    void setMaskPaintWhite(bool white);
    // The bracket keys: size by 20 % (at least 1 pixel) within 1 .. 2000, hardness to the next
    // quarter. Ignored while a stroke is open.
    void changeBrushSize(bool larger);
    void changeBrushHardness(bool harder);
    // Whether digit keys set an opacity with the current tool (brush tools, move, gradient).
    bool usesOpacityKeys() const;
    // One opacity digit key; two digits within 0.6 s form a two-digit percentage. time is in
    // seconds of the monotonic clock, now when none.
    void typeOpacityDigit(int digit, std::optional<double> time = std::nullopt);
    // The stroke point on the smoothing string for a pointer point; none while the string is slack.
    std::optional<QPointF> smoothed(QPointF point);
    // Where a Shift-click line starts: the end of the last stroke on the same layer and target.
    std::optional<QPointF> shiftLineStart() const;

    // Whether a brush-family stroke may start now, and, when not, the sentence that says why
    // (none when there is nothing to explain).
    bool canPaint() const;
    std::optional<QString> paintRefusal() const;
    // The gesture: press, every move (and the release point), release or Escape. Refusals and
    // failures go to brushError; a finished stroke is one undoable edit.
    void beginBrush(QPointF point);
    void continueBrush(QPointF point);
    // False only while the project is busy; the stroke then stays open.
    bool finishBrushImmediately();
    bool finishBrush();
    void cancelBrush();

    // A stroke over the layer's pixels or, when the mask is the target, its mask, clipped to the
    // selection, its pixel budget lowered by the other layers. Throws ProjectError(overLimits).
    std::unique_ptr<BrushStroke> makeRasterEdit(const ImageLayer &layer, const BrushSettings &settings,
                                                bool wholeCanvas) const;
    // Commits a finished stroke at once as a snapshot sharing the untouched cells: one edit.
    void commitPaintSnapshot(const BrushStroke &stroke);
    // The mask holding the new image, placed by itself when it no longer covers the layer's frame.
    static LayerMask placedMask(const LayerMask &mask, const ImportedImage &image, const QRectF &rect,
                                const LayerTransform &placement, const BrushStroke &stroke);
    // Renders the stroke's new raster on the pool while the project is busy (a job of runJob)
    // and installs it. withinEdit runs inside the edit bracket, completion always at the end.
    void commitRasterEdit(std::shared_ptr<const BrushStroke> stroke, const QString &title,
                          std::function<void()> withinEdit, std::function<void()> completion);
    // The GUI-thread end of that job: the new raster into the stroke's layer, as one edit.
    // Throws ProjectError or RasterError when it cannot be placed.
    void installRasterCommit(const BrushCommit::Output &output);

    // --- Retouching: clone stamp, blur brush, smudge and liquify (EditorSession+Retouch.cpp) ---

    // The clone source (Alt-click); ignored unless finite. Forgets the last clone offset.
    void setCloneSource(QPointF point);
    void setCloneSettings(const CloneSettings &settings);
    // The offset (source − pointer, whole document pixels) a clone stroke starting at start uses:
    // the stored one when aligned, else the rounded difference to the source; none without one.
    std::optional<QPointF> cloneStrokeOffset(QPointF start) const;
    // Where the cursor's source ring stands for a pointer point; none without a source.
    std::optional<QPointF> cloneSamplePoint(QPointF pointer) const;
    // What a clone stroke copies from: the layer's pixels shifted by offset ("This Layer") or the
    // visible composite ("All Layers"); none when there is nothing to copy or it cannot be made
    // (logged).
    std::optional<BrushStroke::Clone> cloneSample(const CanvasDocument &document, const BrushStroke &stroke,
                                                  QSizeF offset) const;
    // The blur brush's source: a reduced copy of the layer (or its mask) with a margin, blurred
    // per tile on demand; none when the target has no pixels or the sample cannot be made (logged).
    std::optional<BrushStroke::Clone> blurSample(const BrushStroke &stroke) const;
    // Smudge and liquify: start a warp of the active layer's pixels at a document point, and
    // commit it as one edit titled by the mode.
    void beginWarp(QPointF point);
    void finishWarp();
    // A released heal too large to run at once (EditorSession+Heal.cpp): the stroke stays drawn as
    // healingStroke while its kernel runs as a job under the busy flag, then commits as one edit.
    void healInBackground(std::unique_ptr<BrushStroke> stroke, BrushStroke::HealWork work);
    // --- Gradient tool (EditorSession+Gradient.cpp) ---

    // The colours at stop 0 and stop 1 from the palette and the style, reversed when set; grey
    // levels from the red components when grey is set (a mask).
    std::array<QColor, 2> gradientColors(bool grey) const;
    // Stores the settings, refreshes a pending gradient and emits changed().
    void setGradientSettings(const GradientSettings &settings);
    // The press: starts a pending gradient at the point (or restarts the pending one on the same
    // layer and target). Refusals go to the brush message.
    void beginGradient(QPointF point);
    // Moves the start and/or the end of the pending gradient and refreshes it.
    void moveGradient(std::optional<QPointF> start, std::optional<QPointF> end);
    // The release: a gradient shorter than 0.5 px is cancelled.
    void endGradientDrag();

    // --- Shape tool (EditorSession+Shape.cpp) ---

    // The shape drawn into a new premultiplied image of the size (truncated) in the colour.
    // Throws RasterError when the image cannot be allocated.
    static QImage shapeImage(ShapeKind kind, QSizeF size, const PaletteColor &color, double cornerRadius,
                             double lineWidth, std::optional<QPointF> start, std::optional<QPointF> end);
    // The gesture: press, each move (square: Shift, centre: Alt), release; cancel drops the draft.
    void beginShape(QPointF point);
    void dragShape(QPointF point, bool square, bool fromCenter);
    // Adds the draft as a new live shape layer named after its kind, one step titled by it.
    void finishShape();
    void cancelShape();
    // Cancels the draft and steps to the next kind: Rectangle, Ellipse, Line.
    void toggleShapeKind();
    // The draft's start and end while a line draft has an end.
    std::optional<std::pair<QPointF, QPointF>> shapeLineEnds() const;
    void setShapeKind(ShapeKind kind);
    void setShapeCornerRadius(double radius);
    void setShapeLineWidth(double width);
    // "<Kind> n" with the smallest n no layer is named (case-sensitive).
    QString nextShapeName(ShapeKind kind) const;
    // Renders the live shape of the layer at index again at the size of its transform, inside
    // the caller's bracket; a layer that is not a live shape, or a size past the limits, keeps
    // its pixels (scaled like any layer).
    void redrawShape(int index);
    // A rounded rectangle re-rendered for the transform being edited (at most 2048 px long);
    // null when the canvas should scale the layer's pixels.
    QImage shapeTransformPreview(const ImageLayer &layer, const LayerTransform &transform) const;

    // --- Foreground and background colours (tools/ColorPalette.cpp) ---

    // No palette change while the project is busy or a stroke is painted.
    bool canEditPalette() const;
    // The brush colour, also while a mask is the target.
    PaletteColor foregroundColor() const;
    void setForegroundColor(const PaletteColor &colour);
    void setBackgroundColor(const PaletteColor &colour);
    // While a mask is the target: white or black mask paint; otherwise the stored colours.
    PaletteColor paletteColor(bool background) const;
    void setPaletteColor(const PaletteColor &colour, bool background);
    void swapPaletteColors();
    void resetPaletteColors();
    // The colour of the visible composite at a document point, un-premultiplied on the 8-bit
    // grid (EditorSession+Sampling.cpp); none outside the document, on a transparent pixel or when
    // the picture cannot be rendered (logged).
    std::optional<PaletteColor> sampleCompositeColor(QPointF point) const;
    // The colour of the text being typed; the foreground without a draft.
    PaletteColor typeColor() const;
    void setDraftTextColor(const PaletteColor &colour);

    // --- Colour picker (EditorSession+ColorPicker.cpp) ---

    // Openers: each stores a new picker on its target's colour and emits changed(); a refused
    // one does nothing. openColorPicker replaces an open picker without applying it; the others
    // are refused while one is open. All but the dialog one need canEditPalette().
    void openColorPicker(bool background);
    void openTextColorPicker();
    void openGradientMapColorPicker(bool highlights);
    void openVignetteColorPicker();
    void openEffectColorPicker(LayerEffectKind kind);
    void openDitherColorPicker(bool light);
    void openDialogColorPicker(const QString &title, const PaletteColor &colour,
                               std::function<void(const PaletteColor &)> setter);
    // Stores the value when a picker is open and it differs; the panel changes colour only here.
    void setColorPickerHSB(const PickerHSB &value);
    // The composite colour under a document point into the open picker, keeping the hue of greys.
    void sampleIntoColorPicker(QPointF point);
    bool pickingForDialog() const;
    // Live previews: each writes the picked colour into its target when the open picker serves
    // it, and does nothing otherwise. The target's view calls its own on every changed().
    void previewTextColor();
    void previewEffectColor();
    void previewGradientMapColor();
    void previewVignetteColor();
    void previewDitherColor();
    void previewDialogColor() const;
    // The open filter edit's colours; nothing without a matching edit or when unchanged.
    void setGradientMapColor(const PaletteColor &colour, bool highlights);
    void setVignetteColor(const PaletteColor &colour);
    void setDitherColor(const PaletteColor &colour, bool light);
    // Puts the draft's style colour back, and its colour runs when the text is unchanged.
    void restoreDraftTextColors(const LayerTextStyle &saved);

    // --- Layer effects editing, distort editing and mask transforms (LayerEffects+Session.cpp,
    // EditorSession+Distort.cpp, EditorSession+MaskTransform.cpp) ---

    // Layer edits allowed and an active layer with pixels.
    bool canEditEffects() const;
    // The active layer's effects; empty without an active layer or effects.
    LayerEffects activeEffects() const;
    // The effects of the layer being edited; empty when nothing is being edited.
    LayerEffects editingEffects() const;
    // The selected effect row when it belongs to the active layer and that effect still exists.
    std::optional<LayerEffectSelection> selectedEffect() const;
    bool canCopyEffect(LayerEffectKind kind, QUuid fromID, QUuid toID) const;
    // Stores the set (none when empty) on the layer (the active one by default) as one edit
    // titled title; refuses invalid sets and layers without pixels; records nothing unchanged.
    void setEffects(const LayerEffects &effects, std::optional<QUuid> layerID, const QString &title);
    // Adds the kind to the active layer with its defaults ("Add <name>") and opens it.
    void addEffect(LayerEffectKind kind);
    void removeSelectedEffect();
    // "Hide <name>" or "Show <name>".
    void toggleEffect(LayerEffectKind kind, QUuid layerID);
    // Copies one record onto the target ("Copy <name>"), then selects it there.
    void copyEffect(LayerEffectKind kind, QUuid fromID, QUuid toID);
    // Applies the change to the edited layer's effects as its own "Edit <name>" entry.
    void changeEffects(const std::function<void(LayerEffects &)> &change);
    // A continuous change of the edited effect (one slider drag, one label scrub, one opening of
    // the colour picker): every changeEffects until finishEffectsChange is one "Edit <name>"
    // entry. Ending the editing, or removing the effect, finishes it first.
    void beginEffectsChange();
    void finishEffectsChange();
    void selectEffect(LayerEffectKind kind, QUuid layerID, bool edit);
    // OK (true) keeps the changes; Cancel (false) puts the edited kind back ("Cancel <name>").
    void finishEffectsEditing(bool apply);
    // Closes the colour picker when it is open on a layer effect's colour.
    void closeEffectColorPicker(bool apply);
    void setEffectsEditing(std::optional<LayerEffectSelection> selection);
    void setEffectsEditingOriginal(std::optional<LayerEffects> effects);

    // Turns the open transform edit into a four-corner distort of its box.
    void beginDistort();
    // Ignores corners that are not usable.
    void previewCorners(const std::array<QPointF, 4> &corners);
    std::optional<DistortTarget> distortTarget(const ImageLayer &layer, const TransformEdit &edit,
                                               const std::array<QPointF, 4> &corners) const;
    // The layer warped by the open distort (at most 2048 pixels a side), cached per layer.
    std::optional<DistortPreview> distortPreview(const ImageLayer &layer) const;
    // The layer's effects image (padded by the margins) warped by the open distort, or for
    // the given target.
    std::optional<WarpedImage> distortedEffects(const ImageLayer &layer, const QImage &effects,
                                                const LayerEffectsRenderer::Margins &margins) const;
    std::optional<WarpedImage> distortedEffects(const ImageLayer &layer, const QImage &effects,
                                                const LayerEffectsRenderer::Margins &margins,
                                                const DistortTarget &target) const;
    // Warps the layer at index (pixels and mask) onto corners, inside the caller's bracket.
    // Throws ProjectError or RasterError when the warp cannot be made.
    void distort(int index, const LayerTransform &box, const std::array<QPointF, 4> &corners);
    // "Distort" or "Distort Layers"; a layer that fails keeps its pixels and shows the message.
    void commitDistort(const TransformEdit &edit, const std::array<QPointF, 4> &corners);
    // Applies the pending box ("Transform Layer Mask") or distort ("Distort Layer Mask") of the
    // mask and closes the transform edit.
    void commitMaskTransform();
    // The mask being distorted, in the layer's pixel frame, cached.
    std::optional<QImage> maskDistortPreview(const ImageLayer &layer) const;


    // --- Selection (EditorSession+Selection.cpp, +Lasso.cpp, +Wand.cpp, +MaskSelection.cpp) ---

    // Selection model. Every change goes through setSelection under one undo title; a change
    // that leaves the selection equal makes no history entry.
    // Layer edits allowed and no outline move under way.
    bool canEditSelection() const;
    // The selection to draw now: the moved pixels' during a pixel move, the floating pixels'
    // during their transform, else the document's.
    std::optional<DocumentSelection> displayedSelection() const;
    void setSelection(std::optional<DocumentSelection> value, const QString &title);
    // The path cut to the canvas and combined by mode (Subtract without a selection does
    // nothing); the result takes the antialias setting and feather 0.
    void applySelection(const QPainterPath &path, SelectionMode mode, const QString &title);
    // Adds or subtracts outlines too large to combine as paths through their pixels, in a job
    // under the busy flag; applied only while the selection is the one it started from.
    void combineInJob(const QPainterPath &path, bool subtract, const QString &title);
    // Settings setters: store unchecked, emit changed(), no history entry.
    void setLassoKind(LassoKind kind);
    void setMarqueeKind(LassoKind kind);
    void setSelectionModeChoice(SelectionMode mode);
    void setSelectionAntialiased(bool antialiased);
    void setSelectionExpandAmount(int amount);
    void setSelectionContractAmount(int amount);
    void setSelectionFeatherAmount(int amount);

    // Marquee and lasso gestures (EditorSession+Lasso.cpp). Refusals are silent.
    // Subtract when subtract (it wins), else Add when add, else the tool bar's choice.
    SelectionMode selectionMode(bool add, bool subtract) const;
    // The gesture's mode while one runs, else selectionMode.
    SelectionMode lassoCursorMode(bool add, bool subtract) const;
    // The gesture's mode, else the held override, else the tool bar's choice.
    SelectionMode displayedSelectionMode() const;
    // Shift and Alt as a temporary mode override; emits only when the override changes.
    void updateHeldSelectionKeys(bool add, bool subtract);
    void beginLasso(QPointF point, SelectionMode mode);
    void dragMarquee(QPointF point, bool square, bool fromCenter);
    void extendLasso(QPointF point);
    void moveLassoCursor(std::optional<QPointF> point);
    void removeLastLassoPoint();
    void cancelLasso();
    // Applies the gesture's outline ("Lasso", "Polygonal Lasso", "Rectangular Marquee",
    // "Elliptical Marquee"); an outline without area deselects in New mode.
    void finishLasso();
    void toggleMarqueeKind();
    void toggleLassoKind();
    void pressMarqueeKey();
    void pressLassoKey();
    void pressWandKey();
    // Moving the outline: begin opens the "Move Selection" bracket, every move translates the
    // outline saved at the start by the offset rounded to whole pixels, end closes the bracket.
    bool canMoveSelection(QPointF point) const;
    bool beginSelectionMove();
    void moveSelection(QSizeF offset);
    void endSelectionMove();
    // One "Move Selection" step of its own.
    void nudgeSelection(double dx, double dy);

    // Whole-selection commands (EditorSession+Selection.cpp).
    // A non-empty editable selection and no gesture under way.
    bool canModifySelection() const;
    void selectAll();
    void deselect();
    void invertSelection();
    // Grows (amount > 0, cut to the canvas) or shrinks the outline by |amount| pixels, up to 500.
    // Large outlines are resized from their coverage in a job under the busy flag.
    void resizeSelection(double amount, const QString &title);
    void expandSelection(int amount);
    void contractSelection(int amount);
    // The feathers add like the standard deviations of successive blurs, capped at 250.
    void featherSelection(int amount);
    void promptSelectionAmount(SelectionAmountOperation operation);
    void confirmSelectionAmount(int amount);
    void setSelectionAmountOperation(std::optional<SelectionAmountOperation> value);

    // Mask and layer to selection (EditorSession+MaskSelection.cpp): traced in a job under the
    // busy flag, applied only while the document and the traced raster are unchanged.
    void loadMaskSelection(QUuid layerId, SelectionMode mode);
    void loadLayerSelection(QUuid layerId, SelectionMode mode);

    // Magic wand and object selection (EditorSession+Wand.cpp).
    void setWandSettings(const WandSettings &settings);
    void setWandMode(WandMode mode);
    void setObjectSelectionSettings(const ObjectSelectionSettings &settings);
    // Runs the wand at a document point as a job; completion runs once, queued, whatever happens.
    void magicWand(QPointF point, SelectionMode mode, std::function<void()> completion);
    // Runs object selection at a document point as a job ("Object Selection"); completion runs
    // once, queued, whatever happens.
    void selectObject(QPointF point, SelectionMode mode, std::function<void()> completion);
    // Installs a wand or object selection result (on the GUI thread).
    void finishWand(const SessionJobs::Wanded &result);
    // Select Subject (EditorSession+Subject.cpp): the canvas as seen, the segmentation model's
    // matte traced in a job, applied as "Select Subject"; completion runs once, queued.
    bool canSelectSubject() const;
    void selectSubject(SelectionMode mode, std::function<void()> completion);
    void finishSubject(const SessionJobs::Subjected &result);
    // A document-sized premultiplied RGBA picture of what the selection tools sample: the canvas
    // as seen (allLayers), or the active layer alone at its displayed placement. None, with a
    // warning, when it cannot be rendered.
    std::optional<QImage> selectionSample(const CanvasDocument &document, bool allLayers) const;

    // Colour range mode (EditorSession+ColorRange.cpp): clicked colours select every pixel of
    // the canvas as seen within the fuzziness, recomputed in jobs and shown live as the
    // selection; OK records one "Color Range" step, Cancel puts the earlier selection back.
    // Same as canEditSelection; false while the mode is on.
    bool canSelectColorRange() const;
    // Renders the canvas once and enters the mode; nothing when it cannot be rendered.
    void beginColorRange();
    // A click at a document point: add picks, remove (it wins) removes, else the sample mode.
    void sampleColorRange(QPointF point, bool add, bool remove);
    void setHueSampleMode(HueSampleMode mode);
    void setColorRangeHeld(std::optional<HueSampleMode> held);
    // Rounded half away from zero and clamped to 0..200; the same value again computes nothing.
    void setColorRangeFuzziness(double value);
    void setColorRangeInvert(bool invert);
    // Starts a computation of the current settings; only the newest request's result installs.
    void updateColorRange();
    // Records the result of the current settings as "Color Range" (waiting for it when it is
    // still being computed) and leaves the mode.
    void commitColorRange();

    // --- Selected pixels (EditorSession+PixelEdits.cpp, SelectionClipboard.cpp,
    // EditorSession+Invert.cpp) ---

    // Runs the completion on a later turn of the session's thread, never inside the call;
    // what it throws is logged.
    void postQueued(std::function<void()> completion);
    // Which palette colour a fill uses.
    enum class FillSource { foreground = 0, background = 1 };
    // Whether fill, clear and pixel moves may run: exactly canPaint().
    bool canEditPixels() const;
    // Paints into a stroke over the layer's editing target, clipped to the selection, and commits
    // it under title. completion runs once: after the commit, or queued when nothing is painted,
    // refused or failed (the failure becomes the brush message).
    void applyPixelEdit(const ImageLayer &layer, const QString &title,
                        const std::function<void(BrushStroke &)> &paint, std::function<void()> completion);
    // "Fill" or, on the mask, "Fill Mask": the selection, or without one the whole canvas.
    void fillSelection(FillSource source, std::function<void()> completion);
    // "Clear": the selected pixels become transparent; on the mask, the background mask colour.
    // Nothing without a selection.
    void clearSelectedPixels(std::function<void()> completion);
    // True (with the over-limits message as the brush message, logged) when adding that many
    // layers and pixels would take the document past what a project may hold.
    bool refusesOverLimits(qint64 addedLayers, QSize addedRaster, qint64 addedPixels);

    // The whole-pixel area a copy covers: the selection's, or the canvas; none when empty.
    std::optional<QRectF> selectionCopyRegion() const;
    // The layer's pixels (mask false) or its mask as opaque grey (mask true) inside the selection.
    // Throws RasterError when a raster cannot be made.
    std::optional<CopiedPixels> renderSelectedPixels(const ImageLayer &layer, bool mask) const;
    // The visible composite inside the selection. Throws as renderSelectedPixels.
    std::optional<CopiedPixels> renderMergedPixels() const;
    const std::optional<PixelClipboard> &pixelClipboard() const;
    const std::optional<CopiedLayer> &copiedLayer() const;
    // Whether the system clipboard holds that very object now.
    static bool clipboardHolds(const QPointer<QMimeData> &mimeData);
    bool canPaste() const;
    bool canCopyPixels() const;
    bool canCopyLayer() const;
    bool canCopyMerged() const;
    // The selected layers without those inside another selected group, bottom to top.
    std::vector<QUuid> copiedLayerIDs() const;
    // Puts the pixels on the system clipboard and records them.
    void store(const CopiedPixels &pixels);
    // True when pixels were stored.
    bool copySelection();
    void copyMergedSelection();
    // Copies, and only once the copy is on the clipboard clears the pixels ("Clear").
    void cutSelection(std::function<void()> done);
    void paste();
    // Runs before a copy renders its pixels; tests make it throw.
    static std::function<void()> beforeCopyRender;

    // One undoable edit adding the image as a new layer at position (document coordinates) above
    // the active layer. False, with nothing added, when it would pass the document limits or no
    // thumbnail can be made.
    bool addPixelLayer(const QImage &image, QPointF position, const QString &name, const QString &title,
                       bool clearsSelection, const std::optional<LayerShapeStyle> &shapeStyle,
                       const std::optional<LayerTextStyle> &textStyle);
    // "Layer N" with the smallest N no layer is named.
    QString nextLayerName() const;
    void duplicateActiveLayer();
    // The layer list's drag with copy: true when the copy was placed.
    bool duplicateLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> before, bool atBottom);
    // "Layer via Copy" with a selection, else the duplicate of the selected layers.
    void layerViaCopy();

    // Moves of the selected pixels (EditorSession+PixelMove.cpp). begin lifts them (false, with
    // nothing changed, when there is nothing to lift); movePixels shows them at the total offset
    // rounded to whole pixels; finishPixelMove (declared above) commits "Move Pixels" or
    // "Duplicate Pixels" together with the moved selection; cancel drops them.
    bool beginPixelMove(bool duplicate);
    void movePixels(QSizeF offset);
    void nudgePixels(double dx, double dy, std::function<void()> completion);
    void cancelPixelMove();
    // The stroke the canvas draws its layer from: the brush stroke, else a heal whose job runs,
    // else the pixel move's.
    const BrushStroke *liveStroke() const;

    // Transforming the selected pixels (EditorSession+FloatingSelection.cpp): the Transform
    // command lifts them into a "Floating Selection" layer when a selection lies on a pixel layer
    // ("Transform Selection", open until the merge or the cancel), else transforms the layer.
    bool canTransformSelection() const;
    void transformCommand();
    // done runs once, queued, whether or not the pixels were lifted.
    void beginSelectionTransform(std::function<void()> done);
    // Where the edit now shows a point of the lifted pixels; none without a floating selection.
    std::optional<QTransform> floatingSelectionTransform(const TransformEdit &edit) const;
    // Merges the floating pixels into their layer (which grows) and closes the edit; a failure
    // puts the document back as before the lift and shows the message.
    void mergeFloatingTransform(const TransformEdit &edit, const FloatingTransform &floating);
    void cancelFloatingTransform(const FloatingTransform &floating);
    // The end of the lift, once the selected pixels are cleared.
    void liftFloating(const CanvasDocument &before, std::optional<QUuid> previousActive, const ImageLayer &source,
                      const CopiedPixels &lifted);

    // "Invert" or "Invert Mask" of the active layer through the selection, as a job.
    bool canInvert() const;
    void invertPixels(std::function<void()> completion);
    // The job's end on the GUI thread: the inverted raster into the layer when it is unchanged.
    void finishInvert(const SessionJobs::Inverted &result, const SessionJobs::Inverting &request);
    // --- Filters (EditorSession+Filter.cpp) ---

    // Opens a filter edit of the kind on the active layer and asks for its first preview.
    // repeating: the edit repeats the last filter (no sheet; a preview only for the automatic
    // kinds). Refused, with the log warning "a filter cannot open here", where the kind cannot
    // open; limits and allocation failures show in the message line with no edit open.
    void beginFilter(FilterKind kind, bool repeating);
    // Stores complete new settings (normalised) in the open edit; preview is the preview switch
    // and asks for a render. Nothing happens, and nothing is emitted, without an open edit or
    // while it commits.
    void updateFilter(const FilterSettings &settings, bool preview);
    // Starts the parked preview request unless a render is running.
    void renderFilterPreview();
    // The GUI-thread end of a preview render: installs its result when its edit is still open,
    // starts a parked request and retries the commits that waited for it.
    void finishFilterPreview();
    // Follows a change of the view (on every changed()) while the settings of a colour edit
    // (Levels, Hue/Saturation or a filter) move and only reduced previews of them were asked for:
    // askViewPreviews runs from the event loop when the view differs from the one they were for.
    void followView();
    // Asks each such edit's reduced preview again for the part of the layer the view now shows
    // (EditorSession+ViewPreviews.cpp).
    void askViewPreviews();
    // Commits the open edit at full resolution as one history entry named after the filter;
    // completion runs once, queued, whatever happens.
    void commitFilter(std::function<void()> completion);
    // Writes a commit job's result into the layer when it is still as the edit found it.
    void finishFilterCommit(const SessionJobs::FilterMade &made);
    // Starts the Remove Background commit, which writes the layer's mask.
    void commitBackgroundMask(const FilterEdit &edit);
    // Runs the last filter again with the settings it was last committed with, without a sheet;
    // logs "no last filter to run here" when it cannot. completion runs once, queued.
    void repeatLastFilter(std::function<void()> completion);
    bool canRepeatLastFilter() const;
    bool canContentAwareFill() const;

    // --- The Camera Raw Filter's panel (EditorSession+CameraRaw.cpp) ---

    // Replaces the open filter edit's panel state and emits changed(); starts no render. Nothing,
    // and no signal, without an open filter edit.
    void setCameraRawPanel(const CameraRawPanel &panel);
    // "Auto" white balance: shows Auto at once, then measures the edit's layer on the pool and
    // writes the temperature and tint when the same Camera Raw edit is still open, not
    // committing and still in Auto. done (may be empty) runs once, queued, on every path.
    void applyCameraRawAutoWhiteBalance(std::function<void()> done);

    // --- Working on the picture while the Camera Raw Filter is open (EditorSession+CameraRaw.cpp) ---
    // Points are document coordinates. Points that are not finite or miss the picture, transparent
    // pixels, another filter kind or no edit change nothing and emit nothing.

    // The developed pixel under the point: the latest accepted preview, else the raster previews
    // are rendered from. None without an edit, off the raster, on alpha 0, or (logged) when the
    // one-pixel raster cannot be made. Any filter kind.
    std::optional<CameraRawPixelSample> cameraRawSample(QPointF documentPoint) const;
    // The point as fractions (0 up to below 1) of the preview source's width and height; none
    // without an edit or off the raster.
    std::optional<QPointF> cameraRawNormalizedPoint(QPointF documentPoint) const;
    // Sets the panel's readout to the straight red, green and blue under the point (Camera Raw
    // only), or empties it off the picture; emits only when the values shown change.
    void updateCameraRawReadout(QPointF documentPoint);
    // Starts a targeted drag on the developed pixel under the press; its settings stay as they are.
    void beginCameraRawDrag(QPointF documentPoint);
    // Recomputes the settings from the press: 0.35 units per document pixel upwards on the curve
    // region (or point) or the mixer families under the press, then updateFilter.
    void dragCameraRaw(QPointF documentPoint);
    // The eyedroppers, each while its panel flag is armed. White balance and defringe read the
    // layer's own pixel; point colour reads the developed one and adds or re-picks an entry.
    // White balance and defringe show their failures as the tool message under a title of their own.
    void sampleCameraRawWhiteBalance(QPointF documentPoint);
    void sampleCameraRawDefringe(QPointF documentPoint);
    void sampleCameraRawPointColor(QPointF documentPoint);
    // Upright guides: a press with guide drawing armed starts the pending guide, moves inside the
    // picture move its end, and the commit appends it and switches Upright to Guided.
    void beginCameraRawGeometryGuide(QPointF documentPoint);
    void continueCameraRawGeometryGuide(QPointF documentPoint);
    void commitCameraRawGeometryGuide();
    void setLastFilter(std::optional<FilterKind> kind);
    // Whether a colour adjustment or filter may open on the active layer now; a layer without
    // pixels passes only with allowWithoutPixels.
    bool canAdjust(bool allowWithoutPixels) const;
    bool canAdjustColors() const;
    // canAdjust(true), but never on an adjustment layer.
    bool canVignette() const;

    // --- Levels (EditorSession+Levels.cpp) ---

    // Opens a Levels edit on the active layer and counts its histograms; refused while a
    // Hue/Saturation edit is open or canAdjustColors is false. A pending gradient is committed
    // first and the edit opens from that commit's completion (not when the commit failed).
    void beginLevels();
    // New settings and preview wish from the sheet; ignored without an open edit or while it commits.
    void updateLevels(const LevelsSettings &settings, bool preview);
    // Starts the waiting preview request when no preview job runs.
    void renderLevelsPreview();
    // The GUI-thread end of a preview job.
    void finishLevelsPreview();
    // Starts counting the open edit's histograms (throws std::bad_optional_access without one).
    void countLevelsHistogram();
    // The GUI-thread end of the newest histogram job.
    void finishLevelsHistogram();
    // Arms an eyedropper (none: disarms); also while committing.
    void setLevelsSampleMode(std::optional<LevelsSample> mode);
    // Applies the edit's settings to the layer as one "Levels" entry in a job while the project
    // is busy; identity settings cancel. The completion is always posted, never run inside.
    void commitLevels(std::function<void()> completion);
    // The GUI-thread end of the commit job.
    void finishLevelsCommit();
    // Automatic levels from the counted histograms; switches the eyedropper off.
    void autoLevels(LevelsAuto mode);
    // The active eyedropper at a document point, read from the edit's unadjusted source.
    void sampleLevels(QPointF point);

    // --- Hue/Saturation (EditorSession+HueSaturation.cpp) ---

    // Opens a Hue/Saturation edit on the active layer; refused (logged) with an edit open or
    // when canAdjustColors is false. A pending gradient is committed first, as for Levels.
    void beginHueSaturation();
    void updateHueSaturation(const HueSaturationSettings &settings, bool preview);
    void renderPendingHuePreview();
    void finishHueSaturationPreview();
    // As commitLevels, titled "Hue/Saturation"; while it runs the edit ignores updates, Cancel
    // and further commits.
    void commitHueSaturation(std::function<void()> completion);
    void finishHueSaturationCommit();
    // On-canvas hue targeting and hue sampling (EditorSession+HueTargeting.cpp).
    void setHueSampleMode(std::optional<HueSampleMode> mode);
    void setHueTargeting(bool on);
    // The hue (degrees) under a document point, none on greys and outside the canvas; while an
    // adjustment layer is edited, read from the edit's source (the input below the layer).
    std::optional<double> sampledHue(QPointF documentPoint) const;
    bool beginHueTargeting(QPointF documentPoint);
    void dragHueTargeting(double dx, bool changeHue);
    void endHueTargeting();
    void sampleHueRange(QPointF documentPoint);

    // Adjustment-layer editing's hooks into the Levels, Hue/Saturation and filter edits: true
    // when an adjustment layer being edited took the preview or ended its editing.
    bool previewAdjustmentEditing(bool preview);
    bool finishAdjustmentEditing(bool commit);
    // Tests only: runs inside every Levels and Hue/Saturation job and filter preview, and may throw.
    static inline std::function<void()> adjustmentJobHook;

    // --- Adjustment layers (EditorSession+Adjustments.cpp, AdjustmentEditing.cpp) ---

    // Adds an adjustment layer of the kind above the active layer as "New %1 Adjustment" and,
    // for every kind but Invert, asks for its editor. Silent when layers cannot be edited or the
    // document holds 10,000 layers.
    void addAdjustment(AdjustmentKind kind);
    // Stores the settings in the layer without an edit bracket, bumps previewRevision and emits;
    // nothing at all without a document, for an unknown id or invalid settings.
    void updateAdjustment(QUuid id, const LayerAdjustment &adjustment);
    // Renders what lies below the wanted adjustment layer (adjustmentEditingID) on the pool and
    // then opens its editor. A refusal posts the completion and, unless an editor is open or a
    // render runs for the wanted id, withdraws the wish (the id clears and file requests resume).
    void beginAdjustmentEditing(QUuid id, std::function<void()> completion);
    // Opens the editor for a finished input render when the wish still stands for that layer;
    // settings are those read when the render started.
    void openAdjustmentEditor(QUuid id, const LayerAdjustment &settings, const SessionJobs::AdjustmentInput &input);
    // The adjustment as the open editor sets it now. Throws std::bad_optional_access without an
    // open editor or its edit, std::logic_error for Invert.
    LayerAdjustment editedAdjustment() const;

Q_SIGNALS:
    void changed();
    // A settle was refused for this reason (EditorSession::settlePendingEdits): the window shows
    // it on its status line.
    void settleRefused(const QString &reason);

public:
    // "Text" in Helvetica at 72 pixels, every other member zero.
    static LayerTextStyle defaultTextStyle();

    // --- Text layers and the type tool (EditorSession+Text.cpp) ---

    // The raster of a style: premultiplied RGBA, transparent but for the text, drawn 12 pixels
    // inside every edge. Throws ProjectError invalidProject for an invalid style and overLimits
    // for a raster past 30,000 pixels a side or 200,000,000 pixels; ExportError when the raster
    // cannot be allocated.
    static QImage textImage(const LayerTextStyle &style);
    // The box of box text; the measured raster size of point text.
    static QSizeF textBoxSize(const LayerTextStyle &style);
    // The first 40 grapheme clusters of the simplified content; "Text" when it is blank.
    static QString layerName(const QString &content);
    // The draft's style, else the active layer's live text, else the style for new text.
    LayerTextStyle currentTextStyle() const;
    // Installs a draft or none (ending one resumes file requests); emits changed().
    void setTextDraft(std::optional<TextDraft> draft);
    // Drops the draft without committing it.
    void cancelText();
    // Whether applying the draft would change the document: new text that is not blank, or an
    // edit whose style or placement differs from its layer's (or whose layer is gone).
    bool textDraftChangesDocument(const TextDraft &draft) const;
    // Opens a draft on the active layer's live text when layers may be edited.
    void editActiveText();
    // A draft at a document point: the topmost visible text layer under it unless alwaysNew,
    // else new point text whose first baseline lies on the point.
    void beginText(QPointF point, bool alwaysNew);
    // New box text in a document rectangle (sides at least 16); an over-limit box shows the
    // limit message and starts nothing.
    void beginText(QRectF rect);
    // Commits a draft as "New Text Layer" or "Edit Text" (nothing for blank new text or an
    // unchanged edit). False when refused or when the text cannot be rendered (the message
    // shows); the session's draft is then as it was.
    bool applyText(TextDraft draft);
    // Applies a change to the draft's style, else (opening it first) the active text layer's,
    // else the style for new text; a change leaving an invalid style is dropped.
    void changeTextStyle(const std::function<void(LayerTextStyle &)> &change);
    // Gives a live text layer one colour as "Fill Text"; true when it shows that colour now.
    bool recolorText(QUuid layerID, const PaletteColor &colour);

    // --- The font picker's preview (EditorSession+FontPreview.cpp) ---

    // Shows the face on the draft's selection, applied to the style the draft had before the
    // first previewed face; nothing without a draft or when the result is invalid or unchanged.
    void previewFont(const QString &name);
    // Keeps the previewed face; no signal.
    void keepFontPreview();
    // Puts back the style from before the preview when it is still being typed and differs.
    void endFontPreview();

    // --- State, in declaration order ---

    // 1. viewport
    CanvasViewport viewport;
    // 2. history: 100 steps, 256 MiB of rasters kept alive by the history alone
    DocumentHistory history{100, 0x10000000};
    // 3. snap lines of the current drag, for the overlay; emptied when snapping is bypassed or off
    SnapGuides snapGuides;
    // 4. effects preview cache
    EffectsPreviewCache effectsPreviewCache{nullptr};
    // 5. the open document
    std::optional<CanvasDocument> document;
    // 6. current tool
    NavigationTool tool = NavigationTool::move;
    // 7. groups shown collapsed in the layer list
    QSet<QUuid> collapsedGroupIDs;
    // 8. selected layers
    QSet<QUuid> selectedLayerIDs;
    // 9. distort caches
    mutable std::map<QUuid, DistortPreviewCache> distortPreviewCaches;
    mutable std::map<QUuid, DistortEffectsCache> distortEffectsCaches;
    // 10. mask transform preview
    mutable std::optional<MaskDistortPreviewCache> maskDistortPreviewCache;
    // 11. transform edit
    std::optional<TransformEdit> transformEdit;
    // 12. duplicate-transform state
    std::optional<SessionJobs::TransformDuplicate> transformDuplicate;
    // 13. transform toggles
    bool transformAutoSelect = false;
    bool showsTransformControls = true;
    bool locksTransformRatio = true;
    // 14. blend-mode preview
    std::optional<std::pair<QUuid, LayerBlendMode>> blendModePreview;
    // 15. opacity edit
    std::optional<QUuid> opacityEditLayerID;
    // 16. mask target
    bool isMaskSelected = false;
    bool viewsMaskAlone = false;
    // 17. active layer
    std::optional<QUuid> activeLayerID;
    // 18. project and panel flags
    bool isProjectBusy = false;
    bool showsNewDocument = false;
    bool showsImporter = false;
    bool isImporting = false;
    // The New Canvas sheet keeps its default size instead of the clipboard image's, the first
    // time it is shown (set on the workspace's first tab only).
    bool ignoresClipboardSize = false;
    // 19. import error on display
    std::optional<QString> importError;
    // 20. layer being renamed
    std::optional<QUuid> renamingLayerID;
    // 21. project folder
    std::optional<QString> projectPath;
    // 22. view flags
    bool showsPixelGrid = true;
    bool canvasOnly = false;
    // 23. grid, guides and snapping
    bool showsGrid = false;
    LayoutGrid layoutGrid{LayoutGrid::defaultSpacing, LayoutGrid::defaultSubdivisions};
    GridAppearance gridAppearance;
    bool showsGuides = true;
    bool showsRulers = false;
    bool snapEnabled = true;
    bool snapToGuides = true;
    bool snapToGrid = false;
    bool snapToLayers = true;
    bool snapToDocumentBounds = true;
    bool locksGuides = false;
    // 24. guide drag
    std::optional<GuideDrag> guideDrag;
    // 25. sample ring
    bool showsSampleRing = true;
    // 26. crop
    std::optional<QRectF> cropRect;
    QString cropRatioChoice = QStringLiteral("Free");
    std::optional<QString> cropError;
    // 27. canvas focus requests (only grows)
    int canvasFocusRequests = 0;
    // 28. busy indicator
    bool showsBusyIndicator = false;
    QTimer busyIndicatorTimer;
    // 29. waiting lists and import queue
    std::vector<std::function<void()>> projectAccessWaiters;
    std::vector<std::function<void()>> fileRequests;
    std::deque<SessionJobs::ImportRequest> importRequests; // the front one is being worked through
    qint64 importIndex = 0;              // file of the front request being imported
    std::optional<QPointF> importPoint;  // the front request's drop point, when it had a document
    QStringList importErrors;            // error lines since the queue last emptied
    qsizetype requestErrorsFrom = 0;     // the front request's first line in importErrors
    bool holdsImportBracket = false;     // the front request's edit bracket is open
    bool importsAbandoned = false;       // the queued files are skipped until the queue empties
    std::optional<ImportPreview> importPreviewShown; // while the first decode into no document runs
    // 30. decode jobs: run through runJob and keep no state
    // the camera raw develop
    std::optional<RawDevelopRequest> rawDevelopRequest; // the develop sheet shows exactly while set
    std::function<void(std::optional<RawDevelopSettings>)> rawDevelopAnswer; // awaited answer
    bool isDevelopingRaw = false; // Import chosen: the full-size develop runs
    // Photoshop reading: the conversion sheet's request and the answer it waits for
    bool showsConversionSheet = false;
    std::optional<PSDConversionRequest> conversionRequest;
    std::function<void(bool)> conversionAnswer; // empty unless the listed conversions await the user
    bool conversionCancelled = false;           // cancelled while the file was still being read
    // Raised by Cancel while the file is read and built: the read job stops at its next look.
    std::shared_ptr<std::atomic<bool>> photoshopStop;
    // 31. brush message
    std::optional<QString> brushError;
    std::optional<QString> brushErrorTitle; // the title setBrushError was given with brushError
    // 32. live-mask bake job: runs through runJob and keeps no state
    // 33. selection invert job: runs through runJob and keeps no state
    // 34. wand settings, wand mode and object selection, and the request of their job
    WandSettings wandSettings;
    WandMode wandMode = WandMode::Wand;
    ObjectSelectionSettings objectSelectionSettings;
    std::optional<SessionJobs::Wanding> wanding;
    std::optional<SessionJobs::Subjecting> subjecting; // Select Subject's request while its job runs
    // 35. painting
    std::unique_ptr<BrushStroke> brushStroke; // the stroke being painted
    std::unique_ptr<PixelMove> pixelMove; // the selected pixels being moved
    BrushSettings brushSettings;       // its colour is the foreground colour
    BrushToolMode brushMode = BrushToolMode::Paint;
    BlurToolMode blurMode = BlurToolMode::Liquify;
    SpotHealingMode spotHealingMode = SpotHealingMode::ContentAware;
    bool maskPaintWhite = false;       // mask paint reveals instead of hiding
    PaletteColor backgroundColor{1, 1, 1};
    std::optional<QPointF> smoothingAnchor; // the lagging end of the smoothing string, document
    int opacityDigit = 0;              // the pending opacity digit, when opacityDigitPending
    double opacityDigitTime = 0;       // when it was typed, seconds
    bool opacityDigitPending = false;
    std::unique_ptr<WarpStroke> warpStroke; // the smudge or liquify stroke in progress
    std::unique_ptr<BrushStroke> healingStroke; // a released heal whose job runs; drawn until it lands
    // 36. the colour picker: open while engaged
    std::optional<ColorPickerState> colorPicker;
    // 37. gradient settings and the pending gradient
    GradientSettings gradientSettings;
    std::optional<GradientEdit> gradientEdit;
    // 38. shape settings, the shape drag and the shape previews
    ShapeKind currentShapeKind = ShapeKind::rectangle;
    double shapeCornerRadius = 0;
    double shapeLineWidth = 4;
    std::optional<ShapeDraft> shapeDraft;
    mutable std::map<QUuid, ShapePreview> shapePreviews;
    // 39. text
    std::optional<TextDraft> textDraft; // the text being typed
    std::optional<LayerTextStyle> fontPreviewOriginal; // the draft's style before the previewed faces
    LayerTextStyle newTextStyle = defaultTextStyle(); // the style new text starts with
    // 40. the clone source and clone settings
    std::optional<QPointF> cloneSource;  // document coordinates
    CloneSettings cloneSettings;
    std::optional<QPointF> cloneOffset;  // of the last clone stroke that started with a source
    // 41. tips of the brush families that are not current
    std::map<int, SessionJobs::ParkedTip> parkedTips{{1, ParkedTip{40, 0, 1}},
                                                     {2, ParkedTip{40, 0, 1}}};
    // 42. brush continuation and preview revision
    std::optional<QPointF> lastPointer; // the latest raw pointer point of the open stroke
    std::optional<SessionJobs::LastBrushPoint> lastBrushPoint;
    // Bumped whenever a live stroke or raster preview changes or is dropped: the stroke revision.
    int previewRevision = 0;
    // 43. raster commit job
    std::optional<SessionJobs::CommittingRaster> committingRaster;
    // 44. the filter edit, the last filter settings and the preview queue
    std::optional<FilterEdit> filterEdit;   // the open filter edit
    FilterSettings filterSettings;          // what the next edit starts from; written on commit
    std::optional<FilterKind> lastFilter;   // the last committed repeatable filter
    bool filterPreviewRunning = false;      // a preview render is under way
    QUuid filterPreviewEditID;              // the edit it renders for; null drops its result
    std::optional<SessionJobs::Filtered> filterPreviewResult; // the ended render's result
    std::vector<SessionJobs::Committing> filterCommitWaiting; // commits waiting for a preview
    std::optional<SessionJobs::Committing> filterCommitting;  // the commit job under way
    // 45. the levels edit and its jobs
    std::optional<LevelsEdit> levels;
    QUuid levelsPreviewEditID;                         // null drops the running preview's result
    bool levelsPreviewRunning = false;
    std::optional<std::optional<QImage>> levelsPreviewResult; // the ended preview job's result
    int levelsHistogramRequest = 0;                    // only the newest count is delivered
    std::optional<LevelsHistograms> levelsHistogramResult;
    std::optional<std::function<void()>> levelsCommitCompletion;
    std::optional<SessionJobs::Leveled> levelsCommitResult;
    // 46. the hue/saturation edit and hue targeting
    std::optional<HueSaturationEdit> hueSaturationEdit;
    std::optional<HueSaturationJob> pendingHueJob;
    QUuid hueJobEditID;
    bool isRenderingHuePreview = false;
    std::optional<SessionJobs::Adjusted> huePreviewResult;
    std::optional<SessionJobs::CommittingHue> committingHue;
    std::optional<SessionJobs::Adjusted> hueCommitResult;
    std::optional<HueSampleMode> hueSampleMode;
    bool hueTargeting = false;
    std::optional<SessionJobs::HueTargetDrag> hueTargetDrag;
    // 47. adjustment editing
    std::optional<QUuid> adjustmentEditingID;
    std::optional<LayerAdjustment> adjustmentEditingOriginal; // the settings before editing
    QSet<QUuid> adjustmentInputsRendering; // layers whose input render is under way, one each
    // 48. effects editing
    std::optional<LayerEffectSelection> effectsEditing;
    std::optional<LayerEffectSelection> effectSelection;
    std::optional<LayerEffects> effectsEditingOriginal; // the effects before editing
    bool effectsChangeOpen = false; // a continuous change holds an edit bracket open
    // 49. the pixel clipboard: what this session last put on the system clipboard
    std::optional<PixelClipboard> pixelClipboardRecord;
    std::optional<CopiedLayer> copiedLayerRecord;
    // 50. the lasso and marquee gesture, their settings, the outline move and the amount prompt
    LassoKind lassoKind = LassoKind::Freehand;
    LassoKind marqueeKind = LassoKind::Rectangle;
    SelectionMode selectionModeChoice = SelectionMode::New;
    std::optional<SelectionMode> heldSelectionMode;
    bool selectionAntialiased = true;
    int selectionExpandAmount = 1;
    int selectionContractAmount = 1;
    int selectionFeatherAmount = 2;
    std::optional<SelectionAmountOperation> selectionAmountOperation;
    std::optional<LassoDraft> lassoDraft;
    std::optional<DocumentSelection> selectionMoveOrigin; // the selection when the outline move began
    std::optional<ColorRangeEdit> colorRange; // engaged while colour range mode is on
    // The newest colour range request; a job that is already superseded skips its work.
    std::shared_ptr<std::atomic<int>> colorRangeLatest = std::make_shared<std::atomic<int>>(0);
    // Where the document's layers lie, kept between questions (the active layer, its folders).
    mutable LayerLookup layerLookup;
};

template <typename Compute, typename Install>
void EditorSession::runJob(Compute compute, Install install)
{
    runJob(std::move(compute), std::move(install), JobEnd());
}

template <typename Compute, typename Install>
void EditorSession::runJob(Compute compute, Install install, JobEnd end)
{
    using Result = std::decay_t<std::invoke_result_t<Compute &>>;
    if constexpr (std::is_void_v<Result>) {
        startJob(std::move(compute), std::move(install), std::move(end));
    } else {
        // Written on the pool thread, read on the GUI thread after the future has finished.
        auto slot = std::make_shared<std::optional<Result>>();
        startJob([slot, compute = std::move(compute)]() mutable { slot->emplace(compute()); },
                 [slot, install = std::move(install)]() mutable { install(std::move(**slot)); },
                 std::move(end));
    }
}
