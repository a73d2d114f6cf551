// Bringing the content view in line with its session, and the tool header bars.
#include "app/widgets/ContentView.h"

#include "app/RunLogged.h"

#include "app/widgets/NavigationToolHeader.h"
#include "widgets/ToolHeaderBar.h"
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/CropControls.h"
#include "session/EditorSession.h"
#include "document/widgets/TransformInspector.h"
#include "tools/widgets/BrushControls.h"
#include "tools/widgets/GradientControls.h"
#include "tools/widgets/LassoControls.h"
#include "tools/widgets/ShapeControls.h"
#include "tools/widgets/TypeControls.h"
#include "panels/widgets/MaskAloneBadge.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

namespace {

// The header families: tools of one family share one header bar.
int headerFamily(NavigationTool tool)
{
    switch (tool) {
    case NavigationTool::marquee:
    case NavigationTool::lasso:
    case NavigationTool::magic:
        return 1;
    case NavigationTool::brush:
    case NavigationTool::spotHealing:
    case NavigationTool::cloneStamp:
    case NavigationTool::smear:
        return 5;
    case NavigationTool::hand:
    case NavigationTool::zoom:
        return 13;
    default:
        return int(tool);
    }
}

// The eyedropper's bar: its title, then the "Sample Ring" box right after it.
class EyedropperBar : public ToolHeaderBar
{
public:
    EyedropperBar(EditorSession &session, QWidget *parent)
        : ToolHeaderBar(QStringLiteral("Eyedropper"), parent)
    {
        auto *box = new QCheckBox(QStringLiteral("Sample Ring"), this);
        box->setObjectName(QStringLiteral("sampleRing"));
        box->setChecked(session.showsSampleRing);
        QObject::connect(box, &QCheckBox::toggled, &session,
                         [&session](bool checked) { session.setShowsSampleRing(checked); });
        QObject::connect(&session, &EditorSession::changed, box, [box, &session] {
            const QSignalBlocker blocker(box);
            box->setChecked(session.showsSampleRing);
        });
        row->setSpacing(16);
        row->insertWidget(1, box);
    }
};

// The tool's name without its key hints, for the header bars that are not built yet.
QString toolName(NavigationTool tool)
{
    if (tool == NavigationTool::none)
        return QStringLiteral("Select a tool");
    const QString text = label(tool);
    return text.left(text.indexOf(QLatin1String(" (")));
}

} // namespace

// The eyedropper's header bar: its title and the "Sample Ring" box.
QWidget *eyedropperBar(EditorSession &session, QWidget *parent)
{
    return new EyedropperBar(session, parent);
}

void ContentView::showHeader(NavigationTool tool)
{
    if (headerTool && headerFamily(*headerTool) == headerFamily(tool))
        return;
    headerTool = tool;
    if (header) {
        // The old bar may be running the handler that switched tools.
        header->hide();
        header->deleteLater();
    }
    if (isSelectionTool(tool))
        header = new LassoControls(session, this);
    else if (tool == NavigationTool::eyedropper)
        header = eyedropperBar(session, this);
    else if (tool == NavigationTool::move)
        header = new TransformInspector(session, this);
    else if (tool == NavigationTool::crop)
        header = new CropControls(session, this);
    else if (tool == NavigationTool::gradient)
        header = new GradientControls(session, this);
    else if (tool == NavigationTool::shape)
        header = new ShapeControls(session, this);
    else if (tool == NavigationTool::type)
        header = new TypeControls(session, this);
    else if (headerFamily(tool) == headerFamily(NavigationTool::hand))
        header = new NavigationToolHeader(session, this);
    else if (headerFamily(tool) == headerFamily(NavigationTool::brush))
        header = new BrushControls(session, this);
    else
        header = new ToolHeaderBar(toolName(tool), this);
    header->setObjectName(QStringLiteral("toolHeader"));
    rootLayout->insertWidget(0, header);
    header->show();
}

bool ContentView::event(QEvent *event)
{
    if (event->type() != QEvent::StatusTip)
        return QWidget::event(event);
    runLogged("showing a tool notice", [&] {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        toolNotice = tip.isEmpty() ? std::nullopt : std::optional<QString>(tip);
        toolNoticeTool = session.tool;
        synchronize();
    });
    return true;
}

