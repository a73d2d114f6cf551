// Colour range mode: picked colours select every pixel of the canvas as seen within the fuzziness.
// Each change starts a job; only the newest request's result becomes the live selection.
#include "session/EditorSession.h"

#include "io/ExportError.h"
#include "raster/Logging.h"
#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"
#include "tools/MagicWand.h"
#include "tools/MagicWandError.h"
#include "tools/WandKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The box is used only for its proportions. The scale below takes the tighter side, and the
// preview may be twice as large as the box.
constexpr int previewWidth = 292;
constexpr int previewHeight = 200;

// The mask of the job's settings, its grey preview (at twice the sheet's box at most) and its
// outline. A request already superseded when the job starts computes nothing.
ColorRangeResult computeColorRange(const ColorRangeJob &job, const std::atomic<int> &latest, int revision)
{
    ColorRangeResult result;
    if (latest.load() != revision) {
        result.superseded = true;
        return result;
    }
    const int width = job.sample.width();
    const int height = job.sample.height();
    try {
        std::vector<unsigned char> mask;
        try {
            // One byte per pixel with the rows packed tightly, unlike the sample, whose rows lie
            // bytesPerLine apart.
            mask.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc &) {
            // The handlers at the end turn an ExportError into result text, so running out of
            // memory here is reported the same way as a failed render.
            throw ExportError(ExportError::renderFailed);
        }
        const uchar *pixels = job.sample.constBits();
        const qsizetype bytesPerLine = job.sample.bytesPerLine();
        // Bands may add their counts at the same time, hence the atomic. The total only decides
        // whether there is anything to outline.
        std::atomic<qint64> selected = 0;
        // A request superseded meanwhile skips the bands not yet begun and the rest of the work.
        const auto superseded = [&latest, revision] { return latest.load() != revision; };
        parallelBands(height, qint64(width) * 5, [&](int top, int count) {
            if (superseded())
                return;
            // Each band writes only its own mask rows, from top * width on, so bands never share a
            // byte. The colour lists hold three bytes per colour: 6 bytes count as 2 colours.
            selected += color_range_mask(pixels + top * bytesPerLine, size_t(width), size_t(count),
                                         size_t(bytesPerLine), job.pickedColors.data(),
                                         int(job.pickedColors.size() / 3), job.removedColors.data(),
                                         int(job.removedColors.size() / 3), job.threshold, job.invert ? 1 : 0,
                                         mask.data() + size_t(top) * size_t(width));
        });
        // Skipped bands leave their rows at 0, so a mask that was superseded on the way must not
        // go on to the preview or the outline.
        if (superseded()) {
            result.superseded = true;
            return result;
        }

        // A 1168 x 400 canvas gives min(0.25, 0.5) = 0.25, so the preview is 584 x 200.
        const double s = std::min(double(previewWidth) / width, double(previewHeight) / height);
        const int w2 = std::max(1, int(width * 2 * s));
        // A very long canvas could round down to nothing: 10000 x 10 gives 10 * 2 * 0.0292 = 0.58,
        // which becomes 0 and is raised to 1.
        const int h2 = std::max(1, int(height * 2 * s));
        QImage grey = RasterMemory::allocate(width, height, QImage::Format_Grayscale8);
        if (grey.isNull())
            throw ExportError(ExportError::renderFailed);
        // Copied row by row because QImage pads its scan lines to 4 bytes, while the mask has no
        // padding.
        for (int y = 0; y < height; ++y)
            std::memcpy(grey.scanLine(y), mask.data() + size_t(y) * size_t(width), size_t(width));
        result.preview = grey.scaled(w2, h2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (result.preview.isNull())
            throw ExportError(ExportError::renderFailed);

        // With nothing selected the outline stays empty, which the installing side turns into no
        // selection at all.
        if (selected.load() > 0)
            result.outline = MagicWand::outline(mask, width, height);
    } catch (const MagicWandError &error) {
        // Errors travel inside the result instead of being thrown. If only the outline failed, the
        // finished preview goes with it.
        result.error = QString::fromUtf8(error.what());
    } catch (const ExportError &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

} // namespace

bool EditorSession::canSelectColorRange() const
{
    // A second start during an open edit would save the live result as if it were the user's own
    // selection.
    return canEditSelection() && !colorRange;
}

void EditorSession::beginColorRange()
{
    if (!canSelectColorRange())
        return;
    // The pixels are taken once here. Every pick and every job of this edit reads this image, not
    // the document.
    std::optional<QImage> sample = selectionSample(*document, true);
    if (!sample)
        return;
    ColorRangeEdit edit;
    edit.sample = std::move(*sample);
    // Needed three times: when no colour is picked, on cancel, and on commit, which returns to it
    // before recording the step.
    edit.savedSelection = document->selection;
    // Revisions start over with each edit, so a late job from an earlier edit could carry a
    // matching number. The token tells them apart.
    edit.token = QUuid::createUuid();
    colorRange = std::move(edit);
    Q_EMIT changed();
}

void EditorSession::sampleColorRange(QPointF point, bool add, bool remove)
{
    // NaN fails every comparison, so it would pass the bounds check below and reach the conversion
    // to int.
    if (!colorRange || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    ColorRangeEdit &edit = *colorRange;
    const QImage &sample = edit.sample;
    // Floor, not a plain cast: -0.5 becomes -1 and is refused, where a cast would give column 0.
    const double fx = std::floor(point.x());
    const double fy = std::floor(point.y());
    if (fx < 0 || fy < 0 || fx >= sample.width() || fy >= sample.height())
        return;
    const int x = int(fx);
    const int y = int(fy);
    qint64 sums[4] = {0, 0, 0, 0};
    // Sums the 3 x 3 block around the pixel, cut at the image edges: a corner pixel uses 4
    // samples.
    for (int row = std::max(0, y - 1); row <= std::min(sample.height() - 1, y + 1); ++row) {
        const uchar *line = sample.constScanLine(row);
        for (int column = std::max(0, x - 1); column <= std::min(sample.width() - 1, x + 1); ++column) {
            for (int k = 0; k < 4; ++k)
                sums[k] += line[4 * column + k];
        }
    }
    const qint64 alpha = sums[3];
    // A fully transparent block has no colour to pick, and the division below would be by zero.
    if (alpha == 0)
        return;
    std::array<unsigned char, 3> colour{};
    // Dividing by the summed alpha takes the premultiplication out and weights each pixel by its
    // opacity. A sum of 300 with alpha 600 gives (76500 + 300) / 600 = 128, which is 127.5 rounded
    // up.
    for (int k = 0; k < 3; ++k)
        colour[size_t(k)] = uchar(std::min<qint64>(255, (sums[k] * 255 + alpha / 2) / alpha));
    const auto append = [&colour](std::vector<unsigned char> &list) {
        list.insert(list.end(), colour.begin(), colour.end());
    };
    // The remove argument wins over add, and both win over the stored mode. The held mode is not
    // consulted here.
    if (remove) {
        append(edit.removedColors);
    } else if (add || edit.sampleMode == HueSampleMode::add) {
        append(edit.pickedColors);
    } else if (edit.sampleMode == HueSampleMode::remove) {
        append(edit.removedColors);
    } else {
        // A plain pick starts afresh, so colours removed earlier must go too or they would still
        // cut into the new range.
        edit.pickedColors.assign(colour.begin(), colour.end());
        edit.removedColors.clear();
    }
    updateColorRange();
}

void EditorSession::setHueSampleMode(HueSampleMode mode)
{
    if (!colorRange || colorRange->sampleMode == mode)
        return;
    colorRange->sampleMode = mode;
    Q_EMIT changed();
}

void EditorSession::setColorRangeHeld(std::optional<HueSampleMode> held)
{
    if (!colorRange || colorRange->heldMode == held)
        return;
    // Only stored and announced. The mask does not depend on it, so no job starts.
    colorRange->heldMode = held;
    Q_EMIT changed();
}

void EditorSession::setColorRangeFuzziness(double value)
{
    // NaN would pass through the clamp, so it becomes 0 first. 12.4 becomes 12 and 250 becomes
    // 200.
    const double fuzziness = std::isnan(value) ? 0 : std::clamp(std::round(value), 0.0, 200.0);
    if (!colorRange || colorRange->fuzziness == fuzziness)
        return;
    colorRange->fuzziness = fuzziness;
    updateColorRange();
}

void EditorSession::setColorRangeInvert(bool invert)
{
    if (!colorRange)
        return;
    colorRange->invert = invert;
    updateColorRange();
}

void EditorSession::updateColorRange()
{
    if (!colorRange || !document)
        return;
    ColorRangeEdit &edit = *colorRange;
    // Raised and published before anything else, even when no job follows. A running job then sees
    // it is stale and cannot overwrite what is installed here.
    const int revision = ++edit.revision;
    colorRangeLatest->store(revision);
    // Without a picked colour there is nothing to compute, whatever is removed or inverted. The
    // revision counts as installed at once, so a commit need not wait.
    if (edit.pickedColors.empty()) {
        document->selection = edit.savedSelection;
        edit.preview = QImage();
        edit.installedRevision = revision;
        Q_EMIT changed();
        return;
    }
    // The job owns its settings because the edit may change or be closed while the worker runs.
    ColorRangeJob job{edit.sample, edit.pickedColors, edit.removedColors, int(std::lround(edit.fuzziness)),
                      edit.invert};
    const QUuid token = edit.token;
    const QUuid documentID = document->id;
    // Installs only for this activation's newest request, on the same document.
    const auto current = [this, token, revision, documentID] {
        return colorRange && colorRange->token == token && colorRange->revision == revision && document
               && document->id == documentID;
    };
    // Dereferences colorRange unchecked, so it may run only while the edit is known to be the
    // current one.
    const auto settle = [this](const std::optional<QString> &error) {
        ColorRangeEdit &edit = *colorRange;
        edit.error = error;
        if (error)
            qCWarning(lcApp).noquote() << "Color Range could not select:" << *error;
        // Set after a failure as well. Otherwise a commit waiting for this revision would never
        // finish.
        edit.installedRevision = edit.revision;
        Q_EMIT changed();
        // OK pressed while this result was being computed: it is the one recorded.
        if (edit.commitWhenCurrent)
            commitColorRange();
    };
    JobEnd end;
    end.name = "colour range";
    end.isCurrent = current;
    end.showFailure = [this, current, settle](const QString &message) {
        if (current())
            settle(message);
    };
    runJob([job = std::move(job), latest = colorRangeLatest,
            revision] { return computeColorRange(job, *latest, revision); },
           [this, settle](ColorRangeResult result) {
               // Leaves installedRevision behind on purpose: a waiting commit goes on waiting for
               // the newer request.
               if (result.superseded)
                   return;
               // The preview is replaced even on an error, but the live selection changes only on
               // success.
               colorRange->preview = result.preview;
               if (!result.error) {
                   document->selection = result.outline ? std::optional(DocumentSelection(
                                                              *result.outline, selectionAntialiased, 0))
                                                        : std::nullopt;
               }
               settle(result.error);
           },
           std::move(end));
    Q_EMIT changed();
}

void EditorSession::commitColorRange()
{
    if (!colorRange)
        return;
    // The newest result is still being computed. The flag makes settle call this method again once
    // it is in.
    if (colorRange->installedRevision != colorRange->revision) {
        colorRange->commitWhenCurrent = true;
        Q_EMIT changed();
        return;
    }
    // The live selection is the result. It is kept aside, then the saved one goes back, so the
    // change made below starts from the selection the user had before the mode.
    const std::optional<DocumentSelection> shown = document ? document->selection : std::nullopt;
    const ColorRangeEdit edit = std::move(*colorRange);
    // Moving the value out leaves the optional engaged, so it must be reset for the mode to count
    // as closed.
    colorRange.reset();
    if (document)
        document->selection = edit.savedSelection;
    resumeFileRequests();
    // With no colour picked or a failed last job, the restored selection simply stays.
    if (!edit.pickedColors.empty() && !edit.error) {
        if (shown)
            setSelection(*shown, QStringLiteral("Color Range"));
        else
            deselect();
    }
    Q_EMIT changed();
}

void EditorSession::cancelColorRange()
{
    if (!colorRange)
        return;
    if (document)
        document->selection = colorRange->savedSelection;
    // Closing the edit also makes the check for a current request fail, so a job still running
    // installs nothing.
    colorRange.reset();
    resumeFileRequests();
    Q_EMIT changed();
}
