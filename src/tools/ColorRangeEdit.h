#pragma once

#include "document/DocumentSelection.h"
#include "filters/HueSampleMode.h"

#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The state of colour range mode, held by the session while the mode is on.
struct ColorRangeEdit
{
    double fuzziness = 40; // whole number 0..200: the largest difference per channel that matches
    bool invert = false;
    HueSampleMode sampleMode = HueSampleMode::sample;
    std::optional<HueSampleMode> heldMode; // implied by the held modifiers; display only
    QImage preview; // grey preview of the latest mask, at most 584 x 400
    std::vector<unsigned char> pickedColors; // R, G, B triples, un-premultiplied
    std::vector<unsigned char> removedColors;
    std::optional<QString> error; // message of the latest failed computation
    QImage sample; // the canvas as seen, RGBA premultiplied, rendered once
    std::optional<DocumentSelection> savedSelection; // put back on cancel and before commit
    int revision = 0; // incremented by every recomputation request
    int installedRevision = 0; // the revision whose result the document's selection shows
    bool commitWhenCurrent = false; // OK was pressed while a newer result was pending
    QUuid token; // this activation of the mode
};

// The input of one colour range computation.
struct ColorRangeJob
{
    QImage sample;
    std::vector<unsigned char> pickedColors;
    std::vector<unsigned char> removedColors;
    int threshold = 0;
    bool invert = false;
};

// Its output.
struct ColorRangeResult
{
    std::optional<QPainterPath> outline; // in document pixels
    QImage preview;
    std::optional<QString> error;
    bool superseded = false; // a newer request came first; nothing was computed
};
