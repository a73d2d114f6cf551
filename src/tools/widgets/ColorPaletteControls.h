#pragma once

#include "tools/widgets/ColorPickerPanelController.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class EditorSession;
class QAbstractButton;
class QFrame;
class QPainter;
class SwatchButton;

// The two glyphs of the palette's small buttons, drawn in a 12 x 12 box with the painter's pen.
void swapGlyph(QPainter &painter);
void resetGlyph(QPainter &painter);

// The rail's 42 x 42 foreground and background swatch pair with its swap and default buttons.
// A click opens the colour picker for that colour or, while a mask is the target, a black or
// white popup. It is the one place that shows and hides the colour picker panel, for pickers
// of every kind. Disabled while the palette cannot be edited.
class ColorPaletteControls : public QWidget
{
    Q_OBJECT

public:
    ColorPaletteControls(EditorSession &session, QWidget *parent);

    // The slot of the session's changed().
    void synchronize();
    // Opens the "Mask foreground" or "Mask background" popup below the pair.
    void chooseMask(bool background);

    ColorPickerPanelController &panelController() { return m_controller; }

private:
    void swatchClicked(bool background);

    EditorSession &m_session;
    SwatchButton *m_background = nullptr;
    SwatchButton *m_foreground = nullptr;
    QAbstractButton *m_swap = nullptr;
    QAbstractButton *m_reset = nullptr;
    ColorPickerPanelController m_controller;
    std::optional<QUuid> m_shownPicker; // the picker the panel was last shown for
    bool m_maskTarget = false;          // the mask-target flag as last seen
    QPointer<QFrame> m_maskChoice;
};
