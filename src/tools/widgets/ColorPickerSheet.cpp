/*
 * Edits the session's open colour picker with a saturation and brightness field, a hue strip,
 * three channel fields and a hex field. Dragging, typing, stepping and scrubbing all end in
 * change(), which edits a copy of the picker's HSB value and hands it to the session.
 * synchronize() then refills the fields and repaints from the session, so the sheet holds no
 * colour of its own. A sheet edits just the picker whose identity it took when it was built:
 * served() returns null for any other, and the edit is dropped.
 */
#include "tools/widgets/ColorPickerSheet.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Side of the field and height of the strip in logical pixels. Mouse positions are divided by it
// and marker positions multiplied by it, so painting and picking must share this value.
constexpr int fieldSide = 256;
constexpr int stripInset = 7;  // the strip's left margin, where the markers show
constexpr int stripWidth = 20;
// Equal to stripInset, so the tip of a marker just touches the edge of the gradient.
constexpr int markerDepth = 7;
constexpr int markerHalfHeight = 5;

// 60 % black: alpha 0x9999 of 0xFFFF.
QColor outlineColor()
{
    QColor colour(Qt::black);
    colour.setAlphaF(float(0x9999) / float(0xFFFF));
    return colour;
}

// The outline of a pixel-aligned rectangle, one pixel wide inside it, as four fills: the same
// pixels as a 1-pixel pen on the rectangle shrunk by half a pixel, without stroking a path.
void outlineRect(QPainter &painter, const QRect &r, const QColor &colour)
{
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    // The sides leave out the top and bottom rows: the colour is translucent, and corners filled
    // twice would come out darker. QRect's right() and bottom() are the last pixels inside the
    // rectangle, so the fills stay within it.
    painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
    painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
}

// A ring of the given width centred on the ellipse through the rectangle, filled: what a pen of
// that width draws along it, at a fraction of the cost of stroking.
void fillRing(QPainter &painter, const QRectF &ellipse, double width, const QColor &colour)
{
    QPainterPath ring;
    // Odd-even filling turns the inner ellipse into a hole. A width of 1.5 on a 10.5-pixel circle
    // fills the band between the radii 4.5 and 6.
    ring.setFillRule(Qt::OddEvenFill);
    const double half = width / 2;
    ring.addEllipse(ellipse.adjusted(-half, -half, half, half));
    ring.addEllipse(ellipse.adjusted(half, half, -half, -half));
    painter.fillPath(ring, colour);
}

QColor qColor(const PaletteColor &colour)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
}

// Calls its function with widget-local positions: on a left press and on every move while the
// left button is held. Releases do nothing.
class Picking : public QWidget
{
public:
    Picking(EditorSession &session, std::function<void(QPointF)> picked, QWidget *parent)
        : QWidget(parent)
        , session(session)
        , picked(std::move(picked))
    {
    }

protected:
    // The widget that took the press keeps receiving the moves, so positions may lie outside it or
    // be negative. The callback has to limit them.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            runLogged("picking a colour", [&] { picked(event->position()); });
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A move event names no button in button(); the held ones are in buttons().
        if (event->buttons().testFlag(Qt::LeftButton))
            runLogged("picking a colour", [&] { picked(event->position()); });
    }

    EditorSession &session;

private:
    std::function<void(QPointF)> picked;
};

