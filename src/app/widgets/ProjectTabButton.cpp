/*
 * Provides the controls of a project tab strip: a button for one tab, a button for a new canvas
 * and a pill that lists hidden tabs in a menu. Clicks and drops are passed to the shared
 * ProjectWorkspace, which is given tab ids rather than pointers. A tab button keeps a snapshot of
 * what it shows and lays its title out again only when the snapshot changes. Mouse drags on the
 * title are watched by an event filter and reported through a callback, while data drops on both
 * kinds of button run through one shared template.
 */
#include "app/widgets/ProjectTabButton.h"

#include "raster/Logging.h"
#include "app/RunLogged.h"
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/ProjectTabOverflow.h"
#include "session/EditorSession.h"
#include "session/ImageFileDrop.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <cmath>
#include <exception>
#include <map>

// The title of a tab button: the style's auto-raise panel with the text drawn left-aligned.
class TabTitle : public QToolButton
{
public:
    using QToolButton::QToolButton;
    ~TabTitle() override = default;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With the text cleared the style draws the panel alone; otherwise the title would appear
        // twice.
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The colour group follows the enabled state and not the window's activity, so titles look
        // the same in an inactive window.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        // Leaves 8 pixels free on the right, which synchronize() adds to the width it gives the
        // title.
        painter.drawText(QRect(0, 0, width() - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

namespace {

const QString modifiedPrefix = QStringLiteral("● ");

// The active title is heavier and so usually wider, which is why synchronize() measures with this
// font and sets the same one on the title.
QFont titleFont(bool active)
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(active ? QFont::DemiBold : QFont::Medium);
    return font;
}

QFont pillFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

bool isModified(const ProjectTab &tab)
{
    return tab.session.hasUnsavedChanges();
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Drop acceptance shared by the tab buttons and the new-canvas button.
bool acceptsDropFor(const ProjectWorkspace &workspace, const QMimeData &data, std::optional<QUuid> target)
{
    // Layer data is refused while Alt is held; anything else must hold images. The modifier is
    // read at each call, so pressing Alt in the middle of a drag changes the answer.
    if (data.hasFormat(ProjectWorkspace::layerType)) {
        if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier))
            return false;
    } else if (!ImageFileDrop::holdsImages(data)) {
        return false;
    }
    if (!workspace.canSwitch())
        return false;
    return workspace.canReceiveDrag(data, target);
}

// The drag and drop events of both drop buttons. Enter and move accept with the copy action
// exactly when the button accepts the data; a drop hands the data to the workspace for the
// button's target (a tab, or none for a new tab).
template<typename Button>
void handleDragEvent(Button &button, QDropEvent *event, ProjectWorkspace &workspace, std::optional<QUuid> target)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, before the checks,
    // and goes away even when the drop is refused.
    if (event->type() == QEvent::Drop)
        button.setTargeted(false);
    runLogged("drag and drop", [&] {
        const bool acceptable = button.acceptsDrop(*event->mimeData());
        // A move is set both ways, because the answer can turn to no during a drag that was
        // accepted on entry.
        if (event->type() == QEvent::DragMove)
            event->setAccepted(acceptable);
        if (!acceptable)
            return;
        // accept() confirms the action set here, so the source is told of a copy even when it
        // proposed a move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (event->type() == QEvent::DragEnter)
            button.setTargeted(true);
        else if (event->type() == QEvent::Drop)
            workspace.receiveProviders(*event->mimeData(), target, std::nullopt, {});
    });
}

} // namespace

