// The Light, Color and Effects sections of the camera-raw panel, filled by the panel itself.
#include "filters/widgets/CameraRawControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The field function of a double member of the settings.
CameraRawControls::Field field(double CameraRawSettings::*member)
{
    // Returns a reference into whichever settings object is passed in, so one function serves both
    // reading (from a copy) and writing (inside update). assign also compares the address of the
    // returned double to tell which setting it is changing.
    return [member](CameraRawSettings &s) -> double & { return s.*member; };
}

// A labelled picker line; the tool tip goes on the picker only.
QComboBox *picker(const QString &label, const QStringList &items, const QString &toolTip, QVBoxLayout *layout)
{
    // Created without a parent; adding it to the layout hands it to the widget that owns that
    // layout. Name and box are children of the container and go with it.
    auto *container = new QWidget;
    auto *name = new QLabel(label, container);
    auto *box = new QComboBox(container);
    box->addItems(items);
    box->setToolTip(toolTip);
    name->setBuddy(box);
    auto *line = new QHBoxLayout(container);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(name);
    line->addWidget(box);
    // Takes up the spare width, so the box stays next to its label instead of being spread over
    // the line.
    line->addStretch(1);
    layout->addWidget(container);
    return box;
}

// An indented block of rows.
QVBoxLayout *indented(QVBoxLayout *layout)
{
    // The margin belongs to a widget of its own, so only rows added to the returned layout are
    // indented; later additions to the outer layout start at the left edge again.
    auto *block = new QWidget;
    auto *inner = new QVBoxLayout(block);
    inner->setContentsMargins(16, 0, 0, 0);
    inner->setSpacing(8);
    layout->addWidget(block);
    return inner;
}

using Track = CameraRawSliderTrack;

} // namespace

// Fills the section with sliders only. Each call to slider also registers its row, so synchronize
// refreshes them without further wiring here. Exposure runs from -5 to 5 with two decimals; the
// other rows run from -100 to 100 in whole numbers.
void CameraRawControls::light(QVBoxLayout *layout)
{
    // The clipping kind given to a slider is what assign shows while Alt is held. Exposure,
    // Highlights and Whites use the highlight view, Shadows and Blacks the shadow view.
    const auto highlights = std::optional(CameraRawClipping::highlights);
    const auto shadows = std::optional(CameraRawClipping::shadows);
    slider(layout, QStringLiteral("exposure"), QStringLiteral("Exposure"), field(&CameraRawSettings::exposure), -5, 5,
           2, highlights,
           QStringLiteral("Brightens or darkens the whole picture, in stops of light. Hold Alt to see clipped "
                          "highlights."),
           {}, 0);
    // Contrast has no clipping kind, so moving it with Alt held shows no clipping view, and assign
    // clears one that was still on.
    slider(layout, QStringLiteral("contrast"), QStringLiteral("Contrast"), field(&CameraRawSettings::contrast), -100,
           100, 0, std::nullopt,
           QStringLiteral("Makes light and dark tones more or less different, mostly around the middle."), {}, 0);
    slider(layout, QStringLiteral("highlights"), QStringLiteral("Highlights"), field(&CameraRawSettings::highlights),
           -100, 100, 0, highlights,
           QStringLiteral("Adjusts the bright parts of the picture. Hold Alt to see clipped highlights."), {}, 0);
    slider(layout, QStringLiteral("shadows"), QStringLiteral("Shadows"), field(&CameraRawSettings::shadows), -100,
           100, 0, shadows, QStringLiteral("Adjusts the dark parts of the picture. Hold Alt to see clipped shadows."),
           {}, 0);
    slider(layout, QStringLiteral("whites"), QStringLiteral("Whites"), field(&CameraRawSettings::whites), -100, 100,
           0, highlights, QStringLiteral("Sets the brightest point. Hold Alt to see clipped highlights."), {}, 0);
    slider(layout, QStringLiteral("blacks"), QStringLiteral("Blacks"), field(&CameraRawSettings::blacks), -100, 100,
           0, shadows, QStringLiteral("Sets the darkest point. Hold Alt to see clipped shadows."), {}, 0);
}