// The field: saturation from left to right, brightness from top to bottom, in the picker's hue.
class SaturationBrightness : public Picking
{
public:
    using Picking::Picking;

protected:
    void paintEvent(QPaintEvent *) override
    {
        runLogged("painting the colour field", [this] {
            if (!session.colorPicker)
                return;
            const PickerHSB hsb = session.colorPicker->hsb;
            QPainter painter(this);
            painter.drawImage(QRectF(0, 0, fieldSide, fieldSide), gradients(hsb.hue));
            painter.setRenderHint(QPainter::Antialiasing);
            // Brightness is turned over because y grows downwards: saturation 0.25 and brightness
            // 0.75 put the centre at (64, 64).
            const QPointF centre(hsb.saturation * fieldSide, (1 - hsb.brightness) * fieldSide);
            // The two rings meet without a gap: black fills the radii 6 to 6.75, white 4.5 to 6.
            // One of them stands out on light colours, the other on dark ones.
            fillRing(painter, QRectF(centre.x() - 12.75 / 2, centre.y() - 12.75 / 2, 12.75, 12.75), 0.75, Qt::black);
            fillRing(painter, QRectF(centre.x() - 10.5 / 2, centre.y() - 10.5 / 2, 10.5, 10.5), 1.5, Qt::white);
            painter.setRenderHint(QPainter::Antialiasing, false);
            outlineRect(painter, QRect(0, 0, fieldSide, fieldSide), outlineColor());
        });
    }

private:
    // The two gradients, drawn again only when the hue (or the screen's pixel ratio) changes.
    const QImage &gradients(double hue)
    {
        const qreal ratio = devicePixelRatioF();
        // Dragging in the field changes saturation and brightness but not the hue, so those
        // repaints reuse the image. The exact comparison of doubles is enough, as an unchanged hue
        // is the same value.
        if (!cache.isNull() && cachedHue == hue && cache.devicePixelRatio() == ratio)
            return cache;
        // Device pixels, rounded up so that a fractional ratio does not leave the image short:
        // 1.25 gives 320, 1.1 gives 282.
        const int side = int(std::ceil(fieldSide * ratio));
        cache = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, which lets the drawing below use logical coordinates
        // from 0 to 256.
        cache.setDevicePixelRatio(ratio);
        QPainter painter(&cache);
        const QRectF area(0, 0, fieldSide, fieldSide);
        // White to the pure hue gives the saturation; black laid over it with growing opacity
        // scales the result by the brightness. For hue 0 at the centre, the first pass gives (1,
        // 0.5, 0.5) and the second halves it to (0.5, 0.25, 0.25), which is HSB (0, 0.5, 0.5).
        QLinearGradient across(0, 0, fieldSide, 0);
        across.setColorAt(0, Qt::white);
        across.setColorAt(1, qColor(PickerHSB(hue, 1, 1).rgb()));
        painter.fillRect(area, across);
        QLinearGradient down(0, 0, 0, fieldSide);
        down.setColorAt(0, QColor(0, 0, 0, 0));
        down.setColorAt(1, Qt::black);
        painter.fillRect(area, down);
        cachedHue = hue;
        return cache;
    }

    QImage cache;
    double cachedHue = 0;
};

// The hue strip: red at top and bottom, then magenta, blue, cyan, green and yellow from the top.
class HueStrip : public Picking
{
public:
    using Picking::Picking;

protected:
    void paintEvent(QPaintEvent *) override
    {
        runLogged("painting the hue strip", [this] {
            if (!session.colorPicker)
                return;
            QPainter painter(this);
            QLinearGradient gradient(0, 0, 0, fieldSide);
            // Seven stops 60 degrees apart, from 360 down to 0; i = 2 puts hue 240, blue, at a
            // third of the height. Between neighbouring stops a single RGB channel changes, so
            // straight blending passes through the right hues.
            for (int i = 0; i <= 6; ++i)
                gradient.setColorAt(i / 6.0, qColor(PickerHSB(360 - 60 * i, 1, 1).rgb()));
            // The margins on both sides stay unpainted, so the markers that the sheet draws
            // beneath this widget show through.
            painter.fillRect(QRectF(stripInset, 0, stripWidth, fieldSide), gradient);
            outlineRect(painter, QRect(stripInset, 0, stripWidth, fieldSide), outlineColor());
        });
    }
};

// The new colour.
class ColorPreview : public QWidget
{
public:
    ColorPreview(EditorSession &session, QWidget *parent)
        : QWidget(parent)
        , session(session)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        runLogged("painting the colour preview", [this] {
            if (!session.colorPicker)
                return;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(qColor(session.colorPicker->picked()));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
            // The outline: what a 1-pixel pen on (0.5, 0.5, w - 1, h - 1), radius 4.5, draws.
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRoundedRect(QRectF(rect()), 5, 5);
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
            painter.fillPath(ring, outlineColor());
        });
    }

private:
    EditorSession &session;
};

// Channel 0 is red and 1 is green; any other number reads blue.
double channelOf(const PaletteColor &colour, int channel)
{
    return channel == 0 ? colour.red : channel == 1 ? colour.green : colour.blue;
}

