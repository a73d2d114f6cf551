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
// Memory is bounded by an entry limit over both stacks together and by a byte budget over the
// rasters that only the history keeps alive: each raster is counted once, by identity, however
// many entries hold it, and rasters the current document shows cost nothing. Undo steps are
// always dropped before redo steps, oldest first.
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

    // Negative limits count as 0.
    DocumentHistory(int entryLimit, long long byteLimit);

    // Opens a bracket; only the outermost one keeps the title and the document before.
    void begin(const QString &title, const std::optional<CanvasDocument> &document,
               std::optional<QUuid> activeLayerID);
    // Closes a bracket; the outermost one records a step when the document changed. An end
    // without a begin is ignored.
    void end(const std::optional<CanvasDocument> &document, std::optional<QUuid> activeLayerID);

    // The state to install, or none while a bracket is open or when there is nothing to undo.
    std::optional<Snapshot> undo();
    std::optional<Snapshot> redo();

    // Drops steps until both limits hold for the given current document.
    void trim(const std::optional<CanvasDocument> &current);
    // Bytes of the rasters held by the steps and not shown by the current document.
    qint64 retainedBytes(const std::optional<CanvasDocument> &current) const;

    // Forgets every step and any open bracket and names the state with one fresh revision,
    // saved and current alike. The limits stay.
    void reset();
    // Takes over the other history's steps and revision; keeps its own limits, saved revision
    // and bracket state. Used to record one step on a copy and install it afterwards.
    void adopt(DocumentHistory &&other);

    int entryLimit() const { return m_entryLimit; }
    qint64 byteLimit() const { return m_byteLimit; }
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
    // A raster's place in the byte accounting: the raster address (none for a plain QImage)
    // and the image's cache key, as ImageIdentity holds them.
    struct RasterKey
    {
        quintptr address = 0;
        qint64 key = 0;
        friend bool operator==(const RasterKey &, const RasterKey &) = default;
    };
    struct RasterKeyHash
    {
        size_t operator()(const RasterKey &key) const noexcept;
    };
    struct Retained
    {
        qint64 bytes = 0;
        qint64 references = 0;
    };
    using RasterKeySet = std::unordered_map<RasterKey, char, RasterKeyHash>;

    static RasterKey rasterKeyOf(const ImportedImage &image);
    // A thumbnail counts as a plain image of its own: no raster address, its cache key.
    static RasterKey thumbnailKeyOf(const ImportedImage &image);
    // Calls visit(key, bytes) for every raster of the document in layer order: the layer's
    // raster and its thumbnail, then the mask's raster and its thumbnail.
    template<typename Visit>
    static void forEachRaster(const std::optional<CanvasDocument> &document, Visit &&visit);

    void retain(const Entry &entry);
    // Releases the entry's rasters; a raster no entry holds any more leaves the total, and
    // also leaves `retained` when the current document does not show it.
    void release(const Entry &entry, const RasterKeySet &shown, qint64 &retained);
    qint64 retainedBeside(const RasterKeySet &shown) const;
    static RasterKeySet shownBy(const std::optional<CanvasDocument> &document);
    size_t entryCount() const { return m_undoEntries.size() + m_redoEntries.size(); }

    int m_entryLimit;
    qint64 m_byteLimit;
    std::vector<Entry> m_undoEntries;
    std::vector<Entry> m_redoEntries;
    QUuid m_revision;
    QUuid m_savedRevision;
    std::optional<Snapshot> m_pending;
    QString m_title = QStringLiteral("Edit");
    int m_depth = 0;

    // Reference counts of every raster (and thumbnail) held by the entries of both stacks,
    // kept up to date as entries come and go, so the byte budget is checked without walking
    // every entry after every edit.
    std::unordered_map<RasterKey, Retained, RasterKeyHash> m_retained;
    qint64 m_retainedTotal = 0;
};
