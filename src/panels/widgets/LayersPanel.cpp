/*
 * Builds the panel from top to bottom, with a header and count, appearance controls, the list or
 * an empty page, and a footer of buttons, and then follows the session. User actions go straight
 * to the session. What the panel shows comes back through the session's changed signal, on which
 * one state snapshot is taken and spread over the labels, pages and buttons. Icons are drawn apart
 * from that, at construction and after a palette change.
 */
#include "panels/widgets/LayersPanel.h"

#include "session/EditorSession.h"
#include "document/LayerEffectKind.h"
#include "document/AdjustmentKind.h"
#include "panels/GuardedCall.h"
#include "panels/LayerIcons.h"
#include "panels/widgets/LayerAppearanceControls.h"
#include "panels/widgets/LayerMaskMenu.h"
#include "panels/widgets/NativeLayerList.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont panelPixelFont(const QFont &base, int pixelSize, int weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

// Puts two pictures into one icon: the text colour for the normal state, and the placeholder
// colour, passed through the widget's style, for the disabled one. Colours come from the Active
// group, so the result does not depend on whether the window is active when the icon is made.
QIcon footerIcon(LayerIcon icon, const QWidget &widget)
{
    const double ratio = widget.devicePixelRatioF();
    const QColor normal = widget.palette().color(QPalette::Active, QPalette::WindowText);
    const QColor dimmed = widget.palette().color(QPalette::Active, QPalette::PlaceholderText);
    QIcon result(LayerIcons::pixmap(icon, 16, normal, ratio));
    QStyleOption option;
    option.initFrom(&widget);
    result.addPixmap(widget.style()->generatedIconPixmap(QIcon::Disabled, LayerIcons::pixmap(icon, 16, dimmed, ratio),
                                                         &option),
                     QIcon::Disabled, QIcon::Off);
    return result;
}

