#pragma once

#include <QString>

class EditorSession;

// What the layers panel shows around its list, as a function of the session alone: the layer
// count, the list or the empty page with its hint, and which footer commands are on.
struct LayersPanelState
{
    int layerCount = 0;          // every layer of the document, folders and collapsed content included
    bool showsList = false;      // the list, else the empty page
    QString hint;                // the empty page's hint
    bool canAddLayers = false;   // new blank layer and new folder
    bool canAddAdjustment = false;
    bool canAddEffect = false;
    QString deleteText;          // the delete button's tool tip and accessible name
    bool canDelete = false;

    static LayersPanelState of(const EditorSession &session);

    friend bool operator==(const LayersPanelState &, const LayersPanelState &) = default;
};
