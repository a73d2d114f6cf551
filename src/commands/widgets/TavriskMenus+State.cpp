#include "commands/widgets/TavriskMenus.h"

#include "raster/Logging.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "document/LayerEffectKind.h"
#include "project/widgets/ProjectController.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QVariant>

#include <exception>

namespace {

QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

const QStringList &TavriskMenus::unbuiltIds()
{
    // Each id leaves this list when its operation and the view that ends the state it opens
    // exist; its handler and state rule come with it.
    static const QStringList ids{
        // File
        QStringLiteral("importImages"), QStringLiteral("exportPNG"), QStringLiteral("exportJPEG"),
        QStringLiteral("exportAs"),
        // Edit
        QStringLiteral("copyMerged"), QStringLiteral("keyboardShortcuts"),
        QStringLiteral("clearSelectionPixels"), QStringLiteral("contentAwareFill"),
        // View
        QStringLiteral("searchCommands"), QStringLiteral("navigator"), QStringLiteral("gridSettings"),
        // Select
        QStringLiteral("deselect"), QStringLiteral("inverse"), QStringLiteral("layerPixels"),
        QStringLiteral("subject"), QStringLiteral("colorRange"), QStringLiteral("maskBlackAreas"),
        QStringLiteral("expandSelection"), QStringLiteral("contractSelection"),
        QStringLiteral("featherSelection"),
        // Image
        QStringLiteral("curves"), QStringLiteral("levels"), QStringLiteral("hueSaturation"),
        QStringLiteral("blackWhite"), QStringLiteral("colorBalance"), QStringLiteral("exposure"),
        QStringLiteral("gradientMap"), QStringLiteral("grain"), QStringLiteral("invert"),
        QStringLiteral("canvasSize"), QStringLiteral("imageSize"),
        // Filter
        QStringLiteral("lastFilter"), QStringLiteral("gaussianBlur"), QStringLiteral("motionBlur"),
        QStringLiteral("addNoise"), QStringLiteral("vignette"), QStringLiteral("bloom/Glow"),
        QStringLiteral("dither"), QStringLiteral("scanlines"), QStringLiteral("tonalContrast"),
        QStringLiteral("lensCorrection"), QStringLiteral("cameraRawFilter"),
        QStringLiteral("removeBackground"),
        // Layer
        QStringLiteral("newAdjustmentLayer"), QStringLiteral("newHueSaturationAdjustment"),
        QStringLiteral("newLevelsAdjustment"), QStringLiteral("newCurvesAdjustment"),
        QStringLiteral("newExposureAdjustment"), QStringLiteral("newGradientMapAdjustment"),
        QStringLiteral("newGrainAdjustment"), QStringLiteral("newAddNoiseAdjustment"),
        QStringLiteral("newGaussianBlurAdjustment"), QStringLiteral("newMotionBlurAdjustment"),
        QStringLiteral("newInvertAdjustment"), QStringLiteral("newBlackWhiteAdjustment"),
        QStringLiteral("newColorBalanceAdjustment"), QStringLiteral("editAdjustment"),
        QStringLiteral("transformLayer"), QStringLiteral("layerViaCopy"), QStringLiteral("renameLayer"),
    };
    return ids;
}

void TavriskMenus::watchFront()
{
    const FrontTab tab = front();
    if (m_frontTab != tab.id || !m_frontConnection) {
        m_frontTab = tab.id;
        disconnect(m_frontConnection);
        if (tab.session)
            m_frontConnection = connect(tab.session, &EditorSession::changed, this, &TavriskMenus::synchronize);
    }
    synchronize();
}

void TavriskMenus::focusMoved(QWidget *, QWidget *now)
{
    // Opening the menu bar from the keyboard keeps the field or canvas that had focus as the
    // target of the edit items.
    if (qobject_cast<QMenuBar *>(now))
        return;
    m_focusedField = qobject_cast<QLineEdit *>(now);
    m_focusedCanvas = qobject_cast<CanvasView *>(now);
    synchronize();
}

void TavriskMenus::remap()
{
    const QList<QAction *> all = m_bar.findChildren<QAction *>();
    for (QAction *each : all) {
        if (each->property("originalShortcut").isValid())
            each->setShortcut(shortcutFor(*each));
    }
}

void TavriskMenus::setEnabled(const QString &id, bool enabled) const
{
    if (QAction *found = m_actions.value(id))
        found->setEnabled(enabled);
}

void TavriskMenus::setChecked(const QString &id, bool checked) const
{
    if (QAction *found = m_actions.value(id))
        found->setChecked(checked);
}

void TavriskMenus::setText(const QString &id, const QString &text) const
{
    if (QAction *found = m_actions.value(id))
        found->setText(text);
}

void TavriskMenus::synchronize()
{
    // Runs from signal deliveries: nothing may leave it. A failed pass leaves the last states.
    try {
        synchronizeFront();
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "menu state not updated:" << error.what();
    } catch (...) {
        qCWarning(lcApp) << "menu state not updated";
    }
}

void TavriskMenus::synchronizeFront()
{
    const FrontTab tab = front();
    if (!tab.session || !tab.controller)
        return;
    const EditorSession &s = *tab.session;
    const bool textFocus = !m_focusedField.isNull();
    synchronizeFile(s, *tab.controller);
    synchronizeHistory(s, textFocus);
    // The text route of these items is built; the document one is not yet.
    // seam: EditorSession::selectAll leaves "selectAll" enabled, EditorSession::canEditPixels
    // decides the fill items
    const bool field = !m_focusedField.isNull();
    setEnabled(QStringLiteral("selectAll"), field);
    setEnabled(QStringLiteral("fillForeground"), field);
    setEnabled(QStringLiteral("fillBackground"), field);
    synchronizeView(s);
    synchronizeLayers(s);
    for (QAction *unbuilt : m_unbuilt)
        unbuilt->setEnabled(false);
}

void TavriskMenus::synchronizeFile(const EditorSession &s, const ProjectController &c) const
{
    const bool canStart = c.canStart();
    const bool document = s.document.has_value();
    for (const char *id : {"newCanvas", "openProject", "openRecent", "closeProject"})
        setEnabled(QLatin1String(id), canStart);
    for (const char *id : {"save", "saveAs"})
        setEnabled(QLatin1String(id), document && canStart);
    setEnabled(QStringLiteral("trim"), document && canStart);
}

void TavriskMenus::synchronizeHistory(const EditorSession &s, bool textFocus) const
{
    if (textFocus) {
        setText(QStringLiteral("undo"), QStringLiteral("Undo"));
        setEnabled(QStringLiteral("undo"), true);
        setText(QStringLiteral("redo"), QStringLiteral("Redo"));
        setEnabled(QStringLiteral("redo"), true);
        return;
    }
    const DocumentHistory &history = s.history;
    const bool closed = history.depth() == 0;
    // Undo also cancels a pending gradient drag, inside its bracket.
    const bool undoable = s.canUseHistory() && closed && !history.undoEntries().empty();
    const QString undoTitle = history.undoEntries().empty() ? QString() : literal(history.undoEntries().back().title);
    setText(QStringLiteral("undo"), undoable ? QStringLiteral("Undo %1").arg(undoTitle) : QStringLiteral("Undo"));
    setEnabled(QStringLiteral("undo"), undoable);
    const bool redoable = s.canUseHistory() && closed && !history.redoEntries().empty();
    setText(QStringLiteral("redo"), redoable ? QStringLiteral("Redo %1").arg(literal(history.redoEntries().back().title))
                                             : QStringLiteral("Redo"));
    setEnabled(QStringLiteral("redo"), redoable);

}

void TavriskMenus::synchronizeView(const EditorSession &s) const
{
    const bool document = s.document.has_value();
    for (const char *id : {"fit", "actualPixels", "zoomIn", "zoomOut"})
        setEnabled(QLatin1String(id), document);
    setChecked(QStringLiteral("pixelGrid"), s.showsPixelGrid);
    setEnabled(QStringLiteral("toggleFullscreen"), s.canToggleCanvasOnly() && bool(m_tabs.toggleCanvasOnly));
    setChecked(QStringLiteral("toggleFullscreen"), s.canvasOnly);
    // The nine view toggles show the front tab's flags and are enabled with a document.
    const std::pair<const char *, bool> flags[]{
        {"showGrid", s.showsGrid},         {"showGuides", s.showsGuides},
        {"showRulers", s.showsRulers},     {"snapEnabled", s.snapEnabled},
        {"snapToGuides", s.snapToGuides},  {"snapToGrid", s.snapToGrid},
        {"snapToLayers", s.snapToLayers},  {"snapToDocumentBounds", s.snapToDocumentBounds},
        {"lockGuides", s.locksGuides},
    };
    for (const auto &[id, flag] : flags) {
        setChecked(QLatin1String(id), flag);
        setEnabled(QLatin1String(id), document);
    }
    setEnabled(QStringLiteral("clearGuides"), s.canClearGuides() && s.canEditGuides());
    setEnabled(QStringLiteral("transformControls"), document && s.tool == NavigationTool::move);
    setChecked(QStringLiteral("transformControls"), s.showsTransformControls);
    setText(QStringLiteral("invert"), s.isMaskSelected ? QStringLiteral("Invert Mask") : QStringLiteral("Invert"));
}

void TavriskMenus::synchronizeLayers(const EditorSession &s) const
{
    const LayerHandle active = s.activeLayer();
    const bool editable = s.canEditLayers();

    setText(QStringLiteral("clippingMask"), active && active->maskSourceID ? QStringLiteral("Release Clipping Mask")
                                                                          : QStringLiteral("Create Clipping Mask"));
    setEnabled(QStringLiteral("clippingMask"), s.activeLayerID && s.canToggleClippingMask(*s.activeLayerID));
    setEnabled(QStringLiteral("groupLayers"), editable);
    setEnabled(QStringLiteral("ungroupLayers"), s.canUngroupLayers());
    setEnabled(QStringLiteral("moveOutOfFolder"), editable && active && active->parentID);
    setEnabled(QStringLiteral("newBlankLayer"), editable);
    setText(QStringLiteral("layerVisibility"), active && !active->isVisible ? QStringLiteral("Show Layer")
                                                                           : QStringLiteral("Hide Layer"));
    setEnabled(QStringLiteral("layerVisibility"), editable && active);
    setEnabled(QStringLiteral("moveLayerUp"), s.canMoveActiveLayer(+1));
    setEnabled(QStringLiteral("moveLayerDown"), s.canMoveActiveLayer(-1));
    for (const char *id : {"rotateCanvasClockwise", "rotateCanvasCounterclockwise", "flipCanvasHorizontal",
                           "flipCanvasVertical"})
        setEnabled(QLatin1String(id), editable);
    setText(QStringLiteral("mergeLayers"), literal(s.mergeTitle()));
    setEnabled(QStringLiteral("mergeLayers"), s.canMergeLayers());
    setEnabled(QStringLiteral("flipHorizontal"), s.canTransform());
    setEnabled(QStringLiteral("flipVertical"), s.canTransform());

    QString deleteTitle = QStringLiteral("Delete Layer");
    if (s.effectSelection)
        deleteTitle = QStringLiteral("Delete ") + rawValue(s.effectSelection->kind);
    else if (s.isMaskSelected && active && active->mask)
        deleteTitle = QStringLiteral("Delete Layer Mask");
    else if (s.selectedLayerIDs.size() > 1)
        deleteTitle = QStringLiteral("Delete Layers");
    setText(QStringLiteral("deleteLayer"), deleteTitle);
    setEnabled(QStringLiteral("deleteLayer"), editable && active);
}