// Writes only a different text: QLineEdit::setText() moves the cursor and drops the selection, the
// undo history and the modified flag, even when the text is the same.
void setText(QLineEdit &field, const QString &text)
{
    if (field.text() != text)
        field.setText(text);
}

} // namespace

ColorPickerSheet::ColorPickerSheet(EditorSession &session, std::function<void(bool)> finish, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    if (session.colorPicker)
        m_identity = session.colorPicker->identity;

    m_field = new SaturationBrightness(
        session,
        [this](QPointF at) {
            // Positions become fractions of the side and are limited to 0 to 1, so a drag beyond
            // an edge stays on that edge.
            const double x = at.x() / fieldSide;
            const double y = at.y() / fieldSide;
            pick([&](PickerHSB &hsb) {
                hsb.saturation = std::clamp(x, 0.0, 1.0);
                hsb.brightness = y < 0 ? 1 : y > 1 ? 0 : 1 - y;
            });
        },
        this);
    m_field->setObjectName(QStringLiteral("saturationBrightness"));
    m_field->setAttribute(Qt::WA_OpaquePaintEvent); // the gradients cover it: no background beneath
    m_field->setFixedSize(fieldSide, fieldSide);
    m_field->setAccessibleName(QStringLiteral("Saturation and brightness"));

    m_hueStrip = new HueStrip(
        session,
        [this](QPointF at) {
            const double y = at.y() / fieldSide;
            // The top is 360 and the bottom 0; y = 64 gives 270. Both ends are red, but the
            // marker's place is worked out from the number, so the top must give 360 and not 0.
            pick([&](PickerHSB &hsb) { hsb.hue = y < 0 ? 360 : y > 1 ? 0 : (1 - y) * 360; });
        },
        this);
    m_hueStrip->setObjectName(QStringLiteral("hueStrip"));
    m_hueStrip->setFixedSize(stripInset * 2 + stripWidth, fieldSide);
    m_hueStrip->setAccessibleName(QStringLiteral("Hue"));

    m_preview = new ColorPreview(session, this);
    m_preview->setObjectName(QStringLiteral("newColor"));
    m_preview->setFixedSize(64, 64);
    m_preview->setAccessibleName(QStringLiteral("New color"));

    for (int i = 0; i < 3; ++i)
        m_channels[size_t(i)] = channel(i);

    // The empty second argument means the hex field has no step callback, unlike the channel
    // fields.
    m_hex = new PickerField([this] { commitHex(); }, {}, this);
    m_hex->setObjectName(QStringLiteral("hex"));
    m_hex->setPlaceholderText(QStringLiteral("Hex"));
    m_hex->setAccessibleName(QStringLiteral("Hex color"));
    m_hex->setFixedWidth(84);
    // Limits the characters, not the length. Whether the text makes a colour is decided on commit
    // by PaletteColor::fromHex().
    m_hex->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#?[0-9A-Fa-f]*")), m_hex));
    m_hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("pickerOK"));
    m_ok->setDefault(true);
    m_ok->setFixedWidth(90);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_cancel->setAutoDefault(false);
    m_cancel->setFixedWidth(90);
    connect(m_ok, &QPushButton::clicked, this, [finish] { runLogged("applying a colour", [&] { finish(true); }); });
    connect(m_cancel, &QPushButton::clicked, this,
            [finish] { runLogged("cancelling a colour", [&] { finish(false); }); });
    NativeShortcut::bind(*this, m_ok, m_cancel);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(m_preview, 0, Qt::AlignTop);
    top->addLayout(buttons);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    const std::array<QString, 3> letters{QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(letters[size_t(i)], this);
        label->setFixedWidth(14);
        NumericScrub::Options options;
        options.sensitivity = 1;
        options.minimum = 0;
        options.maximum = 255;
        options.increment = 1;
        // The scrub starts from the rounded level that the field shows: 0.5 counts as 128. Without
        // a picker it reads 0.
        options.current = [this, i] {
            return m_session.colorPicker ? std::round(255 * channelOf(m_session.colorPicker->picked(), i)) : 0.0;
        };
        options.onChange = [this, i](double value) {
            runLogged("scrubbing a colour channel", [&] {
                setChannel(i, value);
                // Clearing the flag lets synchronize() overwrite the field even if it has the
                // focus and holds typed text.
                m_channels[size_t(i)]->setModified(false);
                synchronize();
            });
        };
        new NumericScrub(label, std::move(options));
        grid->addWidget(label, i, 0);
        grid->addWidget(m_channels[size_t(i)], i, 1, Qt::AlignLeft);
    }
    auto *hash = new QLabel(QStringLiteral("#"), this);
    hash->setFixedWidth(14);
    grid->addWidget(hash, 3, 0);
    grid->addWidget(m_hex, 3, 1, Qt::AlignLeft);

    auto *rightColumn = new QWidget(this);
    rightColumn->setFixedSize(180, fieldSide);
    auto *column = new QVBoxLayout(rightColumn);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addStretch();
    column->addSpacing(12);
    column->addLayout(grid);
    // Decided once, when the sheet is built; the hint does not come or go later.
    if (!session.pickingForDialog()) {
        column->addSpacing(8);
        auto *hint = new QLabel(QStringLiteral("Click the canvas to sample"), rightColumn);
        hint->setObjectName(QStringLiteral("pickerHint"));
        QFont font = hint->font();
        font.setPixelSize(10);
        hint->setFont(font);
        hint->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(hint);
    }

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(m_field, 0, Qt::AlignTop);
    layout->addWidget(m_hueStrip, 0, Qt::AlignTop);
    layout->addWidget(rightColumn, 0, Qt::AlignTop);

    // With the sheet as context object, the connection ends when the sheet is destroyed.
    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("synchronising the colour picker", [this] { synchronize(); }); });
    synchronize();
}

