#pragma once

#include "document/CanvasDocument.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <unordered_map>
#include <vector>

// Whole-document undo and redo for one open document.
//
// Every undoable operation runs inside begin/end brackets, which nest; the outermost pair
// compares the document before and after and records one step only when they differ (the
// active layer alone never makes a step). Every document state is named by a revision id:
// the document has unsaved changes exactly when revision() differs from savedRevision().
//
// Memory is bounded by an entry limit over both stacks together, by a byte budget over the
// rasters that only the history keeps alive and by a budget over the layer records that only the
// history keeps alive: each raster and record is counted once however many entries hold it, and
// what the current document shows costs nothing. States share their unchanged layer records
// (LayerList), so a step costs what it changed. Undo steps are always dropped before redo steps,
// oldest first.
//
// GUI thread only. Refusals are reported by result; nothing here throws but allocation.
class DocumentHistory
{
public:
    struct Snapshot
    {
        std::optional<CanvasDocument> document; // none when no document was open
        std::optional<QUuid> activeLayerID;
        QUuid revision;
    };

    struct Entry
    {
        QString title; // the title given to the outermost begin
        Snapshot before;
        Snapshot after;
    };

    // The session's budget over layer records (64 MiB).
    static constexpr qint64 defaultRecordByteLimit = qint64(64) << 20;

    // Negative limits count as 0.
    DocumentHistory(int entryLimit, long long byteLimit,
                    long long recordByteLimit = defaultRecordByteLimit);

    // Opens a bracket; only the outermost one keeps the title and the document before.
    void begin(const QString &title, const std::optional<CanvasDocument> &document,
               std::optional<QUuid> activeLayerID);
    // Closes a bracket; the outermost one records a step when the document changed. An end
    // without a begin is ignored.
    void end(const std::optional<CanvasDocument> &document, std::optional<QUuid> activeLayerID);

    // The state to install, or none while a bracket is open or when there is nothing to undo.
    std::optional<Snapshot> undo();
    std::optional<Snapshot> redo();

    // Drops steps until every limit holds for the given current document.
    void trim(const std::optional<CanvasDocument> &current);
    // Bytes of the rasters held by the steps and not shown by the current document. A tiled
    // raster counts its base, its patch images and its flattened copy (once made), each once.
    qint64 retainedBytes(const std::optional<CanvasDocument> &current) const;
    // Bytes of the layer records, their out-of-line parts and the layer lists held by the steps
    // and not by the current document: each counted once, by address.
    qint64 retainedRecordBytes(const std::optional<CanvasDocument> &current) const;

    // Forgets every step and any open bracket and names the state with one fresh revision,
    // saved and current alike. The limits stay.
    void reset();
    // Takes over the other history's steps and revision; keeps its own limits, saved revision
    // and bracket state. Used to record one step on a copy and install it afterwards.
    void adopt(DocumentHistory &&other);

    int entryLimit() const { return m_entryLimit; }
    qint64 byteLimit() const { return m_byteLimit; }
    qint64 recordByteLimit() const { return m_recordByteLimit; }
    // Oldest first; the last one is undone next.
    const std::vector<Entry> &undoEntries() const { return m_undoEntries; }
    // The last one is redone next; the first is farthest from the current state.
    const std::vector<Entry> &redoEntries() const { return m_redoEntries; }
    QUuid revision() const { return m_revision; }
    QUuid savedRevision() const { return m_savedRevision; }
    // Written by the project controller after a successful save.
    void setSavedRevision(const QUuid &revision) { m_savedRevision = revision; }
    const std::optional<Snapshot> &pending() const { return m_pending; }
    QString title() const { return m_title; }
    int depth() const { return m_depth; }

private:
    // One counted thing: a layer record, an out-of-line part of one, a layer list's storage or a
    // chunk of it, a raster or one QImage of a raster. `history` counts what holds it in the history, `shown`
    // what holds it in the current document; its bytes are retained while history > 0 and
    // shown == 0.
    struct Count
    {
        qint64 bytes = 0;
        qint64 history = 0;
        qint64 shown = 0;
    };
    // Bytes held by the history, and of those the bytes the current document holds as well.
    struct Ledger
    {
        qint64 total = 0;
        qint64 shown = 0;
        qint64 retained() const { return total - shown; }
    };
    struct IdentityHash
    {
        size_t operator()(const ImageIdentity &identity) const noexcept;
    };
    // A raster is counted by its images: a plain raster as its own image, a tiled one as its
    // base, each patch image and the flattened copy once one was made (by QImage cache key), so
    // that tiled rasters sharing a base and untouched patches share their cost.
    struct RasterCount : Count
    {
        std::vector<std::pair<qint64, qint64>> images; // (cache key, bytes)
        bool flattened = false; // the flattened copy is among the images
    };

