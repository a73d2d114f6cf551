/*
 * Shows the geometry settings of the open edit and sends changes back to the session. Upright
 * mode, guide lines, projection, transform values and the crop switch go through update() into the
 * settings, while the flag for guide drawing lives in the panel state. The handlers leave the
 * widgets alone; visibility and check marks are set in synchronize(), which runs on the session's
 * changed() signal and once at the end of construction.
 */
#include "filters/widgets/CameraRawGeometryControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "panels/LayerIcons.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CameraRawGeometryControls::CameraRawGeometryControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    guidePanel = new QWidget(this);
    drawGuides = new QPushButton(QStringLiteral("Draw Guides"), guidePanel);
    hint = CameraRawPage::text(QStringLiteral("Drag on the layer to place a guide. Draw at least two lines."), 10, true);
    clearGuides = new QPushButton(QStringLiteral("Clear Guides"), guidePanel);
    constrainCrop = new QCheckBox(QStringLiteral("Constrain Crop"), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(CameraRawPage::text(QStringLiteral("Upright"), 11, false));
    // The button ids double as CameraRawUpright values: chooseUpright() casts the id to the enum
    // and synchronize() looks the button up by the same number, so segments and enumerators have
    // to stay matched.
    uprightButtons = cameraRawSegments(
        {QStringLiteral("Off"), QStringLiteral("Guided")}, QStringLiteral("upright"),
        QStringLiteral("Off leaves the picture as it is. Guided straightens from lines you draw on the picture."),
        layout, [this](int id) { chooseUpright(id); });

    auto *guideLayout = new QVBoxLayout(guidePanel);
    guideLayout->setContentsMargins(0, 0, 0, 0);
    guideLayout->setSpacing(8);
    drawGuides->setObjectName(QStringLiteral("drawGuides"));
    drawGuides->setCheckable(true);
    drawGuides->setAutoDefault(false);
    drawGuides->setToolTip(QStringLiteral("Draw two or more lines on the preview that should be level or vertical."));
    // clicked comes from the user and not from setChecked(), so synchronize() can set the check
    // mark without flipping the flag again.
    connect(drawGuides, &QPushButton::clicked, this, [this] {
        runLogged("switching guide drawing", [&] { toggleDrawing(); });
    });
    guideLayout->addWidget(drawGuides, 0, Qt::AlignLeft);
    hint->setObjectName(QStringLiteral("drawGuidesHint"));
    guideLayout->addWidget(hint);
    clearGuides->setObjectName(QStringLiteral("clearGuides"));
    clearGuides->setAutoDefault(false);
    clearGuides->setToolTip(QStringLiteral("Remove every guide line."));
    // Empties the list but leaves the upright mode alone, so the page stays on Guided;
    // synchronize() then hides this button because no guides are left.
    connect(clearGuides, &QPushButton::clicked, this, [this] {
        runLogged("clearing the guides", [&] { update([](CameraRawGeometrySettings &g) { g.guides.clear(); }); });
    });
    guideLayout->addWidget(clearGuides, 0, Qt::AlignLeft);
    layout->addWidget(guidePanel);

    projection = new QComboBox(this);
    projection->addItems({QStringLiteral("Perspective"), QStringLiteral("Rectilinear")});
    projection->setToolTip(
        QStringLiteral("Perspective allows stronger keystone. Rectilinear keeps the warp gentler."));
    projection->setObjectName(QStringLiteral("projection"));
    layout->addLayout(CameraRawPage::labelled(QStringLiteral("Projection"), projection, this));
    // The item index is cast straight to CameraRawProjection, so the order given to addItems() has
    // to match the enumerators.
    connect(projection, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the projection", [&] {
            update([index](CameraRawGeometrySettings &g) { g.projection = CameraRawProjection(index); });
        });
    });

    using Field = double CameraRawGeometrySettings::*;
    // The range is symmetric about 0: a limit of 45 lets Rotate run from -45 to 45, the others
    // from -100 to 100. The getter spells out this->session because the constructor parameter of
    // the same name hides the member and is not captured.
    const auto row = [&](const char *label, const char *key, Field field, double limit, const char *toolTip) {
        CameraRawRow *r = CameraRawPage::rounded(
            QString::fromUtf8(key), QString::fromUtf8(label), QString::fromUtf8(toolTip), -limit, limit,
            [this, field] { return CameraRawPage::raw(this->session).geometry.*field; },
            [this, field](double v) { update([&](CameraRawGeometrySettings &g) { g.*field = v; }); }, this);
        layout->addWidget(r);
        rows.append(r);
    };
    using G = CameraRawGeometrySettings;
    row("Vertical", "vertical", &G::vertical, 100, "Straightens vertical lines toward the center.");
    row("Horizontal", "horizontal", &G::horizontal, 100, "Straightens horizontal lines toward the center.");
    row("Rotate", "rotate", &G::rotate, 45, "Rotates the picture around its center.");
    row("Aspect", "aspect", &G::aspect, 100, "Stretches width relative to height.");
    row("Scale", "scale", &G::scale, 100, "Zooms the transformed picture within the frame.");
    row("Offset X", "offsetX", &G::offsetX, 100, "Moves the picture left or right.");
    row("Offset Y", "offsetY", &G::offsetY, 100, "Moves the picture up or down.");

    constrainCrop->setObjectName(QStringLiteral("constrainCrop"));
    constrainCrop->setToolTip(
        QStringLiteral("Crops empty edges after the transform and fits the result back into the frame."));
    connect(constrainCrop, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("switching the crop constraint", [&] {
            update([checked](CameraRawGeometrySettings &g) { g.constrainCrop = checked; });
        });
    });
    layout->addWidget(constrainCrop);

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the geometry page", [&] { synchronize(); });
    });
    synchronize();
}