// The call comes while the fields and the members still exist; QWidget's destructor deletes the
// children after this body has run.
ColorPickerSheet::~ColorPickerSheet()
{
    releaseFocus(*this);
}

// The pointer leads into the session's optional, so it must not be kept across a call that may
// change or close the picker. Callers ask again instead, as commitHex() does after its change.
const ColorPickerState *ColorPickerSheet::served() const
{
    const std::optional<ColorPickerState> &picker = m_session.colorPicker;
    return picker && picker->identity == m_identity ? &*picker : nullptr;
}

// Builds the field for channel 0, 1 or 2. The first callback commits typed text, the second moves
// the level by a step; both go through setChannel() and then refresh the sheet.
PickerField *ColorPickerSheet::channel(int index)
{
    static const std::array<const char *, 3> names{"r", "g", "b"};
    static const std::array<const char *, 3> placeholders{"R", "G", "B"};
    static const std::array<const char *, 3> accessible{"Red", "Green", "Blue"};
    // The callbacks run only after the constructor has filled m_channels.
    auto *field = new PickerField(
        [this, index] {
            PickerField *edited = m_channels[size_t(index)];
            // An untouched field is not written back, because the shown number is rounded: a level
            // of 0.5 shows as 128, and committing that would shift it to about 0.502. An empty
            // field leaves the colour alone too.
            if (edited->isModified() && !edited->text().isEmpty()) {
                bool fits = false;
                const qlonglong number = edited->text().toLongLong(&fits, 10);
                // The validator lets through digits alone, so a failed conversion of non-empty
                // text means a number too large for 64 bits, which counts as the maximum.
                setChannel(index, fits ? double(number) : 255.0);
            }
            synchronize();
        },
        [this, index](int step) {
            const ColorPickerState *picker = served();
            if (!picker)
                return;
            // Steps start from the rounded level: 0.5 and a step of 1 give 129. A result below 0
            // or above 255 is limited in setChannel().
            setChannel(index, std::round(255 * channelOf(picker->picked(), index)) + step);
            m_channels[size_t(index)]->setModified(false);
            synchronize();
        },
        this);
    field->setObjectName(QString::fromLatin1(names[size_t(index)]));
    field->setPlaceholderText(QString::fromLatin1(placeholders[size_t(index)]));
    field->setAccessibleName(QString::fromLatin1(accessible[size_t(index)]));
    field->setFixedWidth(52);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    return field;
}

// The one way from the sheet to the picker's colour. The edit works on a copy, so the session's
// value changes through setColorPickerHSB() alone, and nothing happens when the sheet's picker is
// no longer open.
void ColorPickerSheet::change(const std::function<void(PickerHSB &)> &edit)
{
    const ColorPickerState *picker = served();
    if (!picker)
        return;
    PickerHSB value = picker->hsb;
    edit(value);
    m_session.setColorPickerHSB(value);
}

