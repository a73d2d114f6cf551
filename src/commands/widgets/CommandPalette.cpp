/*
 * Shows a searchable popup list of commands and runs the one chosen. The controller gathers the
 * entries and keeps the popup, the view holds the search field and handles its keys, and the rows
 * widget paints the matches and takes clicks. View and rows work on the view's model: a change of
 * query or selection goes into the model first, and refresh() then brings the widgets into line.
 * Enter and a click both end in the controller's run(), which closes the popup before the command
 * starts.
 */
#include "commands/widgets/CommandPaletteController.h"
#include "commands/widgets/CommandPaletteRows.h"
#include "commands/widgets/CommandPaletteView.h"

#include "commands/CommandPaletteSearch.h"
#include "commands/widgets/CommandPaletteCommands.h"
#include "commands/widgets/CommandPaletteMenu.h"
#include "canvas/widgets/ToolNotice.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

// Compared with titles that CommandPaletteMenu::plain has already stripped of "&" marks, so the
// text here must be the visible title, with the single character "…".
const std::set<QString> CommandPaletteController::skipped{QStringLiteral("Search Commands…")};

CommandPaletteController::CommandPaletteController(QWidget *window) : window(window) {}

// The popup window is created once and reused, but its view is replaced at each opening, so titles
// and enabled states are those of that moment.
void CommandPaletteController::toggle(EditorSession &session, const QMenuBar &bar, QAction *toggleAction)
{
    if (popup && popup->isVisible()) {
        close();
        return;
    }
    this->session = &session;
    std::vector<CommandPaletteEntry> entries = CommandPaletteMenu::entries(bar, skipped);
    for (auto &&more : {CommandPaletteCommands::layerCommands(session), CommandPaletteCommands::tools(session)})
        entries.insert(entries.end(), more.begin(), more.end());
    // Counted here because the vector is moved into the view before the log line is written.
    const qsizetype count = qsizetype(entries.size());

    if (!popup) {
        popup = new QWidget(window, Qt::Popup);
        popup->setObjectName(QStringLiteral("commandPalette"));
        popup->setFixedSize(460, 290);
        popup->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(popup);
        layout->setContentsMargins(0, 0, 0, 0);
        // The popup holds the keyboard while it is open, so the action is added to it too; its
        // shortcut can then reach toggle() again and close the palette. This happens at creation,
        // so the action passed on the first opening is the one that stays.
        if (toggleAction)
            popup->addAction(toggleAction);
        popup->installEventFilter(this);
    }
    // deleteLater() keeps the old view alive until the event loop runs again. Hiding it at once
    // takes it out of the layout's reckoning, so the new view gets the full space.
    for (CommandPaletteView *old : popup->findChildren<CommandPaletteView *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto *view = new CommandPaletteView(std::move(entries), [this](const CommandPaletteEntry &entry) { run(entry); },
                                        popup);
    popup->layout()->addWidget(view);
    // The offset is half of the fixed 460 by 290 size; change the three places together or the
    // popup will sit off centre.
    const QPoint centre = window->frameGeometry().center();
    popup->setGeometry(QRect(centre - QPoint(230, 145), QSize(460, 290)));
    popup->show();
    view->search()->setFocus(Qt::PopupFocusReason);
    qCInfo(lcApp) << "palette opened with" << count << "entries";
}

void CommandPaletteController::close()
{
    if (popup)
        popup->hide();
}

// A disabled entry leaves the palette open, with an explanation when an edit in progress is what
// keeps it off. Otherwise the popup closes and the command is queued, so it starts after the
// current key or mouse event has been dealt with.
void CommandPaletteController::run(const CommandPaletteEntry &entry)
{
    if (!entry.enabled) {
        qCWarning(lcApp) << "palette: disabled:" << entry.title;
        if (session && entry.keptOffByEdit)
            explainRefusal(*window, *session);
        return;
    }
    close();
    window->activateWindow();
    // Closing gave the keyboard back to whatever held it before, maybe a tool bar's field, whose
    // own undo would then answer Ctrl+Z. The canvas takes it first (its focus call is queued
    // before the command), so the command and the keys after it act on the document.
    if (session)
        session->requestCanvasFocus();
    qCInfo(lcApp) << "palette runs" << entry.title;
    // The function is copied because the queued call runs later, when the entry behind the
    // reference may be gone.
    std::function<void()> invoke = entry.invoke;
    QMetaObject::invokeMethod(
        this,
        [invoke] {
            // An exception must not travel through Qt's event loop, so a failing command ends here
            // as a warning.
            try {
                if (invoke)
                    invoke();
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "palette command failed:" << error.what();
            }
        },
        Qt::QueuedConnection);
}

// Clears the focus on the popup's Hide event, and so covers each way of closing it, including a
// click outside, which does not pass through close(). The event is handed on, not consumed.
bool CommandPaletteController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == popup && event->type() == QEvent::Hide) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && popup->isAncestorOf(focus))
            focus->clearFocus();
    }
    return QObject::eventFilter(watched, event);
}

