/*
 * Derives the panel's whole state afresh from the session, so two results can be compared to see
 * whether anything shown has changed.
 */
#include "panels/LayersPanelState.h"

#include "session/EditorSession.h"

LayersPanelState LayersPanelState::of(const EditorSession &session)
{
    LayersPanelState state;
    const auto &document = session.document;
    state.layerCount = document ? int(document->layers.size()) : 0;
    state.showsList = state.layerCount > 0;
    state.hint = document ? QStringLiteral("Import an image or add a blank layer.")
                          : QStringLiteral("Create a canvas or import an image.");

    const bool editable = session.layersLookEditable();
    // A negative index means that the active id matches no layer of the document.
    const bool hasActive = document && indexOf(document->layers, session.activeLayerID) >= 0;
    state.canAddLayers = editable;
    state.canAddAdjustment = editable;
    state.canAddEffect = editable && session.canEditEffects();

    // The order sets the precedence: a selected effect outranks a selected mask, which outranks
    // the number of selected layers.
    if (session.effectSelection)
        state.deleteText = QStringLiteral("Delete selected effect");
    else if (session.isMaskSelected)
        state.deleteText = QStringLiteral("Delete layer mask");
    else if (session.selectedLayerIDs.size() >= 2)
        state.deleteText = QStringLiteral("Delete selected layers");
    else
        state.deleteText = QStringLiteral("Delete selected layer");
    // Deleting needs an active layer whichever text was chosen above.
    state.canDelete = editable && hasActive;
    return state;
}