ProjectTabButton::ProjectTabButton(ProjectWorkspace &workspace, std::shared_ptr<ProjectTab> tab,
                                   std::function<void(TabDragPhase, double)> onDrag, QWidget *parent)
    : QWidget(parent)
    , tab(std::move(tab))
    , workspace(workspace)
    , onDrag(std::move(onDrag))
{
    title = new TabTitle(this);
    closeButton = new QToolButton(this);
    title->setObjectName(QStringLiteral("selectTab"));
    title->setAutoRaise(true);
    title->setFocusPolicy(Qt::NoFocus);
    closeButton->setObjectName(QStringLiteral("closeTab"));
    closeButton->setAutoRaise(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setText(QStringLiteral("×"));
    closeButton->setFixedSize(16, 28);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 0, 5, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(closeButton);
    setAcceptDrops(true);
    // The mouse events of a drag go to the title, a child widget, so this button can see them only
    // through a filter.
    title->installEventFilter(this);

    // The parameter `tab` was moved from in the initialiser list, hence this->tab. The click
    // handlers keep only the id.
    const QUuid id = this->tab->id;
    connect(title, &QToolButton::clicked, this, [this, id] {
        runLogged("selecting a tab", [&] { this->workspace.select(id); });
    });
    connect(closeButton, &QToolButton::clicked, this, [this, id] {
        runLogged("closing a tab", [&] { this->workspace.close(id, {}); });
    });
    connect(&this->tab->session, &EditorSession::changed, this,
            [this] { runLogged("tab button update", [this] { synchronize(); }); });
    synchronize();
}

ProjectTabButton::~ProjectTabButton() = default;

QToolButton *ProjectTabButton::titleButton() const
{
    return title;
}

// Bounds the title between 35 and 155 pixels: 20 gives 35, 80 gives 80 and 400 gives 155. The
// caller rounds up first, so the conversion to int cuts nothing off.
int ProjectTabButton::titleBudget(double measuredWidth)
{
    if (measuredWidth <= 35)
        return 35;
    if (measuredWidth < 155)
        return int(measuredWidth);
    return 155;
}

void ProjectTabButton::synchronize()
{
    const Shown now{tab->title(), workspace.selectedID == tab->id, isModified(*tab),
                    workspace.canClose(*tab), workspace.canSwitch()};
    // Session changes that alter nothing shown here end at this point, without measuring text or
    // touching the layout.
    if (shown == now)
        return;
    shown = now;

    const QFont font = titleFont(now.active);
    QFontMetricsF fractional(font);
    // A modified title reserves 10 pixels for its mark inside the budget. A 200 pixel title then
    // measures 210, gets the budget of 155 and is elided to 145.
    const double measured = std::ceil(fractional.horizontalAdvance(now.title)) + (now.modified ? 10 : 0);
    const int budget = titleBudget(measured);
    const QFontMetrics metrics(font);
    const QString elided = metrics.elidedText(now.title, Qt::ElideRight, now.modified ? budget - 10 : budget);
    title->setText(now.modified ? modifiedPrefix + elided : elided);
    title->setFont(font);

    // The 8 pixels are the gap that TabTitle leaves free when painting. Without a close button the
    // right margin is 0, and 11 matches the left margin instead.
    int titleWidth = budget + (now.closable ? 8 : 11);
    // Swaps the reserved 10 pixels for the real width of the mark: with a budget of 155, a close
    // button and a mark 14 wide, the title gets 155 + 8 + 14 - 10 = 167.
    if (now.modified)
        titleWidth += metrics.horizontalAdvance(modifiedPrefix) - 10;
    title->setFixedWidth(titleWidth);
    layout()->setContentsMargins(11, 0, now.closable ? 5 : 0, 0);
    closeButton->setVisible(now.closable);
    // During a drop hover the tooltip names the drop target; setTargeted(false) puts the title
    // back afterwards.
    if (!targeted)
        title->setToolTip(now.title);
    // The active tab stays enabled, and so undimmed, even while switching is blocked.
    title->setEnabled(now.canSwitch || now.active);
    closeButton->setToolTip(QStringLiteral("Close %1").arg(now.title));
    closeButton->setAccessibleName(QStringLiteral("Close %1").arg(now.title));
    closeButton->setEnabled(now.canSwitch);
    // isActive() reads this property, and paintEvent() picks its colours by it.
    setProperty("active", now.active);
    updateGeometry();
    update();
}

bool ProjectTabButton::isActive() const
{
    return property("active").toBool();
}

// Events of the title are watched but not swallowed: the result is false for each of them, so the
// tool button still sees press and release and a plain click still selects the tab.
bool ProjectTabButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != title)
        return QWidget::eventFilter(watched, event);
    runLogged("dragging a tab", [&] {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Global coordinates keep the offset right even if the button itself is moved
                // under the pointer during the drag.
                pressPosition = mouse->globalPosition();
                dragging = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!mouse->buttons().testFlag(Qt::LeftButton) || !pressPosition)
                break;
            const QPointF now = mouse->globalPosition();
            if (!dragging) {
                const QPointF moved = now - *pressPosition;
                // The distance counts in both directions: (2, 2) is about 2.8 and still a click,
                // (3, 0) starts a drag. Once started, the drag goes on even when the pointer
                // returns to where it was pressed.
                dragging = std::hypot(moved.x(), moved.y()) >= 3.0;
                if (!dragging)
                    break;
            }
            if (onDrag)
                onDrag(TabDragPhase::moved, now.x() - pressPosition->x());
            // Only the horizontal part is reported, measured from the press and not from the last
            // move: pressed at 100 and now at 130 gives 30.
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || !pressPosition)
                break;
            const double offset = mouse->globalPosition().x() - pressPosition->x();
            const bool wasDragging = dragging;
            // The offset and flag are copied first and the state is cleared before the callback,
            // so that no drag is left over if the callback throws.
            pressPosition.reset();
            dragging = false;
            if (wasDragging && onDrag)
                onDrag(TabDragPhase::released, offset);
            break;
        }
        default:
            break;
        }
    });
    return false;
}

void ProjectTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    // Half a pixel of inset puts the 1 pixel outline on whole pixels; the 2 pixel outline of a
    // drop target needs a full pixel. Being a target takes precedence over being active.
    QRectF shape(0.5, 0.5, width() - 1, height() - 1);
    if (targeted) {
        const QColor highlight = palette().color(QPalette::Highlight);
        painter.setBrush(withAlpha(highlight, 0.30));
        painter.setPen(QPen(highlight, 2));
        shape = QRectF(1, 1, width() - 2, height() - 2);
    } else if (isActive()) {
        painter.setBrush(withAlpha(text, 0.12));
        painter.setPen(QPen(withAlpha(text, 0.22), 1));
    } else {
        painter.setBrush(withAlpha(text, 0.035));
        painter.setPen(QPen(withAlpha(text, 0.08), 1));
    }
    painter.drawRoundedRect(shape, 14, 14, Qt::AbsoluteSize);
}

bool ProjectTabButton::acceptsDrop(const QMimeData &data) const
{
    return acceptsDropFor(workspace, data, tab->id);
}

// The tooltip carries the full title, which the button itself may show elided.
void ProjectTabButton::setTargeted(bool flag)
{
    targeted = flag;
    title->setToolTip(flag ? QStringLiteral("Add to %1").arg(tab->title()) : tab->title());
    update();
}

void ProjectTabButton::dragEnterEvent(QDragEnterEvent *event)
{
    handleDragEvent(*this, event, workspace, tab->id);
}

void ProjectTabButton::dragMoveEvent(QDragMoveEvent *event)
{
    handleDragEvent(*this, event, workspace, tab->id);
}

void ProjectTabButton::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void ProjectTabButton::dropEvent(QDropEvent *event)
{
    handleDragEvent(*this, event, workspace, tab->id);
}

NewCanvasButton::NewCanvasButton(ProjectWorkspace &workspace, QWidget *parent)
    : QToolButton(parent)
    , workspace(workspace)
{
    setObjectName(QStringLiteral("newCanvasButton"));
    // A toolbar button: the keyboard stays with the canvas (Ctrl+N reaches the command).
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
}

NewCanvasButton::~NewCanvasButton() = default;

bool NewCanvasButton::acceptsDrop(const QMimeData &data) const
{
    return acceptsDropFor(workspace, data, std::nullopt);
}

void NewCanvasButton::setTargeted(bool flag)
{
    targeted = flag;
    if (flag)
        setToolTip(QStringLiteral("Open in a new project tab"));
    else
        setToolTip(defaultAction() ? defaultAction()->toolTip() : QString());
    update();
}

