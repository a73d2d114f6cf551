/*
 * Builds the panel that edits tone levels: a histogram, two strips with draggable triangles, five
 * number fields, eyedroppers and automatic modes. The session owns the settings. Fields, label
 * scrubs and triangles go through change(), which edits a copy and hands it over, while the
 * eyedroppers and automatic modes call the session directly. The histogram, the strips and the
 * sheet listen to the session's changed signal separately and read the state back. Triangles are
 * numbered within their own strip, and dragTo() maps that number to a field. A modified field
 * keeps its text until its flag is cleared.
 */
#include "filters/widgets/LevelsSheet.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "commands/ShortcutChord.h"
#include "filters/LevelsHistogramDisplay.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const QColor gray(142, 142, 147);

// Ties a label to one member of LevelRange. The decimals set the field's format and also choose
// the scrub's step and limits in field().
struct Entry
{
    const char *label;
    double LevelRange::*member;
    int decimals;
};

// The order matters: 0 to 2 are the input values and 3 to 4 the output values. The layout of the
// boxes and the 3 + handle step in dragTo() depend on it.
const std::array<Entry, 5> entries{{
    {"Input black", &LevelRange::black, 0},
    {"Gamma", &LevelRange::gamma, 2},
    {"Input white", &LevelRange::white, 0},
    {"Output black", &LevelRange::outputBlack, 0},
    {"Output white", &LevelRange::outputWhite, 0},
}};

QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    // A palette role instead of a fixed colour lets the text follow a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Widgets in a row: a stretch between each pair, or one trailing stretch.
QHBoxLayout *row(const std::vector<QWidget *> &widgets, bool between)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (between && i > 0)
            layout->addStretch(1);
        layout->addWidget(widgets[i]);
    }
    if (!between)
        layout->addStretch(1);
    return layout;
}

// The switch has no default, so compilers that check enum switches can point out a channel without
// a colour. A value outside the enum throws.
QColor channelColor(LevelsChannel channel)
{
    switch (channel) {
    case LevelsChannel::rgb:
        return gray;
    case LevelsChannel::red:
        return QColor(255, 66, 69);
    case LevelsChannel::green:
        return QColor(48, 209, 88);
    case LevelsChannel::blue:
        return QColor(0, 145, 255);
    }
    throw std::logic_error("no such channel");
}

// Draws the 256 bins of the channel being edited. It keeps a reference to the session and no data
// of its own, so the session has to outlive it and a repaint shows the current counts.
class Histogram : public QWidget
{
public:
    Histogram(const EditorSession &editor, QWidget *parent)
        : QWidget(parent)
        , editor(editor)
        , loading(new QLabel(QStringLiteral("Loading histogram…"), this))
    {
        setFixedHeight(150);
        setToolTip(QStringLiteral("Linear histogram with automatic vertical scaling. Tall spikes may extend beyond "
                                  "the graph; all tones from 0 to 255 remain included."));
        QFont font = loading->font();
        font.setPixelSize(10);
        loading->setFont(font);
        loading->setForegroundRole(QPalette::WindowText);
        loading->move(8, 8);
        connect(&editor, &EditorSession::changed, this, [this] { runLogged("showing a histogram", [this] { synchronize(); }); });
        synchronize();
    }

    void synchronize()
    {
        if (!editor.levels)
            return;
        setAccessibleName(QStringLiteral("Original %1 histogram").arg(rawValue(editor.levels->settings.channel)));
        loading->setVisible(!editor.levels->histogramsCounted);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double w = width();
        const double h = height();
        painter.fillRect(rect(), QColor(0, 0, 0, 64));
        if (!editor.levels)
            return;
        const LevelsChannel channel = editor.levels->settings.channel;
        // The channel's numeric value is the index of its histogram; at() throws if the two go out
        // of step.
        const std::array<double, 256> &bins = editor.levels->histograms.at(size_t(channel));
        const double scale = LevelsHistogramDisplay::scale(bins);
        // Written as a negation so that NaN is caught along with zero. The dark ground is then
        // left without bars, and the division below is not reached.
        if (!(scale > 0))
            return;
        QPainterPath path;
        // Neighbouring bars overlap by 0.1 pixel to hide seams. The default odd-even rule would
        // leave those overlaps unfilled.
        path.setFillRule(Qt::WindingFill);
        for (int k = 0; k < 256; ++k) {
            const double v = bins[size_t(k)] / scale;
            // Bars are cut off at the full height: with a scale of 200, a bin of 500 gives v = 2.5
            // and is drawn as high as the graph, while a bin of 50 fills a quarter of it.
            const double bar = v >= 1 ? h : (v > 0 ? v * h : 0);
            path.addRect(QRectF(k * w / 256, h - bar, w / 256 + 0.1, bar));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, channelColor(channel));
    }

private:
    const EditorSession &editor;
    QLabel *loading;
};

