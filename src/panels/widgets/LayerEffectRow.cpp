// Effect rows under a layer's row, and the list's effect drags.
#include "panels/widgets/LayerEffectRow.h"
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/LayerIcons.h"
#include "document/UuidString.h"
#include "panels/LayerRowPayload.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/NativeLayerList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>

namespace {

// Presents the row as a grouping with one action, a press, which takes the same path as a plain
// click: select(false), so it never opens the effect for editing.
class EffectRowAccessible : public QAccessibleWidget
{
public:
    explicit EffectRowAccessible(QWidget *row)
        : QAccessibleWidget(row, QAccessible::Grouping, QString())
    {
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction())
            return;
        if (auto *row = qobject_cast<LayerEffectRow *>(widget()))
            guardedCall("selecting an effect row", [row] { row->select(false); });
    }
};

// Ctrl+Alt, which is also how AltGr arrives on Windows, does not count as Alt here, so such a
// press selects the row like a plain click.
bool altWithoutControl(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
}

} // namespace

// Qt asks the installed factories in turn, and null passes the object on, so widgets of other
// classes keep their usual interfaces. The static_cast relies on the isWidgetType() test before
// it.
QAccessibleInterface *effectRowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("LayerEffectRow") && object && object->isWidgetType())
        return new EffectRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

LayerEffectRow::LayerEffectRow(NativeLayerList &list, QUuid layerID, LayerEffectKind kind, QWidget *parent)
    : QWidget(parent)
    , layerID(layerID)
    , kind(kind)
    , list(list)
{
    // A function-local static runs its initializer once, so the first row built installs the
    // factory and later rows do not repeat it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(effectRowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    const QString effectName = rawValue(kind);
    setObjectName(QStringLiteral("layerEffectRow"));
    setToolTip(QStringLiteral("Click to select; double-click to edit; Alt-drag to copy ") + effectName.toLower());
    setAccessibleName(effectName + QStringLiteral(" effect"));

    eyeButton = new QToolButton(this);
    eyeButton->setObjectName(QStringLiteral("effectEye"));
    eyeButton->setAutoRaise(true);
    eyeButton->setFixedSize(20, 22);
    // The row watches its own eye, so that eventFilter() can take an Alt-press away from the
    // button.
    eyeButton->installEventFilter(this);
    connect(eyeButton, &QToolButton::clicked, this, [this] {
        guardedCall("switching an effect", [this] { this->list.editorSession().toggleEffect(this->kind, this->layerID); });
    });
    nameLabel = new QLabel(this);
    QFont font = nameLabel->font();
    font.setPixelSize(11);
    nameLabel->setFont(font);

    // With tracking on, moves arrive with no button held as well, which is why mouseMoveEvent()
    // tests the buttons itself.
    setMouseTracking(true);
    eyeButton->setMouseTracking(true);
    nameLabel->setMouseTracking(true);
}

// The icon shows the present state while the accessible name tells what a click would do: an
// enabled effect has the visible eye and is called "Hide ...". The layout is redone at the end
// because both the eye and the label start from the indent.
void LayerEffectRow::configure(bool enabled, bool editable, int indentPixels)
{
    const QColor colour = palette().color(QPalette::Current, QPalette::PlaceholderText);
    eyeButton->setIcon(
        QIcon(LayerIcons::pixmap(enabled ? LayerIcon::visible : LayerIcon::hidden, 16, colour, devicePixelRatioF())));
    eyeButton->setEnabled(editable);
    eyeButton->setAccessibleName((enabled ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + rawValue(kind));
    nameLabel->setForegroundRole(enabled ? QPalette::WindowText : QPalette::PlaceholderText);
    indent = indentPixels;
    relayout();
}

// Places the eye and gives the name the rest of the width. With no indent and a width of 200, the
// eye covers x 38 to 57, the label starts at 57 + 1 + 9 = 67 and gets 200 - 9 - 67 = 124 pixels.
// In a row too narrow for that the label width stops at 0 instead of going negative.
void LayerEffectRow::relayout()
{
    const int w = width();
    // Qualified because the class's own constant of the same name hides the inherited function.
    const int h = QWidget::height();
    eyeButton->move(indent + 38, (h - eyeButton->height()) / 2);
    const int left = eyeButton->geometry().right() + 1 + 9;
    const int labelWidth = std::max(w - 9 - left, 0);
    nameLabel->setGeometry(left, 0, labelWidth, h);
    // Elided from the full name at each layout, not from the text shown, so a row that grows wider
    // gets its letters back.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(rawValue(kind), Qt::ElideRight, labelWidth));
}

void LayerEffectRow::select(bool edit)
{
    list.editorSession().selectEffect(kind, layerID, edit);
    list.focusList();
}

// A left press has three outcomes. Alt in the cell's clipping zone is handed to the list as a
// click on the row; Alt elsewhere arms a copy drag if layers can be edited; all else selects at
// once. An armed press leaves the selection to the release, so that dragging an effect does not
// select it first.
void LayerEffectRow::press(QMouseEvent *event, bool doubleClick)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release leaves the origin set, so a new left press starts by clearing it.
    dragOrigin.reset();
    auto *cell = qobject_cast<LayerCell *>(parentWidget());
    const QPoint position = event->position().toPoint();
    if (altWithoutControl(event->modifiers())) {
        if (cell) {
            // The event is in row coordinates, but the zone test and clickRow() are given the
            // cell's.
            const QPoint inCell = mapTo(cell, position);
            if (NativeLayerList::isClippingZone(*cell, inCell)) {
                list.clickRow(*cell, event->modifiers(), inCell);
                return;
            }
        }
        if (list.editorSession().canEditLayers()) {
            dragOrigin = position;
            return;
        }
    }
    select(doubleClick);
}

