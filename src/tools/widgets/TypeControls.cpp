/*
 * Builds the type bar and keeps it in step with the session. Edits go one way, from the fields,
 * labels and buttons into changeTextStyle(); the session's changed() then runs synchronize(),
 * which reads the style back into the widgets. The style read is the text draft's while one is
 * open, otherwise currentTextStyle(). The bar holds no style of its own. It remembers just the
 * colour last pushed from the open picker, to tell a new colour from a repeated one.
 */
#include "tools/widgets/TypeControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SwatchButton.h"
#include "tools/widgets/TextStyleField.h"
#include "tools/widgets/TypeFontPicker.h"
#include "widgets/NumericScrub.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The value in fixed notation with up to 3 decimals, without group separators or trailing
// zeros: 12 -> "12", 12.5 -> "12.5" ("12,5" with a decimal comma), 1000 -> "1000".
QString number(double value, QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Three decimals are always written, so the loop below stops at the decimal point at the
    // latest and cannot eat zeros of the whole part: 1000 becomes "1000.000", then "1000.", then
    // "1000".
    QString text = locale.toString(value, 'f', 3);
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero))
        text.chop(zero.size());
    const QString point = locale.decimalPoint();
    if (text.endsWith(point))
        text.chop(point.size());
    return text;
}

// One number of the style the bar shows, read without copying the style being typed.
double shown(const EditorSession &session, double LayerTextStyle::*member)
{
    // The member pointer lets one function serve size, tracking and leading.
    if (session.textDraft)
        return session.textDraft->style.*member;
    return session.currentTextStyle().*member;
}

} // namespace

