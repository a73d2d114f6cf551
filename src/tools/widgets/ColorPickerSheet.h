#pragma once

#include "tools/PickerHSB.h"

#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>

class EditorSession;
struct ColorPickerState;
class PickerField;
class QPushButton;

// The colour picker panel's sheet: a 256 x 256 saturation and brightness field, a hue strip, a
// preview of the new colour, R, G, B and hex fields, OK and Cancel. It keeps no colour of its
// own: it shows the session's open picker at every changed() and writes only through
// setColorPickerHSB (and finish, which closes the picker). A sheet serves the picker that was
// open when it was made; once that one has gone it changes nothing. GUI thread only.
class ColorPickerSheet : public QWidget
{
    Q_OBJECT

public:
    // finish(true) is OK, finish(false) Cancel.
    ColorPickerSheet(EditorSession &session, std::function<void(bool)> finish, QWidget *parent);
    ~ColorPickerSheet() override;

    // Shows the open picker's colour in every field and repaints the graphics.
    void synchronize();
    // The open picker's HSB, edited, handed to the session.
    void change(const std::function<void(PickerHSB &)> &edit);
    // change, then drops half-typed channel values and shows the result: for the field and strip.
    void pick(const std::function<void(PickerHSB &)> &edit);
    // Channel 0 red, 1 green, 2 blue, in 8-bit steps (below 0 is 0, above 255 is 255).
    void setChannel(int channel, double value);
    // Reads the hex field; text that names no colour snaps back.
    void commitHex();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PickerField *channel(int index);
    // The picker this sheet serves, or null when it has gone.
    const ColorPickerState *served() const;

    EditorSession &m_session;
    QUuid m_identity;
    QWidget *m_field = nullptr;
    QWidget *m_hueStrip = nullptr;
    QWidget *m_preview = nullptr;
    std::array<PickerField *, 3> m_channels{};
    PickerField *m_hex = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
