#include "commands/widgets/TavriskMenus.h"

#include "raster/Logging.h"
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/NavigatorMinimap.h"
#include "commands/MenuCommand.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "session/EditorSession.h"
#include "project/widgets/ProjectController.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QVariant>

#include <exception>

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
    // A field gone from the screen with the keyboard (a closed popup's) is no target either.
    m_focusedField = now && now->isVisible() ? qobject_cast<QLineEdit *>(now) : nullptr;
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

MenuCommand::Context TavriskMenus::context(const FrontTab &tab) const
{
    const EditorSession &s = *tab.session;
    return MenuCommand::Context{
        .session = s,
        .activeLayer = s.activeLayer(),
        .document = s.document.has_value(),
        .canStart = tab.controller->canStart(),
        .canWrite = tab.controller->canStartOnceSettled(EditorSession::Settling::writing),
        .canClose = tab.controller->canStartOnceSettled(EditorSession::Settling::closing),
        .fieldFocused = m_focusedField && m_focusedField->isVisible(),
        .textFocus =
            (m_focusedField && m_focusedField->isVisible()) || (m_focusedCanvas && m_focusedCanvas->textEditor()),
        .canvasOnlyAvailable = bool(m_tabs.toggleCanvasOnly),
        .navigatorShown = NavigatorMinimap::visibleSetting(),
    };
}

bool TavriskMenus::settlesFirst(const QString &id) const
{
    const FrontTab tab = front();
    const MenuCommand *command = MenuCommand::find(id);
    return tab.session && tab.controller && command && command->settlesFirst(context(tab));
}

bool TavriskMenus::keptOffByEdit(const QString &id) const
{
    const FrontTab tab = front();
    const MenuCommand *command = MenuCommand::find(id);
    return tab.session && tab.controller && command && command->keptOffByEdit(context(tab));
}

void TavriskMenus::synchronizeFront()
{
    const FrontTab tab = front();
    if (!tab.session || !tab.controller)
        return;
    const MenuCommand::Context now = context(tab);
    // Text first, then the check mark, then the enabled state. An item not built yet shows its
    // text and check mark but stays disabled.
    for (const Command &each : m_commands) {
        const MenuCommand &command = *each.command;
        if (command.text)
            each.action->setText(command.text(now));
        if (command.checked)
            each.action->setChecked(command.checked(now));
        each.action->setEnabled(command.isEnabled(now));
        // The palette's rows are taken from the actions: they carry why a row is off.
        each.action->setProperty(CommandPaletteMenu::keptOffByEdit, command.keptOffByEdit(now));
    }
}
