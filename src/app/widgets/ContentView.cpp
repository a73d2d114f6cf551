// The content view's widget tree, the rail buttons, the layers panel width and drops.
#include "app/widgets/ContentView.h"

#include "canvas/widgets/ToolNotice.h"

#include "panels/widgets/LayersPanel.h"
#include "panels/widgets/MaskAloneBadge.h"

#include "app/RunLogged.h"

#include "raster/Logging.h"
#include "app/ToolIcons.h"
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "canvas/widgets/CanvasRulerCorner.h"
#include "canvas/widgets/CanvasRulerView.h"
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/NavigatorMinimap.h"
#include "session/EditorSession.h"
#include "session/ImageFileDrop.h"
#include "project/widgets/NewCanvasSheet.h"
#include "project/widgets/ProjectController.h"
#include "tools/widgets/ColorPaletteControls.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// The default must lie inside the two limits below: layersPanelWidth() tests it like a stored
// value, so a default outside them would log a warning whenever nothing is stored. The minimum
// must also not exceed the maximum, as std::clamp requires.
constexpr double defaultPanelWidth = 252;
constexpr double minimumPanelWidth = 202;
constexpr double maximumPanelWidth = 352;
const QString panelWidthKey = QStringLiteral("layersPanelWidth");

// The drop highlight over the canvas.
class DropRing : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The 3 pixel pen is centred on a rectangle inset by 4.5, so the stroke covers the band
        // from 3 to 6 pixels inside the widget's edge and is not clipped.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(4.5, 4.5, width() - 9, height() - 9), 8, 8);
    }
};

// The thin edge left of the layers panel; dragging it resizes the panel.
class PanelResizeEdge : public QWidget
{
public:
    PanelResizeEdge(QWidget *panel, QWidget *parent)
        : QWidget(parent)
        , panel(panel)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Keeps the pointer's screen position and the panel's width at the press. Screen
        // coordinates are needed because the edge itself moves as the panel is resized, which
        // would shift local ones.
        if (event->button() == Qt::LeftButton)
            dragStart = std::pair(event->globalPosition().x(), double(panel->width()));
    }
    void mouseReleaseEvent(QMouseEvent *) override { dragStart.reset(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!dragStart)
            return;
        // The panel lies to the right of the edge, so moving left widens it. Pressed at x 900 with
        // a width of 252, a pointer at 870 gives 252 - (-30) = 282. Working from the press and not
        // from the last move keeps rounding from adding up.
        const double wanted =
            std::round(dragStart->second - (event->globalPosition().x() - dragStart->first));
        // Past a limit the width stays put while the pointer runs on: a wanted 452 gives 352, and
        // the panel follows again once the pointer has come back that far.
        const int width = int(std::clamp(wanted, minimumPanelWidth, maximumPanelWidth));
        if (width == panel->width())
            return;
        // Reached when the whole-pixel width really changes, so vertical movement causes neither a
        // new layout nor a write to the settings.
        panel->setFixedWidth(width);
        ContentView::setLayersPanelWidth(width);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(width() / 2, 0, 1, height()), palette().brush(QPalette::Mid));
    }

private:
    QWidget *panel;
    // Screen x and panel width at the press; empty while no drag is under way, which makes
    // mouseMoveEvent do nothing.
    std::optional<std::pair<double, double>> dragStart;
};

QFrame *separator(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in the widget's foreground role, so this sets the colour of the line
    // and follows the palette.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Styles the label it is given and returns the same pointer, so a plain QLabel can be created and
// styled in one expression.
QLabel *statusText(QLabel *label, const char *name)
{
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The constructor builds one button per entry, in this order. The array size is part of the type,
// here and in the header, and must grow with the list; an array longer than its list would be
// filled up with zero-valued tools.
const std::array<NavigationTool, 15> ContentView::railTools{
    NavigationTool::move,       NavigationTool::marquee,    NavigationTool::lasso,
    NavigationTool::magic,      NavigationTool::crop,       NavigationTool::brush,
    NavigationTool::spotHealing, NavigationTool::cloneStamp, NavigationTool::smear,
    NavigationTool::gradient,   NavigationTool::shape,      NavigationTool::type,
    NavigationTool::eyedropper, NavigationTool::hand,       NavigationTool::zoom};

ToolButton::ToolButton(NavigationTool tool, QWidget *parent)
    : QToolButton(parent)
    , buttonTool(tool)
{
    setCheckable(true);
    setFixedSize(36, 36);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(label(tool));
    // The button paints its glyph itself and has no text, so assistive software needs this name to
    // tell the tools apart.
    setAccessibleName(label(tool));
}

void ToolButton::setIconKind(ToolIconKind kind)
{
    if (kind == glyphKind)
        return;
    glyphKind = kind;
    update();
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::WindowText);
    if (isChecked()) {
        QColor fill = colour;
        fill.setAlphaF(0.12f);
        QColor outline = colour;
        outline.setAlphaF(0.14f);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(0.5, 0.5, 35, 35), 7, 7);
    }
    ToolIcons::paint(painter, buttonTool, QPointF(9, 9), 18, colour, glyphKind);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Uses the foreground role so that the colour chosen in statusText() holds here too, although
    // QLabel's own painting is bypassed. Just the painted string is shortened; text() still
    // returns it whole.
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(QRect(0, 0, width(), height()), Qt::AlignRight | Qt::AlignVCenter, shown);
}

