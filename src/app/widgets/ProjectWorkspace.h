#pragma once

#include "document/CanvasDocument.h"
#include "document/ImageLayer.h"
#include "panels/LayerRowPayload.h"
#include "raster/ImportedImage.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ProjectTab;
struct ProjectSnapshot;
class QMimeData;
class QTimer;
class QWidget;

// The open projects of the process, one tab each, in strip order, and the current one. The main
// window, the tab strip, the menus, the content view and the layer list read it and re-read it
// on changed(). There is one workspace per process; main builds it.
//
// Multi-step flows (open, receive, close, quit) take a completion callback, handle one item at
// a time, start the next item from the callback of the previous one, and report their end
// through finish(), a queued call: never on the caller's stack. While a flow runs `managing` is
// raised, which closes the switching gate canSwitch(): tab switches, new canvases, closes and
// other flows wait (received files wait for the flow's end or the session's file-request gate)
// or are refused. Every callback handed to a
// session, controller, timer or dialog holds a QPointer to the workspace (and a shared pointer to
// its tab), does nothing once the workspace is gone, and catches every exception: a failure is
// logged on lcApp, lowers `managing` and ends its flow as failed.
//
// GUI thread only.
class ProjectWorkspace : public QObject
{
    Q_OBJECT

public:
    // The MIME type of a layer-row drag (LayerRowPayload).
    static inline const QString &layerType = LayerRowPayload::layerType;

    // One blank tab named "Untitled", current; its session ignores the clipboard's size.
    ProjectWorkspace();
    ~ProjectWorkspace() override;

    // --- Tabs and the switching gate (ProjectWorkspace.cpp) ---

    // The tab with that id, or none.
    std::shared_ptr<ProjectTab> tab(QUuid id) const;
    // The tab named by selectedID, else the first tab.
    ProjectTab &current() const;
    // False while a flow runs, while the current session cannot start a project operation, or
    // while it has a hue/saturation or filter edit, a gradient draft, a pixel move or the colour
    // picker open.
    bool canSwitch() const;
    // True with more than one tab; a lone tab only when it is not blank.
    bool canClose(const ProjectTab &tab) const;
    // Without a document, a project path or work the history still holds (an undone import):
    // a lone blank tab takes the next received picture or opened project.
    static bool isBlank(const ProjectTab &tab);
    // Makes another tab current behind the gate, once settleLeftTab agrees.
    void select(QUuid id);
    // With reuseBlank, the lone blank current tab when there is one (nothing emitted); otherwise
    // appends a new blank tab, makes it current and emits changed().
    ProjectTab &addTab(bool reuseBlank);
    // Removes the tab; the tab now at its place (or the new last one) becomes current when it
    // was current; a removed last tab is replaced by a new blank one.
    void removeTab(QUuid id);
    // Moves the tab to the index (clamped); the current tab stays current.
    void moveTab(QUuid id, int index);
    // "Untitled", else "Untitled N" with the smallest N from 2 not among the tab titles.
    QString freeUntitledName() const;
    // Stores the flag and emits changed(), even when it did not change.
    void setManaging(bool flag);
    // Runs done (when set) from the event loop, after the current call stack has unwound; not
    // at all once the workspace is gone.
    void finish(const std::function<void()> &done);
    void finish(const std::function<void(bool)> &done, bool ok);

    // A layer id from one line of a layer-row drag: the trimmed text must be the canonical
    // uuidString form of the id, in any letter case.
    static std::optional<QUuid> layerID(const QString &text);
    // The accepted ids of a layer-row drag, in order; none without layerType data.
    static std::vector<QUuid> layerIDs(const QMimeData &data);

    // --- Opening and receiving (ProjectWorkspace+Receive.cpp) ---