void ContentView::synchronize()
{
    runLogged("synchronising the view", [this] {
        canvas->consumeFocusRequest(session.canvasFocusRequests);
        canvas->synchronizeDisplay();
        const bool hasDocument = session.document.has_value();
        if (hasDocument && !hadDocument)
            QMetaObject::invokeMethod(&session, &EditorSession::requestCanvasFocus, Qt::QueuedConnection);
        hadDocument = hasDocument;
        // While a photo opened into the empty canvas shows its quick look, the view is laid out
        // as for the document it becomes, so the picture stays put when its decode ends.
        const bool laidOutForDocument = hasDocument || session.importPreview().has_value();

        showHeader(session.tool);
        for (const auto &[tool, button] : railButtons) {
            button->setChecked(tool == session.tool);
            button->setIconKind(iconKind(tool));
        }
        showWelcome(!laidOutForDocument);
        const LayerHandle maskAlone = session.maskAloneLayer();
        if (maskAlone)
            maskAloneBadge->setLayerName(maskAlone->name);
        maskAloneBadge->setVisible(maskAlone != nullptr);

        const bool showsRulers = session.showsRulers && laidOutForDocument && !session.canvasOnly;
        for (QWidget *ruler : rulers)
            ruler->setVisible(showsRulers);
        for (QWidget *widget : chrome)
            widget->setVisible(!session.canvasOnly);
        // A tool's bar and hint describe a document; without one the welcome screen speaks.
        if (header)
            header->setVisible(!session.canvasOnly && laidOutForDocument);

        zoomStatus->setVisible(hasDocument);
        canvasDimensions->setVisible(hasDocument);
        if (hasDocument) {
            // Formatted only when they change: every pan and dab passes here.
            if (shownZoom != session.viewport.zoom) {
                shownZoom = session.viewport.zoom;
                zoomStatus->setText(percent(*shownZoom));
            }
            const QSize size(session.document->width, session.document->height);
            if (shownSize != size) {
                shownSize = size;
                static const QLocale english(QLocale::English, QLocale::UnitedStates);
                canvasDimensions->setText(QStringLiteral("%1 × %2 px")
                                              .arg(english.toString(qlonglong(size.width())),
                                                   english.toString(qlonglong(size.height()))));
            }
            colourStatus->setText(documentOpacity.isOpaque(*session.document) ? QStringLiteral("sRGB · Opaque")
                                                                          : QStringLiteral("sRGB · Transparent"));
        } else {
            colourStatus->setText(QStringLiteral("Ready when you are"));
        }
        busyIndicator->setVisible(session.showsBusyIndicator || session.isImporting);
        if (toolNoticeTool != session.tool)
            toolNotice.reset(); // a notice speaks of the tool it came from, not of one taken up again
        if (session.showsBusyIndicator)
            activityStatus->setText(QStringLiteral("Working…"));
        else if (session.isImporting)
            activityStatus->setText(QStringLiteral("Importing images…"));
        else if (!hasDocument)
            activityStatus->clear();
        else if (toolNotice && toolNoticeTool == session.tool)
            activityStatus->setText(*toolNotice);
        else
            activityStatus->setText(hint(session.tool, iconKind(session.tool), int(session.blurMode), session.currentShapeKind));
    });
    runLogged("showing dialogs", [this] {
        showImporter();
        showConversionSheet();
        showRawDevelopSheet();
    });
    runLogged("showing alerts", [this] {
        showAlert(importAlert, QStringLiteral("Import couldn’t finish"), session.importError,
                  [this] { session.setImportError(std::nullopt); });
        // The tool message's alert speaks of painting only while a painting tool is in hand: the
        // same message carries the failures of Invert, Levels or Select Subject. A failure that
        // names its own action (a Camera Raw eyedropper) keeps that title.
        showAlert(brushAlert,
                  session.brushErrorTitle.value_or(isBrushTool(session.tool) ? QStringLiteral("Couldn’t paint")
                                                                             : QStringLiteral("Couldn’t finish")),
                  session.brushError,
                  [this] { session.setBrushError(std::nullopt); });
        showAlert(cropAlert, QStringLiteral("Couldn’t crop"), session.cropError,
                  [this] { session.setCropError(std::nullopt); });
    });
    runLogged("showing panels", [this] { synchronizePanels(); });
}
