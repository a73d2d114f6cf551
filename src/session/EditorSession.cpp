/*
 * Sets up a session from the stored tool defaults and keeps track of the active layer. The active
 * layer is held as an id and looked up in the document when asked for, so the id may outlive its
 * layer. User activation goes through selectLayer, which first settles pending edits and then
 * calls setActiveLayerID, the step that resets the layer selection and emits changed().
 */
#include "session/EditorSession.h"

#include "document/ToolDefaults.h"

const QColor EditorSession::guideColor = QColor::fromRgbF(0, 1, 1, 0.9);

EditorSession::EditorSession(QObject *parent)
    : QObject(parent)
{
    // The second argument is the value used when no default is stored.
    transformAutoSelect = ToolDefaults::boolean(QStringLiteral("autoSelect"), false);
    showsTransformControls = ToolDefaults::boolean(QStringLiteral("transformControls"), true);
    showsPixelGrid = ToolDefaults::boolean(QStringLiteral("pixelGrid"), true);
    showsGrid = ToolDefaults::boolean(QStringLiteral("grid"), false);
    layoutGrid = LayoutGrid::stored();
    gridAppearance = GridAppearance::stored();
    showsGuides = ToolDefaults::boolean(QStringLiteral("guides"), true);
    showsRulers = ToolDefaults::boolean(QStringLiteral("rulers"), false);
    snapEnabled = ToolDefaults::boolean(QStringLiteral("snap"), true);
    snapToGuides = ToolDefaults::boolean(QStringLiteral("snapGuides"), true);
    snapToGrid = ToolDefaults::boolean(QStringLiteral("snapGrid"), false);
    snapToLayers = ToolDefaults::boolean(QStringLiteral("snapLayers"), true);
    snapToDocumentBounds = ToolDefaults::boolean(QStringLiteral("snapBounds"), true);
    locksGuides = ToolDefaults::boolean(QStringLiteral("lockGuides"), false);
    // Not read from the defaults: each session starts with the ratio locked.
    locksTransformRatio = true;

    busyIndicatorTimer.setParent(this);
    busyIndicatorTimer.setTimerType(Qt::PreciseTimer);
    busyIndicatorTimer.setSingleShot(true);
    busyIndicatorTimer.setInterval(250);
    connect(&busyIndicatorTimer, &QTimer::timeout, this, [this] {
        showsBusyIndicator = true;
        Q_EMIT changed();
    });
    // followView only posts its work to the event loop, so it does not emit changed() from inside
    // this emission.
    connect(this, &EditorSession::changed, this, &EditorSession::followView);
}

EditorSession::~EditorSession() = default;

LayerTextStyle EditorSession::defaultTextStyle()
{
    LayerTextStyle style;
    style.content = QStringLiteral("Text");
    style.fontName = QStringLiteral("Helvetica");
    style.fontSize = 72;
    return style;
}

LayerHandle EditorSession::activeLayer() const
{
    if (!document)
        return nullptr;
    const int index = layerLookup.indexOf(document->layers, activeLayerID);
    if (index < 0)
        return nullptr;
    return document->layers.handle(size_t(index));
}

void EditorSession::setActiveLayerID(std::optional<QUuid> id)
{
    // Compared before the id is overwritten; choosing the same layer again keeps the mask as the
    // edit target.
    if (id != activeLayerID)
        setIsMaskSelected(false);
    activeLayerID = id;
    selectedLayerIDs.clear();
    if (id)
        selectedLayerIDs.insert(*id);
    Q_EMIT changed();
}

void EditorSession::selectLayer(std::optional<QUuid> id)
{
    dropEffectSelection();
    if (brushStroke || levels)
        return;
    // What is in progress lands on the layer it was made on before another becomes active.
    if (id != activeLayerID && !settledAtOnce([this, id] { selectLayer(id); }))
        return;
    setActiveLayerID(id);
    // setActiveLayerID has already emitted, so a second signal is needed only when collapsed
    // groups were opened.
    if (revealActiveLayer())
        Q_EMIT changed();
}