// A pick with the mouse overrides half-typed channel text. The flags are cleared before
// synchronize(), which would otherwise skip a modified field that has the focus.
void ColorPickerSheet::pick(const std::function<void(PickerHSB &)> &edit)
{
    change(edit);
    for (PickerField *field : m_channels)
        field->setModified(false);
    synchronize();
}

// Replaces one channel, given on the scale 0 to 255, and converts the colour back to HSB. The
// other two channels come from the picked colour unrounded.
void ColorPickerSheet::setChannel(int channel, double value)
{
    const ColorPickerState *picker = served();
    if (!picker)
        return;
    PaletteColor colour = picker->picked();
    // Limits and scales in one step: -1 gives 0, 51 gives 0.2, 300 gives 1.
    const double level = value < 0 ? 0 : value > 255 ? 1 : value / 255;
    (channel == 0 ? colour.red : channel == 1 ? colour.green : colour.blue) = level;
    change([&](PickerHSB &hsb) { hsb.setRGB(colour); });
}

void ColorPickerSheet::commitHex()
{
    if (!served())
        return;
    // Text that is no colour changes nothing; the lines below then replace it with the current
    // colour.
    if (const std::optional<PaletteColor> colour = PaletteColor::fromHex(m_hex->text()))
        change([&](PickerHSB &hsb) { hsb.setRGB(*colour); });
    // Asked again because the change went through the session. The text is set directly here,
    // since synchronize() passes over the hex field while it has the focus.
    if (const ColorPickerState *picker = served())
        m_hex->setText(picker->picked().hex());
}

// Refills the fields and requests repaints from the picker's state. It changes nothing in the
// session, so running it from changed() starts no loop.
void ColorPickerSheet::synchronize()
{
    const ColorPickerState *picker = served();
    if (!picker)
        return;
    const PaletteColor colour = picker->picked();
    for (int i = 0; i < 3; ++i) {
        PickerField *field = m_channels[size_t(i)];
        // Text being typed stays: someone on the way to 128 would otherwise see the first 1
        // rewritten.
        if (field->hasFocus() && field->isModified())
            continue;
        setText(*field, QString::number(std::lround(255 * channelOf(colour, i))));
    }
    if (!m_hex->hasFocus())
        setText(*m_hex, colour.hex());
    const QString description = QStringLiteral("%1 degrees").arg(std::lround(picker->hsb.hue));
    // Set only when the whole number of degrees differs, which avoids needless notices to
    // assistive tools.
    if (m_hueStrip->accessibleDescription() != description)
        m_hueStrip->setAccessibleDescription(description);
    m_field->update();
    m_preview->update();
    // The markers belong to the sheet, not to the strip, so this part of the sheet is repainted.
    // At hue 0 or 360 a marker reaches 5 pixels past the strip's end, hence the taller rectangle.
    const QRect strip = m_hueStrip->geometry().adjusted(0, -markerHalfHeight, 0, markerHalfHeight);
    update(strip);
}

// Draws the two hue markers as triangles pointing inwards from the strip's outer edges. The sheet
// paints them because the strip could not draw beyond its own top and bottom.
void ColorPickerSheet::paintEvent(QPaintEvent *)
{
    runLogged("painting the hue markers", [this] {
        const ColorPickerState *picker = served();
        if (!picker)
            return;
        const QRect strip = m_hueStrip->geometry();
        const double x = strip.left();
        const double w = strip.width();
        // The reverse of the strip's picking: hue 270 lies 64 pixels below the top, 360 at the top
        // and 0 at the bottom.
        const double y = strip.top() + (1 - picker->hsb.hue / 360) * fieldSide;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::WindowText));
        painter.drawPolygon(QPolygonF({QPointF(x, y - markerHalfHeight), QPointF(x + markerDepth, y),
                                       QPointF(x, y + markerHalfHeight)}));
        painter.drawPolygon(QPolygonF({QPointF(x + w, y - markerHalfHeight), QPointF(x + w - markerDepth, y),
                                       QPointF(x + w, y + markerHalfHeight)}));
    });
}