class Gradient : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient ramp(0, 0, width(), 0);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        painter.fillRect(rect(), ramp);
    }
};

// Handle and Track need each other: a handle measures against its track, and a track creates and
// places handles. Handle's mouse methods are therefore defined after Track.
class Track;

// A draggable triangle that reports the tone under the mouse. It is a child of the sheet and not
// of its track, because it sticks out at the ends: at value 0 half of its 22 pixels lie left of
// the track, where a child would be cut off.
class Handle : public QWidget
{
public:
    Handle(QColor fill, Track &track, std::function<void(double)> drag, QWidget *sheet)
        : QWidget(sheet)
        , fill(fill)
        , track(track)
        , drag(std::move(drag))
    {
        setFixedSize(22, 20);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath triangle;
        // The tip is at x = 11, the middle of the 22 pixel width. reposition() subtracts the same
        // 11, so the tip points exactly at the value; change both together.
        triangle.moveTo(11, 4.75);
        triangle.lineTo(17, 15.25);
        triangle.lineTo(5, 15.25);
        triangle.closeSubpath();
        painter.setPen(QPen(gray, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(fill);
        painter.drawPath(triangle);
    }

private:
    void dragged(QMouseEvent *event);

    QColor fill;
    Track &track;
    std::function<void(double)> drag;
};

// An empty strip that gives its handles their scale from 0 to 255. It creates them in the order in
// which reposition() lists the values, and passes that index on with each drag.
class Track : public QWidget
{
public:
    Track(const EditorSession &editor, bool output, std::function<void(unsigned long, double)> dragged, QWidget *sheet)
        : QWidget(sheet)
        , editor(editor)
        , output(output)
    {
        const std::vector<std::pair<const char *, QColor>> made =
            output ? std::vector<std::pair<const char *, QColor>>{{"Output black", Qt::black}, {"Output white", Qt::white}}
                   : std::vector<std::pair<const char *, QColor>>{
                         {"Input black", Qt::black}, {"Gamma", gray}, {"Input white", Qt::white}};
        for (unsigned long i = 0; i < made.size(); ++i) {
            auto *handle = new Handle(made[i].second, *this, [dragged, i](double value) { dragged(i, value); }, sheet);
            handle->setAccessibleName(QLatin1String(made[i].first));
            handles.push_back(handle);
        }
        connect(&editor, &EditorSession::changed, this, [this] { reposition(); });
    }

    void reposition()
    {
        if (!editor.levels)
            return;
        const LevelRange range = editor.levels->settings.current();
        // The gamma handle stands at the input tone that comes out as middle grey. With black 0
        // and white 255, gamma 1 puts it at 127.5 and gamma 2 at 0.25 * 255 = 63.75. dragTo()
        // computes the inverse, so both formulas have to change together.
        const std::vector<double> values =
            output ? std::vector<double>{range.outputBlack, range.outputWhite}
                   : std::vector<double>{range.black, range.black + (range.white - range.black) * std::pow(0.5, range.gamma),
                                         range.white};
        for (size_t n = 0; n < handles.size() && n < values.size(); ++n) {
            // Positions are in the sheet's coordinates. For a track at x = 24 and 392 wide, value
            // 255 gives 392 + 24 - 11 = 405.
            handles[n]->move(int(std::lround(width() * values[n] / 255 + x() - 11)), y() - 1);
            // Raising them in turn puts the later handle on top, so where black, gamma and white
            // meet, white receives the press.
            handles[n]->raise();
        }
    }

protected:
    // The handles are not children of the track and do not move along with it, so both a move and
    // a resize have to place them again.
    void moveEvent(QMoveEvent *) override { reposition(); }
    void resizeEvent(QResizeEvent *) override { reposition(); }

private:
    const EditorSession &editor;
    bool output;
    std::vector<Handle *> handles;
};

// The mouse position is taken in the sheet's coordinates, because the handle itself moves during
// the drag. With a track at 24 and 392 wide, x = 220 gives 196 / 392 * 255 = 127.5. The result may
// lie outside 0 to 255; dragTo() limits it.
void Handle::dragged(QMouseEvent *event)
{
    const QPointF inSheet = mapToParent(event->position());
    const double value = (inSheet.x() - track.x()) / std::max(1, track.width()) * 255;
    runLogged("dragging a levels handle", [&] { drag(value); });
}

void Handle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragged(event);
}

void Handle::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons().testFlag(Qt::LeftButton))
        dragged(event);
}

} // namespace

