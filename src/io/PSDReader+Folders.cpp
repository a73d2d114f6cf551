// Folders the editor cannot draw as Photoshop does: a Normal folder composed on its own first, a
// folder below full opacity whose layers overlap. Found from the pixels the layers hold.
#include "io/PSDReader.h"

#include "io/PSDNotes.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// A set of canvas pixels: one bit a pixel, in tiles of 64 x 64 kept only where the set holds a
// pixel, shared between copies until one of them changes a tile. Its work grows with the tiles
// it holds, not with how ragged its outline is (a union of crossing lines stays as cheap as the
// lines).
class PixelSet
{
public:
    static constexpr int side = 64;

    bool isEmpty() const { return m_tiles.empty(); }
    qint64 tileCount() const { return qint64(m_tiles.size()); }

    // Where the last run was added: rows of a layer are added one after the other into the same
    // few tiles, so the tile of the last run is looked up once, not once a row. Valid while the
    // set is only added to.
    struct RunCursor
    {
        quint64 key = ~quint64(0);
        quint64 *rows = nullptr;
    };

    // Adds the pixels first .. end - 1 of row y (0 <= first < end, y >= 0).
    void addRun(int y, int first, int end, RunCursor &cursor)
    {
        const int row = y % side;
        for (int x = first; x < end;) {
            const int tileEnd = std::min(end, (x / side + 1) * side);
            const int from = x % side;
            const int count = tileEnd - x;
            const quint64 bits = (count == side ? ~quint64(0) : ((quint64(1) << count) - 1)) << from;
            const quint64 at = key(x / side, y / side);
            if (at != cursor.key) {
                cursor.key = at;
                cursor.rows = writable(at).data();
            }
            cursor.rows[row] |= bits;
            x = tileEnd;
        }
    }

    bool intersects(const PixelSet &other) const
    {
        const PixelSet &small = tileCount() <= other.tileCount() ? *this : other;
        const PixelSet &large = &small == this ? other : *this;
        for (const auto &[at, tile] : small.m_tiles) {
            const auto found = large.m_tiles.find(at);
            if (found == large.m_tiles.end())
                continue;
            for (size_t row = 0; row < side; ++row) {
                if ((*tile)[row] & (*found->second)[row])
                    return true;
            }
        }
        return false;
    }

    void unite(const PixelSet &other)
    {
        for (const auto &[at, tile] : other.m_tiles) {
            const auto found = m_tiles.find(at);
            if (found == m_tiles.end()) {
                m_tiles.emplace(at, tile);
                continue;
            }
            if (found->second == tile)
                continue;
            Tile &mine = writable(at);
            for (size_t row = 0; row < side; ++row)
                mine[row] |= (*tile)[row];
        }
    }

    // Whether some pixel of this set lies in `within` and not in `without`.
    bool reaches(const PixelSet &within, const PixelSet &without) const
    {
        for (const auto &[at, tile] : m_tiles) {
            const auto in = within.m_tiles.find(at);
            if (in == within.m_tiles.end())
                continue;
            const auto out = without.m_tiles.find(at);
            for (size_t row = 0; row < side; ++row) {
                const quint64 hidden = out == without.m_tiles.end() ? 0 : (*out->second)[row];
                if ((*tile)[row] & (*in->second)[row] & ~hidden)
                    return true;
            }
        }
        return false;
    }

private:
    using Tile = std::array<quint64, side>; // row r, bit c: the pixel (64 tx + c, 64 ty + r)

    static quint64 key(int tileX, int tileY) { return quint64(quint32(tileY)) << 32 | quint32(tileX); }

    Tile &writable(quint64 at)
    {
        auto found = m_tiles.find(at);
        if (found == m_tiles.end())
            found = m_tiles.emplace(at, std::make_shared<Tile>()).first;
        else if (found->second.use_count() > 1)
            found->second = std::make_shared<Tile>(*found->second);
        return *found->second;
    }

    std::map<quint64, std::shared_ptr<Tile>> m_tiles;
};

