/*
 * Connects a sheet's colour value to the session's picker. A click reads the value and hands it
 * over with a callback that ends in the sheet's setter. While a picker is open, changed() leads to
 * preview(), which compares the picked colour with m_previewed and asks the session for a preview
 * when they differ.
 */
#include "tools/widgets/DialogColorSwatch.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QHideEvent>
#include <QPointer>

#include <utility>

DialogColorSwatch::DialogColorSwatch(const QString &title, std::function<PaletteColor()> color,
                                     std::function<void(const PaletteColor &)> setColor,
                                     EditorSession &session, QWidget *parent)
    : SwatchButton(color, 4, 1, 1, parent)
    , m_session(session)
{
    setFixedSize(34, 18);
    setAccessibleName(title);
    connect(this, &QAbstractButton::clicked, this,
            [this, title, color = std::move(color), setColor = std::move(setColor)] {
                runLogged("opening a colour picker", [&] {
                    // Read at each click, so the picker starts from the sheet's present value.
                    const PaletteColor value = color();
                    // A swatch gone with its sheet receives nothing.
                    auto callback = [self = QPointer<DialogColorSwatch>(this), setColor](const PaletteColor &picked) {
                        if (!self)
                            return;
                        setColor(picked);
                        self->update();
                    };
                    m_session.openDialogColorPicker(title, value, callback);
                });
            });
    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("previewing a sheet colour", [this] { preview(); });
    });
}

void DialogColorSwatch::closePicker(EditorSession &session)
{
    if (session.pickingForDialog())
        session.closeColorPicker(true);
}

void DialogColorSwatch::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        runLogged("closing a sheet's colour picker", [this] { closePicker(m_session); });
    SwatchButton::hideEvent(event);
}

void DialogColorSwatch::preview()
{
    if (m_session.colorPicker) {
        const PaletteColor picked = m_session.colorPicker->picked();
        if (m_previewed && *m_previewed == picked)
            return;
        // Stored before the call, so a changed() raised during it finds equal colours and returns.
        m_previewed = picked;
        m_session.previewDialogColor();
        return;
    }
    if (m_previewed) {
        // The picker has gone: one last call follows, and later signals find m_previewed empty and
        // do nothing.
        m_previewed.reset();
        m_session.previewDialogColor();
    }
}
