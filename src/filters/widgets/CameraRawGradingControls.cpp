/*
 * Draws hue and saturation wheels and links them, along with luminance sliders and two extra rows,
 * to the grading settings of the open edit. A GradeWheel stores no color: it pulls its value
 * through a callback when painting and pushes a new hue and saturation on a press or drag. The
 * page's callbacks carry a wheel index, which wheelOf() turns into a tonal range. Writes go
 * through update() to the session, whose changed() signal runs synchronize() to refresh the view,
 * readouts, sliders and rows.
 */
#include "filters/widgets/CameraRawGradingControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/CameraRawSlider.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QComboBox>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Entry 0 is the combined view and entry k + 1 names wheel k of wheelOf(). The same order gives
// the picker's items and the stored view number, so these have to change together.
const std::array<QString, 5> &pages()
{
    static const std::array<QString, 5> names{QStringLiteral("Three-Way"), QStringLiteral("Shadows"),
                                              QStringLiteral("Midtones"), QStringLiteral("Highlights"),
                                              QStringLiteral("Global")};
    return names;
}

// Width of the ring outside the full-saturation radius. The white marker has radius 5, so at
// saturation 100 it still ends 1 pixel inside the disc.
constexpr double rimWidth = 6;

} // namespace

GradeWheel::GradeWheel(std::function<CameraRawGradeWheel()> value, std::function<void(double, double)> change,
                       std::function<void()> reset, QWidget *parent)
    : QWidget(parent)
    , value(std::move(value))
    , change(std::move(change))
    , reset(std::move(reset))
{
}

// Converts a pixel to an angle, counterclockwise from the right, and a distance in percent of the
// inner radius. On an 86 by 86 disc r is 43 and R is 37: the point (43, 24.5) has dx 0 and dy
// 18.5, so hue 90 and saturation 50. The shorter side has to exceed 12 pixels, or R is not
// positive. The exact center yields hue 0 and saturation 0.
std::pair<double, double> GradeWheel::mapping(QPointF point, QSizeF size)
{
    const double r = std::min(size.width(), size.height()) / 2;
    const double R = r - rimWidth;
    const double dx = point.x() - r;
    const double dy = r - point.y();
    double hue = std::atan2(dy, dx) * 180 / std::numbers::pi;
    if (hue < 0)
        hue += 360;
    // Capped so that the rim and points beyond the disc count as full saturation while the angle
    // still sets the hue.
    const double saturation = std::min(std::hypot(dx, dy) / R * 100, 100.0);
    return {hue, saturation};
}

bool GradeWheel::inside(QPointF point) const
{
    const double r = std::min(width(), height()) / 2.0;
    return std::hypot(point.x() - r, point.y() - r) <= r;
}

void GradeWheel::apply(QPointF point)
{
    const auto [hue, saturation] = mapping(point, QSizeF(size()));
    runLogged("turning a grading wheel", [&] {
        if (change)
            change(hue, saturation);
    });
}

void GradeWheel::mousePressEvent(QMouseEvent *event)
{
    dragging = event->button() == Qt::LeftButton && inside(event->position());
    if (dragging)
        apply(event->position());
}

// There is no inside() test here, so a drag may leave the disc and keep turning the hue. Checking
// buttons() as well stops it if the release never arrived.
void GradeWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && (event->buttons() & Qt::LeftButton))
        apply(event->position());
}

void GradeWheel::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

// The first click of the pair has already set a color through mousePressEvent(), and the reset
// overwrites it. The release in between cleared dragging, so moving during the second hold does
// nothing.
void GradeWheel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && inside(event->position()))
        runLogged("resetting a grading wheel", [&] {
            if (reset)
                reset();
        });
}

void GradeWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = std::min(width(), height()) / 2.0;
    const double R = r - rimWidth;
    QConicalGradient hues(QPointF(r, r), 0);
    // The modulo gives the stop at 360 the same hue 0 as the first one, which closes the ring
    // without a seam.
    for (int a = 0; a <= 360; a += 30)
        hues.setColorAt(a / 360.0, QColor::fromHsvF(float((a % 360) / 360.0), 1, 1));
    painter.setOpacity(0.85);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawEllipse(QRectF(0, 0, 2 * r, 2 * r));
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    QColor rim(Qt::white);
    rim.setAlphaF(0.8f);
    painter.setPen(QPen(rim, 1));
    painter.drawEllipse(QPointF(r, r), r - 0.5, r - 0.5);
    const CameraRawGradeWheel wheel = value ? value() : CameraRawGradeWheel();
    // The inverse of mapping(): hue 90 with saturation 50 gives d = 18.5 and puts the marker at
    // (43, 24.5) on an 86 pixel disc. The sine is subtracted because y grows downwards.
    const double d = wheel.saturation / 100 * R;
    const double theta = wheel.hue * std::numbers::pi / 180;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(r + d * std::cos(theta), r - d * std::sin(theta)), 5, 5);
}

// The reference points into the grading object passed in and must not outlive it. Index 3 and any
// other number outside 0..2 select global.
CameraRawGradeWheel &CameraRawGradingControls::wheelOf(CameraRawGradingSettings &grading, int index)
{
    switch (index) {
    case 0: return grading.shadows;
    case 1: return grading.midtones;
    case 2: return grading.highlights;
    default: return grading.global;
    }
}

QString CameraRawGradingControls::readout(const CameraRawGradeWheel &wheel)
{
    return QStringLiteral("%1°  %2").arg(qint64(std::round(wheel.hue))).arg(qint64(std::round(wheel.saturation)));
}

CameraRawGradingControls::CameraRawGradingControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    viewPicker = new QComboBox(this);
    threeWay = new QWidget(this);
    single = new QWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    viewPicker->setObjectName(QStringLiteral("gradePage"));
    for (const QString &name : pages())
        viewPicker->addItem(name);
    viewPicker->setToolTip(
        QStringLiteral("Three-Way shows shadows, midtones, and highlights. The other choices show one wheel."));
    viewPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *hidden = new QLabel(QStringLiteral("Grading"), this);
    hidden->setBuddy(viewPicker);
    hidden->hide();
    connect(viewPicker, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the grading view", [&] {
            CameraRawPage::panel(this->session, [index](CameraRawPanel &p) { p.gradingView = index; });
        });
    });
    layout->addWidget(viewPicker, 0, Qt::AlignLeft);

    auto *three = new QHBoxLayout(threeWay);
    three->setContentsMargins(0, 0, 0, 0);
    three->setSpacing(30);
    // Wheels 0 to 2 are built here and again for the single-wheel page below, so each exists as
    // two widgets bound to the same settings.
    for (int k = 0; k < 3; ++k)
        three->addWidget(wheel(pages()[size_t(k + 1)], k));
    three->addStretch(1);
    layout->addWidget(threeWay);

    auto *one = new QHBoxLayout(single);
    one->setContentsMargins(0, 0, 0, 0);
    for (int k = 0; k < 4; ++k)
        one->addWidget(wheel(pages()[size_t(k + 1)], k));
    one->addStretch(1);
    layout->addWidget(single);

    using Member = double CameraRawGradingSettings::*;
    const auto row = [&](const char *label, const char *key, double minimum, double resetValue, Member member,
                         const char *toolTip) {
        CameraRawRow::Spec spec;
        spec.key = QString::fromUtf8(key);
        spec.label = QString::fromUtf8(label);
        spec.toolTip = QString::fromUtf8(toolTip);
        spec.minimum = minimum;
        spec.maximum = 100;
        spec.labelWidth = 78;
        spec.fixedLabelWidth = true;
        // Serves as both setters of the row and, with resetValue, as its reset; values are passed
        // on without rounding. It captures by value because the row keeps it after the constructor
        // ends.
        const auto store = [this, member](double v) {
            update([&](CameraRawSettings &s) { s.grading.*member = v; });
        };
        auto *r = new CameraRawRow(
            std::move(spec), [this, member] { return raw().grading.*member; }, store, store,
            [store, resetValue] { store(resetValue); }, nullptr);
        layout->addWidget(r);
        rows.append(r);
    };
    row("Blending", "gradeBlending", 0, 50, &CameraRawGradingSettings::blending,
        "Controls how much the three tonal wheels overlap.");
    row("Balance", "gradeBalance", -100, 0, &CameraRawGradingSettings::balance,
        "Shifts the wheels toward shadows or highlights.");

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the grading page", [&] { synchronize(); });
    });
    synchronize();
}