// Builds the white balance line, the eyedropper hint and the color sliders. The picker, the
// eyedropper button and the hint are kept in members because synchronize sets their state; it
// tests only whiteBalance for null, so the three have to be created together.
void CameraRawControls::color(QVBoxLayout *layout)
{
    const QString balanceTip = QStringLiteral("Auto balances the average color. Custom follows Temperature and Tint.");
    auto *line = new QWidget;
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(10);
    auto *label = new QLabel(QStringLiteral("White Balance"), line);
    label->setMinimumWidth(96);
    label->setToolTip(balanceTip);
    whiteBalance = new QComboBox(line);
    whiteBalance->setObjectName(QStringLiteral("whiteBalance"));
    // The order is fixed by the stored value: whiteBalance 0 is Custom and 1 is Auto, both in the
    // handler below and in synchronize.
    whiteBalance->addItems({QStringLiteral("Custom"), QStringLiteral("Auto")});
    whiteBalance->setToolTip(balanceTip);
    label->setBuddy(whiteBalance);
    whiteBalanceSelector = new QToolButton(line);
    whiteBalanceSelector->setObjectName(QStringLiteral("whiteBalanceSelector"));
    whiteBalanceSelector->setAutoRaise(true);
    whiteBalanceSelector->setToolTip(QStringLiteral("Click a pixel that should be neutral."));
    whiteBalanceSelector->setAccessibleName(QStringLiteral("White Balance Selector"));
    lineLayout->addWidget(label);
    lineLayout->addWidget(whiteBalance, 1);
    lineLayout->addWidget(whiteBalanceSelector);
    layout->addWidget(line);

    // Auto is handed to the session as a whole, while Custom only changes the mode and leaves
    // Temperature and Tint at their current values. Since activated reports user choices only,
    // showing the stored mode in synchronize does not start an automatic balance.
    connect(whiteBalance, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the white balance", [&] {
            if (index == 1)
                session.applyCameraRawAutoWhiteBalance({});
            else
                update([](CameraRawSettings &s) { s.whiteBalance = 0; });
        });
    });
    // Each click flips the armed state, so a second click disarms the eyedropper. The flag lives
    // in the panel state and not in the settings, and no new render is requested; the icon color
    // and the hint follow from the flag in synchronize.
    connect(whiteBalanceSelector, &QToolButton::clicked, this, [this] {
        runLogged("arming the white-balance eyedropper",
                  [&] { panel([](CameraRawPanel &p) { p.samplingWhiteBalance = !p.samplingWhiteBalance; }); });
    });

    // Stays in the layout all the time; synchronize shows it only while the eyedropper is armed.
    whiteBalanceHint = new QLabel(QStringLiteral("Click the original layer. Click the eyedropper again to stop."));
    whiteBalanceHint->setObjectName(QStringLiteral("whiteBalanceHint"));
    whiteBalanceHint->setWordWrap(true);
    whiteBalanceHint->setForegroundRole(QPalette::PlaceholderText);
    QFont small = whiteBalanceHint->font();
    small.setPixelSize(10);
    whiteBalanceHint->setFont(small);
    layout->addWidget(whiteBalanceHint);

    // Moving Temperature or Tint also switches the white balance to Custom. That happens in
    // assign, which recognizes these two fields by address, so nothing has to be passed here for
    // it.
    slider(layout, QStringLiteral("temperature"), QStringLiteral("Temperature"), field(&CameraRawSettings::temperature),
           -100, 100, 0, std::nullopt, QStringLiteral("Shifts the picture from blue to yellow."),
           Track{Track::temperature, 0, {}, {}}, 0);
    slider(layout, QStringLiteral("tint"), QStringLiteral("Tint"), field(&CameraRawSettings::tint), -100, 100, 0,
           std::nullopt, QStringLiteral("Shifts the picture from green to mauve."), Track{Track::tint, 0, {}, {}}, 0);
    // Vibrance and Saturation are drawn with the same saturation track. Neither of them touches
    // the white balance mode.
    slider(layout, QStringLiteral("vibrance"), QStringLiteral("Vibrance"), field(&CameraRawSettings::vibrance), -100,
           100, 0, std::nullopt,
           QStringLiteral("Strengthens quiet colors more than colors that are already strong, and protects skin "
                          "tones."),
           Track{Track::saturation, 0, {}, {}}, 0);
    slider(layout, QStringLiteral("saturation"), QStringLiteral("Saturation"), field(&CameraRawSettings::saturation),
           -100, 100, 0, std::nullopt, QStringLiteral("Strengthens or weakens every color by the same amount."),
           Track{Track::saturation, 0, {}, {}}, 0);
}