CommandPaletteView::CommandPaletteView(std::vector<CommandPaletteEntry> entries,
                                       std::function<void(const CommandPaletteEntry &)> run, QWidget *parent)
    : QWidget(parent)
    , model(std::move(entries))
    , runEntry(std::move(run))
{
    searchField = new QLineEdit(this);
    scrollArea = new QScrollArea(this);
    rows = new CommandPaletteRows(model, runEntry, scrollArea);
    emptyLabel = new QLabel(QStringLiteral("No commands match"), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    searchField->setObjectName(QStringLiteral("commandSearch"));
    searchField->setPlaceholderText(QStringLiteral("Search commands and tools"));
    searchField->setFrame(false);
    QFont font = searchField->font();
    font.setPixelSize(17);
    searchField->setFont(font);
    searchField->setTextMargins(16, 13, 16, 13);
    // The search field keeps the focus while the palette is in use, so Enter, Up and Down are
    // caught on their way to it.
    searchField->installEventFilter(this);
    layout->addWidget(searchField);

    auto *separator = new QWidget(this);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    separator->setBackgroundRole(QPalette::Mid);
    layout->addWidget(separator);

    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(rows);
    layout->addWidget(scrollArea, 1);

    // The label is in no layout. It lies over the scroll area, which is why refresh() and
    // resizeEvent() set its geometry by hand.
    emptyLabel->setObjectName(QStringLiteral("noCommands"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setForegroundRole(QPalette::PlaceholderText);

    connect(searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        model.setQuery(text);
        refresh();
    });
    refresh();
}

// Must follow each change of the model. The rows come first, since their new list and height
// decide where the selected row lies.
void CommandPaletteView::refresh()
{
    rows->refresh();
    emptyLabel->setGeometry(scrollArea->geometry());
    emptyLabel->setVisible(CommandPaletteSearch::rank(model.entries, model.query).empty());
    emptyLabel->raise();
    const int h = rows->rowHeight();
    // The point is the middle of the selected row, and the margin is half a row plus 6. With rows
    // of 28 pixels that is 20, enough to bring the whole row into sight with a little room around
    // it.
    scrollArea->ensureVisible(0, rows->rowRect(model.selectedIndex).center().y(), 0, h / 2 + 6);
}

void CommandPaletteView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emptyLabel->setGeometry(scrollArea->geometry());
}

bool CommandPaletteView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != searchField || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (const std::optional<CommandPaletteEntry> entry = model.selected())
            runEntry(*entry);
        // Enter is consumed even when nothing matches, so it does not travel on to the popup.
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        model.move(key == Qt::Key_Up ? -1 : 1);
        refresh();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

CommandPaletteRows::CommandPaletteRows(CommandPaletteModel &model,
                                       std::function<void(const CommandPaletteEntry &)> run, QWidget *parent)
    : QWidget(parent)
    , model(model)
    , runEntry(std::move(run))
{
    QFont own = font();
    own.setPixelSize(13);
    setFont(own);
}

// Painting, hit testing, scrolling and the widget's height all depend on this value. A font height
// of 16 gives rows of 28.
int CommandPaletteRows::rowHeight() const
{
    return fontMetrics().height() + 12;
}

// With rows of 28, index 2 starts at 6 + 2 * 28 = 62.
QRect CommandPaletteRows::rowRect(int index) const
{
    const int h = rowHeight();
    return QRect(6, 6 + index * h, width() - 12, h);
}

void CommandPaletteRows::refresh()
{
    shownEntries = CommandPaletteSearch::rank(model.entries, model.query);
    // Three rows of 28 give 90, which is where the last row ends: the 6 pixels are the gap above
    // the first.
    setFixedHeight(int(shownEntries.size()) * rowHeight() + 6);
    // A new list of the same length leaves the height as it was, so the repaint has to be
    // requested.
    update();
}

void CommandPaletteRows::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    for (size_t i = 0; i < shownEntries.size(); ++i) {
        if (rowRect(int(i)).contains(at)) {
            // Copied so that the entry stays valid if running it leads to a new list.
            const CommandPaletteEntry entry = shownEntries[i];
            runEntry(entry);
            return;
        }
    }
}

// Each row is laid out from both ends: check mark and shortcut take their space first, and the
// title is cut to what remains.
void CommandPaletteRows::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont shortcutFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    shortcutFont.setPixelSize(12);
    const QFontMetrics shortcutMetrics(shortcutFont);
    for (size_t i = 0; i < shownEntries.size(); ++i) {
        const QRect row = rowRect(int(i));
        if (!row.intersects(event->rect()))
            continue;
        const CommandPaletteEntry &entry = shownEntries[i];
        // The selection is an index into the ranked list, not into the model's full set of
        // entries.
        if (int(i) == model.selectedIndex) {
            QColor highlight = palette().color(QPalette::Highlight);
            highlight.setAlphaF(0.35f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlight);
            painter.drawRoundedRect(row, 6, 6);
            painter.setBrush(Qt::NoBrush);
        }
        const QColor text = palette().color(entry.enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        int left = row.left() + 10;
        if (entry.checked) {
            left = row.left() + 28;
            const double x = row.left() + 16;
            const double y = (row.top() + row.bottom()) / 2 + 0.5;
            QPainterPath mark;
            mark.moveTo(x - 4, y);
            mark.lineTo(x - 1.5, y + 3);
            mark.lineTo(x + 4, y - 3.5);
            painter.strokePath(mark, QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        int right = row.right() - 10;
        if (entry.shortcut) {
            const int w = shortcutMetrics.horizontalAdvance(*entry.shortcut);
            painter.setFont(shortcutFont);
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(QRect(right - w, row.top(), w, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                             *entry.shortcut);
            // For a row spanning x 6 to 453, `right` starts at 443. A shortcut 40 wide moves it to
            // 397, and an unchecked title starting at 16 then gets 397 - 1 - 16 = 380.
            right -= w + 6;
        }
        painter.setFont(font());
        painter.setPen(text);
        // A very wide shortcut could make the difference negative, hence the lower bound of 0.
        const QRect titleRect(left, row.top(), std::max(0, right - 1 - left), row.height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(entry.title, Qt::ElideRight, titleRect.width()));
    }
}