LevelsSheet::LevelsSheet(EditorSession &editor, QWidget *parent)
    : QWidget(parent)
    , editor(editor)
{
    setFixedWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // 1. Channel.
    auto *channelBox = new QWidget(this);
    channelBox->setFixedWidth(180);
    auto *channelLayout = new QHBoxLayout(channelBox);
    channelLayout->setContentsMargins(0, 0, 0, 0);
    auto *channelLabel = new QLabel(QStringLiteral("Channel"), channelBox);
    channelPicker = new QComboBox(channelBox);
    channelPicker->setObjectName(QStringLiteral("levelsChannel"));
    for (LevelsChannel channel : allLevelsChannels)
        channelPicker->addItem(rawValue(channel));
    channelLabel->setBuddy(channelPicker);
    channelLayout->addWidget(channelLabel);
    channelLayout->addWidget(channelPicker, 1);
    layout->addWidget(channelBox);
    // The signal follows a user's choice and not setCurrentIndex(), so synchronize() does not loop
    // back into change().
    connect(channelPicker, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing a levels channel", [&] {
            if (index >= 0 && index < int(allLevelsChannels.size()))
                change([&](LevelsSettings &s) { s.channel = allLevelsChannels[size_t(index)]; });
        });
    });

    // 2. Histogram and input handles.
    histogram = new Histogram(editor, this);
    histogram->setObjectName(QStringLiteral("levelsHistogram"));
    inputTrack = new Track(editor, false, [this](unsigned long i, double v) { dragTo(false, i, v); }, this);
    inputTrack->setObjectName(QStringLiteral("levelsInputHandles"));
    inputTrack->setFixedHeight(20);
    // Without spacing, the histogram and the track share their left edge and width, so a triangle
    // points at the tone it sets.
    auto *top = new QVBoxLayout;
    top->setSpacing(0);
    top->addWidget(histogram);
    top->addWidget(inputTrack);
    layout->addLayout(top);

    // 3. Input fields.
    std::array<QWidget *, 5> boxes{};
    for (unsigned long i = 0; i < entries.size(); ++i) {
        fields[i] = field(i);
        // field() returns the input, whose parent is the box that also holds its label; the
        // layouts need that box.
        boxes[i] = fields[i]->parentWidget();
    }
    layout->addLayout(row({boxes[0], boxes[1], boxes[2]}, true));

    // 4. Output gradient and handles.
    outputGradient = new Gradient(this);
    outputGradient->setFixedHeight(14);
    outputTrack = new Track(editor, true, [this](unsigned long i, double v) { dragTo(true, i, v); }, this);
    outputTrack->setObjectName(QStringLiteral("levelsOutputHandles"));
    outputTrack->setFixedHeight(20);
    auto *bottom = new QVBoxLayout;
    bottom->setSpacing(0);
    bottom->addWidget(outputGradient);
    bottom->addWidget(outputTrack);
    layout->addLayout(bottom);

    // 5. Output fields.
    layout->addLayout(row({boxes[3], boxes[4]}, true));

    // 6. and 7. Eyedroppers and their note.
    std::vector<QWidget *> sampleRow{smallLabel(QStringLiteral("Sample"), this)};
    for (size_t i = 0; i < allLevelsSamples.size(); ++i) {
        const LevelsSample sample = allLevelsSamples[i];
        auto *button = new QPushButton(rawValue(sample), this);
        button->setObjectName(QStringLiteral("levelsSample") + rawValue(sample));
        button->setCheckable(true);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, sample] {
            runLogged("choosing a levels eyedropper", [&] {
                if (!this->editor.levels)
                    return;
                // Clicking the eyedropper already in use clears the mode and so stops sampling.
                const bool active = this->editor.levels->sampleMode == sample;
                this->editor.setLevelsSampleMode(active ? std::nullopt : std::optional<LevelsSample>(sample));
            });
            // The click has already toggled this checkable button. Setting the buttons from the
            // session again keeps two from staying checked.
            synchronize();
        });
        sampleButtons[i] = button;
        sampleRow.push_back(button);
    }
    layout->addLayout(row(sampleRow, false));
    sampleNote = smallLabel(QString(), this);
    sampleNote->setObjectName(QStringLiteral("levelsSampleNote"));
    sampleNote->setWordWrap(true);
    layout->addWidget(sampleNote);

    // 8. Auto.
    auto *autoBox = new QVBoxLayout;
    autoBox->setSpacing(6);
    autoBox->addWidget(smallLabel(QStringLiteral("Auto"), this));
    std::vector<QWidget *> autoRow;
    for (size_t i = 0; i < allLevelsAutos.size(); ++i) {
        const LevelsAuto mode = allLevelsAutos[i];
        auto *button = new QPushButton(rawValue(mode), this);
        button->setObjectName(QStringLiteral("levelsAuto%1").arg(i));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, mode] { runLogged("automatic levels", [&] { this->editor.autoLevels(mode); }); });
        autoButtons[i] = button;
        autoRow.push_back(button);
    }
    autoBox->addLayout(row(autoRow, false));
    layout->addLayout(autoBox);

    // 9. Preview and Reset.
    previewBox = new QCheckBox(QStringLiteral("Preview"), this);
    previewBox->setObjectName(QStringLiteral("levelsPreview"));
    connect(previewBox, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("switching the levels preview", [&] {
            if (this->editor.levels)
                this->editor.updateLevels(this->editor.levels->settings, checked);
        });
    });
    new NativeShortcut(ShortcutChord(QStringLiteral("p"), ShortcutChord::alt), *this, *previewBox);
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    resetButton->setObjectName(QStringLiteral("levelsReset"));
    resetButton->setAutoDefault(false);
    connect(resetButton, &QPushButton::clicked, this, [this] {
        runLogged("resetting levels", [&] {
            if (!this->editor.levels)
                return;
            // Sampling stops first. The edit then replaces the settings as a whole, the chosen
            // channel included, not just the range on view.
            this->editor.setLevelsSampleMode(std::nullopt);
            change([](LevelsSettings &s) { s = LevelsSettings(); });
        });
        // Drops unfinished typing, which synchronize() would otherwise leave in place beside the
        // reset values.
        for (PickerField *each : fields)
            each->setModified(false);
        synchronize();
    });
    layout->addLayout(row({previewBox, resetButton}, true));

    // 10. Status.
    statusLine = smallLabel(QString(), this);
    statusLine->setObjectName(QStringLiteral("levelsStatus"));
    layout->addWidget(statusLine);

    // 11. and 12. Cancel, busy indicator, OK.
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("levelsCancel"));
    cancelButton->setAutoDefault(false);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("levelsProgress"));
    progressBar->setRange(0, 0);
    progressBar->setFixedWidth(40);
    progressBar->setTextVisible(false);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("levelsOK"));
    okButton->setDefault(true);
    // The stretch goes between Cancel and the busy bar. OK is added after it, so it sits directly
    // beside the bar at the right edge.
    QHBoxLayout *buttons = row({cancelButton, progressBar}, true);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { runLogged("cancelling levels", [this] { this->editor.cancelLevels(); }); });
    connect(okButton, &QPushButton::clicked, this,
            [this] { runLogged("applying levels", [this] { this->editor.commitLevels({}); }); });
    NativeShortcut::bind(*this, okButton, cancelButton);

    connect(&editor, &EditorSession::changed, this, [this] { runLogged("showing levels", [this] { synchronize(); }); });
    // Has to come after the widgets above are made, since synchronize() uses the fields, the
    // buttons and both tracks without null checks.
    synchronize();
}