// Where a layer shows on the canvas (alpha above 0 under its mask), and where it hides
// everything below it: the opaque pixels of a Normal layer at full opacity, not clipped and
// without a mask in use.
struct LayerPixels
{
    PixelSet shown;
    PixelSet opaque;
};

bool hidesBelow(const PSDRecord &record)
{
    return !record.isGroup && !record.clipping && record.opacity >= 1 && !record.adjustment
        && !(record.mask && record.maskEnabled) && record.blendMode() == LayerBlendMode::normal;
}

LayerPixels pixelsOf(const PSDRecord &record, const QRect &canvas)
{
    LayerPixels out;
    const QRect area = record.bounds.toAlignedRect();
    const QRect seen = area & canvas;
    if (seen.isEmpty())
        return out;
    QImage image = *record.pixels;
    if (image.size() != area.size()) {
        // Stretched over its rectangle: taken as showing all of it.
        PixelSet::RunCursor cursor;
        for (int y = seen.top(); y <= seen.bottom(); ++y)
            out.shown.addRun(y, seen.left(), seen.right() + 1, cursor);
        return out;
    }
    int alphaByte = 3;
    switch (image.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBA8888:
        break;
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB32:
        alphaByte = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;
        break;
    default:
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        break;
    }
    // The mask where it lies on whole pixels at its own size; a mask stretched otherwise is left
    // out, so the layer counts as showing more than it does, never less.
    std::optional<QImage> mask;
    QRect maskArea;
    uchar outside = 255;
    if (record.mask && record.maskEnabled && !record.mask->isNull()) {
        maskArea = record.maskBounds.toAlignedRect();
        if (QRectF(maskArea) == record.maskBounds && record.mask->size() == maskArea.size()) {
            mask = record.mask->convertToFormat(QImage::Format_Grayscale8);
            outside = record.maskDefaultColor;
        }
    }
    const bool opaqueWanted = hidesBelow(record);
    PixelSet::RunCursor shownCursor;
    PixelSet::RunCursor opaqueCursor;
    for (int y = seen.top(); y <= seen.bottom(); ++y) {
        const uchar *row = image.constScanLine(y - area.top());
        const bool maskRow = mask && y >= maskArea.top() && y <= maskArea.bottom();
        const uchar *maskLine = maskRow ? mask->constScanLine(y - maskArea.top()) : nullptr;
        const auto maskAt = [&](int x) -> uchar {
            if (!mask)
                return 255;
            if (!maskLine || x < maskArea.left() || x > maskArea.right())
                return outside;
            return maskLine[x - maskArea.left()];
        };
        int shownFrom = -1;
        int opaqueFrom = -1;
        for (int x = seen.left(); x <= seen.right() + 1; ++x) {
            const bool inside = x <= seen.right();
            const uchar alpha = inside ? row[(x - area.left()) * 4 + alphaByte] : 0;
            const bool shows = inside && alpha > 0 && maskAt(x) > 0;
            if (shows && shownFrom < 0)
                shownFrom = x;
            if (!shows && shownFrom >= 0) {
                out.shown.addRun(y, shownFrom, x, shownCursor);
                shownFrom = -1;
            }
            const bool hides = opaqueWanted && alpha == 255;
            if (hides && opaqueFrom < 0)
                opaqueFrom = x;
            if (!hides && opaqueFrom >= 0) {
                out.opaque.addRun(y, opaqueFrom, x, opaqueCursor);
                opaqueFrom = -1;
            }
        }
    }
    return out;
}

// What the content of a folder does, as far as passing it through can show: where opaque layers
// already hide what lies below (from the start of the nearest folder composed on its own), where
// layers show, whether two of them show on one pixel (an adjustment counts as showing over the
// whole canvas), whether one blends other than Normal where nothing of the folder hides the
// outside, whether it holds an adjustment.
struct FolderContent
{
    PixelSet below; // what the document holds below the folder (of the folder composed on its own)
    PixelSet covered;
    PixelSet painted;
    bool overlaps = false;
    bool mixes = false;
    bool adjusts = false;