// Builds the widgets first, then connects to the session and synchronizes once. The controller may
// be null; showWelcome() checks it before use.
ContentView::ContentView(EditorSession &session, ProjectController *controller, QWidget *parent)
    : QWidget(parent)
    , session(session)
    , controller(controller)
{
    setMinimumSize(800, 520);
    setAcceptDrops(true);
    rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    QFrame *topSeparator = separator(QFrame::HLine, this);
    rootLayout->addWidget(topSeparator);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    rootLayout->addLayout(row, 1);

    // Tool rail.
    auto *railArea = new QScrollArea(this);
    railArea->setObjectName(QStringLiteral("toolRail"));
    railArea->setFixedWidth(56);
    railArea->setFrameShape(QFrame::NoFrame);
    railArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    railArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the rail box follow the height of the scroll area. Without it the box would keep its
    // preferred height and the gaps between the buttons could not close up.
    railArea->setWidgetResizable(true);
    // A click on a tool, on the swatches or between them leaves the keyboard with the canvas.
    railArea->setFocusPolicy(Qt::NoFocus);
    auto *railBox = new QWidget(railArea);
    auto *railLayout = new QVBoxLayout(railBox);
    railLayout->setContentsMargins(7, 16, 7, 12);
    // 10 pixels between buttons, closing up (rather than scrolling the last tools away) when
    // the window is too low for all fifteen at that spacing.
    railLayout->setSpacing(0);
    for (NavigationTool tool : railTools) {
        auto *button = new ToolButton(tool, railBox);
        // No gap goes above the first button. The Maximum policy lets a gap shrink from 10 to 0
        // but not grow, so the 14 gaps can give up 140 pixels in all.
        if (!railButtons.empty())
            railLayout->addSpacerItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Maximum));
        railLayout->addWidget(button, 0, Qt::AlignHCenter);
        railButtons.emplace_back(tool, button);
        // A click flips a checkable button's own state before clicked() arrives, so synchronize()
        // is called directly after selectTool() and does not wait for the session to report a
        // change.
        connect(button, &QToolButton::clicked, this, [this, tool] {
            runLogged("tool switch", [this, tool] {
                this->session.selectTool(tool);
                synchronize();
            });
        });
    }
    railLayout->addSpacing(5);
    railLayout->addWidget(new ColorPaletteControls(session, railBox), 0, Qt::AlignHCenter);
    // Takes the spare height of a tall window, keeping the tools and swatches together at the top.
    railLayout->addStretch();
    railArea->setWidget(railBox);
    row->addWidget(railArea);
    QFrame *railSeparator = separator(QFrame::VLine, this);
    row->addWidget(railSeparator);

    // Canvas area: rulers round the canvas host.
    auto *canvasArea = new QWidget(this);
    auto *areaGrid = new QGridLayout(canvasArea);
    areaGrid->setContentsMargins(0, 0, 0, 0);
    areaGrid->setSpacing(0);
    auto *canvasHost = new QWidget(canvasArea);
    // Created before the rulers, which take a reference to it, and before the other children of
    // the host, which therefore lie above it.
    canvas = new CanvasView(session, canvasHost);
    auto *rulerCorner = new CanvasRulerCorner(canvasArea);
    auto *horizontalRuler = new CanvasRulerView(session, CanvasGuide::horizontal, *canvas, canvasArea);
    auto *verticalRuler = new CanvasRulerView(session, CanvasGuide::vertical, *canvas, canvasArea);
    rulerCorner->setObjectName(QStringLiteral("rulerCorner"));
    horizontalRuler->setObjectName(QStringLiteral("horizontalRuler"));
    verticalRuler->setObjectName(QStringLiteral("verticalRuler"));
    areaGrid->addWidget(rulerCorner, 0, 0);
    areaGrid->addWidget(horizontalRuler, 0, 1);
    areaGrid->addWidget(verticalRuler, 1, 0);
    rulers = {rulerCorner, horizontalRuler, verticalRuler};
    // The canvas, drop ring, overlay and welcome sheet all go into cell (0, 0), so they are
    // stacked over one another and not laid side by side.
    canvasGrid = new QGridLayout(canvasHost);
    canvasGrid->setContentsMargins(0, 0, 0, 0);
    areaGrid->addWidget(canvasHost, 1, 1);
    canvas->setObjectName(QStringLiteral("canvas"));
    canvasGrid->addWidget(canvas, 0, 0);
    dropRing = new DropRing(canvasHost);
    dropRing->setObjectName(QStringLiteral("dropRing"));
    // The ring covers the whole canvas while it is shown and would otherwise catch the mouse
    // events meant for what lies below.
    dropRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropRing->hide();
    canvasGrid->addWidget(dropRing, 0, 0);
    // A bare layout and not a widget, so the empty space between the minimap and the badge still
    // passes clicks to the canvas.
    auto *overlay = new QVBoxLayout;
    overlay->setContentsMargins(12, 12, 12, 0);
    overlay->addWidget(new NavigatorMinimap(session, canvasHost), 0, Qt::AlignRight);
    overlay->addStretch();
    maskAloneBadge = new MaskAloneBadge(session, canvasHost);
    maskAloneBadge->hide();
    overlay->addWidget(maskAloneBadge, 0, Qt::AlignHCenter);
    overlay->addSpacing(14);
    canvasGrid->addLayout(overlay, 0, 0);
    // The sole stretch in the row: the rail, edge, layers panel and dock have fixed widths, and
    // the canvas area takes what they leave.
    row->addWidget(canvasArea, 1);

    // Layers panel with its resize edge, and the side dock.
    layersPanel = new LayersPanel(session, this);
    auto *edge = new PanelResizeEdge(layersPanel, this);
    edge->setObjectName(QStringLiteral("layersPanelEdge"));
    edge->setFixedWidth(8);
    edge->setCursor(Qt::SplitHCursor);
    edge->setToolTip(QStringLiteral("Drag to resize the panel"));
    row->addWidget(edge);
    // Read from the settings for each new view, so a width dragged in one view carries over to the
    // next one built.
    layersPanel->setFixedWidth(int(layersPanelWidth()));
    row->addWidget(layersPanel);
    panelDock = new QWidget(this);
    panelDock->setObjectName(QStringLiteral("panelDock"));
    panelDock->setFixedWidth(440);
    auto *dockLayout = new QVBoxLayout(panelDock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in the row, so the canvas has the dock's 440 pixels until the
    // dock is shown.
    panelDock->hide();
    row->addWidget(panelDock);

    // Status bar.
    QFrame *bottomSeparator = separator(QFrame::HLine, this);
    rootLayout->addWidget(bottomSeparator);
    auto *statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setFixedHeight(30);
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(18, 0, 18, 0);
    statusLayout->setSpacing(16);
    zoomStatus = statusText(new QLabel(statusBar), "zoomStatus");
    // Fixed so that the texts to its right do not shift as the zoom figure gets longer or shorter.
    zoomStatus->setFixedWidth(62);
    canvasDimensions = statusText(new QLabel(statusBar), "canvasDimensions");
    colourStatus = statusText(new QLabel(statusBar), "colourStatus");
    busyIndicator = new QProgressBar(statusBar);
    // An empty range from 0 to 0 makes QProgressBar show a continuous busy animation in place of a
    // percentage.
    busyIndicator->setRange(0, 0);
    busyIndicator->setTextVisible(false);
    busyIndicator->setFixedSize(36, 6);
    activityStatus = new ElidedLabel(statusBar);
    statusText(activityStatus, "activityStatus");
    statusLayout->addWidget(zoomStatus);
    statusLayout->addWidget(canvasDimensions);
    statusLayout->addWidget(colourStatus);
    statusLayout->addWidget(busyIndicator, 0, Qt::AlignRight);
    statusLayout->addWidget(activityStatus, 1);
    rootLayout->addWidget(statusBar);

    chrome = {railArea, railSeparator, edge, layersPanel, topSeparator, bottomSeparator, statusBar};

    connect(&session, &EditorSession::changed, this, &ContentView::synchronize);
    // A command that could not settle the edit in progress says why where a refused tool does.
    connect(&session, &EditorSession::settleRefused, this, [this](const QString &reason) {
        if (canvas)
            showToolNotice(*canvas, reason);
    });
    // Fills the widgets from the session's present state, since changed() may not be emitted until
    // something else happens.
    synchronize();
}