CameraRawGradingControls::~CameraRawGradingControls()
{
    releaseFocus(*this);
}

CameraRawSettings CameraRawGradingControls::raw() const
{
    return CameraRawPage::raw(session);
}

void CameraRawGradingControls::update(const std::function<void(CameraRawSettings &)> &edit)
{
    CameraRawPage::write(session, edit);
}

QWidget *CameraRawGradingControls::wheel(const QString &name, int index)
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("gradeWheel") + name);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *titleLabel = new QLabel(name, container);
    QFont small = titleLabel->font();
    small.setPixelSize(10);
    titleLabel->setFont(small);
    titleLabel->setToolTip(QStringLiteral("Drag inside the wheel. Angle sets hue, distance sets saturation."));
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);

    auto *disc = new GradeWheel(
        [this, index] {
            // wheelOf() needs a modifiable object, hence the local copy. The lambda's deduced
            // return type drops the reference, so the wheel is copied out before grading goes
            // away.
            CameraRawGradingSettings grading = raw().grading;
            return wheelOf(grading, index);
        },
        [this, index](double hue, double saturation) {
            update([&](CameraRawSettings &s) {
                CameraRawGradeWheel &w = wheelOf(s.grading, index);
                w.hue = hue;
                w.saturation = saturation;
            });
        },
        [this, index] {
            // Leaves luminance as it is; the slider has its own reset.
            update([&](CameraRawSettings &s) {
                CameraRawGradeWheel &w = wheelOf(s.grading, index);
                w.hue = 0;
                w.saturation = 0;
            });
        },
        container);
    disc->setObjectName(QStringLiteral("gradeDisc"));
    disc->setFixedSize(86, 86);
    disc->setToolTip(QStringLiteral("Drag to set hue and saturation. Double-click to reset this wheel."));
    layout->addWidget(disc, 0, Qt::AlignHCenter);

    auto *readoutLabel = new QLabel(container);
    readoutLabel->setFont(small);
    readoutLabel->setObjectName(QStringLiteral("gradeReadout"));
    readoutLabel->setToolTip(QStringLiteral("Hue and saturation of this wheel."));
    layout->addWidget(readoutLabel, 0, Qt::AlignHCenter);

    auto *luminance = new CameraRawSlider(
        -100, 100, {}, QStringLiteral("Brightness added by this wheel."),
        [this, index](double v) { update([&](CameraRawSettings &s) { wheelOf(s.grading, index).luminance = v; }); },
        [this, index] { update([&](CameraRawSettings &s) { wheelOf(s.grading, index).luminance = 0; }); },
        container);
    // synchronize() finds the slider and the readout by object name and silently skips one whose
    // name no longer matches.
    luminance->setObjectName(QStringLiteral("gradeLuminance"));
    luminance->setFixedWidth(96);
    layout->addWidget(luminance, 0, Qt::AlignHCenter);

    wheels.append({index, container});
    return container;
}

void CameraRawGradingControls::synchronize()
{
    const int view = session.filterEdit ? session.filterEdit->cameraRawPanel.gradingView : 0;
    {
        const QSignalBlocker blocker(viewPicker);
        viewPicker->setCurrentIndex(view);
    }
    threeWay->setVisible(view == 0);
    single->setVisible(view != 0);
    CameraRawGradingSettings grading = raw().grading;
    for (const auto &[index, container] : std::as_const(wheels)) {
        // Wheels on the single page are shown one at a time: view 2 shows index 1, Midtones. The
        // Three-Way copies appear and vanish with their parent.
        if (container->parentWidget() == single)
            container->setVisible(index + 1 == view);
        const CameraRawGradeWheel &w = wheelOf(grading, index);
        auto *label = container->findChild<QLabel *>(QStringLiteral("gradeReadout"));
        const QString text = readout(w);
        if (label && label->text() != text)
            label->setText(text);
        if (auto *luminance = container->findChild<CameraRawSlider *>(QStringLiteral("gradeLuminance")))
            luminance->display(w.luminance);
        // Repaints the container together with its children; the disc fetches its new value while
        // painting.
        container->update();
    }
    for (CameraRawRow *r : std::as_const(rows))
        r->synchronize();
}