    // Opens a project folder, asking for one ("Open Project") when path is empty; done(true)
    // when a project is now open in a tab. Refused (false) while the gate is closed.
    void open(std::optional<QString> path, std::function<void(bool)> done);
    // Makes the project at path current, opening it into a new tab (replacing a lone blank tab)
    // when it is not open yet. done must be set; it is called directly.
    void loadProject(const QString &path, std::function<void(bool)> done);
    // Behind the gate, once settleLeftTab agrees: appends a new blank tab.
    void newCanvas();
    // Opens project folders as tabs and imports pictures, one after another, into the target
    // tab, or each into a tab of its own (the first filling a lone blank tab). While the gate is
    // closed, or the window's close is asked, it waits (waitToReceive) and starts when the gate
    // opens, in the order received; an agreed close of the window drops it.
    void receive(const QList<QUrl> &urls, std::optional<QUuid> target, std::optional<QPointF> point,
                 std::function<void()> done);
    void receiveNext(QList<QUrl> urls, std::optional<QUuid> target, std::optional<QPointF> point,
                     std::function<void()> done);
    // The data of a drop: files and pictures go through the import of dropped data (which hands
    // local files back to receive); layer rows are copied into the target (copyNext).
    void receiveProviders(const QMimeData &data, std::optional<QUuid> target,
                          std::optional<QPointF> point, std::function<void()> done);
    void importNext(std::vector<std::shared_ptr<QMimeData>> items, std::optional<QUuid> target,
                    std::optional<QPointF> point, std::function<void()> done);
    // The files of one open (the command line, a drop, a project controller's files) are one
    // request: the failures of all of them are collected while a report is open and shown
    // together, as one import alert on the current tab, when the outermost report ends (the
    // tab's own import error, when one is up, keeps its lines first).
    void beginReport();
    void endReport();
    void reportFailures(const QStringList &lines);
    // Whether a drop target (a tab, or none for a new tab) may take the drag: false only when
    // the dragged layer rows come from that very tab.
    bool canReceiveDrag(const QMimeData &data, std::optional<QUuid> target) const;

    // --- Copying layers between projects (ProjectWorkspace+Copy.cpp, +Place.cpp) ---

    // A copy of layers from one tab into another, from its checks to its placement.
    struct Copy
    {
        std::vector<QUuid> ids;            // the layers asked for, in the caller's order
        std::shared_ptr<ProjectTab> source;
        std::shared_ptr<ProjectTab> target;
        CanvasDocument document{0, 0};     // the source document when the copy started
        std::vector<ImageLayer> layers;    // the copied layers, bottom to top
        QSet<QUuid> copiedIDs;             // ids and all their descendants
        std::optional<QPointF> point;      // the drop point in target document coordinates
    };
    // What the bake job yields: pixels of layers whose live-mask source stays behind, by source
    // layer id, or the message of the failure that stopped it.
    struct Baked
    {
        std::map<QUuid, ImportedImage> images;
        std::optional<QString> error;
    };

    // The tab holding the first dragged layer row, or none.
    std::optional<QUuid> draggedLayerSource(const QMimeData &data) const;
    // Copies the layers (with their descendants) into the target tab, or into a new tab without
    // one, as one undo step there. Live masks whose source stays behind are baked in the
    // background; done runs (queued) once on every path.
    void copyLayers(const std::vector<QUuid> &ids, std::optional<QUuid> target, std::optional<QPointF> point,
                    std::function<void()> done);
    void copyLayer(QUuid id, std::optional<QUuid> target, std::optional<QPointF> point, std::function<void()> done);
    // Copies each listed layer by its own copy, one after another; done runs after the last.
    void copyNext(std::vector<QUuid> ids, std::optional<QUuid> target, std::optional<QPointF> point,
                  std::function<void()> done);
    // Pastes layers copied in an open tab into the current tab; false when there are none.
    bool pasteCopiedLayer();
    // Installs a finished copy in its target tab and makes that tab current.
    void place(const Copy &copy, const std::map<QUuid, ImportedImage> &images);
    // Replaces the live-mask baker of copies (tests feed failures through it). GUI thread, only
    // while no copy runs.
    using LayerBaker = std::function<std::optional<ImportedImage>(const ProjectSnapshot &, QUuid)>;
    static LayerBaker bakerOverride;

    // --- Closing and quitting (ProjectWorkspace+Close.cpp) ---

    // Closes the tab once its controller agrees; done is queued whether or not it closed.
    void close(QUuid id, std::function<void()> done);
    // Commits text being typed in every tab, settles the current tab's pending edits, then asks
    // every tab in quitOrder(); done(true) when all agreed. Always queued.
    void confirmQuit(std::function<void(bool)> done);
    // The main window's quit entry: every tab is asked, also one whose imports are under way
    // (they run on meanwhile), also while files received from the command line or a drop are
    // worked through (the receive flow takes no step while the questions are open); when every
    // tab agreed, the receive flow ends without starting its other files, files waiting to be
    // received are dropped, every tab's imports are given up at once
    // (EditorSession::abandonImports), the tabs are replaced by one blank tab, the window's
    // "closeConfirmed" property is set and the window closed, without waiting for a read to end.
    // Refused, the receive flow goes on where it was. No request is dropped: one that cannot be
    // asked yet (another flow runs, a tab is busy, a dialog other than an import's sheet holds
    // the window) waits, its reason in the log and the status bar, and is asked once it can; a
    // request while the window's questions are open is the one being asked.
    void closeWindow(QWidget *window);
    // Why the window's close cannot be asked now, in the status bar's words; empty when it can.
    QString closeWait(const QWidget *window) const;
    // On the current tab, through EditorSession::settlePendingEdits for closing: applies text
    // being typed, commits a gradient draft and a pixel move, applies an open transform, then
    // calls done (when the workspace still exists), also when something could not be settled.
    // The sheets that preview the document, the selection amount and the colour picker stay as
    // they are: they are cancelled once the close is agreed, so that Cancel changes nothing.
    void settlePendingEdits(std::function<void()> done);
    // Commits text being typed in every tab, in quit order; false at the first that cannot.
    bool finishTextEditing();
    // The current tab, then every other tab in strip order.
    std::vector<std::shared_ptr<ProjectTab>> quitOrder() const;
    void askNext(std::vector<std::shared_ptr<ProjectTab>> order, std::size_t index,
                 std::function<void(bool)> done);