// Done in this body because commitField() needs the sheet's fields and change(), which are no
// longer usable once QWidget's destructor deletes the children.
LevelsSheet::~LevelsSheet()
{
    // A field being typed in commits while the edit is still open.
    releaseFocus(*this);
}

// Builds a labelled box for one entry and returns its input. The constructor stores that result in
// fields, and the callbacks read it from there later.
PickerField *LevelsSheet::field(unsigned long index)
{
    const Entry &entry = entries.at(index);
    const QString title = QLatin1String(entry.label);
    auto *box = new QWidget(this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(5);
    QLabel *label = smallLabel(title, box);

    NumericScrub::Options scrub;
    // Whole-number entries scrub from 0 to 255 in steps of 1; gamma, with two decimals, runs from
    // 0.1 to 9.99 in steps of 0.01.
    scrub.sensitivity = entry.decimals == 0 ? 1.0 : 0.01;
    scrub.minimum = entry.decimals == 0 ? 0 : 0.1;
    scrub.maximum = entry.decimals == 0 ? 255 : 9.99;
    scrub.current = [this, member = entry.member] {
        return editor.levels ? editor.levels->settings.current().*member : 0.0;
    };
    scrub.onChange = [this, index, member = entry.member](double value) {
        runLogged("scrubbing a levels value", [&] {
            // The range is copied, changed in one member and written back, so the other four
            // values of the channel stay as they are.
            change([&](LevelsSettings &s) {
                LevelRange range = s.current();
                range.*member = value;
                s.setCurrent(range);
            });
            fields[index]->setModified(false);
            synchronize();
        });
    };
    new NumericScrub(label, std::move(scrub));

    auto *input = new PickerField([this, index] { runLogged("typing a levels value", [&] { commitField(index); }); },
                                  {}, box);
    input->setFixedWidth(80);
    input->setAlignment(Qt::AlignRight);
    input->setPlaceholderText(title);
    input->setAccessibleName(title);
    input->setObjectName(QStringLiteral("levels") + QString(title).remove(QLatin1Char(' ')));
    label->setBuddy(input);
    boxLayout->addWidget(label);
    boxLayout->addWidget(input);
    return input;
}

// Reads the text in the field's own locale, which synchronize() also uses to write it, so the
// decimal sign agrees.
void LevelsSheet::commitField(unsigned long index)
{
    PickerField *input = fields.at(index);
    bool parsed = false;
    const double value = input->locale().toDouble(input->text(), &parsed);
    // An untouched field is skipped, because it shows a rounded number: storing it on focus loss
    // would turn a gamma of 1.2345 into 1.23.
    if (input->isModified() && parsed && std::isfinite(value)) {
        const Entry &entry = entries.at(index);
        change([&](LevelsSettings &s) {
            LevelRange range = s.current();
            range.*(entry.member) = value;
            s.setCurrent(range);
        });
    }
    // Also reached when the text is no number; synchronize() then restores the stored value.
    input->setModified(false);
    synchronize();
}

// Does nothing without an open edit. The preview flag is passed on unchanged.
void LevelsSheet::change(const std::function<void(LevelsSettings &)> &edit)
{
    if (!editor.levels)
        return;
    LevelsSettings settings = editor.levels->settings;
    edit(settings);
    editor.updateLevels(settings, editor.levels->showsPreview);
}

// Turns a handle's position into a setting of the current channel. `handle` counts within its
// strip: black, gamma, white for the input, black, white for the output.
void LevelsSheet::dragTo(bool output, unsigned long handle, double value)
{
    change([&](LevelsSettings &s) {
        LevelRange range = s.current();
        // Limits the position to 0 to 255; the form of the test also sends NaN to 0. The output
        // values are not held apart here, unlike the input ones below.
        const double v = value > 0 ? std::min(value, 255.0) : 0.0;
        if (output) {
            (handle == 0 ? range.outputBlack : range.outputWhite) = std::round(v);
        } else if (handle == 0) {
            // Black stays at least 1 below white: with white at 200, a drag to 230 stores 199.
            // White keeps the same gap, so such a drag cannot bring the divisor in the gamma
            // branch to zero.
            range.black = std::min(std::round(v), range.white - 1);
        } else if (handle == 2) {
            range.white = std::max(std::round(v), range.black + 1);
        } else {
            // t is the share of the way from black to white, and gamma is its logarithm to the
            // base 0.5: t = 0.25 gives 2. Keeping t from 0.001 to 0.999 avoids the logarithm of
            // zero and a gamma of 0, and leaves about 9.97 as the largest gamma and 0.0014 as the
            // smallest.
            double t = (v - range.black) / (range.white - range.black);
            t = t > 0.001 ? std::min(t, 0.999) : 0.001;
            range.gamma = std::log(t) / -0.6931471805599453;
        }
        s.setCurrent(range);
    });
    // Output handle 1 belongs to field 4. Its modified flag is cleared so the dragged value
    // replaces text being typed there.
    const unsigned long index = output ? 3 + handle : handle;
    if (index < fields.size())
        fields[index]->setModified(false);
    synchronize();
}

// Copies the session's state into the widgets. Without an open edit it returns early and leaves
// them as they were.
void LevelsSheet::synchronize()
{
    if (!editor.levels)
        return;
    const LevelsEdit &edit = *editor.levels;
    const LevelRange range = edit.settings.current();
    // Selects by the channel's numeric value, so the order of allLevelsChannels has to match the
    // enum.
    channelPicker->setCurrentIndex(int(edit.settings.channel));
    for (unsigned long i = 0; i < fields.size(); ++i) {
        PickerField *input = fields[i];
        const QString text = input->locale().toString(range.*(entries[i].member), 'f', entries[i].decimals);
        // Text being typed is kept. Equal text is not set again, as setText() would move the
        // cursor and drop the undo history.
        if (!input->isModified() && input->text() != text)
            input->setText(text);
    }
    for (size_t i = 0; i < sampleButtons.size(); ++i) {
        const bool active = edit.sampleMode == allLevelsSamples[i];
        sampleButtons[i]->setChecked(active);
        // The icon is drawn in a colour read from the palette now, so it does not follow a later
        // palette change by itself; changeEvent() calls this method again for that.
        const QColor colour = palette().color(QPalette::Current, active ? QPalette::Highlight : QPalette::PlaceholderText);
        sampleButtons[i]->setIcon(EyedropperIcon::icon(colour, devicePixelRatioF()));
    }
    // The automatic modes stay disabled until the histograms have been counted.
    for (QPushButton *button : autoButtons)
        button->setEnabled(edit.histogramsCounted);
    sampleNote->setVisible(edit.sampleMode.has_value());
    if (edit.sampleMode)
        sampleNote->setText(QStringLiteral("Click the original layer to set %1. Click the eyedropper again to stop.")
                                .arg(rawValue(*edit.sampleMode).toLower()));
    previewBox->setChecked(edit.showsPreview);
    // Editing the original is tested first, so a selection is not mentioned in that case even if
    // there is one.
    if (editor.adjustmentEditingOriginal)
        statusLine->setText(QStringLiteral("Underlying pixels · alpha-weighted histogram"));
    else if (editor.document && editor.document->selection)
        statusLine->setText(QStringLiteral("Original pixels · selection and alpha-weighted histogram"));
    else
        statusLine->setText(QStringLiteral("Original pixels · alpha-weighted histogram"));
    progressBar->setVisible(edit.isCommitting);
    setEnabled(!edit.isCommitting);
    // The constructor stores Track objects in both pointers, which makes the casts valid. Handlers
    // call synchronize() directly too, so the handles are placed here as well as on the session's
    // signal.
    static_cast<Track *>(inputTrack)->reposition();
    static_cast<Track *>(outputTrack)->reposition();
}

void LevelsSheet::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        runLogged("repainting levels", [this] { synchronize(); });
}
