/*
 * Shows and edits a gradient map through a preview bar, two color swatches and a Reverse box. No
 * colors are stored here: the bar and swatches call a getter for the current settings whenever
 * they paint. Reversing sends a complete changed copy of the settings to the change callback,
 * while a click on a swatch just asks the owner to open a picker for that end. The owner calls
 * synchronize() after the settings change, which sets the box and repaints the rest.
 */
#include "filters/widgets/GradientMapControls.h"

#include "app/RunLogged.h"
#include "tools/widgets/SwatchButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QColor opaque(const AdjustmentColor &colour)
{
    const AdjustmentColor c = colour.clamped();
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// The gradient the map paints, shadows end first (highlights first when reversed).
class GradientBar : public QWidget
{
public:
    GradientBar(std::function<GradientMapSettings()> current, QWidget *parent)
        : QWidget(parent)
        , current(std::move(current))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        runLogged("drawing a gradient map", [&] {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF whole(0, 0, width(), height());
            const auto [from, to] = current().ends();
            // Both points have y = 0, so the color varies from left to right alone.
            QLinearGradient gradient(whole.left(), 0, whole.right(), 0);
            gradient.setColorAt(0, opaque(from));
            gradient.setColorAt(1, opaque(to));
            QPainterPath fill;
            fill.addRoundedRect(whole, 4, 4);
            painter.fillPath(fill, gradient);
            QColor outline(Qt::black);
            outline.setAlphaF(0.35f);
            painter.setPen(QPen(outline, 1));
            painter.setBrush(Qt::NoBrush);
            // A 1 px pen is centered on its path, so the half-pixel inset keeps the outline inside
            // the widget: at 300 by 20 it runs from 0.5 to 299.5 and from 0.5 to 19.5. The radius
            // shrinks with it, from 4 to 3.5.
            painter.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
        });
    }

private:
    std::function<GradientMapSettings()> current;
};

} // namespace

GradientMapControls::GradientMapControls(std::function<GradientMapSettings()> current,
                                         std::function<void(const GradientMapSettings &)> change,
                                         std::function<void(bool)> pick, QWidget *parent)
    : QWidget(parent)
    , current(std::move(current))
    , change(std::move(change))
{
    // Needs this->current, because the parameter of the same name has already been moved from.
    bar = new GradientBar(this->current, this);
    bar->setFixedHeight(20);
    bar->setObjectName(QStringLiteral("gradientMapBar"));

    reverseBox = new QCheckBox(QStringLiteral("Reverse"), this);
    reverseBox->setObjectName(QStringLiteral("gradientMapReverse"));
    connect(reverseBox, &QCheckBox::clicked, this, [this](bool reversed) {
        runLogged("reversing a gradient map", [&] {
            GradientMapSettings settings = this->current();
            settings.reversed = reversed;
            this->change(settings);
        });
    });

    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(20);
    swatchRow->addWidget(swatch(QStringLiteral("Shadows"), false, pick));
    swatchRow->addWidget(swatch(QStringLiteral("Highlights"), true, pick));
    swatchRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(bar);
    layout->addLayout(swatchRow);
    layout->addWidget(reverseBox);
}

// Builds one titled swatch; highlights selects which end it shows and which value pick receives.
QWidget *GradientMapControls::swatch(const QString &title, bool highlights, const std::function<void(bool)> &pick)
{
    auto *container = new QWidget(this);
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *button = new SwatchButton(
        [this, highlights] {
            const GradientMapSettings settings = current();
            const AdjustmentColor c = (highlights ? settings.highlights : settings.shadows).clamped();
            return PaletteColor{c.red, c.green, c.blue};
        },
        6, 1.5, 1, container);
    // "Shadows" yields the object name "shadowsSwatch" and the tooltip "Choose the shadows color".
    const QString lower = title.toLower();
    button->setObjectName(lower + QStringLiteral("Swatch"));
    button->setFixedSize(24, 24);
    button->setToolTip(QStringLiteral("Choose the %1 color").arg(lower));
    button->setAccessibleName(QStringLiteral("%1 color").arg(title));
    // pick is captured by copy, since the reference is to a constructor parameter that is gone by
    // the time of a click.
    connect(button, &QAbstractButton::clicked, this, [pick, highlights] {
        runLogged("choosing a gradient map colour", [&] {
            // Calling an empty std::function would throw, so without a callback a click does
            // nothing.
            if (pick)
                pick(highlights);
        });
    });
    row->addWidget(button);
    row->addWidget(new QLabel(title, container));
    swatches.push_back(button);
    return container;
}

void GradientMapControls::synchronize()
{
    {
        // Keeps setChecked() from emitting toggled; the inner block ends the blocking as soon as
        // the box is set.
        const QSignalBlocker blocker(reverseBox);
        reverseBox->setChecked(current().reversed);
    }
    bar->update();
    for (QWidget *each : swatches)
        each->update();
}