TypeControls::TypeControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QStringLiteral("Type"), parent)
    , m_session(session)
{
    // The callbacks below outlive this constructor, so they capture copies of this lambda, never a
    // reference to it.
    const auto change = [this](std::function<void(LayerTextStyle &)> edit) {
        runLogged("changing the text style", [&] { m_session.changeTextStyle(edit); });
    };
    const auto read = [this](double LayerTextStyle::*member) {
        return [this, member] { return shown(m_session, member); };
    };

    // The picker calls back from inside its own runLogged(), so the session calls here are not
    // wrapped again.
    m_font = new TypeFontPicker(
        [this](TypeFontPicker::PreviewStep step, const QString &name) {
            switch (step) {
            case TypeFontPicker::PreviewStep::Preview:
                m_session.previewFont(name);
                break;
            case TypeFontPicker::PreviewStep::End:
                m_session.endFontPreview();
                break;
            case TypeFontPicker::PreviewStep::Keep:
                m_session.keepFontPreview();
                break;
            }
        },
        this);

    m_size = new TextStyleField(
        [this] { return number(shown(m_session, &LayerTextStyle::fontSize), locale()); },
        [this, change](const QString &text) {
            bool ok = false;
            double size = locale().toDouble(text, &ok);
            if (!ok)
                size = 0; // dropped as an invalid size
            change([size](LayerTextStyle &style) { style.fontSize = size; });
        },
        [change](double step) {
            // Steps stop at the ends of the range the "px" label scrubs in: 1995 with Shift+Up
            // gives 2000, and 5 with Shift+Down gives 1.
            change([step](LayerTextStyle &style) { style.fontSize = std::clamp(style.fontSize + step, 1.0, 2000.0); });
        },
        this);

    m_color = new SwatchButton([this] { return m_session.typeColor(); }, 3, 0, 0.5, this);
    // m_alignments[k] belongs to allTextAlignments[k]; applyGlyphs() and synchronize() rely on the
    // same index.
    for (size_t k = 0; k < allTextAlignments.size(); ++k)
        m_alignments[k] = alignment(allTextAlignments[k]);

    m_tracking = new TextStyleField(
        [this] { return number(shown(m_session, &LayerTextStyle::tracking), locale()); },
        [this, change](const QString &text) {
            // Unfinished input such as a lone "-" is no number and leaves the tracking alone, so a
            // negative value can be typed one character at a time.
            bool ok = false;
            const double tracking = locale().toDouble(text, &ok);
            if (ok)
                change([tracking](LayerTextStyle &style) { style.tracking = tracking; });
        },
        [change](double step) { change([step](LayerTextStyle &style) { style.tracking += step; }); }, this);

    m_leading = new TextStyleField(
        [this] {
            // Auto is stored as 0 and shown as an empty field, which lets the "Auto" placeholder
            // appear. Other values are rounded for display only: 14.4 shows as "14" while the
            // style keeps 14.4.
            const double leading = shown(m_session, &LayerTextStyle::leading);
            return leading > 0 ? QString::number(std::lround(leading)) : QString();
        },
        // Read in the widget locale like the other fields: empty is Auto (0), text that is no
        // number changes nothing.
        [this, change](const QString &text) {
            double leading = 0;
            if (!text.trimmed().isEmpty()) {
                bool ok = false;
                leading = locale().toDouble(text, &ok);
                if (!ok || !std::isfinite(leading))
                    return;
            }
            // A negative entry ends up as 0, which is Auto. The finite check above has to come
            // first, because clamp would let NaN through.
            leading = std::clamp(leading, 0.0, 5000.0);
            change([leading](LayerTextStyle &style) { style.leading = leading; });
        },
        [change](double step) {
            change([step](LayerTextStyle &style) {
                // Auto has no number to step from, so the step starts at the 120% it stands for:
                // at size 20 that is 24, and Up gives 25. Stepping down to 0 or below returns to
                // Auto.
                const double base = style.leading > 0 ? style.leading : 1.2 * style.fontSize;
                const double leading = base + step;
                style.leading = leading > 0 ? leading : 0;
            });
        },
        this);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_edit = new QPushButton(QStringLiteral("Edit Text"), this);

    // Holds the style widgets so that they scroll as one; Cancel, Done and Edit Text stay outside
    // it, in the bar's own row.
    auto *fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("typeFields"));
    auto *layout = new QHBoxLayout(fields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_font->setObjectName(QStringLiteral("typeFont"));
    m_font->setFixedWidth(210);
    m_font->setToolTip(QStringLiteral("Font face, including bold and italic variants"));
    // activated() reports only the user's choices. The setCurrentIndex() calls made while syncing
    // the picker do not emit it, so showing a face never applies one.
    connect(m_font, &QComboBox::activated, this,
            [this](int index) { runLogged("choosing a face", [&] { chooseFont(index); }); });
    m_size->setObjectName(QStringLiteral("typeSize"));
    m_size->setFixedWidth(52);
    m_tracking->setObjectName(QStringLiteral("typeTracking"));
    m_tracking->setFixedWidth(45);
    m_leading->setObjectName(QStringLiteral("typeLeading"));
    m_leading->setFixedWidth(52);
    m_leading->setPlaceholderText(QStringLiteral("Auto"));
    m_leading->setToolTip(
        QStringLiteral("Line height, baseline to baseline. Empty or 0 is Auto: 120% of the font size."));
    m_color->setObjectName(QStringLiteral("typeColor"));
    m_color->setFixedSize(36, 18);
    m_color->setToolTip(QStringLiteral("Text color"));
    m_color->setAccessibleName(QStringLiteral("Text color"));
    connect(m_color, &SwatchButton::clicked, this,
            [this] { runLogged("opening the text colour", [this] { m_session.openTextColorPicker(); }); });

    auto *alignments = new QWidget(fields);
    auto *alignmentRow = new QHBoxLayout(alignments);
    alignmentRow->setContentsMargins(0, 0, 0, 0);
    alignmentRow->setSpacing(2);
    for (QToolButton *button : m_alignments)
        alignmentRow->addWidget(button);

    // A label that scrubs one style value, shown in its field at once.
    const auto scrubbing = [&](const QString &text, TextStyleField *field, double LayerTextStyle::*member,
                               double minimum, double maximum) {
        auto *label = new QLabel(text, fields);
        NumericScrub::Options options;
        options.sensitivity = 1;
        options.minimum = minimum;
        options.maximum = maximum;
        options.increment = 1;
        // Reads the session when called, so a scrub works from the present value and not from the
        // one at construction.
        options.current = read(member);
        options.onChange = [change, field, member](double value) {
            change([member, value](LayerTextStyle &style) { style.*member = value; });
            // Shown directly, because sync() leaves a field alone while it has focus or holds
            // typed text.
            runLogged("showing a text setting", [field] { field->showValue(); });
        };
        new NumericScrub(label, std::move(options));
        return label;
    };
    QLabel *px = scrubbing(QStringLiteral("px"), m_size, &LayerTextStyle::fontSize, 1, 2000);
    QLabel *tracking = scrubbing(QStringLiteral("Tracking"), m_tracking, &LayerTextStyle::tracking, -100, 1000);
    QLabel *leading = scrubbing(QStringLiteral("Leading"), m_leading, &LayerTextStyle::leading, 0, 5000);

    // The order of this list is the order from left to right. Most of these widgets were created
    // as children of the bar and move into the scrolled container here.
    for (QWidget *widget : {static_cast<QWidget *>(m_font), static_cast<QWidget *>(m_size),
                            static_cast<QWidget *>(px), static_cast<QWidget *>(m_color), alignments,
                            static_cast<QWidget *>(tracking), static_cast<QWidget *>(m_tracking),
                            static_cast<QWidget *>(leading), static_cast<QWidget *>(m_leading)}) {
        widget->setParent(fields);
        layout->addWidget(widget);
    }
    layout->addStretch(1);

    QScrollArea *area = scrolling({fields}, QStringLiteral("typeScroll"));
    // Read after the layout is filled, since the size hint depends on the widgets in it.
    area->setFixedHeight(fields->sizeHint().height());

    m_cancel->setObjectName(QStringLiteral("typeCancel"));
    m_done->setObjectName(QStringLiteral("typeDone"));
    m_edit->setObjectName(QStringLiteral("typeEdit"));
    connect(m_cancel, &QPushButton::clicked, this,
            [this] { runLogged("cancelling the text", [this] { m_session.cancelText(); }); });
    connect(m_done, &QPushButton::clicked, this,
            [this] { runLogged("finishing the text", [this] { m_session.finishText(); }); });
    connect(m_edit, &QPushButton::clicked, this,
            [this] { runLogged("editing the text", [this] { m_session.editActiveText(); }); });
    // Each button goes in just before the row's last item, which therefore stays last, and the
    // three keep the order of this list.
    for (QPushButton *button : {m_cancel, m_done, m_edit})
        row->insertWidget(row->count() - 1, button, 0);

    // Needs the alignment buttons made above.
    applyGlyphs();
    connect(&m_session, &EditorSession::changed, this, &TypeControls::synchronize);
    // The first fill is done by hand, as changed() reports only later changes.
    synchronize();
}

