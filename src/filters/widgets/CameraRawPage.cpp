/*
 * Builds the widgets that camera-raw pages share and carries their edits to the session. Settings
 * and panel state follow one pattern: copy the value out of the open filter edit, let a callback
 * change the copy, then hand the copy to the session, so the stored state is not altered in place.
 * Buttons and rows capture callbacks that end in such writes, and their look is set separately
 * from the model. The session is held by reference, so it must outlive the widgets built here.
 */
#include "filters/widgets/CameraRawPage.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawRow.h"
#include "panels/LayerIcons.h"
#include "session/EditorSession.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace CameraRawPage {

// The label has no parent, so the caller owns it until a layout or widget adopts it.
QLabel *text(const QString &words, int pixelSize, bool dim)
{
    auto *label = new QLabel(words);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(true);
    // A palette role rather than a fixed colour, so the dimmed text follows later palette changes.
    if (dim)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QHBoxLayout *labelled(const QString &label, QWidget *field, QWidget *page)
{
    auto *name = new QLabel(label, page);
    name->setBuddy(field);
    auto *line = new QHBoxLayout;
    line->addWidget(name);
    line->addWidget(field);
    line->addStretch(1);
    return line;
}

CameraRawSettings raw(const EditorSession &session)
{
    return session.filterEdit ? session.filterEdit->settings.cameraRaw : CameraRawSettings();
}

void write(EditorSession &session, const std::function<void(CameraRawSettings &)> &edit)
{
    // The whole FilterSettings is copied, not just its cameraRaw part, because updateFilter takes
    // all of it and the other filters' values must survive the edit.
    FilterSettings settings = session.filterEdit ? session.filterEdit->settings : FilterSettings();
    edit(settings.cameraRaw);
    session.updateFilter(settings, session.filterEdit ? session.filterEdit->showsPreview : true);
}

void panel(EditorSession &session, const std::function<void(CameraRawPanel &)> &change)
{
    // Unlike write(), there is no fallback to defaults: panel state belongs to an open edit.
    if (!session.filterEdit)
        return;
    CameraRawPanel copy = session.filterEdit->cameraRawPanel;
    change(copy);
    session.setCameraRawPanel(copy);
}

CameraRawRow::Spec fieldSpec(const QString &key, const QString &label, const QString &toolTip, double minimum,
                             double maximum, int decimals)
{
    CameraRawRow::Spec spec;
    spec.key = key;
    spec.label = label;
    spec.toolTip = toolTip;
    spec.minimum = minimum;
    spec.maximum = maximum;
    spec.decimals = decimals;
    spec.labelWidth = 96;
    spec.fieldWidth = 56;
    // One step of the last shown digit: 0 decimals give 1 per pixel, 2 decimals give 0.01.
    spec.scrubSensitivity = 1 / std::pow(10.0, decimals);
    return spec;
}

CameraRawRow *rounded(const QString &key, const QString &label, const QString &toolTip, double minimum,
                      double maximum, std::function<double()> value, std::function<void(double)> change,
                      QWidget *parent)
{
    // Three callbacks each keep a copy of change. Only slider moves are rounded, since 1000 steps
    // rarely land on whole numbers: over -100..100, position 503 means 0.6 and is written as 1.
    // Reset writes 0 whatever the range is.
    return new CameraRawRow(
        fieldSpec(key, label, toolTip, minimum, maximum, 0), std::move(value), [change](double v) { change(std::round(v)); },
        [change](double v) { change(v); }, [change] { change(0); }, parent);
}

QPushButton *targetedButton(EditorSession &session, const QString &objectName, const QString &toolTip,
                            std::function<void(CameraRawPanel &)> toggle, QVBoxLayout *layout)
{
    auto *button = new QPushButton(QStringLiteral("Targeted Adjustment"));
    button->setObjectName(objectName);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setToolTip(toolTip);
    // Listens to clicked, not toggled, so the setChecked() call in showTargeted() cannot run
    // toggle again.
    QObject::connect(button, &QPushButton::clicked, button, [&session, toggle = std::move(toggle)] {
        runLogged("arming the targeted adjustment", [&] { panel(session, toggle); });
    });
    layout->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

void showTargeted(QPushButton *button, bool on)
{
    button->setChecked(on);
    // The pixmap is drawn for the palette and pixel ratio of this moment; call again after either
    // changes to refresh the icon.
    button->setIcon(QIcon(LayerIcons::pixmap(LayerIcon::targetedAdjustment, 14,
                                             button->palette().color(QPalette::ButtonText),
                                             button->devicePixelRatioF())));
}

} // namespace CameraRawPage

QButtonGroup *cameraRawSegments(const QList<QString> &labels, const QString &objectNameStem, const QString &toolTip,
                                QVBoxLayout *layout, std::function<void(int)> onClicked)
{
    auto *container = new QWidget;
    auto *line = new QHBoxLayout(container);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto *group = new QButtonGroup(container);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QToolButton(container);
        button->setText(labels[i]);
        button->setToolTip(toolTip);
        button->setCheckable(true);
        button->setObjectName(objectNameStem + QString::number(i));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The explicit id makes idClicked report the index into labels; without it the group would
        // assign negative ids of its own.
        group->addButton(button, i);
        line->addWidget(button);
    }
    layout->addWidget(container);
    QObject::connect(group, &QButtonGroup::idClicked, container, [onClicked = std::move(onClicked)](int id) {
        runLogged("choosing a segment", [&] {
            if (onClicked)
                onClicked(id);
        });
    });
    return group;
}
