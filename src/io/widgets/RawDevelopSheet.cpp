/*
 * Lets the user tune a raw file's settings against a preview developed in the background. The
 * settings member is the single source of truth: sliders and Reset write it and call changed(),
 * which outdates the running job, restarts the timer and lets synchronize() push the values back
 * into the controls. The timer leads to develop(), whose job works on copies and reports through a
 * watcher to the GUI thread. Whether the importing panel and the failure label are hidden serves
 * as state: synchronize() derives the Reset and Import buttons from it, so it must run after
 * either changes.
 */
#include "io/widgets/RawDevelopSheet.h"

#include "io/ExportError.h"
#include "io/ImageImportError.h"
#include "io/RawImporter.h"
#include "raster/Logging.h"

#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// WindowText is the role a label draws its text with. The placeholder colour is taken from the
// widget's palette at the time of the call.
void usePlaceholderColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

QPainterPath rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// What a preview job gives: the picture, or why there is none.
struct Developed
{
    QImage image;
    QString failure;
};

} // namespace

// Members are initialised in the order the header declares them, so preview must stay declared
// before spinner and importingPanel, which take it as their parent.
RawDevelopSheet::RawDevelopSheet(RawDevelopRequest request,
                                 std::function<void(std::optional<RawDevelopSettings>)> answer, QWidget *parent)
    : QWidget(parent)
    , path(std::move(request.path))
    , answer(std::move(answer))
    , settings(request.settings)
    , wait(new QTimer(this))
    , preview(new Preview(this))
    , spinner(new QProgressBar(preview))
    , reset(new QPushButton(QStringLiteral("Reset"), this))
    , cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , import(new QPushButton(QStringLiteral("Import"), this))
    , importingPanel(new QWidget(preview))
    , failure(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // The sheet always takes the size its layout asks for, so it grows when the failure text
    // appears and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("rawTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("Develop “%1”").arg(QFileInfo(path).fileName()));
    QFont font = title->font();
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    layout->addWidget(title);

    preview->setObjectName(QStringLiteral("rawPreview"));
    preview->setFixedSize(560, 340);
    spinner->setObjectName(QStringLiteral("rawSpinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    // Centred by hand, as the preview has no layout: (560 - 16) / 2 = 272 and (340 - 16) / 2 =
    // 162.
    spinner->setGeometry(272, 162, 16, 16);

    importingPanel->setObjectName(QStringLiteral("rawImporting"));
    auto *panelLayout = new QVBoxLayout(importingPanel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(8);
    auto *busy = new QProgressBar(importingPanel);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(32, 32);
    auto *importingLabel = new QLabel(QStringLiteral("Importing…"), importingPanel);
    usePlaceholderColour(importingLabel);
    panelLayout->addWidget(busy, 0, Qt::AlignHCenter);
    panelLayout->addWidget(importingLabel, 0, Qt::AlignHCenter);
    // The panel must have its final size before it is centred with it on the next line.
    importingPanel->adjustSize();
    importingPanel->move((preview->width() - importingPanel->width()) / 2,
                         (preview->height() - importingPanel->height()) / 2);
    // Hidden explicitly, so that showing the sheet does not show it too. isHidden() then records
    // the importing state whether or not the sheet itself is on screen, which isVisible() would
    // not.
    importingPanel->hide();
    preview->importingPanel = importingPanel;
    layout->addWidget(preview);

    // Why the preview could not be developed, shown under it until one can.
    failure->setObjectName(QStringLiteral("rawFailure"));
    failure->setTextFormat(Qt::PlainText);
    failure->setWordWrap(true);
    failure->setFixedWidth(preview->width());
    failure->setAlignment(Qt::AlignHCenter);
    failure->hide();
    layout->addWidget(failure);

    // Range times scale gives the slider steps: exposure runs from -300 to 300 in steps of 0.01
    // EV. Boost moves in steps of 0.001 but its label shows two decimals.
    addRow(QStringLiteral("Exposure"), &RawDevelopSettings::exposure, -3, 3, 100, 2, QStringLiteral(" EV"));
    addRow(QStringLiteral("Temperature"), &RawDevelopSettings::temperature, 2000, 12000, 1, 0, QStringLiteral(" K"));
    addRow(QStringLiteral("Tint"), &RawDevelopSettings::tint, -150, 150, 1, 0, QString());
    addRow(QStringLiteral("Boost"), &RawDevelopSettings::boost, 0, 1, 1000, 2, QString());
    for (const Row &row : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *caption = new QLabel(row.slider->accessibleName(), this);
        caption->setFixedWidth(90);
        caption->setBuddy(row.slider);
        line->addWidget(caption);
        line->addWidget(row.slider);
        line->addWidget(row.value);
        layout->addLayout(line);
    }

    reset->setObjectName(QStringLiteral("rawReset"));
    cancel->setObjectName(QStringLiteral("rawCancel"));
    import->setObjectName(QStringLiteral("rawImport"));
    reset->setAutoDefault(false);
    cancel->setAutoDefault(false);
    import->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(import);
    layout->addLayout(buttons);
    // One call of changed() covers all four values, because synchronize() moves the sliders with
    // their signals blocked.
    connect(reset, &QPushButton::clicked, this, [this] {
        settings.reset();
        changed();
    });
    // The constructor's parameter hides the member of the same name and has been moved from, hence
    // this->answer. Import sends the settings as they are at the click, even if their preview has
    // not arrived yet.
    connect(cancel, &QPushButton::clicked, this, [this] { this->answer(std::nullopt); });
    connect(import, &QPushButton::clicked, this, [this] { this->answer(settings); });

    wait->setObjectName(QStringLiteral("rawWait"));
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);
    // Changes less than 60 ms apart keep pushing the timeout back, so a quick drag starts a job
    // only when it pauses.
    wait->setInterval(60);
    connect(wait, &QTimer::timeout, this, &RawDevelopSheet::develop);
    // The first preview starts from the event loop, after the constructor has returned, and is
    // dropped if the sheet is deleted before that.
    QTimer::singleShot(0, this, &RawDevelopSheet::develop);
    synchronize();
}

// The watchers are children of the sheet and go with it. A job already running goes on to its end
// on its own copies of path and settings.
RawDevelopSheet::~RawDevelopSheet()
{
    // A preview that ends after the sheet is gone is ignored.
    if (stale)
        stale->store(true);
}

void RawDevelopSheet::addRow(const QString &label, float RawDevelopSettings::*member, double minimum,
                             double maximum, double scale, int decimals, const QString &unit)
{
    Row row;
    row.slider = new QSlider(Qt::Horizontal, this);
    row.slider->setObjectName(QStringLiteral("raw") + label);
    row.slider->setAccessibleName(label);
    row.slider->setFixedWidth(300);
    row.slider->setRange(int(std::lround(minimum * scale)), int(std::lround(maximum * scale)));
    row.value = new QLabel(this);
    row.value->setObjectName(row.slider->objectName() + QStringLiteral("Value"));
    row.value->setFixedWidth(80);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    usePlaceholderColour(row.value);
    row.member = member;
    row.scale = scale;
    row.decimals = decimals;
    row.unit = unit;
    // Connected only after setRange: a range of 2000 to 12000 moves a new slider from 0 to 2000,
    // and the handler would write that into the settings and call changed().
    connect(row.slider, &QSlider::valueChanged, this, [this, member, scale](int value) {
        settings.*member = float(value / scale);
        changed();
    });
    rows.push_back(row);
}

void RawDevelopSheet::changed()
{
    // Marked at once rather than when the timer fires, so a result arriving during the wait is not
    // shown for outdated settings. The job itself is not interrupted.
    if (stale)
        stale->store(true);
    wait->start();
    synchronize();
}

void RawDevelopSheet::synchronize()
{
    for (const Row &row : rows) {
        // Without the blocker setValue would run the slider's handler, which writes the rounded
        // step back and calls changed(), and so this method again. An exposure of 0.333 puts the
        // slider at 33 and stays 0.333. A value outside the range stops the slider at its end,
        // while the label shows the real value.
        const QSignalBlocker blocker(row.slider);
        const double value = double(settings.*row.member);
        row.slider->setValue(int(std::lround(value * row.scale)));
        row.value->setText(QString::asprintf("%.*f", row.decimals, value) + row.unit);
    }
    reset->setEnabled(!settings.isAsShot() && importingPanel->isHidden());
    // A file or settings the newest preview was refused for would only be refused again.
    import->setEnabled(importingPanel->isHidden() && failure->isHidden());
}

void RawDevelopSheet::develop()
{
    // Each job has a flag of its own; resetting a shared one to false would make the results of
    // older jobs count again.
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    stale = flag;
    spinner->setVisible(importingPanel->isHidden());
    auto *watcher = new QFutureWatcher<Developed>(this);
    // Connected before setFuture, so that even a job that ends at once is noticed. The watcher
    // lives in the GUI thread, so the handler may touch widgets.
    connect(watcher, &QFutureWatcher<Developed>::finished, this, [this, watcher, flag] {
        // Deferred because this runs inside the watcher's own signal, and placed before the early
        // return so that outdated jobs release their watchers too.
        watcher->deleteLater();
        // The spinner is left alone here, since the job for the newer settings will hide it.
        if (flag->load())
            return; // the settings changed meanwhile
        spinner->hide();
        Developed developed;
        try {
            // result() rethrows an exception that escaped the job, and it must not travel on into
            // the event loop.
            developed = watcher->result();
        } catch (...) {
            qCWarning(lcIO) << "no RAW preview: the preview job failed";
            developed.failure = QString::fromUtf8(ImageImportError(ImageImportError::Unreadable).what());
        }
        if (!developed.image.isNull()) {
            preview->image = developed.image;
            preview->update();
        }
        failure->setText(developed.failure);
        failure->setVisible(!developed.failure.isEmpty());
        synchronize();
    });
    // Every failure stays inside the job: the last preview stays, the reason shows under it and
    // the sheet stays usable.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path = path, settings = settings] {
        // Runs on a pool thread, so it uses only the captured copies and touches no widget.
        Developed developed;
        try {
            developed.image = RawImporter::Queue::shared().develop(path, settings, previewSide);
            return developed;
        } catch (const std::exception &error) {
            developed.failure = QString::fromUtf8(error.what());
            qCWarning(lcIO).noquote() << "no RAW preview:" << developed.failure;
        } catch (...) {
            developed.failure = QString::fromUtf8(ImageImportError(ImageImportError::Unreadable).what());
            qCWarning(lcIO).noquote() << "no RAW preview: an unknown failure";
        }
        return developed;
    }));
}