// The child widgets are destroyed in the base class destructor, after this class's members are
// gone, and Qt drops connections later still. Disconnecting first keeps a changed() emitted in
// between from running synchronize() on a half-destroyed view.
ContentView::~ContentView()
{
    disconnect(&session, &EditorSession::changed, this, &ContentView::synchronize);
}

double ContentView::layersPanelWidth()
{
    const QVariant stored = QSettings().value(panelWidthKey, defaultPanelWidth);
    const double width = stored.toDouble();
    // Both limits are accepted. Text that is no number converts to 0, and a NaN fails both
    // comparisons, so either ends in the default. The rejected value stays in the settings until a
    // new width is stored, so the warning returns at the next read.
    if (width >= minimumPanelWidth && width <= maximumPanelWidth)
        return width;
    qCWarning(lcApp).noquote() << panelWidthKey << stored.toString() << "is out of range, using"
                               << defaultPanelWidth;
    return defaultPanelWidth;
}

// Stores the width as given: the resize edge clamps before calling, and layersPanelWidth() checks
// the range when reading.
void ContentView::setLayersPanelWidth(double width)
{
    QSettings().setValue(panelWidthKey, width);
}

void ContentView::showWelcome(bool shown)
{
    // A non-null pointer means the sheet is up, so asking for the state already shown does
    // nothing; a second showWelcome(true) keeps the sheet and whatever was entered in it.
    if (shown == (welcome != nullptr))
        return;
    if (welcome) {
        // The sheet may be running the handler that removed it.
        welcome->hide();
        welcome->deleteLater();
        // Cleared at once although the deletion waits for the event loop, so a later
        // showWelcome(true) builds a fresh sheet and does not touch the dying one.
        welcome = nullptr;
    }
    if (!shown)
        return;
    welcome = new NewCanvasSheet(
        session,
        [this](int width, int height, double resolution, std::optional<QColor> fill) {
            session.createNewProject(width, height, resolution, fill);
        },
        [this] {
            // The guarded pointer is null when no controller was given or it has since been
            // destroyed; the request is then dropped.
            if (controller)
                controller->open(std::nullopt, nullptr);
        },
        this);
    welcome->setObjectName(QStringLiteral("welcomeSheet"));
    canvasGrid->addWidget(welcome, 0, 0, Qt::AlignCenter);
    welcome->show();
}