CameraRawGeometryControls::~CameraRawGeometryControls()
{
    releaseFocus(*this);
}

// Narrows a settings edit to its geometry part and leaves the other sections as they are. The
// inner lambda holds change by reference, so it is valid just while this call runs and must not be
// stored.
void CameraRawGeometryControls::update(const std::function<void(CameraRawGeometrySettings &)> &change)
{
    CameraRawPage::write(session, [&](CameraRawSettings &s) { change(s.geometry); });
}

// Off changes the mode and also disarms drawing. Guided changes the mode alone: it does not arm
// drawing by itself, which is left to toggleDrawing().
void CameraRawGeometryControls::chooseUpright(int id)
{
    update([id](CameraRawGeometrySettings &g) { g.upright = CameraRawUpright(id); });
    // Leaving Guided ends the drawing; the guides stay for a return to Guided.
    if (id != int(CameraRawUpright::guided))
        CameraRawPage::panel(session, [](CameraRawPanel &p) { p.drawingGuides = false; });
}

// Flips the stored flag instead of copying the button's check mark, so the panel state decides and
// the button follows in synchronize().
void CameraRawGeometryControls::toggleDrawing()
{
    CameraRawPage::panel(session, [](CameraRawPanel &p) { p.drawingGuides = !p.drawingGuides; });
}

void CameraRawGeometryControls::synchronize()
{
    const CameraRawGeometrySettings geometry = CameraRawPage::raw(session).geometry;
    const bool guided = geometry.upright == CameraRawUpright::guided;
    const bool drawing = session.filterEdit && session.filterEdit->cameraRawPanel.drawingGuides;

    // button() returns null for an id that no segment has; the previous check mark then stays.
    if (QAbstractButton *button = uprightButtons->button(int(geometry.upright)))
        button->setChecked(true);
    // The hint and Clear Guides sit inside this panel, so outside Guided they disappear with it,
    // whatever their own visibility says.
    guidePanel->setVisible(guided);
    drawGuides->setChecked(drawing);
    drawGuides->setIcon(LayerIcons::pixmap(LayerIcon::drawGuides, 14,
                                           palette().color(QPalette::Current, QPalette::ButtonText),
                                           devicePixelRatioF()));
    hint->setVisible(drawing);
    clearGuides->setVisible(!geometry.guides.empty());
    {
        // activated and clicked do not fire for changes made by code; the blockers also hold back
        // currentIndexChanged and toggled until the end of this scope.
        const QSignalBlocker projectionBlocker(projection);
        const QSignalBlocker cropBlocker(constrainCrop);
        projection->setCurrentIndex(geometry.projection == CameraRawProjection::perspective ? 0 : 1);
        constrainCrop->setChecked(geometry.constrainCrop);
    }
    for (CameraRawRow *r : std::as_const(rows))
        r->synchronize();
}
