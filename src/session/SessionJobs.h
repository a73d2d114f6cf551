#pragma once

#include "raster/ImportedImage.h"
#include "tools/BrushCommit.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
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
// A job record is what a job hands back to the GUI thread through its future: it must be
// default-constructible and copyable, and it holds values (never pointers into live state).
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

    // The result of one decode job: the raster, or the file's error line
    // ("<file name>: <message>") when it could not be imported.
    struct Decoded
    {
        std::optional<ImportedImage> image;
        QString error;
    };
    struct PhotoshopRead {};      // seam: replaced by the Photoshop reader's result
    // One call of EditorSession::importImages.
    struct ImportRequest
    {
        QList<QUrl> urls;                 // the files in the order given; never empty
        std::optional<QPointF> dropPoint; // document point to centre the images on; none: centre
        std::function<void()> completion; // called once, queued, after the whole request; may be empty
    };
    // The result of one live-mask bake job: the baked pixels by the id of the dependent layer
    // they belong to, and the message of the failure that stopped the job.
    struct Baked
    {
        std::map<QUuid, ImportedImage> images;
        std::optional<QString> error;
    };
    struct Inverted {};           // seam: replaced by the selection invert result
    struct Wanded {};             // seam: replaced by the magic wand result
    struct Subjected {};          // seam: replaced by the subject selection result
    struct Filtered {};           // seam: replaced by the filter preview result
    struct FilterMade {};         // seam: replaced by the filter commit result
    struct Cropped {};            // seam: replaced by the crop commit result
    struct Leveled {};            // seam: replaced by the levels commit result
    struct Adjusted {};           // seam: replaced by the hue/saturation result
    // The result of a background raster commit: the new raster, or the message of the
    // RasterError that stopped the render.
    struct RasterMade
    {
        std::optional<BrushCommit::Output> output;
        std::optional<QString> error;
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

    // The copies an Alt-drag made, and what to select again when the drag is cancelled.
    struct TransformDuplicate
    {
        std::vector<QUuid> copyIDs;
        QSet<QUuid> previousSelection;
        QUuid previousActiveID;
    };
};