void LayerEffectRow::mousePressEvent(QMouseEvent *event)
{
    guardedCall("pressing an effect row", [&] { press(event, false); });
}

void LayerEffectRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // With Alt held this follows the same Alt branches as a single press, so it can arm a drag and
    // does not open the effect for editing.
    guardedCall("double-clicking an effect row", [&] { press(event, true); });
}

void LayerEffectRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The origin is still set only if the press never went far enough to be a drag; it then counts
    // as a click.
    if (dragOrigin && event->button() == Qt::LeftButton)
        guardedCall("selecting an effect row", [this] { select(false); });
}

void LayerEffectRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragOrigin || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint position = event->position().toPoint();
    // Horizontal and vertical travel are added: 6 across and 4 down make 10.
    if ((position - *dragOrigin).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so one press starts at most one drag and its release no longer
    // selects. This holds even when Alt has been let go by now and no drag follows.
    dragOrigin.reset();
    guardedCall("dragging an effect", [&] {
        if (altWithoutControl(event->modifiers()) && list.editorSession().canEditLayers())
            list.startEffectDrag(*this);
    });
}

bool LayerEffectRow::eventFilter(QObject *watched, QEvent *event)
{
    // An Alt-press on the eye arms the row's copy drag instead of switching the effect.
    if (watched == eyeButton
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && altWithoutControl(static_cast<QMouseEvent *>(event)->modifiers())) {
        // Returning true keeps the press from the button, and leaving it ignored makes Qt offer it
        // to the parent, this row, whose press() then arms the drag.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LayerEffectRow::paintEvent(QPaintEvent *)
{
    const std::optional<LayerEffectSelection> selected = list.editorSession().selectedEffect();
    // Both the layer and the kind must match, since another layer can have an effect of the same
    // kind.
    if (!selected || selected->layerID != layerID || selected->kind != kind)
        return;
    QPainter painter(this);
    QColor highlight = palette().color(QPalette::Current, QPalette::Highlight);
    highlight.setAlphaF(0.3f);
    painter.fillRect(rect(), highlight);
}

void LayerEffectRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// The drag carries two formats: the layer id and effect name joined by a colon, and this list's
// token, by which draggedEffect() knows its own drags. Copying is the one action offered.
void NativeLayerList::startEffectDrag(LayerEffectRow &row)
{
    auto *data = new QMimeData;
    data->setData(effectType, (uuidString(row.layerIdentifier()) + QLatin1Char(':') + rawValue(row.effectKind())).toUtf8());
    data->setData(sourceType, sourceToken.toUtf8());
    // The pointer turns null if the drag is destroyed while dragRunner is at work. The scope guard
    // therefore schedules deletion just for a drag that still exists, and does so when the runner
    // throws too.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(row.grab());
    drag->setDragCursor(CanvasView::duplicateCursor(devicePixelRatioF()).pixmap(), Qt::CopyAction);
    const auto settle = qScopeGuard([&drag] {
        if (drag)
            drag->deleteLater();
    });
    dragRunner(*drag, Qt::CopyAction, Qt::CopyAction);
}

// Reads back what startEffectDrag() wrote. The text must split into exactly two parts, an id that
// parses and the name of a known kind; anything else gives no effect rather than a partial one.
std::optional<std::pair<QUuid, LayerEffectKind>> NativeLayerList::draggedEffect(const QMimeData &data) const
{
    // Effects are copied within one list only.
    if (!data.hasFormat(effectType) || QString::fromUtf8(data.data(sourceType)) != sourceToken)
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(data.data(effectType)).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<QUuid> id = LayerRowPayload::layerID(parts[0]);
    if (!id)
        return std::nullopt;
    for (const LayerEffectKind kind : allLayerEffectKinds) {
        if (parts[1] == rawValue(kind))
            return std::pair{*id, kind};
    }
    return std::nullopt;
}
