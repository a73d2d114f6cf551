/*
 * Lists the blend modes in groups, previews the highlighted one on the layer and applies the
 * chosen one. Opening the list records the target layer, highlighting records the mode, and
 * choosing uses both; hiding the list ends the preview. Outside changes reach the box through
 * synchronize().
 */
#include "panels/widgets/BlendModePicker.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"

#include <QAbstractItemView>
#include <QEvent>

BlendModePicker::BlendModePicker(EditorSession &session, QWidget *parent)
    : QComboBox(parent)
    , session(session)
{
    setAccessibleName(QStringLiteral("Blend mode"));
    setObjectName(QStringLiteral("blendMode"));
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (count() > 0) {
            // The last item here is a mode, since each separator is followed at once by one.
            const std::optional<LayerBlendMode> last = layerBlendMode(itemText(count() - 1));
            if (last && blendGroup(*last) != blendGroup(mode))
                insertSeparator(count());
        }
        addItem(rawValue(mode));
    }
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        guardedCall("previewing a blend mode", [this, index] { highlight(index); });
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        guardedCall("choosing a blend mode", [this, index] { choose(index); });
    });
    connect(&session, &EditorSession::changed, this, [this] {
        guardedCall("showing the blend mode", [this] { synchronize(); });
    });
    // The list opens in a window of its own, so its Hide event never reaches this widget's own
    // handlers.
    view()->window()->installEventFilter(this);
    synchronize();
}

void BlendModePicker::showPopup()
{
    // Set before the list opens, because highlight() ignores signals while this is false.
    popupOpen = true;
    previewLayerID = session.activeLayerID;
    hoveredMode.reset();
    QComboBox::showPopup();
}

void BlendModePicker::highlight(int index)
{
    if (!popupOpen)
        return;
    const std::optional<LayerBlendMode> mode = layerBlendMode(itemText(index));
    if (mode)
        hoveredMode = mode; // a separator keeps the mode highlighted before it
    session.previewBlendMode(mode, previewLayerID);
}

void BlendModePicker::choose(int index)
{
    // Without an open list nothing was recorded, so the active layer and the item at `index`
    // count.
    const std::optional<QUuid> target = previewLayerID ? previewLayerID : session.activeLayerID;
    const std::optional<LayerBlendMode> mode = hoveredMode ? hoveredMode : layerBlendMode(itemText(index));
    hoveredMode.reset();
    previewLayerID.reset();
    // The active layer changed while the list was open, so the choice must not land on another
    // layer.
    if (!mode || session.activeLayerID != target) {
        synchronize();
        return;
    }
    session.setLayerBlendMode(*mode);
    setCurrentText(rawValue(*mode));
}

void BlendModePicker::synchronize()
{
    setEnabled(session.canEditAppearance());
    if (popupOpen)
        return; // previews emit changed(): the open list keeps its highlight
    const LayerHandle active = session.activeLayer();
    // Keeps listeners from taking this refresh for a change made in the box.
    const QSignalBlocker blocker(this);
    setCurrentText(rawValue(active ? active->blendMode : LayerBlendMode::normal));
}

bool BlendModePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()->window() && event->type() == QEvent::Hide) {
        popupOpen = false;
        // After the activation that may have closed the list.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, because clearing the recorded layer and mode at once would take them
                // from choose() before it reads them.
                guardedCall("ending a blend mode preview", [this] {
                    session.previewBlendMode(std::nullopt, std::nullopt);
                    previewLayerID.reset();
                    hoveredMode.reset();
                });
            },
            Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}
