/*
 * Lays out two overlapping swatches and two small glyph buttons by fixed coordinates, and turns
 * their clicks into calls on the session. The widget stores no colour. When the session reports a
 * change, synchronize() repaints the swatches and compares the session's picker and mask flag with
 * the values it last saw. The differences decide whether the picker panel is shown, kept or
 * closed, and whether an open mask popup is dismissed.
 */
#include "tools/widgets/ColorPaletteControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SwatchButton.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

// A borderless button that draws only its glyph, in the placeholder-text colour.
class GlyphButton : public QAbstractButton
{
public:
    GlyphButton(std::function<void(QPainter &)> glyph, QWidget *parent)
        : QAbstractButton(parent)
        , glyph(std::move(glyph))
    {
        // X and D do the same from the canvas, which keeps the keyboard through a click here.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        runLogged("painting a glyph button", [this] {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The pen is set by hand, so the disabled tint has to be chosen here too.
            const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
            painter.setPen(QPen(palette().color(group, QPalette::PlaceholderText), 1.1, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            glyph(painter);
        });
    }

private:
    std::function<void(QPainter &)> glyph;
};

} // namespace

// A double-headed arrow, drawn along the x axis around the origin and then placed by the
// transform. The painter is left transformed, so anything drawn after it would be moved and turned
// as well.
void swapGlyph(QPainter &painter)
{
    // Translating first makes (6, 6), the middle of the box, the centre of the rotation. The end
    // at (4.5, 0) lands near (9.2, 9.2), so the arrow runs from upper left to lower right.
    painter.translate(6, 6);
    painter.rotate(45);
    QPainterPath path;
    path.moveTo(-4.5, 0);
    path.lineTo(4.5, 0);
    path.moveTo(-2.5, -2);
    path.lineTo(-4.5, 0);
    path.lineTo(-2.5, 2);
    path.moveTo(2.5, -2);
    path.lineTo(4.5, 0);
    path.lineTo(2.5, 2);
    painter.drawPath(path);
}

// A circular arrow around (6, 6) with radius 3.5. Qt counts angles counter-clockwise from three
// o'clock, so the arc from 100 degrees through -290 runs clockwise to 170 and leaves a 70-degree
// gap at the upper left.
void resetGlyph(QPainter &painter)
{
    const QRectF box(2.5, 2.5, 7, 7);
    QPainterPath arc;
    // Without this move arcTo() would first draw a line from the path's origin to the start of the
    // arc.
    arc.arcMoveTo(box, 100);
    arc.arcTo(box, 100, -290);
    painter.drawPath(arc);
    QPainterPath head;
    // The tip at (5.3, 2.6) sits on the start of the arc: 100 degrees on this circle is about
    // (5.4, 2.6).
    head.moveTo(7.2, 1.2);
    head.lineTo(5.3, 2.6);
    head.lineTo(7.0, 4.2);
    painter.drawPath(head);
}