QToolButton *TypeControls::alignment(TextAlignment alignment)
{
    auto *button = new QToolButton(this);
    const QString name = rawValue(alignment);
    button->setObjectName(QStringLiteral("typeAlign") + name);
    // A click toggles this button alone; synchronize() sets the checked state of the whole row
    // from the style.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(30, 26);
    button->setIconSize(QSize(18, 18));
    const QString tip = QStringLiteral("Align ") + name.toLower();
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    connect(button, &QToolButton::clicked, this, [this, alignment] {
        runLogged("aligning the text",
                  [&] { m_session.changeTextStyle([alignment](LayerTextStyle &style) { style.alignment = alignment; }); });
    });
    return button;
}

void TypeControls::applyGlyphs()
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap has device pixels for an 18 by 18 icon, 27 by 27 at a ratio of 1.5. With the
    // ratio set on it, the drawing below stays in the 18-unit coordinates.
    const int side = int(std::lround(18 * ratio));
    QPen pen(QBrush(palette().color(QPalette::WindowText)), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    for (size_t k = 0; k < allTextAlignments.size(); ++k) {
        const TextAlignment alignment = allTextAlignments[k];
        QPixmap pixmap(side, side);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        for (int line = 0; line < 4; ++line) {
            // Four lines at 4, 7.4, 10.8 and 14.2. The first and third run the full width from 2
            // to 16; the others are shortened to show the alignment: 2 to 11 for left, 4.5 to 13.5
            // for centre, 7 to 16 for right.
            const double y = 4 + line * 3.4;
            const bool even = line % 2 == 0;
            double from = 2;
            double to = 16;
            if (alignment == TextAlignment::left && !even)
                to = 11;
            else if (alignment == TextAlignment::center && !even)
                from = 4.5, to = 13.5;
            else if (alignment == TextAlignment::right && !even)
                from = 7;
            painter.drawLine(QPointF(from, y), QPointF(to, y));
        }
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        m_alignments[k]->setIcon(QIcon(pixmap));
    }
}