// The order counts: applyIcons() and synchronize() use the labels, pages and buttons without null
// tests, so both run after everything is built, and the session is connected after that too.
LayersPanel::LayersPanel(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    setObjectName(QStringLiteral("layersPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    auto *title = new QLabel(QStringLiteral("Layers"), this);
    title->setFont(panelPixelFont(title->font(), 12, 600));
    header->addWidget(title);
    header->addStretch(1);
    countLabel = new QLabel(QStringLiteral("0"), this);
    countLabel->setObjectName(QStringLiteral("layerCount"));
    countLabel->setFont(panelPixelFont(countLabel->font(), 11, 400));
    countLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(countLabel);
    layout->addLayout(header);

    // 2 to 4. The appearance controls between two separators.
    layout->addWidget(separator(this));
    appearance = new LayerAppearanceControls(session, this);
    layout->addWidget(appearance);
    layout->addWidget(separator(this));

    // 5. The list, or the empty page.
    body = new QStackedWidget(this);
    body->setObjectName(QStringLiteral("layersBody"));
    list = new NativeLayerList(session, body);
    // The list is page 0 and the empty page, added below, is page 1; synchronize() switches by
    // these numbers.
    body->addWidget(list);
    auto *empty = new QWidget(body);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->setSpacing(10);
    // This stretch and its twin at the end share the spare height, which centres the picture and
    // texts vertically.
    emptyLayout->addStretch(1);
    // Left without a picture here; applyIcons() draws it, as it depends on the palette.
    emptyPicture = new QLabel(empty);
    emptyLayout->addWidget(emptyPicture, 0, Qt::AlignCenter);
    auto *noLayers = new QLabel(QStringLiteral("No layers yet"), empty);
    noLayers->setFont(panelPixelFont(noLayers->font(), 13, 500));
    noLayers->setAlignment(Qt::AlignCenter);
    noLayers->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(noLayers);
    hintLabel = new QLabel(empty);
    hintLabel->setObjectName(QStringLiteral("noLayersHint"));
    hintLabel->setFont(panelPixelFont(hintLabel->font(), 11, 400));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(hintLabel);
    emptyLayout->addStretch(1);
    body->addWidget(empty);
    // The body alone has a stretch factor, so it takes the height the fixed parts leave over.
    layout->addWidget(body, 1);

    // 6. Separator; 7. footer.
    layout->addWidget(separator(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(8, 4, 8, 4);
    footer->setSpacing(0);
    // The lambdas capture the panel and reach the session through its member, because the
    // constructor's parameter has the same name and is not captured.
    newLayerButton = footerButton(QStringLiteral("addBlankLayer"), QStringLiteral("New blank layer"),
                                  QStringLiteral("New blank layer (Ctrl+Shift+N)"),
                                  [this] { this->session.addBlankLayer(); });
    newFolderButton = footerButton(QStringLiteral("groupLayers"), QStringLiteral("New folder"),
                                   QStringLiteral("Group selected layers (Ctrl+G)"),
                                   [this] { this->session.groupSelectedLayers(); });
    // The empty action leaves the button without a click handler; its menu, attached below, does
    // the work. The adjustment button is made the same way.
    effectsButton = footerButton(QStringLiteral("layerEffects"), QStringLiteral("Layer effects"),
                                 QStringLiteral("Add layer effect"), {});
    adjustmentButton = footerButton(QStringLiteral("addAdjustment"), QStringLiteral("New adjustment layer"),
                                    QStringLiteral("New adjustment layer"), {});
    deleteButton = footerButton(QStringLiteral("deleteLayer"), QStringLiteral("Delete selected layer"),
                                QStringLiteral("Delete selected layer"),
                                [this] { this->session.deleteLayerOrMask(); });

    auto *effectsMenu = new QMenu(effectsButton);
    // Each menu entry keeps its own copy of the kind, since it is triggered long after the loop
    // has ended.
    for (const LayerEffectKind kind : allLayerEffectKinds) {
        effectsMenu->addAction(rawValue(kind) + QChar(0x2026), this,
                               [this, kind] { this->session.addEffect(kind); });
    }
    effectsButton->setMenu(effectsMenu);
    // The menu opens as soon as the button is pressed, with no delay and no click action.
    effectsButton->setPopupMode(QToolButton::InstantPopup);
    auto *adjustmentMenu = new QMenu(adjustmentButton);
    for (const AdjustmentKind kind : allAdjustmentKinds) {
        QString text = rawValue(kind);
        // A single ampersand in a menu text marks a shortcut letter and is not shown, so "A & B"
        // has to be passed as "A && B". The replacement changes the local text, while the action
        // keeps the kind itself.
        adjustmentMenu->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")), this, [this, kind] {
            guardedCall("adding an adjustment layer", [this, kind] { this->session.addAdjustment(kind); });
        });
    }
    adjustmentButton->setMenu(adjustmentMenu);
    adjustmentButton->setPopupMode(QToolButton::InstantPopup);

    footer->addWidget(newLayerButton);
    footer->addWidget(newFolderButton);
    // This button connects to the session by itself, so the panel keeps no pointer to it and
    // synchronize() leaves it out.
    footer->addWidget(new LayerMaskMenu(session, this));
    footer->addWidget(effectsButton);
    footer->addWidget(adjustmentButton);
    // Pushes the delete button to the far end, away from the buttons that add things.
    footer->addStretch(1);
    footer->addWidget(deleteButton);
    layout->addLayout(footer);

    applyIcons();
    connect(&session, &EditorSession::changed, this, [this] {
        guardedCall("showing the layers panel", [this] { synchronize(); });
    });
    // Shows the present state at once, as the signal reports later changes only.
    synchronize();
}

// The pointer is dereferenced straight away, so it must not be null.
LayersPanel::LayersPanel(EditorSession *session, QWidget *parent)
    : LayersPanel(*session, parent)
{
}

LayersPanel::~LayersPanel()
{
    // Children committing as they are torn down (a typed opacity losing focus) make the session
    // emit; the panel is no longer whole by then and must not hear it.
    QObject::disconnect(&session, nullptr, this, nullptr);
}

// The preferred width is fixed, while the height is still the one the layout asks for.
QSize LayersPanel::sizeHint() const
{
    return QSize(252, QWidget::sizeHint().height());
}

// An empty action means no click connection at all, as for the buttons that open a menu. The
// object name also serves as the label of the guarded call.
QToolButton *LayersPanel::footerButton(const QString &objectName, const QString &accessibleName,
                                       const QString &toolTip, std::function<void()> action)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(32, 40);
    if (action) {
        // The name and action are captured by copy, because the connection outlives the references
        // passed in.
        connect(button, &QToolButton::clicked, this, [objectName, action] {
            guardedCall(qPrintable(objectName), action);
        });
    }
    return button;
}

// The effects and adjustment buttons get a single picture in the placeholder colour, whether
// enabled or not as far as this code goes. The other three get separate normal and disabled
// pictures, drawn from each button's own palette.
void LayersPanel::applyIcons()
{
    const QColor color = palette().color(QPalette::Current, QPalette::PlaceholderText);
    const double ratio = devicePixelRatioF();
    emptyPicture->setPixmap(LayerIcons::pixmap(LayerIcon::layers, 25, color, ratio));
    newLayerButton->setIcon(footerIcon(LayerIcon::newLayer, *newLayerButton));
    newFolderButton->setIcon(footerIcon(LayerIcon::newFolder, *newFolderButton));
    effectsButton->setIcon(QIcon(LayerIcons::pixmap(LayerIcon::effects, 16, color, ratio)));
    adjustmentButton->setIcon(QIcon(LayerIcons::pixmap(LayerIcon::adjustment, 16, color, ratio)));
    deleteButton->setIcon(footerIcon(LayerIcon::trash, *deleteButton));
}

void LayersPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Queued, so the icons are drawn from the event loop once the palette change has been
        // dealt with, and footerIcon() can read the buttons' updated palettes. With the panel as
        // context, Qt drops the call if the panel is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { guardedCall("drawing the layers panel's icons", [this] { applyIcons(); }); },
            Qt::QueuedConnection);
    }
}

// Takes one snapshot of the session and sets all the values from it, so the count, the page shown
// and the enabled buttons agree with each other.
void LayersPanel::synchronize()
{
    state = LayersPanelState::of(session);
    countLabel->setText(QString::number(state.layerCount));
    body->setCurrentIndex(state.showsList ? 0 : 1);
    hintLabel->setText(state.hint);
    newLayerButton->setEnabled(state.canAddLayers);
    newFolderButton->setEnabled(state.canAddLayers);
    adjustmentButton->setEnabled(state.canAddAdjustment);
    effectsButton->setEnabled(state.canAddEffect);
    deleteButton->setToolTip(state.deleteText);
    // The same text serves as tooltip and accessible name, replacing the one given at
    // construction, so both follow what the button would delete.
    deleteButton->setAccessibleName(state.deleteText);
    deleteButton->setEnabled(state.canDelete);

    // Each new adjustment-editing id starts the editing once.
    if (session.adjustmentEditingID != adjustmentEditingID) {
        // Stored before the call below: should that make the session emit changed again, the
        // nested run finds the ids equal and does not start over. An id that goes away is stored
        // as well, so the same layer can be opened again later.
        adjustmentEditingID = session.adjustmentEditingID;
        if (adjustmentEditingID)
            session.beginAdjustmentEditing(*adjustmentEditingID, {});
    }
}