ColorPaletteControls::ColorPaletteControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_controller(*this)
{
    // Siblings stack in the order they are created. The background comes first so that the
    // foreground covers it where the two squares overlap, from 15 to 27 on both axes.
    m_background = new SwatchButton([this] { return m_session.paletteColor(true); }, 6, 1.5, 1, this);
    m_foreground = new SwatchButton([this] { return m_session.paletteColor(false); }, 6, 1.5, 1, this);
    m_swap = new GlyphButton(swapGlyph, this);
    m_reset = new GlyphButton(resetGlyph, this);
    setFixedSize(42, 42);

    m_background->setObjectName(QStringLiteral("backgroundSwatch"));
    m_background->setGeometry(15, 15, 24, 24);
    m_background->setToolTip(QStringLiteral("Background color"));
    m_background->setAccessibleName(QStringLiteral("Background color"));
    m_foreground->setObjectName(QStringLiteral("foregroundSwatch"));
    m_foreground->setGeometry(3, 3, 24, 24);
    m_foreground->setToolTip(QStringLiteral("Foreground color"));
    m_foreground->setAccessibleName(QStringLiteral("Foreground color"));
    m_swap->setObjectName(QStringLiteral("swapColors"));
    m_swap->setGeometry(30, 0, 12, 12);
    m_swap->setToolTip(QStringLiteral("Swap foreground and background (X)"));
    m_swap->setAccessibleName(QStringLiteral("Swap colors"));
    m_swap->setCursor(Qt::ArrowCursor);
    m_reset->setObjectName(QStringLiteral("defaultColors"));
    m_reset->setGeometry(2, 30, 12, 12);
    m_reset->setToolTip(QStringLiteral("Default colors (D)"));
    m_reset->setAccessibleName(QStringLiteral("Default colors"));
    m_reset->setCursor(Qt::ArrowCursor);

    connect(m_background, &QAbstractButton::clicked, this, [this] { swatchClicked(true); });
    connect(m_foreground, &QAbstractButton::clicked, this, [this] { swatchClicked(false); });
    connect(m_swap, &QAbstractButton::clicked, this,
            [this] { runLogged("swapping colours", [this] { m_session.swapPaletteColors(); }); });
    connect(m_reset, &QAbstractButton::clicked, this,
            [this] { runLogged("resetting colours", [this] { m_session.resetPaletteColors(); }); });
    // Taken before the first synchronize(): a mask that is already selected would otherwise count
    // as a switch to the mask and cancel an open picker.
    m_maskTarget = session.isMaskSelected;
    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("synchronising the colour swatches", [this] { synchronize(); }); });
    synchronize();
}

void ColorPaletteControls::swatchClicked(bool background)
{
    runLogged("opening a colour picker", [&] {
        if (m_session.isMaskSelected)
            chooseMask(background);
        else
            m_session.openColorPicker(background);
    });
}

void ColorPaletteControls::chooseMask(bool background)
{
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("maskColorChoice"));
    // Closing deletes the popup, and m_maskChoice, a QPointer, then becomes null by itself.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *title = new QLabel(background ? QStringLiteral("Mask background") : QStringLiteral("Mask foreground"), popup);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    auto *row = new QHBoxLayout;
    const std::pair<QString, PaletteColor> choices[] = {
        {QStringLiteral("Black · Hide"), PaletteColor{0, 0, 0}},
        {QStringLiteral("White · Reveal"), PaletteColor{1, 1, 1}},
    };
    for (const auto &[text, colour] : choices) {
        auto *button = new QPushButton(text, popup);
        row->addWidget(button);
        // The colour is captured by value because the array of choices is gone by the time the
        // button is clicked.
        connect(button, &QPushButton::clicked, popup, [this, popup, colour, background] {
            runLogged("choosing the mask paint", [&] {
                m_session.setPaletteColor(colour, background);
                popup->close();
            });
        });
    }
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addLayout(row);
    // The popup is a window of its own, so the pair's lower left corner has to be given in screen
    // coordinates.
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    m_maskChoice = popup;
}

void ColorPaletteControls::synchronize()
{
    setEnabled(m_session.canEditPalette());
    if (m_session.isMaskSelected != m_maskTarget) {
        // Stored before anything is closed, so a nested run caused by the closing sees no second
        // switch.
        m_maskTarget = m_session.isMaskSelected;
        if (m_maskChoice)
            m_maskChoice->close();
        // Going to the mask cancels the picker; going back from it closes just the popup.
        if (m_maskTarget)
            m_session.closeColorPicker(false);
    }
    if (m_session.colorPicker) {
        // Same picker as before: the panel stays as it is, with whatever is being typed in it, and
        // the sheet refreshes itself through its own connection. A different identity gets a new
        // sheet.
        if (m_shownPicker == m_session.colorPicker->identity) {
            m_foreground->update();
            m_background->update();
            return;
        }
        m_shownPicker = m_session.colorPicker->identity;
        m_controller.show(*m_session.colorPicker, m_session);
    } else if (m_shownPicker) {
        // Cleared first, so a nested run finds nothing left to close.
        m_shownPicker.reset();
        m_controller.close();
    }
    m_foreground->update();
    m_background->update();
}