// Asked on enter, on each move and again at the drop, because the state it depends on can change
// during a drag. The kind of data is tested first; then the workspace decides if there is one, and
// otherwise the session must not be busy, showing the new document or import step, or renaming a
// layer.
bool ContentView::acceptsDrop(const QMimeData &data) const
{
    if (!data.hasFormat(ProjectWorkspace::layerType) && !ImageFileDrop::holdsImages(data))
        return false;
    if (workspace)
        return workspace->canSwitch() && workspace->canReceiveDrag(data, workspace->current().id);
    return !session.isProjectBusy && !session.showsNewDocument &&
           !session.showsImporter && !session.renamingLayerID;
}

void ContentView::dragEnterEvent(QDragEnterEvent *event)
{
    runLogged("drag", [&] {
        if (!acceptsDrop(*event->mimeData()))
            return;
        // Reports a copy even if the source proposes a move, so the source has no cause to remove
        // its own data.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The welcome sheet can be created after the ring and would then lie above it, so the ring
        // is raised for each drag.
        dropRing->raise();
        dropRing->show();
    });
}

void ContentView::dragMoveEvent(QDragMoveEvent *event)
{
    runLogged("drag", [&] {
        const bool acceptable = acceptsDrop(*event->mimeData());
        if (acceptable)
            event->setDropAction(Qt::CopyAction);
        // Sets the answer both ways, so a drag accepted earlier is refused as soon as the state no
        // longer allows it.
        event->setAccepted(acceptable);
    });
}

void ContentView::dragLeaveEvent(QDragLeaveEvent *)
{
    dropRing->hide();
}

void ContentView::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the ring is hidden here too, and before the checks
    // so that a refused drop also clears it.
    dropRing->hide();
    runLogged("drop", [&] {
        if (!acceptsDrop(*event->mimeData()))
            return;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        const QPointF position = event->position();
        const QPoint rounded(int(std::lround(position.x())), int(std::lround(position.y())));
        // The event's position is relative to this view. With the canvas's corner at (80, 60), a
        // drop at (310.6, 200.2) rounds to (311, 200) and becomes (231, 140) in the canvas.
        const QPoint inCanvas = canvas->mapFrom(this, rounded);
        std::optional<QPointF> at;
        // Without a document, or for a drop outside the canvas such as on the layers panel, the
        // position stays empty and is passed on that way.
        if (session.document && canvas->rect().contains(inCanvas)) {
            at = session.viewport.documentPoint(QPointF(inCanvas),
                                                QSizeF(session.document->width, session.document->height));
        }
        // The workspace may switch tabs inside this call (a project open elsewhere), which
        // retires this view: nothing of it is read afterwards.
        if (workspace)
            workspace->receiveProviders(*event->mimeData(), workspace->current().id, at, {});
        else
            ImageFileDrop::importProviders(*event->mimeData(), session, at, nullptr, std::nullopt, {});
    });
}