    void paint(const PixelSet &pixels)
    {
        overlaps = overlaps || adjusts || painted.intersects(pixels);
        painted.unite(pixels);
    }
    void adjust()
    {
        overlaps = overlaps || adjusts || !painted.isEmpty();
        adjusts = true;
    }
    // Whether a layer showing on these pixels blends with something below the folder that the
    // folder's own content does not hide.
    bool reachesBelow(const PixelSet &pixels) const { return pixels.reaches(below, covered); }
};

// The work of one tile operation and of reading one pixel, in the allowance's units.
constexpr qint64 tileWork = 4;
constexpr qint64 pixelsPerWork = 8;

} // namespace

// The editor's folders pass through: the folder's opacity reaches each of its layers, and its
// layers blend with everything below. A Normal folder of Photoshop is composed on its own first,
// then laid over what is below at its opacity; a pass-through folder's layers blend with what is
// below, and the result is laid over it at the folder's opacity. A Normal folder differs where it
// holds a layer that blends other than Normal (or an adjustment) over something below the folder
// that its own opaque layers do not hide, where below full opacity it holds layers that show on
// one pixel or an adjustment, and where it has effects; a pass-through folder differs below full
// opacity where its layers show on one pixel, an adjustment among them. Such a folder is told so.
// Folders that pass through hand their content on to the folder they are in.
//
// The pixel sets grow with the layers' pixels and places, which the file sets: each record's
// work (the pixels it shows, the tiles its steps meet) is taken off the allowance before it is
// done. Once over it the walk ends; the folders it did not finish are told that they were not
// checked.
void PSDReader::noteIsolatedFolders(std::vector<PSDRecord> &records, const std::vector<CheckedFolder> &folders,
                                    QSizeF canvas, PSDWorkAllowance &work)
{
    if (folders.empty())
        return;
    std::set<QUuid> isolated;
    for (const CheckedFolder &folder : folders) {
        if (folder.normal)
            isolated.insert(records[folder.index].id);
    }
    // What lies below a folder matters only to a Normal folder.
    const bool belowMatters = !isolated.empty();
    std::map<QUuid, const PSDRecord *> groups;
    for (const PSDRecord &record : records) {
        if (record.isGroup)
            groups[record.id] = &record;
    }
    const QRect wholeCanvas = QRectF(QPointF(0, 0), canvas).toAlignedRect();
    std::map<QUuid, FolderContent> contents;
    PixelSet painted; // what the document holds so far, bottom up
    // A folder's content as its first record meets it: what lies below it then; a folder that
    // passes through starts from its own folder's content at that point.
    const std::function<FolderContent &(const QUuid &)> contentOf = [&](const QUuid &id) -> FolderContent & {
        if (const auto found = contents.find(id); found != contents.end())
            return found->second;
        FolderContent start;
        start.below = painted;
        const auto group = groups.find(id);
        if (group != groups.end() && !isolated.contains(id) && group->second->blendKey == QLatin1String("pass")
            && group->second->parent) {
            const FolderContent &outer = contentOf(*group->second->parent);
            start.below = outer.below;
            start.covered = outer.covered;
        }
        return contents.emplace(id, std::move(start)).first->second;
    };
    const auto shown = [&](const PSDRecord &record) {
        if (!record.visible)
            return false;
        for (std::optional<QUuid> up = record.parent; up;) {
            const auto group = groups.find(*up);
            if (group == groups.end())
                break;
            if (!group->second->visible)
                return false;
            up = group->second->parent;
        }
        return true;
    };
    size_t walked = records.size(); // the records whose pixels were worked out
    for (size_t index = 0; index < records.size(); ++index) {
        const PSDRecord &record = records[index];
        if (!shown(record))
            continue;
        const QRect area = record.bounds.toAlignedRect() & wholeCanvas;
        const bool paints = !record.isGroup && record.kind != PSDRecord::Adjustment && record.pixels && !area.isEmpty()
            && record.opacity > 0;
        // Reading the pixels, then every tile the steps may meet: copying what the document holds
        // for each folder met here first, joining, cutting and comparing the folder's sets.
        qint64 tiles = paints ? (qint64(area.width()) / PixelSet::side + 2) * (qint64(area.height()) / PixelSet::side + 2) : 0;
        for (std::optional<QUuid> up = record.parent; up;) {
            if (!contents.contains(*up))
                tiles += painted.tileCount();
            const auto group = groups.find(*up);
            up = group == groups.end() ? std::nullopt : group->second->parent;
        }
        if (record.parent) {
            if (const auto container = contents.find(*record.parent); container != contents.end())
                tiles += container->second.below.tileCount() + container->second.covered.tileCount()
                    + container->second.painted.tileCount();
            if (const auto own = contents.find(record.id); record.isGroup && own != contents.end())
                tiles += own->second.painted.tileCount() + own->second.covered.tileCount();
        }
        const qint64 pixels = paints ? qint64(area.width()) * area.height() : 0;
        if (!work.take(tileWork * tiles + pixels / pixelsPerWork + 1)) {
            walked = index;
            break;
        }
        for (std::optional<QUuid> up = record.parent; up;) {
            contentOf(*up);
            const auto group = groups.find(*up);
            up = group == groups.end() ? std::nullopt : group->second->parent;
        }
        const LayerPixels layer = paints ? pixelsOf(record, wholeCanvas) : LayerPixels{};
        if (belowMatters)
            painted.unite(layer.shown);
        if (!record.parent)
            continue;
        FolderContent &container = contentOf(*record.parent);
        if (record.isGroup) {
            const auto own = contents.find(record.id);
            if (own == contents.end())
                continue; // an empty folder
            const FolderContent &content = own->second;
            if (record.blendKey == QLatin1String("pass") && !isolated.contains(record.id)) {
                container.overlaps = container.overlaps || content.overlaps
                    || container.painted.intersects(content.painted)
                    || (container.adjusts && (!content.painted.isEmpty() || content.adjusts))
                    || (content.adjusts && !container.painted.isEmpty());
                container.painted.unite(content.painted);
                container.covered = content.covered;
                container.mixes = container.mixes || content.mixes;
                container.adjusts = container.adjusts || content.adjusts;
            } else {
                if (record.blendKey != QLatin1String("pass"))
                    container.mixes = container.mixes || container.reachesBelow(content.painted);
                container.paint(content.painted);
            }
            continue;
        }
        if (record.kind == PSDRecord::Adjustment) {
            if (!record.adjustment || !(record.opacity > 0))
                continue; // one left out is told by itself
            container.adjust();
            container.mixes = container.mixes || container.below.reaches(container.below, container.covered);
            continue;
        }
        if (layer.shown.isEmpty())
            continue;
        const std::optional<LayerBlendMode> mode = record.blendMode();
        if (mode && *mode != LayerBlendMode::normal)
            container.mixes = container.mixes || container.reachesBelow(layer.shown);
        container.paint(layer.shown);
        container.covered.unite(layer.opaque);
    }
    for (const CheckedFolder &checked : folders) {
        PSDRecord &folder = records[checked.index];
        if (!shown(folder))
            continue;
        // A folder's content is whole once the walk has passed its record, which follows it.
        if (checked.index >= walked && !checked.effects) {
            folder.readerNotes.push_back(checked.normal ? PSDNotes::normalFolderUnchecked()
                                                        : PSDNotes::folderOpacityUnchecked());
            continue;
        }
        const auto content = contents.find(folder.id);
        const bool found = content != contents.end();
        if (checked.normal) {
            const bool differs = found
                && (content->second.mixes || (folder.opacity < 1 && (content->second.overlaps || content->second.adjusts)));
            if (checked.effects || differs)
                folder.readerNotes.push_back(PSDNotes::normalFolderPassesThrough());
        } else if (found && folder.opacity < 1 && content->second.overlaps) {
            folder.readerNotes.push_back(PSDNotes::folderOpacityApart());
        }
    }
}
