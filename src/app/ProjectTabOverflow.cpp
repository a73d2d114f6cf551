/*
 * Decides which tabs fit in a strip and computes their positions without touching any widget. If
 * the full row fits, it is laid out from 0; otherwise the longest run of last tabs that fits
 * beside the pill is kept, the selected tab is swapped in if it was hidden, and the remaining tabs
 * are placed after the pill. Each id needs an entry in widths, since at() throws without one.
 */
#include "app/ProjectTabOverflow.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr double gap = 6;

// Two tabs of 100 and 80 give 186. The empty case is separate because size() - 1 would wrap
// around.
double rowWidth(const std::vector<QUuid> &ids, const std::map<QUuid, double> &widths)
{
    double sum = 0;
    for (const QUuid &id : ids)
        sum += widths.at(id);
    return ids.empty() ? 0 : sum + gap * double(ids.size() - 1);
}

std::vector<ProjectTabSlot> laidOut(const std::vector<QUuid> &ids, const std::map<QUuid, double> &widths,
                                    double x)
{
    std::vector<ProjectTabSlot> slots;
    slots.reserve(ids.size());
    for (const QUuid &id : ids) {
        const double width = widths.at(id);
        slots.push_back({id, x, width});
        x += width + gap;
    }
    return slots;
}

} // namespace

double ProjectTabOverflow::contentWidth() const
{
    return slots.empty() ? 0 : slots.back().x + slots.back().width;
}

ProjectTabOverflow projectTabOverflow(const std::vector<QUuid> &ids, const std::map<QUuid, double> &widths,
                                      QUuid selected, double available,
                                      const std::function<double(int)> &pillWidth)
{
    ProjectTabOverflow result;
    if (ids.empty())
        return result;
    if (available <= 0 || available >= rowWidth(ids, widths)) {
        result.slots = laidOut(ids, widths, 0);
        return result;
    }

    const int n = int(ids.size());
    // One tab stays even if it does not fit beside the pill. With three tabs of 100, 250 available
    // and a pill of 30, two tabs need 206 + 30 + 6 = 242, so k is 2. The first pass asks pillWidth
    // for a count of 0.
    int k = 1;
    for (int candidate = n; candidate >= 2; --candidate) {
        const std::vector<QUuid> last(ids.end() - candidate, ids.end());
        if (available >= rowWidth(last, widths) + pillWidth(n - candidate) + gap) {
            k = candidate;
            break;
        }
    }
    std::vector<QUuid> visible(ids.end() - k, ids.end());
    std::vector<QUuid> hidden(ids.begin(), ids.end() - k);

    const auto hiddenSelected = std::find(hidden.begin(), hidden.end(), selected);
    if (hiddenSelected != hidden.end()) {
        // The selected tab takes the place of the first visible one; then tabs right after it
        // hide until the row fits. Both lists keep the input order: each id moved to the hidden
        // list lies right of every id already there.
        hidden.erase(hiddenSelected);
        hidden.push_back(visible.front());
        visible.front() = selected;
        // The selected tab may be wider than the one it replaced, and the pill's width can change
        // with the count, so both are measured again each time.
        while (visible.size() > 1
               && rowWidth(visible, widths) + pillWidth(int(hidden.size())) + gap > available) {
            hidden.push_back(visible[1]);
            visible.erase(visible.begin() + 1);
        }
    }

    const double pw = pillWidth(int(hidden.size()));
    result.slots = laidOut(visible, widths, pw + gap);
    result.hiddenIDs = std::move(hidden);
    result.pill = ProjectTabPillSlot{0, pw};
    return result;
}

QString projectTabOverflowLabel(int count)
{
    if (count == 1)
        return QStringLiteral("1 more tab");
    return QStringLiteral("%1 more tabs").arg(count);
}