    // --- State, read directly; changed only by the operations above ---

    // The main window; stored by it when it is built. Tab controllers parent their dialogs to it.
    QPointer<QWidget> window;
    // Strip order, left to right; never empty between operations.
    std::vector<std::shared_ptr<ProjectTab>> tabs;
    QUuid selectedID;
    // Raised while a multi-step flow runs.
    bool managing = false;

Q_SIGNALS:
    void changed();

private:
    // Raised while closeWindow's questions are open: the tabs' imports do not hold them.
    bool closingWindow = false;
    // Raised while a receive flow holds `managing`: the window's close is asked beside it, and
    // the close's own end leaves `managing` to the receive flow.
    bool receiving = false;
    // The running receive flow's completion, for a close that ends the flow, and its next step,
    // held while closeWindow's questions are open.
    std::function<void()> receiveDone;
    std::function<void()> heldReceiveStep;
    // Counts the window's agreed closes: a flow begun before one takes no further step.
    int windowCloses = 0;
    // A close of the window that waits until it can be asked, looked at again every 100 ms
    // (closeRetry, made on the first wait).
    QPointer<QWidget> heldClose;
    QTimer *closeRetry = nullptr;
    // Raised when the quit flow refused because a tab was still busy after settling (no answer
    // of the user's): closeWindow then waits again instead of ending.
    bool quitRefusedAsBusy = false;
    void holdClose(QWidget *window, const QString &reason);
    // Whether the quit flow may start now: no other flow runs, or only a receive flow while the
    // window is being closed.
    bool mayAskToQuit() const;
    // Ends the receive flow: lowers `managing` and queues done.
    void endReceive(const std::function<void()> &done);
    // The window's close was agreed: the receive flow ends where it is (its completion queued),
    // files waiting to be received are dropped and no failure of them is reported.
    void endFlowsForClose();
    // The window's close was refused: the receive flow takes its held step, or, with no flow
    // running, the files that arrived meanwhile are received.
    void goOnAfterRefusedClose();
    // Before the current tab is left (select, newCanvas): settles its edit in progress there
    // (EditorSession::settlePendingEdits), at once but for a commit that is a job, which ends
    // while the other tab is in front. False when a drag is under way: the settle refused it and
    // said why.
    bool settleLeftTab();
    // Runs one step of a flow. An exception is logged on lcApp and the flow ends through
    // `failed` (which lowers `managing` when the flow raised it); `failed` is guarded too.
    void guard(const char *flow, const std::function<void()> &step,
               const std::function<void()> &failed);
    // Holds a received batch until the gate opens: until the running flow ends, else until the
    // current session's file-request gate lets it through.
    void waitToReceive(std::function<void()> request);
    // Tries every waiting batch again, oldest first.
    void resumeReceives();
    std::vector<std::function<void()>> waitingReceives;
    int openReports = 0;
    QStringList reportedFailures;
    // Ends a flow that raised `managing`: lowers it, unless a receive flow still holds it (the
    // window's close asked beside one), and queues done.
    void endFlow(const std::function<void()> &done);
    void endFlow(const std::function<void(bool)> &done, bool ok);
    // Drops tab references on a later turn of the event loop, never inside the tab's own
    // session or controller code that ran the callback holding them.
    static void releaseLater(std::vector<std::shared_ptr<ProjectTab>> held);
    // A completion that runs at most once, however many paths of a flow reach its end.
    template <typename... Args>
    static std::function<void(Args...)> once(std::function<void(Args...)> call)
    {
        if (!call)
            return {};
        auto slot = std::make_shared<std::function<void(Args...)>>(std::move(call));
        return [slot](Args... args) {
            if (const std::function<void(Args...)> pending = std::exchange(*slot, nullptr))
                pending(args...);
        };
    }
};
