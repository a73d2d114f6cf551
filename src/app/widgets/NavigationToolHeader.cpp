/*
 * Ties a percentage field and a scrubbing label to the zoom of the session's view, in both
 * directions. Session changes arrive through synchronize(); typing, arrow keys and scrubbing all
 * end in applyZoom(), which alone calls session.zoom(). The session holds a factor and the field a
 * percentage, so 0.5 there is "50" here. `syncedText` remembers the text last written from the
 * session, which tells an untouched field from an edited one.
 */
#include "app/widgets/NavigationToolHeader.h"

#include "app/RunLogged.h"
#include "widgets/NumericFieldKeys.h"
#include "widgets/NumericScrub.h"
#include "session/EditorSession.h"
#include "document/NavigationTool.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr double minimumPercent = 0.1;
constexpr double maximumPercent = 3200;

} // namespace

NavigationToolHeader::NavigationToolHeader(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QString(), parent)
    , session(session)
    , zoomField(new QLineEdit(this))
    , percentLabel(new QLabel(QStringLiteral("%"), this))
{
    zoomField->setObjectName(QStringLiteral("zoomPercentage"));
    zoomField->setAccessibleName(QStringLiteral("Zoom percentage"));
    zoomField->setToolTip(QStringLiteral("Zoom percentage (0.1–3200%). Press Return to apply."));
    zoomField->setFixedWidth(72);
    zoomField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    takeNumbersOnly(*zoomField, true);
    zoomField->installEventFilter(this);

    NumericScrub::Options options;
    options.sensitivity = 1.0;
    options.minimum = minimumPercent;
    options.maximum = maximumPercent;
    // Asks the session each time, so a scrub starts from the present zoom and not from one stored
    // at construction.
    options.current = [this] { return 100 * this->session.viewport.zoom; };
    options.onChange = [this](double percent) { runLogged("scrubbing the zoom", [&] { step(percent); }); };
    new NumericScrub(percentLabel, std::move(options));

    auto *box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(zoomField);
    box->addWidget(percentLabel);
    row->insertLayout(1, box);

    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("synchronising the navigation header", [this] { synchronize(); }); });
    synchronize();
}

void NavigationToolHeader::synchronize()
{
    const bool zoomTool = session.tool == NavigationTool::zoom;
    titleLabel->setText(zoomTool ? QStringLiteral("Zoom") : QStringLiteral("Pan"));
    zoomField->setVisible(zoomTool);
    percentLabel->setVisible(zoomTool);
    zoomField->setEnabled(session.document.has_value() && !session.showsBusyIndicator);
    // A field with the focus may hold half-typed text, which a session change would otherwise
    // overwrite.
    if (!zoomField->hasFocus())
        syncZoom();
}

void NavigationToolHeader::syncZoom()
{
    // Two fixed decimals guarantee a dot, so only fractional zeros go: "100.00" becomes "100",
    // "12.50" becomes "12.5".
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    QString text = QString::number(100 * session.viewport.zoom, 'f', 2);
    text.remove(trailingZeros);
    syncedText = text;
    zoomField->setText(text);
}

void NavigationToolHeader::applyZoom()
{
    // Untouched text is not applied, because it is rounded: at a zoom of 0.333333 the field shows
    // "33.33", and merely leaving it would otherwise set 0.3333.
    if (zoomField->text() != syncedText) {
        // Both trims are needed: "50 % " loses its outer space, then the sign, then the space
        // before it, and gives a zoom of 0.5.
        QString typed = zoomField->text().trimmed();
        typed.remove(u'%');
        const double percent = QLocale::c().toDouble(typed.trimmed()); // 0 when unreadable
        if (percent > 0 && !session.isProjectBusy)
            session.zoom(percent / 100, std::nullopt);
    }
    // Runs for refused input too, replacing it with the session's zoom. It also renews
    // `syncedText`, so the FocusOut that follows a Return finds nothing left to apply.
    syncZoom();
}

void NavigationToolHeader::step(double percent)
{
    // Goes through the field so that nudges and scrubs share the checks of applyZoom(). Down at
    // "0.5" asks for -0.5 and is written as "0.1".
    zoomField->setText(QString::number(std::clamp(percent, minimumPercent, maximumPercent), 'g', 6));
    applyZoom();
}

bool NavigationToolHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != zoomField)
        return ToolHeaderBar::eventFilter(watched, event);
    bool consumed = false;
    runLogged("handling the zoom field", [&] {
        // Not marked as consumed: the line edit must still handle its own loss of focus.
        if (event->type() == QEvent::FocusOut) {
            applyZoom();
            return;
        }
        if (event->type() != QEvent::KeyPress)
            return;
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            applyZoom(); // the keyboard then goes back to the canvas (InputRouting)
            consumed = true;
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Strips a copy of the text, so "12.5 %" reads as 12.5. An empty field or "1.2.3"
            // stays unreadable, and the step then starts from the session's zoom.
            static const QRegularExpression notNumeric(QStringLiteral("[^0-9.]"));
            bool readable = false;
            double percent = QLocale::c().toDouble(zoomField->text().remove(notNumeric), &readable);
            if (!readable)
                percent = 100 * session.viewport.zoom;
            const double amount = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
            step(key->key() == Qt::Key_Up ? percent + amount : percent - amount);
            consumed = true;
            return;
        }
        default:
            return;
        }
    });
    return consumed || ToolHeaderBar::eventFilter(watched, event);
}
