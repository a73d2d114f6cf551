/*
 * Builds and paints the small dark pill shown while a layer mask is viewed on its own. The
 * constructor lays out the icon, title, name and close button once, in white or dimmed white to
 * stand out on the dark fill that paintEvent draws beneath them. After that the text changes
 * through setLayerName alone. The close button acts on the session directly, through a captured
 * reference, so the session must outlive the badge.
 */
#include "panels/widgets/MaskAloneBadge.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/LayerIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int nameWidth = 220;

QFont badgeFont(const QFont &base, int weight)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Works on a copy of the label's own palette, so its other colour roles stay as they were.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

MaskAloneBadge::MaskAloneBadge(EditorSession &session, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("maskAloneBadge"));
    setFixedHeight(26);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 0, 8, 0);
    layout->setSpacing(7);

    const double ratio = devicePixelRatioF();
    auto *icon = new QLabel(this);
    icon->setPixmap(LayerIcons::pixmap(LayerIcon::mask, 11, Qt::white, ratio));
    auto *title = new QLabel(QStringLiteral("Layer Mask"), this);
    title->setObjectName(QStringLiteral("maskAloneTitle"));
    title->setFont(badgeFont(title->font(), 600));
    setTextColour(title, Qt::white);
    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("maskAloneName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setMaximumWidth(nameWidth);
    nameLabel->setFont(badgeFont(nameLabel->font(), 400));
    QColor dimmed(Qt::white);
    dimmed.setAlphaF(0.6f);
    setTextColour(nameLabel, dimmed);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("maskAloneClose"));
    close->setAutoRaise(true);
    close->setIcon(QIcon(LayerIcons::pixmap(LayerIcon::close, 9, Qt::white, ratio)));
    close->setToolTip(QStringLiteral("Show the image again (or Alt-click the mask thumbnail)"));
    close->setAccessibleName(QStringLiteral("Stop viewing the mask"));
    connect(close, &QToolButton::clicked, this, [&session] {
        guardedCall("ending the mask view", [&session] { session.setViewsMaskAlone(false); });
    });
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(nameLabel);
    layout->addWidget(close);
}

void MaskAloneBadge::setLayerName(const QString &name)
{
    // Elided to the label's maximum width, so a long name ends in an ellipsis instead of being cut
    // at the label's edge.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, nameWidth));
}

void MaskAloneBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge(Qt::white);
    edge.setAlphaF(0.14f);
    painter.setPen(QPen(edge, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QColor fill(Qt::black);
    fill.setAlphaF(0.75f);
    painter.setBrush(fill);
    // The radius 13 is half the fixed height of 26, which gives fully round ends. The half-pixel
    // inset puts the 1-pixel outline on whole pixels; without it the outline would straddle the
    // widget's edge and lose its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
}