void NewCanvasButton::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that the highlight ring lies on top of the button.
    QToolButton::paintEvent(event);
    if (!targeted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 6, 6);
}

void NewCanvasButton::dragEnterEvent(QDragEnterEvent *event)
{
    handleDragEvent(*this, event, workspace, std::nullopt);
}

void NewCanvasButton::dragMoveEvent(QDragMoveEvent *event)
{
    handleDragEvent(*this, event, workspace, std::nullopt);
}

void NewCanvasButton::dragLeaveEvent(QDragLeaveEvent *)
{
    setTargeted(false);
}

void NewCanvasButton::dropEvent(QDropEvent *event)
{
    handleDragEvent(*this, event, workspace, std::nullopt);
}

OverflowTabsPill::OverflowTabsPill(ProjectWorkspace &workspace, QWidget *parent)
    : QToolButton(parent)
    , workspace(workspace)
{
    setObjectName(QStringLiteral("projectTabsOverflow"));
    setFocusPolicy(Qt::NoFocus);
    setFont(pillFont());
    // Reacts to the press and not to the click, so the menu opens while the mouse button is still
    // down.
    connect(this, &QToolButton::pressed, this, [this] { runLogged("tab menu", [this] { showMenu(); }); });
}

OverflowTabsPill::~OverflowTabsPill() = default;

double OverflowTabsPill::pillWidth(int hiddenCount)
{
    // Caching by count suffices, since the label is made from the count alone and pillFont() takes
    // no input. The map has no lock, so calls belong on the GUI thread.
    static std::map<int, double> measured;
    const auto found = measured.find(hiddenCount);
    if (found != measured.end())
        return found->second;
    // The 36 pixels are the 11 before the text plus 25 after it for the chevron, as paintEvent()
    // lays them out. A label of 60.2 pixels gives 61 + 36 = 97, which leaves exactly 61 for the
    // text.
    const double width =
        std::ceil(QFontMetricsF(pillFont()).horizontalAdvance(projectTabOverflowLabel(hiddenCount))) + 36;
    measured.emplace(hiddenCount, width);
    return width;
}

void OverflowTabsPill::setHiddenIDs(std::vector<QUuid> ids)
{
    hiddenIDs = std::move(ids);
    const QString label = projectTabOverflowLabel(int(hiddenIDs.size()));
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    update();
}

void OverflowTabsPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setBrush(withAlpha(text, 0.035));
    painter.setPen(QPen(withAlpha(text, 0.08), 1));
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 14, 14);
    // Set after the background is drawn, so only the label and the chevron fade while switching is
    // blocked.
    painter.setOpacity(workspace.canSwitch() ? 1.0 : 0.5);
    const QColor buttonText = palette().color(QPalette::ButtonText);
    painter.setPen(buttonText);
    painter.setFont(font());
    painter.drawText(QRectF(11, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, this->text());
    // The chevron spans from 20 to 12 pixels before the right edge. In a pill 97 wide that is 77
    // to 85, clear of the text, which ends at 72.
    const double x0 = width() - 21;
    const double cy = height() * 0.5;
    QPainterPath chevron;
    chevron.moveTo(x0 + 1, cy - 2);
    chevron.lineTo(x0 + 5, cy + 2);
    chevron.lineTo(x0 + 9, cy - 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(buttonText, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

void OverflowTabsPill::showMenu()
{
    // The open menu takes the mouse release, so without this the button would stay in its pressed
    // state.
    setDown(false);
    if (!workspace.canSwitch())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("projectTabsOverflowMenu"));
    // popup() returns at once, so the menu has to outlive this call; it deletes itself on closing,
    // and the pill owns it until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QUuid &id : hiddenIDs) {
        // The ids were stored earlier, so a tab may be gone by now; it is then left out of the
        // menu.
        const std::shared_ptr<ProjectTab> hiddenTab = workspace.tab(id);
        if (!hiddenTab)
            continue;
        const QString text = isModified(*hiddenTab) ? QStringLiteral("• ") + hiddenTab->title() : hiddenTab->title();
        menu->addAction(text, this, [this, id] { runLogged("selecting a tab", [&] { workspace.select(id); }); });
    }
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}
