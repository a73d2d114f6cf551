// The keys of the layers panel: tool keys, deletion, nudges, transform commits and moving
// through the rows.
#include "panels/widgets/NativeLayerList.h"

#include "commands/ShortcutSettings.h"
#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/LayerRowSelection.h"

#include <QKeyEvent>
#include <QSet>

#include <map>
#include <memory>

namespace {

// Keys that select a tool and do nothing more. B and E, which also set the brush mode, and D, X
// and W are handled in pressKey before this table is searched.
const std::map<int, NavigationTool> &toolKeys()
{
    static const std::map<int, NavigationTool> table{
        {Qt::Key_A, NavigationTool::none},       {Qt::Key_V, NavigationTool::move},
        {Qt::Key_M, NavigationTool::marquee},    {Qt::Key_L, NavigationTool::lasso},
        {Qt::Key_C, NavigationTool::crop},       {Qt::Key_J, NavigationTool::spotHealing},
        {Qt::Key_S, NavigationTool::cloneStamp}, {Qt::Key_R, NavigationTool::smear},
        {Qt::Key_G, NavigationTool::gradient},   {Qt::Key_U, NavigationTool::shape},
        {Qt::Key_T, NavigationTool::type},       {Qt::Key_I, NavigationTool::eyedropper},
        {Qt::Key_H, NavigationTool::hand},       {Qt::Key_Z, NavigationTool::zoom},
    };
    return table;
}

bool isSingleDigit(const QString &text)
{
    return text.size() == 1 && text.at(0).isDigit();
}

} // namespace

void NativeLayerList::keyPressEvent(QKeyEvent *event)
{
    // The user's shortcuts rewrite the key to the default chord it stands for; a default chord
    // given to another command is dropped, and goes no further.
    guardedCall("a key in the layer list", [&] {
        const std::unique_ptr<QKeyEvent> translated = ShortcutSettings::shared().canvasEvent(*event);
        if (!translated) {
            event->accept();
            return;
        }
        pressKey(translated.get());
        // Qt looks at the original event, not the translated copy, so the outcome is carried back;
        // a key left ignored can then travel on to the parent widget.
        event->setAccepted(translated->isAccepted());
    });
}

// The order of the tests matters. Escape and Return come before the modifier test, so they end a
// transform whatever modifiers are held. Keys with Ctrl, Alt or Meta then go to the base class, so
// Ctrl+V does not pick the move tool. Shift passes through, as the arrows use it.
void NativeLayerList::pressKey(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    // Accepted in advance, so the branches that handle a key can just return. Those that do not
    // handle it call the base class, which ignores the keys it has no use for.
    event->accept();

    if (key == Qt::Key_Escape) {
        if (session.transformEdit)
            session.cancelTransform();
        else
            QScrollArea::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (session.transformEdit)
            session.commitTransform();
        else
            QScrollArea::keyPressEvent(event);
        return;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QScrollArea::keyPressEvent(event);
        return;
    }

    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        session.deleteKeyPressed();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        session.cycleToolMode();
        return;
    case Qt::Key_B:
    case Qt::Key_E:
        session.selectTool(NavigationTool::brush);
        // The mode is set only if the session really switched to the brush, so a refused tool
        // change leaves the mode alone.
        if (session.tool == NavigationTool::brush)
            session.setBrushMode(key == Qt::Key_E ? BrushToolMode::Erase : BrushToolMode::Paint);
        return;
    case Qt::Key_D:
        session.resetPaletteColors();
        return;
    case Qt::Key_X:
        session.swapPaletteColors();
        return;
    case Qt::Key_W:
        // Holding the key down sends repeats; they are swallowed here, so one press counts once.
        if (!event->isAutoRepeat())
            session.pressWandKey();
        return;
    default:
        break;
    }

    const auto &tools = toolKeys();
    if (const auto tool = tools.find(key); tool != tools.end()) {
        session.selectTool(tool->second);
        return;
    }
    // Goes by the typed text, not the key code, so digits from the number pad count as well.
    if (isSingleDigit(event->text())) {
        if (session.usesOpacityKeys())
            session.typeOpacityDigit(event->text().at(0).digitValue());
        else
            QScrollArea::keyPressEvent(event);
        return;
    }

    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        if (session.tool == NavigationTool::move) {
            // One unit per press, ten with Shift; y grows downwards, so Shift+Up nudges by (0,
            // -10).
            const double step = shift ? 10 : 1;
            const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
            const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
            session.nudgeLayer(dx, dy);
            return;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            QScrollArea::keyPressEvent(event);
            return;
        }
        // With tools other than move, Up and Down walk through the rows, where -1 is the row
        // above. Shift is passed on to the step, along with a test for which rows are already
        // selected. Without a choice the selection stays as it is.
        const auto choice = LayerRowSelection::step(rowCount(), rowOf(session.activeLayerID),
                                                    key == Qt::Key_Up ? -1 : 1, shift, [this](int row) {
                                                        return session.selectedLayerIDs.contains(rows[size_t(row)].id);
                                                    });
        if (!choice)
            return;
        QSet<QUuid> selection;
        // Both ends belong to the range: first 2 and last 4 select rows 2, 3 and 4.
        for (int row = choice->first; row <= choice->last; ++row)
            selection.insert(rows[size_t(row)].id);
        session.selectLayers(selection, rows[size_t(choice->active)].id);
        return;
    }
    QScrollArea::keyPressEvent(event);
}
