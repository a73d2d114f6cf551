#pragma once

#include "document/LayerTextStyle.h"
#include "document/LayerTransform.h"
#include "document/TextSpan.h"

#include <QPointF>
#include <QUuid>

#include <optional>

// The text being typed: the one record of its content, style, placement and selection while the
// type tool works on it. Every version of one draft keeps its `id`.
struct TextDraft
{
    QUuid id;                                // fresh for each draft begun
    QUuid documentID;                        // the document it was begun on
    std::optional<QUuid> layerID;            // the text layer being edited; none for new text
    QPointF origin;                          // top-left of the text image, document pixels
    std::optional<LayerTransform> placement; // the edited layer's placement; none for new text
    LayerTextStyle style;
    TextSpan selection;                      // caret and selection in the content
};