// Fills the section in blocks: the detail sliders first, then Glow, Vignette and Grain, each under
// its own small heading. The two style pickers are kept in members for synchronize, while the
// sliders are reached through rows wherever they sit in the layout.
void CameraRawControls::effects(QVBoxLayout *layout)
{
    // Fixes what these sliders share: a maximum of 100, whole numbers, no clipping view and a
    // default track. What varies is the minimum, 0 for one-way effects and -100 for those that
    // work in both directions, and the default, which is the value a reset writes back.
    const auto row = [&](QVBoxLayout *into, const char *key, const char *label, double CameraRawSettings::*member,
                         double minimum, double defaultValue, const char *toolTip) {
        slider(into, QString::fromUtf8(key), QString::fromUtf8(label), field(member), minimum, 100, 0, std::nullopt,
               QString::fromUtf8(toolTip), {}, defaultValue);
    };
    row(layout, "texture", "Texture", &CameraRawSettings::texture, -100, 0, "Adds or softens small detail.");
    row(layout, "clarity", "Clarity", &CameraRawSettings::clarity, -100, 0,
        "Adds or softens contrast along broader shapes.");
    row(layout, "dehaze", "Dehaze", &CameraRawSettings::dehaze, -100, 0,
        "Clears haze when raised, and adds haze when lowered.");

    subheadline(QStringLiteral("Glow"), layout);
    row(layout, "glow", "Glow", &CameraRawSettings::glow, 0, 0, "Spreads a glow from the bright areas.");
    // The list position is stored as glowStyle, so 0 is Diffusion, 1 is Bloom and 2 is Halation.
    // Reordering the entries would change what already stored settings select.
    glowStyle = picker(QStringLiteral("Style"),
                       {QStringLiteral("Diffusion"), QStringLiteral("Bloom"), QStringLiteral("Halation")},
                       QStringLiteral("Diffusion is soft and wide, Bloom is tighter, and Halation is a red fringe."),
                       layout);
    glowStyle->setObjectName(QStringLiteral("glowStyle"));
    // The index is written unchecked, as it comes from a user choice in the list above. It is
    // copied into the change function.
    connect(glowStyle, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the glow style", [&] { update([index](CameraRawSettings &s) { s.glowStyle = index; }); });
    });
    // These rows depend on Glow only in effect: they stay enabled at Glow 0, and their values are
    // kept for when it is raised.
    QVBoxLayout *glow = indented(layout);
    row(glow, "glowRange", "Range", &CameraRawSettings::glowRange, -100, 0,
        "Chooses how bright an area must be to glow. Has no effect until Glow is raised.");
    row(glow, "glowSpread", "Spread", &CameraRawSettings::glowSpread, -100, 0,
        "Sets how far the glow reaches. Has no effect until Glow is raised.");
    row(glow, "glowWarmth", "Warmth", &CameraRawSettings::glowWarmth, -100, 0,
        "Shifts the glow from cool to warm. Halation stays red. Has no effect until Glow is raised.");

    subheadline(QStringLiteral("Vignette"), layout);
    row(layout, "vignetteAmount", "Amount", &CameraRawSettings::vignetteAmount, -100, 0,
        "Darkens or lightens the edges. The center does not change.");
    // Stored by position like the glow style: 0 is Highlight Priority, 1 is Color Priority and 2
    // is Paint Overlay. synchronize checks only glowStyle before it sets both pickers, so this one
    // must exist whenever the other does.
    vignetteStyle = picker(QStringLiteral("Style"),
                           {QStringLiteral("Highlight Priority"), QStringLiteral("Color Priority"),
                            QStringLiteral("Paint Overlay")},
                           QStringLiteral("Highlight Priority protects bright edges. Color Priority also reduces "
                                          "color. Paint Overlay covers the edges evenly."),
                           layout);
    vignetteStyle->setObjectName(QStringLiteral("vignetteStyle"));
    connect(vignetteStyle, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the vignette style",
                  [&] { update([index](CameraRawSettings &s) { s.vignetteStyle = index; }); });
    });
    QVBoxLayout *vignette = indented(layout);
    // Midpoint and Feather rest at 50 and not at 0, so a reset moves them to the middle of their
    // range. These defaults are literals here, not read from CameraRawSettings, and have to be
    // kept in step with it by hand.
    row(vignette, "vignetteMidpoint", "Midpoint", &CameraRawSettings::vignetteMidpoint, 0, 50,
        "Sets where the vignette begins, from the center outward.");
    row(vignette, "vignetteRoundness", "Roundness", &CameraRawSettings::vignetteRoundness, -100, 0,
        "Makes the vignette rounder or more square.");
    row(vignette, "vignetteFeather", "Feather", &CameraRawSettings::vignetteFeather, 0, 50,
        "Softens the edge of the vignette.");
    row(vignette, "vignetteHighlights", "Highlights", &CameraRawSettings::vignetteHighlights, 0, 0,
        "Protects bright pixels while a dark vignette is applied. Used by Highlight Priority.");

    subheadline(QStringLiteral("Grain"), layout);
    // Grain cannot be negative, so Amount starts at 0, which is also its default.
    row(layout, "grainAmount", "Amount", &CameraRawSettings::grainAmount, 0, 0,
        "Adds film grain, strongest in the middle tones.");
    // Size resets to 25 and Roughness to 50, so a reset here does not mean zero.
    row(layout, "grainSize", "Size", &CameraRawSettings::grainSize, 0, 25, "Makes the grain coarser or finer.");
    row(layout, "grainRoughness", "Roughness", &CameraRawSettings::grainRoughness, 0, 50,
        "Makes the grain smoother or more uneven.");
}
