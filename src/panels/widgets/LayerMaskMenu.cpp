/*
 * Turns a click into a new mask on the session and follows the session's changed signal to keep
 * its enabled state, tooltip and icon current. The icon is cached under the colours and pixel
 * ratio it was drawn from, so frequent session changes do not redraw it.
 */
#include "panels/widgets/LayerMaskMenu.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/LayerIcons.h"
#include "panels/widgets/LayersPanel.h"

#include <QEvent>
#include <QGuiApplication>

LayerMaskMenu::LayerMaskMenu(EditorSession &session, QWidget *parent)
    : QToolButton(parent)
    , session(session)
{
    setObjectName(QStringLiteral("addLayerMask"));
    setAccessibleName(QStringLiteral("Add layer mask"));
    setAutoRaise(true);
    setFixedSize(32, 40);
    connect(this, &QToolButton::clicked, this, [this] {
        guardedCall("adding a layer mask", [this] {
            // The clicked signal carries no modifiers, so Alt is read from the keyboard state as
            // the click is handled.
            const bool white = !(QGuiApplication::keyboardModifiers() & Qt::AltModifier);
            this->session.addMask(white);
        });
    });
    connect(&session, &EditorSession::changed, this, [this] {
        guardedCall("showing the layer mask button", [this] { synchronize(); });
    });
    synchronize();
}

void LayerMaskMenu::synchronize()
{
    const LayerHandle active = session.activeLayer();
    // The handle is tested before its mask is read, as there may be no active layer.
    setEnabled(session.layersLookEditable() && session.selectedLayerIDs.size() == 1 && active && !active->mask);
    setToolTip(session.selection() ? QStringLiteral("Add layer mask revealing the selection (Alt-click to hide it)")
                                   : QStringLiteral("Add layer mask (Alt-click for a black mask)"));
    // The icon is drawn again only when what it is drawn from changes.
    const IconKey key{palette().color(QPalette::Active, QPalette::WindowText),
                      palette().color(QPalette::Active, QPalette::PlaceholderText), devicePixelRatioF()};
    if (iconDrawn != key) {
        setIcon(footerIcon(LayerIcon::mask, *this));
        iconDrawn = key;
    }
}

void LayerMaskMenu::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The cache key does not cover the style, though footerIcon() draws the disabled picture
    // through it. Clearing the key makes the next synchronize() draw the icon again.
    if (event->type() == QEvent::StyleChange)
        iconDrawn.reset();
    if (event->type() == QEvent::PaletteChange)
        guardedCall("drawing the layer mask button", [this] { synchronize(); });
}