    // Finds the record of a layer list for a layer (by id).
    class SameLayer;
    struct HeavyPixels;
    // A record of a list that another list does not hold, and where it stands in its list.
    struct Missing
    {
        LayerHandle record;
        size_t place = 0;
    };
    // The records of `list` that `other` does not hold, each once.
    static std::vector<Missing> missingFrom(const LayerList &list, const LayerList *other);

    // Counts a layer record into or out of the history (history ±1) or the current document
    // (shown ±1); a record entering or leaving either side does the same for its rasters.
    void countRecord(const LayerHandle &record, int history, int shown);
    void countRaster(const ImportedImage &image, int history, int shown);
    // Counts the base and patch images of a record's tiled rasters that the same layer's record
    // in the neighbouring state does not hold. These images are counted once per run of
    // neighbouring states that hold them in that layer, so a commit costs what it changed.
    void countParts(const Missing &missing, SameLayer &partners, int history, int shown);
    void countImage(qint64 key, qint64 bytes, int history, int shown);
    // Counts a list's storage and each of its chunks that `other` does not hold.
    void countStorage(const LayerList &layers, const LayerList *other, int history, int shown);
    // Counts a record, a part of one or a list's storage by its address; returns how its two
    // memberships changed (-1 left, 0 unchanged, 1 entered).
    std::pair<int, int> countBytes(const void *key, qint64 bytes, int history, int shown);
    // Counts a document into (+1) or out of (-1) the sequence of history states next to the
    // neighbouring state: only what the neighbour does not hold changes the counts, so a state
    // that shares its list with its neighbour costs nothing to add or drop. Records leaving the
    // history go to `leaving`, when given, to be freed off the GUI thread.
    void countState(const std::optional<CanvasDocument> &document,
                    const std::optional<CanvasDocument> *neighbour, int delta, HeavyPixels *leaving = nullptr);
    // Makes `current` the document whose holdings cost nothing.
    void show(const std::optional<CanvasDocument> &current);

    // The states in history order: each undo entry's before and after, oldest first, then each
    // redo entry's before and after, nearest first. Steps are only added and dropped at the ends.
    const std::optional<CanvasDocument> *lastState() const;
    void dropOldest();
    void dropFarthestRedo();
    size_t entryCount() const { return m_undoEntries.size() + m_redoEntries.size(); }
    bool overBudget() const;
    // The ledgers seen from a current document other than the one last shown.
    std::pair<qint64, qint64> retainedBeside(const std::optional<CanvasDocument> &current) const;

    int m_entryLimit;
    qint64 m_byteLimit;
    qint64 m_recordByteLimit;
    std::vector<Entry> m_undoEntries;
    std::vector<Entry> m_redoEntries;
    QUuid m_revision;
    QUuid m_savedRevision;
    std::optional<Snapshot> m_pending;
    QString m_title = QStringLiteral("Edit");
    int m_depth = 0;

    // Kept up to date as states come and go, so the budgets are checked without walking every
    // entry after every edit.
    std::unordered_map<const void *, Count> m_records; // records, out-of-line parts, list storage, chunks
    std::unordered_map<ImageIdentity, RasterCount, IdentityHash> m_rasters;
    std::unordered_map<qint64, Count> m_images;
    Ledger m_recordBytes;
    Ledger m_rasterBytes;
    // The layers of the current document as last counted (shown).
    std::optional<LayerList> m_shown;
};