void TypeControls::changeEvent(QEvent *event)
{
    ToolHeaderBar::changeEvent(event);
    // The icons are pixmaps with the old text colour painted in, so a new palette does not reach
    // them by itself.
    if (event->type() == QEvent::PaletteChange)
        runLogged("redrawing the alignment glyphs", [this] { applyGlyphs(); });
}

QString TypeControls::shownFont() const
{
    if (const std::optional<TextDraft> &draft = m_session.textDraft) {
        const TextSpan selection = draft->selection;
        if (selection.length != 0)
            return draft->style.uniformFontName(selection).value_or(QString());
        // A caret shows the face of the character before it: at 5 it reads position 4. At 0 there
        // is none before, so position 0 is read.
        return draft->style.fontNameAt(std::max<qint64>(selection.location - 1, 0));
    }
    return m_session.currentTextStyle().fontName;
}

void TypeControls::chooseFont(int index)
{
    // Must come before the End step that the picker queues when its popup hides; that step runs
    // after this slot has returned.
    m_session.keepFontPreview();
    if (m_font->isMultiple(index))
        return;
    const QString name = m_font->itemText(index);
    // Choosing the face already shown makes no style change.
    if (name == shownFont())
        return;
    // With a draft open the face goes to its selection; otherwise an empty span is passed.
    const TextSpan span = m_session.textDraft ? m_session.textDraft->selection : TextSpan{0, 0};
    m_session.changeTextStyle([&](LayerTextStyle &style) { style.setFont(name, span); });
}

void TypeControls::synchronize()
{
    runLogged("showing the text settings", [this] {
        if (m_session.colorPicker) {
            const PaletteColor colour = m_session.colorPicker->hsb.rgb().quantized();
            // synchronize() runs on every changed(), so a colour is pushed only when it differs
            // from the last one. It is stored before the call, so a synchronize() running within
            // previewTextColor() finds it already pushed and does not repeat it.
            if (!m_pushedColor || *m_pushedColor != colour) {
                m_pushedColor = colour;
                m_session.previewTextColor();
            }
        } else {
            // Forgotten once the picker is closed, so the next one pushes its first colour even if
            // it is the same.
            m_pushedColor.reset();
        }
        m_font->sync(shownFont());
        const TextAlignment current = m_session.textDraft ? m_session.textDraft->style.alignment
                                                          : m_session.currentTextStyle().alignment;
        for (size_t k = 0; k < allTextAlignments.size(); ++k)
            m_alignments[k]->setChecked(allTextAlignments[k] == current);
        m_size->sync();
        m_tracking->sync();
        m_leading->sync();
        // The swatch reads its colour only when painting, so it has to be told to repaint.
        m_color->update();
        const bool typing = m_session.textDraft.has_value();
        m_cancel->setVisible(typing);
        m_done->setVisible(typing);
        m_edit->setVisible(!typing);
        if (!typing) {
            const LayerHandle layer = m_session.activeLayer();
            // The handle is tested first, as there may be no active layer. Only a layer with live
            // text can be edited.
            m_edit->setEnabled(layer && layer->liveText().has_value());
        }
        // Disabling the bar disables its children too. Enabling it again leaves Edit Text disabled
        // if it was disabled above, since Qt keeps an explicitly disabled child that way.
        setEnabled(m_session.document.has_value() && !m_session.showsBusyIndicator);
    });
}
