/*
 * Shows and edits the active layer's blend mode and opacity. Slider, scrubbed label and percent
 * field all end in setLayerOpacity(), and the session's changed() signal brings the result back
 * through synchronize(). Two pieces of state guard that loop: syncing keeps a slider update from
 * being written back, and shownLayerID names the layer the field's text belongs to, so input meant
 * for one layer is not applied to another.
 */
#include "panels/widgets/LayerAppearanceControls.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/widgets/BlendModePicker.h"
#include "widgets/NumericFieldKeys.h"
#include "widgets/NumericScrub.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    return label;
}

} // namespace

LayerAppearanceControls::LayerAppearanceControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    setObjectName(QStringLiteral("layerAppearance"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *blendRow = new QHBoxLayout;
    blendLabel = smallLabel(QStringLiteral("Blend"), this);
    blendPicker = new BlendModePicker(session, this);
    blendRow->addWidget(blendLabel);
    blendRow->addWidget(blendPicker, 1);
    layout->addLayout(blendRow);

    auto *opacityRow = new QHBoxLayout;
    opacityRow->setSpacing(6);
    QLabel *opacityLabel = smallLabel(QStringLiteral("Opacity"), this);
    opacitySlider = new QSlider(Qt::Horizontal, this);
    opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
    opacitySlider->setAccessibleName(QStringLiteral("Opacity"));
    // A step is a tenth of a percent: position 735 stands for an opacity of 0.735.
    opacitySlider->setRange(0, 1000);
    auto *percentBox = new QHBoxLayout;
    percentBox->setSpacing(2);
    percentField = new QLineEdit(this);
    percentField->setObjectName(QStringLiteral("opacityPercent"));
    percentField->setAccessibleName(QStringLiteral("Opacity percent"));
    percentField->setFixedWidth(44);
    takeNumbersOnly(*percentField, true);
    percentField->installEventFilter(this);
    percentBox->addWidget(percentField);
    percentBox->addWidget(smallLabel(QStringLiteral("%"), this));
    opacityRow->addWidget(opacityLabel);
    opacityRow->addWidget(opacitySlider, 1);
    opacityRow->addLayout(percentBox);
    layout->addLayout(opacityRow);

    // The scrub works in percent, 0 to 100, and step() converts to the stored 0 to 1.
    NumericScrub::Options scrub;
    scrub.sensitivity = 1.0;
    scrub.minimum = 0.0;
    scrub.maximum = 100.0;
    scrub.current = [this] { return shownPercent(); };
    scrub.onChange = [this](double value) { guardedCall("scrubbing the opacity", [this, value] { step(value); }); };
    scrub.onStart = [this] { guardedCall("starting an opacity scrub", [this] { this->session.beginOpacityEdit(); }); };
    scrub.onEnd = [this] { guardedCall("ending an opacity scrub", [this] { this->session.finishOpacityEdit(); }); };
    opacityScrub = new NumericScrub(opacityLabel, scrub);

    connect(opacitySlider, &QSlider::sliderPressed, this, [this] {
        guardedCall("starting an opacity drag", [this] {
            this->session.beginOpacityEdit();
            // Lets eventFilter() see the release wherever it happens; the sliderReleased handler
            // takes the filter off again.
            qApp->installEventFilter(this);
        });
    });
    connect(opacitySlider, &QSlider::sliderReleased, this, [this] {
        guardedCall("ending an opacity drag", [this] {
            qApp->removeEventFilter(this);
            this->session.finishOpacityEdit();
        });
    });
    // The field is not touched here. It follows through changed() and synchronize(), unless it has
    // the focus.
    connect(opacitySlider, &QSlider::valueChanged, this, [this](int value) {
        if (syncing)
            return;
        guardedCall("changing the opacity", [this, value] { this->session.setLayerOpacity(value / 1000.0); });
    });
    connect(&session, &EditorSession::changed, this, [this] {
        guardedCall("showing the layer's appearance", [this] { synchronize(); });
    });
    synchronize();
}

// Closes the edit of a drag or scrub that was still running, and stops filtering the application
// in case the slider was held down.
LayerAppearanceControls::~LayerAppearanceControls()
{
    qApp->removeEventFilter(this);
    guardedCall("closing an opacity edit", [this] { session.finishOpacityEdit(); });
}

// Returns 100 when no layer is active, matching the full slider that synchronize() shows then.
double LayerAppearanceControls::shownPercent() const
{
    const LayerHandle active = session.activeLayer();
    return active ? active->opacity * 100.0 : 100.0;
}

void LayerAppearanceControls::synchronize()
{
    setEnabled(session.canEditOpacity());
    blendLabel->setEnabled(session.canEditAppearance());
    const LayerHandle active = session.activeLayer();
    // Without the flag, setting the slider would store its rounded position: an opacity of 0.4567
    // gives position 457, and valueChanged would write back 0.457.
    syncing = true;
    opacitySlider->setValue(active ? int(std::lround(active->opacity * 1000.0)) : 1000);
    syncing = false;

    const std::optional<QUuid> activeID = active ? std::optional<QUuid>(active->id) : std::nullopt;
    if (activeID != shownLayerID) {
        // Focus goes first, while shownLayerID still names the old layer: the focus-out then
        // discards text typed for it.
        percentField->clearFocus();
        // A running scrub belongs to the old layer too, so it ends before shownLayerID moves on;
        // until then step() refuses its values because the ids differ.
        opacityScrub->end();
        shownLayerID = activeID;
        // The other branch skips a focused field, so a change to the same layer does not overwrite
        // what is being typed.
        sync();
    } else if (!percentField->hasFocus()) {
        sync();
    }
}

void LayerAppearanceControls::sync()
{
    percentField->setText(QString::number(std::lround(shownPercent())));
}

// Takes the new percentage itself, not a difference; callers add their delta first. Nothing is
// written if the active layer is no longer the one shown, which also covers the moment before
// synchronize() has caught up.
void LayerAppearanceControls::step(double percent)
{
    const LayerHandle active = session.activeLayer();
    const std::optional<QUuid> activeID = active ? std::optional<QUuid>(active->id) : std::nullopt;
    if (activeID != shownLayerID)
        return;
    session.setLayerOpacity(percent / 100.0);
    sync();
}

void LayerAppearanceControls::applyPercentage()
{
    const LayerHandle active = session.activeLayer();
    const std::optional<QUuid> activeID = active ? std::optional<QUuid>(active->id) : std::nullopt;
    // This is how typed text is discarded on a layer change: clearFocus() in synchronize() leads
    // here while the ids still differ. The text stays until sync() rewrites it for the new layer.
    if (activeID != shownLayerID)
        return;
    bool ok = false;
    const double value = percentField->text().toDouble(&ok);
    if (ok)
        session.setLayerOpacity(value / 100.0);
    // Shows the stored result: 37.5 is applied as 0.375 and displayed as 38, and unreadable text
    // gives way to the current value.
    sync();
}

bool LayerAppearanceControls::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == percentField) {
        switch (event->type()) {
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // A context menu or the menu bar borrows the focus, so typed text waits until the
            // field is really left.
            if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
                guardedCall("applying a typed opacity", [this] { applyPercentage(); });
            return false;
        }
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                // Applied now; the keyboard then goes back to the canvas (InputRouting).
                guardedCall("applying a typed opacity", [this] { applyPercentage(); });
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down: {
                const double size = (key->modifiers() & Qt::ShiftModifier) ? 10 : 1;
                const double delta = key->key() == Qt::Key_Up ? size : -size;
                guardedCall("stepping the opacity", [this, delta] {
                    // Rounds before stepping, so the count goes on from the number on screen: 45.6
                    // is shown as 46, and Up gives 47.
                    step(double(std::lround(shownPercent())) + delta);
                });
                return true;
            }
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    // The application's events while the slider is pressed: a release anywhere ends the drag.
    if (event->type() == QEvent::MouseButtonRelease && opacitySlider->isSliderDown()
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Emits sliderReleased, whose handler removes the filter and finishes the edit. Returning
        // false below lets the release reach its target as well.
        opacitySlider->setSliderDown(false);
    }
    return false;
}
