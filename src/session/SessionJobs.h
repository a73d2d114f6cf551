#pragma once

#include "raster/ImportedImage.h"
#include "document/LayerTransform.h"
#include "filters/CameraRawScope.h"
#include "filters/FilterSettings.h"
#include "document/ColorRange.h"
#include "filters/AdjustedPixels.h"
#include "filters/HueSaturationEdit.h"
#include "tools/BrushCommit.h"
#include "io/PSDDocument.h"
#include "io/PSDDocumentBuilder.h"

#include "tools/SelectionMode.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The record types of the EditorSession's background jobs and queued requests. The session
// derives from this class only to reach these names unqualified; it holds no data.
//
// Job records hold values, never pointers into live state: a job computes on copies.
class BrushStroke;

class SessionJobs
{
public:
    // Tip values of a brush family that is not current (size in document pixels, hardness and
    // opacity 0 to 1).
    struct ParkedTip
    {
        double size = 40;
        double hardness = 0;
        double opacity = 1;
        friend bool operator==(const ParkedTip &, const ParkedTip &) = default;
    };

    // One call of EditorSession::importImages.
    struct ImportRequest
    {
        QList<QUrl> urls;                 // the files in the order given; never empty
        std::optional<QPointF> dropPoint; // document point to centre the images on; none: centre
        std::function<void()> completion; // called once, queued, after the whole request; may be empty
        // Set when the caller reports the request's failures itself (one alert for a larger
        // request of its own): called once with the request's error lines, in file order, just
        // before the completion is posted; the session then shows none of them. Empty: the lines
        // join the session's own alert.
        std::function<void(const QStringList &)> failures;
    };
    // The result of a Photoshop read job: the file's layers and notes built within the budget,
    // or the message of a refused read or build, or the fact that the file holds no layer
    // records.
    struct PhotoshopRead
    {
        std::optional<PSDImport> import; // when the file holds at least one layer record
        QString error;                   // a refused file's message (no file name); else empty
        bool compositeOnly = false;      // read without error, but no layer records
    };
    // An invert job: what it started from, to install only onto the unchanged layer.
    struct Inverting
    {
        QUuid layerID;
        bool isMask = false;
        std::optional<ImageIdentity> pixelsIdentity;
        std::optional<ImageIdentity> maskIdentity;
    };
    // The result of an invert job: the inverted raster, same size and grid as the input.
    struct Inverted
    {
        QImage image;
    };
    // The background raster commit waiting for its job.
    struct CommittingRaster
    {
        std::shared_ptr<const BrushStroke> stroke; // never changed after the hand-over
        QString title;
        std::function<void()> withinEdit; // inside the edit bracket, only when the edit is made
        std::function<void()> completion; // once at the very end, whatever the outcome
    };
    // Where the last brush stroke ended, for a Shift-click line.
    struct LastBrushPoint
    {
        QPointF point; // document coordinates
        QUuid layerID;
        bool onMask = false;
    };

    // What a merge takes out of the stack and what it puts in its place.
    struct MergePlan
    {
        std::vector<QUuid> layerIDs;   // the layers drawn into the merged layer, bottom first
        QSet<QUuid> layerIDSet;        // the ids that leave the stack
        QString name;                  // the merged layer's name
        std::optional<QUuid> parentID; // its group; none for the top level
        QUuid anchorID;                // the planned layer whose place it takes
        QString title;                 // the command text and undo title
    };

    // The magic wand's or object selection's request, from its start until finishWand.
    struct Wanding
    {
        SelectionMode mode = SelectionMode::New;
        QUuid documentID;                 // the document the sample was taken from
        std::function<void()> completion; // may be empty; runs once, queued
        QString title;                    // "Magic Wand" or "Object Selection"
    };
    // Their job's result: an outline in document pixels, or the message of a failure; neither
    // when nothing matched.
    struct Wanded
    {
        std::optional<QPainterPath> path;
        std::optional<QString> error;
    };

    // Select Subject's request, from its start until finishSubject.
    struct Subjecting
    {
        SelectionMode mode = SelectionMode::New;
        QUuid documentID;                 // the document the sample was drawn from
        std::function<void()> completion; // may be empty; runs once, queued
    };
    // Its job's result: the matte's outline in the matte's pixels (none when nothing is white)
    // and the matte's size, or the message of a failure.
    struct Subjected
    {
        std::optional<QPainterPath> path;
        QSize size;
        std::optional<QString> error;
    };

    // The result of one filter preview render: the filtered raster in the pixel space of the
    // job's source, or the message of a failure; the settings it was rendered with; and the
    // placement of the working raster when it was asked for, carried through unchanged.
    struct Filtered
    {
        std::optional<QImage> image;
        std::optional<QString> error;
        FilterSettings settings;
        std::optional<LayerTransform> placement;
        std::optional<CameraRawScope> scope; // the Camera Raw Filter's scope of the clean develop
        bool stopped = false; // the render stopped part-way (RenderStop): nothing to show, no failure
    };
    // A filter commit under way or waiting for its edit's preview render.
    struct Committing
    {
        QUuid editID;
        std::function<void()> completion; // never empty: an empty one is stored as doing nothing
    };
    // The result of a filter commit job: the new layer pixels (or, for Remove Background, the
    // new mask) and their placement when it differs from the layer's; or the message of a
    // failure.
    struct FilterMade
    {
        std::optional<ImportedImage> image;
        std::optional<LayerTransform> placement;
        std::optional<QString> error;
    };

    // The input render of an adjustment layer's editor: what lies below the layer at the
    // document's size, or the message of the export error that stopped it.
    struct AdjustmentInput
    {
        std::optional<ImportedImage> image;
        std::optional<QString> error;
    };

    // The copies an Alt-drag made, and what to select again when the drag is cancelled.
    struct TransformDuplicate
    {
        std::vector<QUuid> copyIDs;
        QSet<QUuid> previousSelection;
        QUuid previousActiveID;
    };
    // The result of a Levels commit job: the adjusted full raster, or the message of a failure.
    // Exactly one is set.
    struct Leveled
    {
        std::optional<ImportedImage> image;
        std::optional<QString> error;
    };
    // The result of a Hue/Saturation preview or commit job: the recoloured raster, or the message
    // of a failure. Exactly one is set.
    struct Adjusted
    {
        std::optional<AdjustedPixels> pixels;
        std::optional<QString> error;
    };
    // The Hue/Saturation commit in flight: the edit as it was when the commit started and the
    // completion (may be empty), posted once the commit has ended.
    struct CommittingHue
    {
        HueSaturationEdit edit;
        std::function<void()> completion;
    };
    // One targeted drag on the canvas: the range the press picked (never Master) and its hue and
    // saturation shifts at the press.
    struct HueTargetDrag
    {
        ColorRange range = ColorRange::reds;
        double hue = 0;
        double saturation = 0;
    };
};