void RawDevelopSheet::setImporting(bool importing)
{
    // The panel is hidden when idle, so equal values mean a real change: idle and true enters,
    // importing and false leaves.
    if (importingPanel->isHidden() != importing)
        return; // already in that state
    // Comes before synchronize(), which reads the panel's state to set Reset and Import; only the
    // sliders and Cancel are switched here directly.
    importingPanel->setVisible(importing);
    if (importing)
        spinner->hide();
    for (const Row &row : rows)
        row.slider->setEnabled(!importing);
    cancel->setEnabled(!importing);
    preview->update();
    synchronize();
    // Close and Escape go to the window rather than to the sheet, so the filter sits there. It is
    // removed from whatever window() returns then, so the sheet has to stay in the same window
    // during an import.
    if (QWidget *top = window()) {
        if (importing)
            top->installEventFilter(this);
        else
            top->removeEventFilter(this);
    }
}

bool RawDevelopSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window()) {
        if (event->type() == QEvent::Close) {
            // Returning true only keeps the event from the window's handler; a close event starts
            // out accepted, so it must also be ignored for the window to stay open.
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RawDevelopSheet::Preview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    painter.fillPath(rounded(area, 6), QColor(0, 0, 0, int(std::lround(0.35 * 255))));
    if (!image.isNull()) {
        // Small pictures are enlarged as well. An 800 x 400 image in the 560 x 340 area becomes
        // 560 x 280 with 30 pixels free above and below.
        const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                            fitted);
        // The clip must end with the picture, or the backdrop below would be cut off wherever the
        // panel reaches beyond a narrow image.
        painter.save();
        painter.setClipPath(rounded(target, 6));
        painter.drawImage(target, image);
        painter.restore();
    }
    // The panel is a child of this widget, so its geometry is already in these coordinates and its
    // contents are drawn on top of the backdrop.
    if (importingPanel && importingPanel->isVisible()) {
        QColor backdrop = palette().color(QPalette::Window);
        backdrop.setAlphaF(0.85f);
        painter.fillPath(rounded(importingPanel->geometry(), 10), backdrop);
    }
}
