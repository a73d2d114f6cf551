/*
 * Builds the sharpening and noise-reduction rows and binds each one to a field of the detail
 * settings through a member pointer. A row's setters go through assign(), which writes the mask
 * flag to the panel state and the value to the settings. The session's changed() signal runs
 * synchronize(), which refreshes the rows and dims a sub-group while its amount is 0. The widgets
 * read their values back from the session instead of keeping a second copy.
 */
#include "filters/widgets/CameraRawDetailControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The opacity of a sub-group whose rows have nothing to work on yet.
constexpr double dimmedOpacity = 0.45;

// A sub-group of rows that can be dimmed as a whole, appended to the layout.
QWidget *group(QVBoxLayout *layout)
{
    // Created without a parent; addWidget() hands it to the widget that owns the layout. A new
    // QGraphicsOpacityEffect starts at 0.7, not 1, so enableGroup() has to run before the group is
    // shown, which the constructor's closing synchronize() takes care of.
    auto *widget = new QWidget;
    auto *inner = new QVBoxLayout(widget);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    widget->setGraphicsEffect(new QGraphicsOpacityEffect(widget));
    layout->addWidget(widget);
    return widget;
}

void enableGroup(QWidget *widget, bool enabled)
{
    // Disabling the container disables its child rows as well, so they need no switch of their
    // own.
    widget->setEnabled(enabled);
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
        effect->setOpacity(enabled ? 1.0 : dimmedOpacity);
}

} // namespace

CameraRawDetailControls::CameraRawDetailControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    using S = CameraRawDetailSettings;
    const S defaults;
    // The reset value comes from a default-constructed settings object, so a changed default in
    // CameraRawDetailSettings reaches the row without an edit here.
    const auto add = [&](QVBoxLayout *into, const char *key, const char *label, Field field, double maximum,
                         bool maskView, const char *toolTip) {
        row(into, QString::fromUtf8(key), QString::fromUtf8(label), field, maximum, defaults.*field, maskView,
            QString::fromUtf8(toolTip));
    };

    layout->addWidget(CameraRawPage::text(QStringLiteral("Sharpening"), 11, false));
    add(layout, "sharpenAmount", "Amount", &S::sharpenAmount, 150, false, "Controls how strong the sharpening is.");
    add(layout, "sharpenRadius", "Radius", &S::sharpenRadius, 100, false,
        "How far from each edge the sharpening reaches, in pixels.");
    add(layout, "sharpenDetail", "Detail", &S::sharpenDetail, 100, false,
        "Emphasizes fine texture over broader edges.");
    add(layout, "sharpenMasking", "Masking", &S::sharpenMasking, 100, true,
        "Limits sharpening to stronger edges. Hold Alt to see the mask.");

    layout->addWidget(CameraRawPage::text(QStringLiteral("Noise Reduction"), 11, false));
    add(layout, "noiseLuminance", "Luminance", &S::noiseLuminance, 100, false,
        "Smooths grain and noise in brightness.");
    luminanceGroup = group(layout);
    luminanceGroup->setObjectName(QStringLiteral("noiseLuminanceGroup"));
    // The cast is unchecked and relies on group() installing a QVBoxLayout.
    auto *luminanceLayout = static_cast<QVBoxLayout *>(luminanceGroup->layout());
    add(luminanceLayout, "noiseLuminanceDetail", "Luminance Detail", &S::noiseLuminanceDetail, 100, false,
        "Preserves fine texture while luminance noise is reduced.");
    add(luminanceLayout, "noiseLuminanceContrast", "Luminance Contrast", &S::noiseLuminanceContrast, 100, false,
        "Keeps local contrast after luminance smoothing.");
    add(layout, "noiseColor", "Color", &S::noiseColor, 100, false, "Smooths colored speckles.");
    colorGroup = group(layout);
    colorGroup->setObjectName(QStringLiteral("noiseColorGroup"));
    auto *colorLayout = static_cast<QVBoxLayout *>(colorGroup->layout());
    add(colorLayout, "noiseColorDetail", "Color Detail", &S::noiseColorDetail, 100, false,
        "Preserves colored edges while color noise is reduced.");
    add(colorLayout, "noiseColorSmoothness", "Color Smoothness", &S::noiseColorSmoothness, 100, false,
        "Makes the color smoothing softer or tighter.");

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the detail page", [&] { synchronize(); });
    });
    synchronize();
}

CameraRawDetailControls::~CameraRawDetailControls()
{
    // Runs while rows and the child widgets still exist. After this body the members go first and
    // the QWidget base destructor deletes the children later, when a callback into this object
    // would find it half destroyed.
    releaseFocus(*this);
}

void CameraRawDetailControls::row(QVBoxLayout *layout, const QString &key, const QString &label, Field field,
                                  double maximum, double defaultValue, bool maskView, const QString &toolTip)
{
    // The first setter rounds, so 37.6 is stored as 38, and it alone can switch the mask view on.
    // The second stores the number as given; it and the reset pass false, which switches the view
    // off. The field is captured by value because the row outlives this call.
    auto *r = new CameraRawRow(
        CameraRawPage::fieldSpec(key, label, toolTip, 0, maximum, 0),
        [this, field] { return CameraRawPage::raw(session).detail.*field; },
        [this, field, maskView](double v) { assign(field, std::round(v), maskView); },
        [this, field](double v) { assign(field, v, false); },
        [this, field, defaultValue] { assign(field, defaultValue, false); }, nullptr);
    layout->addWidget(r);
    rows.append(r);
}

void CameraRawDetailControls::assign(Field field, double value, bool maskView)
{
    if (!session.filterEdit)
        return;
    // Alt is read at the moment of the write, so pressing or releasing it takes effect with the
    // next value and not by itself.
    const bool mask = maskView && QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    CameraRawPage::panel(session, [mask](CameraRawPanel &p) { p.detailMaskPreview = mask; });
    CameraRawPage::write(session, [&](CameraRawSettings &s) { s.detail.*field = value; });
}

void CameraRawDetailControls::synchronize()
{
    const CameraRawDetailSettings detail = CameraRawPage::raw(session).detail;
    enableGroup(luminanceGroup, detail.noiseLuminance > 0);
    enableGroup(colorGroup, detail.noiseColor > 0);
    for (CameraRawRow *r : std::as_const(rows))
        r->synchronize();
}
