// The band editor of the Hue/Saturation sheet.
#include "filters/widgets/SpectrumEditor.h"

#include "app/RunLogged.h"
#include "filters/HueSaturationFilter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Paints the hue circle as a strip, either as it is or, with shifted set, as the settings turn it,
// so a hue and its result stand at the same x. The settings are read at paint time, so a plain
// update() is enough to show a change.
class Spectrum : public QWidget
{
public:
    Spectrum(std::function<HueSaturationSettings()> current, bool shifted, QWidget *parent)
        : QWidget(parent)
        , current(std::move(current))
        , shifted(shifted)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, width(), height()), 3, 3, Qt::AbsoluteSize);
        painter.setClipPath(clip);
        const HueSaturationSettings settings = current();
        const double w = width();
        // Each strip covers 5 degrees: i = 12 starts at hue 60. The extra 0.5 pixel laps over the
        // next strip so no seam shows where edges fall between pixels, and the clip trims the last
        // one. fromHsvF takes hue as a fraction of 1, hence the division by 360.
        for (int i = 0; i < 72; ++i) {
            double hue = i / 72.0 * 360;
            if (shifted)
                hue = HueSaturationFilter::shiftedHue(hue, settings);
            painter.fillRect(QRectF(i * w / 72, 0, w / 72 + 0.5, height()), QColor::fromHsvF(float(hue / 360), 1, 1, 1));
        }
    }

private:
    std::function<HueSaturationSettings()> current;
    bool shifted;
};

class SpectrumHandles : public QWidget
{
public:
    SpectrumHandles(std::function<HueSaturationSettings()> current, QWidget *parent)
        : QWidget(parent)
        , current(std::move(current))
    {
    }

    // Takes the mouse x, the strip's width and true for a press, false for a move. It must be set
    // before mouse input arrives, since calling an empty std::function throws.
    std::function<void(double, double, bool)> drag;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            runLogged("picking a hue handle", [&] { drag(event->position().x(), width(), true); });
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A move event reports no single button, so the held buttons are tested instead.
        if (event->buttons().testFlag(Qt::LeftButton))
            runLogged("moving a hue handle", [&] { drag(event->position().x(), width(), false); });
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::array<double, 4> values = current().band().handles();
        const QBrush brush = palette().brush(QPalette::Current, QPalette::WindowText);
        // The two outer handles are small blocks and the two inner ones full-height bars. In a
        // strip 412 wide a handle at 90 degrees is centred on x = 103.
        for (size_t i = 0; i < values.size(); ++i) {
            const double x = width() * values[i] / 360;
            if (i == 0 || i == 3)
                painter.fillRect(QRectF(x - 3.5, height() / 2.0 - 2.5, 7, 5), brush);
            else
                painter.fillRect(QRectF(x - 1, 0, 2, height()), brush);
        }
    }

private:
    std::function<HueSaturationSettings()> current;
};

} // namespace

SpectrumEditor::SpectrumEditor(std::function<HueSaturationSettings()> current,
                               std::function<void(const HueSaturationSettings &)> apply, QWidget *parent)
    : QWidget(parent)
    , current(std::move(current))
    , apply(std::move(apply))
{
    // The constructor's own `current` was moved from in the initialiser list, so the children are
    // given copies of the member.
    auto *strip = new SpectrumHandles(this->current, this);
    strip->setFixedHeight(12);
    strip->drag = [this](double x, double width, bool pressed) { drag(x, width, pressed); };
    handles = strip;
    after = new Spectrum(this->current, true, this);
    after->setFixedHeight(16);
    readout = new QLabel(this);
    auto *before = new Spectrum(this->current, false, this);
    before->setFixedHeight(16);
    before->setObjectName(QStringLiteral("spectrumBefore"));
    handles->setObjectName(QStringLiteral("spectrumHandles"));
    after->setObjectName(QStringLiteral("spectrumAfter"));
    readout->setObjectName(QStringLiteral("spectrumReadout"));
    QFont font = readout->font();
    font.setPixelSize(10);
    readout->setFont(font);
    readout->setForegroundRole(QPalette::PlaceholderText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(before);
    layout->addWidget(handles);
    layout->addWidget(after);
    layout->addWidget(readout, 0, Qt::AlignHCenter);
    synchronize();
}

void SpectrumEditor::synchronize()
{
    // The unshifted strip does not depend on the settings, so it is left out of the repaint below.
    const std::array<double, 4> values = current().band().handles();
    QStringList parts;
    for (double value : values)
        parts << QStringLiteral("%1°").arg(std::round(value), 0, 'f', 0);
    readout->setText(parts.join(QStringLiteral("   ")));
    handles->update();
    after->update();
}

// A press picks the nearest handle and the moves after it keep that handle, so dragging across a
// neighbour does not switch to it. The next press, not the release, ends the hold.
void SpectrumEditor::drag(double x, double width, bool pressed)
{
    if (pressed)
        dragging = false;
    // The floor of 1 avoids dividing by zero in a strip without width. Positions past the ends
    // give 0 or 360.
    const double w = std::max(width, 1.0);
    const double hue = std::clamp(x, 0.0, w) / w * 360;
    HueSaturationSettings settings = current();
    HueBand band = settings.band();
    int index = handle;
    if (!dragging) {
        const std::array<double, 4> values = band.handles();
        double best = 0;
        for (int i = 0; i < 4; ++i) {
            // Distance is measured round the circle: a handle at 350 and a hue of 10 give r = 340,
            // so the distance is 20. On a tie the lower index wins.
            const double r = std::fmod(std::abs(values[size_t(i)] - hue), 360.0);
            const double distance = std::min(r, 360 - r);
            if (i == 0 || distance < best) {
                best = distance;
                index = i;
            }
        }
    }
    handle = index;
    dragging = true;
    band.setHandle(index, hue);
    settings.setBand(band);
    apply(settings);
}
