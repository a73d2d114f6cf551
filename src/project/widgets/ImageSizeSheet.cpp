/*
 * Turns typing, label drags and box choices into a requested image size and print resolution.
 * Typed text goes through commit and drags through the scrub callbacks; both end in setDimension
 * or setResolution, which change the members, and then synchronize writes those members back to
 * the controls. A field's modified flag marks text the user has typed but not committed: refresh
 * leaves such a field alone, so code that takes over a value must clear the flag before calling
 * synchronize. The valid check decides both the message shown and whether Resize can send a
 * request.
 */
#include "project/widgets/ImageSizeSheet.h"
#include "widgets/SheetLabel.h"

#include "app/RunLogged.h"
#include "document/CanvasDocument.h"
#include "raster/DocumentLimits.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Each text is both an entry of unitsBox and a value that unit is compared with, so the list and
// the conversions must use the same constants.
const QString pixelsUnit = QStringLiteral("Pixels");
const QString percentUnit = QStringLiteral("Percent");
const QString inchesUnit = QStringLiteral("Inches");
const QString centimetersUnit = QStringLiteral("Centimeters");

// Largest width times height that scrubRange lets a drag reach. With the other side at 20,000 an
// unlocked side can go up to 5,000, unless maxSide is lower.
constexpr double scrubArea = 100'000'000;

// A size rounded half away from zero, as the request carries it.
qint64 whole(double side)
{
    return qint64(std::round(side));
}

bool isPrintUnit(const QString &unit)
{
    return unit == inchesUnit || unit == centimetersUnit;
}

void refresh(PickerField *field, const QString &text);

} // namespace

// The new size starts as the document's own, and lastResolution starts equal to resolution so that
// the first change is scaled from the document's value. The parameter completion hides the member
// of that name here, which is why the callbacks write this->completion.
ImageSizeSheet::ImageSizeSheet(const CanvasDocument &document,
                               std::function<void(std::optional<ImageSizeOptions>)> completion, QWidget *parent)
    : QWidget(parent),
      currentWidth(document.width),
      currentHeight(document.height),
      completion(std::move(completion)),
      newWidth(double(document.width)),
      newHeight(double(document.height)),
      resolution(document.resolution),
      lastResolution(document.resolution),
      unit(pixelsUnit)
{
    unitsBox = new QComboBox(this);
    widthField = dimension(true);
    heightField = dimension(false);
    lockBox = new QCheckBox(QStringLiteral("Lock aspect ratio"), this);
    resolutionField = new PickerField([this] { runLogged("typing the resolution", [&] { commit(resolutionField); }); },
                                      {}, this);
    samplingRow = new QWidget(this);
    samplingBox = new QComboBox(samplingRow);
    explanation = sheetLabel(QString(), 12, QFont::Normal, this, QPalette::PlaceholderText);
    result = sheetLabel(QString(), 12, QFont::Normal, this, QPalette::PlaceholderText);
    resizeButton = new QPushButton(QStringLiteral("Resize"), this);

    setFixedWidth(430);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(sheetLabel(QStringLiteral("Image Size"), 17, QFont::Bold, this, QPalette::WindowText));
    column->addWidget(sheetLabel(
        QStringLiteral("Current: %1 × %2 pixels").arg(sheetCount(currentWidth), sheetCount(currentHeight)), 13,
        QFont::Normal, this, QPalette::PlaceholderText));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(18);
    grid->setColumnMinimumWidth(0, 75);
    auto *unitsLabel = new QLabel(QStringLiteral("Units"), this);
    unitsLabel->setBuddy(unitsBox);
    unitsBox->setObjectName(QStringLiteral("imageUnits"));
    sideLabels = {new QLabel(QStringLiteral("Width"), this), new QLabel(QStringLiteral("Height"), this)};
    grid->addWidget(unitsLabel, 0, 0);
    grid->addWidget(unitsBox, 0, 1);
    grid->addWidget(sideLabels[0], 1, 0);
    grid->addWidget(widthField, 1, 1);
    grid->addWidget(sideLabels[1], 2, 0);
    grid->addWidget(heightField, 2, 1);
    column->addLayout(grid);
    // The labels must exist by now, as each scrub is attached to one. Index 0 is the width and 1
    // the height, the order synchronize relies on.
    sideScrubs = {scrub(sideLabels[0], true), scrub(sideLabels[1], false)};

    lockBox->setObjectName(QStringLiteral("imageLocked"));
    column->addWidget(lockBox);

    auto *resolutionRow = new QHBoxLayout;
    auto *resolutionLabel = new QLabel(QStringLiteral("Resolution"), this);
    resolutionField->setObjectName(QStringLiteral("imageResolution"));
    resolutionField->setPlaceholderText(QStringLiteral("Resolution"));
    resolutionField->setAccessibleName(QStringLiteral("Resolution"));
    resolutionRow->addWidget(resolutionLabel);
    resolutionRow->addWidget(resolutionField, 1);
    resolutionRow->addWidget(sheetLabel(QStringLiteral("pixels/inch"), 13, QFont::Normal, this, QPalette::PlaceholderText));
    column->addLayout(resolutionRow);
    NumericScrub::Options resolutionScrub;
    resolutionScrub.sensitivity = 1;
    resolutionScrub.minimum = 1;
    // The same 1 to 9600 that valid accepts, so a drag cannot leave the permitted range while
    // typing can.
    resolutionScrub.maximum = 9600;
    resolutionScrub.increment = 1;
    resolutionScrub.current = [this] { return resolution; };
    resolutionScrub.onChange = [this](double value) {
        runLogged("dragging the resolution", [&] {
            setResolution(value);
            // A drag replaces whatever was typed. With the flag still set, refresh would keep the
            // old text and a later commit would apply it over the dragged value.
            resolutionField->setModified(false);
            synchronize();
        });
    };
    new NumericScrub(resolutionLabel, std::move(resolutionScrub));

    resampleBox = new QCheckBox(QStringLiteral("Resample"), this);
    resampleBox->setObjectName(QStringLiteral("imageResample"));
    resampleBox->setChecked(true);
    column->addWidget(resampleBox);

    samplingRow->setObjectName(QStringLiteral("imageSamplingRow"));
    auto *samplingLine = new QHBoxLayout(samplingRow);
    samplingLine->setContentsMargins(0, 0, 0, 0);
    auto *samplingLabel = new QLabel(QStringLiteral("Sampling"), samplingRow);
    samplingLabel->setBuddy(samplingBox);
    samplingBox->setObjectName(QStringLiteral("imageSampling"));
    for (const LayerSampling choice : {LayerSampling::nearest, LayerSampling::smooth, LayerSampling::highQuality})
        samplingBox->addItem(rawValue(choice), int(choice));
    samplingLine->addWidget(samplingLabel);
    samplingLine->addWidget(samplingBox, 1);
    column->addWidget(samplingRow);

    explanation->setObjectName(QStringLiteral("imageExplanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    result->setObjectName(QStringLiteral("imageResult"));
    result->setWordWrap(true);
    column->addWidget(result);

    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("imageCancel"));
    cancelButton->setAutoDefault(false);
    resizeButton->setObjectName(QStringLiteral("imageResize"));
    resizeButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(resizeButton);
    column->addLayout(buttons);

    NativeShortcut::bind(*this, resizeButton, cancelButton);

    // Qt emits activated and clicked only for the user's own actions, so the index and check
    // changes made by synchronize do not come back into these handlers.
    connect(unitsBox, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the image unit", [&] {
            // Focus moves before the unit changes, so a field that commits on losing focus still
            // has its text read in the unit it was typed in.
            unitsBox->setFocus(Qt::OtherFocusReason);
            unit = unitsBox->itemText(index);
            synchronize();
        });
    });
    connect(lockBox, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("locking the aspect ratio", [&] {
            locked = checked;
            synchronize();
        });
    });
    connect(resampleBox, &QCheckBox::clicked, this,
            [this](bool checked) { runLogged("switching resampling", [&] { setResample(checked); }); });
    connect(samplingBox, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the sampling", [&] { sampling = samplingBox->itemData(index).toInt(); });
    });
    connect(resizeButton, &QPushButton::clicked, this, [this] {
        runLogged("confirming the image size", [&] {
            // Values typed but not confirmed with Return count before the request is made.
            for (PickerField *field : {widthField, heightField, resolutionField}) {
                // The order matters when several fields hold typed text. With the ratio locked at
                // 1000 × 500, typing 2000 and 300 gives 2000 × 1000 first and then 600 × 300, so
                // the height wins. The resolution comes last: with resampling off it replaces the
                // one derived from a typed print size.
                if (field->isModified())
                    commit(field);
            }
            // The button was enabled for the state before these commits, which may have made the
            // size invalid, so it is checked again.
            if (!valid())
                return;
            ImageSizeOptions options;
            options.width = whole(newWidth);
            options.height = whole(newHeight);
            options.resolution = resolution;
            options.sampling = LayerSampling(sampling);
            if (this->completion)
                this->completion(options);
        });
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        runLogged("cancelling the image size", [&] {
            if (this->completion)
                this->completion(std::nullopt);
        });
    });

    synchronize();
    // The sheet opens ready for a new width.
    widthField->setFocus(Qt::OtherFocusReason);
    widthField->selectAll();
}

// This has to happen in the destructor body: committing uses the members and the child fields,
// which are destroyed once the body has ended. The completion is dropped after that.
ImageSizeSheet::~ImageSizeSheet()
{
    // A field being edited commits its text before the sheet goes.
    releaseFocus(*this);
    completion = nullptr;
}

PickerField *ImageSizeSheet::dimension(bool isWidth)
{
    auto *field = new PickerField(
        [this, isWidth] {
            // The field is looked up when the callback runs, because widthField or heightField is
            // assigned only after this function has returned.
            runLogged("typing an image side", [&] { commit(isWidth ? widthField : heightField); });
        },
        {}, this);
    const QString name = isWidth ? QStringLiteral("Width") : QStringLiteral("Height");
    field->setObjectName(isWidth ? QStringLiteral("imageWidth") : QStringLiteral("imageHeight"));
    field->setPlaceholderText(name);
    field->setAccessibleName(name);
    return field;
}

void ImageSizeSheet::commit(PickerField *field)
{
    // Text that does not read as a number in the field's locale is dropped: the flag is cleared
    // all the same, so synchronize puts the stored value back. Without the modified check,
    // committing an untouched field would feed the rounded text back and lose the fraction kept in
    // newWidth or newHeight.
    bool ok = false;
    const double value = field->locale().toDouble(field->text(), &ok);
    if (field->isModified() && ok) {
        if (field == resolutionField)
            setResolution(value);
        else
            setDimension(value, field == widthField);
    }
    field->setModified(false);
    synchronize();
}

NumericScrub *ImageSizeSheet::scrub(QLabel *label, bool isWidth)
{
    NumericScrub::Options options;
    // Sensitivity and range are only placeholders; synchronize sets the real ones through reshape,
    // since they depend on the unit, the lock and the other side.
    options.sensitivity = 0;
    options.minimum = 0;
    options.maximum = 0;
    options.increment = 1;
    // The scrub works in the unit on display: it starts from display and hands its value to
    // setDimension, which converts it back to pixels.
    options.current = [this, isWidth] {
        return display(isWidth ? newWidth : newHeight, isWidth ? currentWidth : currentHeight);
    };
    options.onChange = [this, isWidth](double value) {
        runLogged("dragging an image side", [&] {
            setDimension(value, isWidth);
            (isWidth ? widthField : heightField)->setModified(false);
            synchronize();
        });
    };
    return new NumericScrub(label, std::move(options));
}

// Converts a pixel count to the chosen unit. For a current side of 1200, 600 pixels read as 50
// percent; at 300 pixels per inch they read as 2 inches or 5.08 centimeters. The print units
// divide by resolution, so it must be positive for a usable result.
double ImageSizeSheet::display(double pixels, qint64 current) const
{
    if (unit == percentUnit)
        return pixels / double(current) * 100;
    if (unit == inchesUnit)
        return pixels / resolution;
    if (unit == centimetersUnit)
        return pixels / resolution * 2.54;
    return pixels;
}

void ImageSizeSheet::setDimension(double value, bool isWidth)
{
    // Zero, negative and non-finite values leave the size as it was. The last test stops print
    // sizes from being converted with an unusable resolution.
    if (!std::isfinite(value) || !(value > 0) || !canScrubDimensions())
        return;
    // References to the members, so assigning to side or other changes the stored size directly.
    double &side = isWidth ? newWidth : newHeight;
    double &other = isWidth ? newHeight : newWidth;
    if (!resample) {
        // With resampling off the pixel count is fixed, so a print size can only change the
        // resolution: 3000 pixels over 10 inches give 300, and over 25.4 centimeters 3000 / 25.4 ×
        // 2.54, again 300.
        double r = side / value;
        if (unit == centimetersUnit)
            r *= 2.54;
        setResolution(r);
        return;
    }
    double pixels = value;
    if (unit == percentUnit)
        pixels = value / 100 * double(isWidth ? currentWidth : currentHeight);
    else if (unit == inchesUnit)
        pixels = value * resolution;
    else if (unit == centimetersUnit)
        pixels = value / 2.54 * resolution;
    // Needs the old value of side, so it must come before the assignment below. Going from 1920 ×
    // 1080 to a width of 960 makes the height 1080 × 960 / 1920 = 540.
    if (locked)
        other = other * pixels / side;
    side = pixels;
}

void ImageSizeSheet::setResolution(double value)
{
    // Stored even when unusable, so that the field shows it and valid rejects it. lastResolution
    // keeps the last usable value: after 72, then 0, then 144, the factor is still 144 / 72 = 2.
    resolution = value;
    if (!std::isfinite(value) || !(value > 0))
        return;
    // In a print unit the inches or centimeters stay and the pixels follow. 600 pixels at 72
    // become 1200 at 144, both 8.33 inches. In pixels or percent the pixel counts stay.
    if (resample && isPrintUnit(unit)) {
        newWidth *= value / lastResolution;
        newHeight *= value / lastResolution;
    }
    // Updated in the other units too, or a later change made in inches would be scaled from an
    // outdated resolution.
    lastResolution = value;
}

void ImageSizeSheet::setResample(bool on)
{
    resample = on;
    // Without resampling the pixels cannot change, so an edited size goes back to the document's,
    // the ratio is locked and the unit must be a print unit. Switching resampling on again
    // restores none of this: the lock, unit and resolution stay as they are.
    if (!on) {
        locked = true;
        newWidth = double(currentWidth);
        newHeight = double(currentHeight);
        if (!isPrintUnit(unit))
            unit = inchesUnit;
    }
    synchronize();
}

bool ImageSizeSheet::canScrubDimensions() const
{
    if (isPrintUnit(unit))
        return std::isfinite(resolution) && resolution > 0;
    return true;
}

// Range of a side in the displayed unit, chosen so that a drag also keeps the other side or the
// resolution within bounds.
std::pair<double, double> ImageSizeSheet::scrubRange(bool isWidth) const
{
    const double v = isWidth ? newWidth : newHeight;
    const double o = isWidth ? newHeight : newWidth;
    const double maxSide = DocumentLimits::maxSide;
    if (!resample) {
        // The print size at 9600 and at 1 pixel per inch: 4800 pixels can be dragged from 0.5 to
        // 4800 inches.
        const double factor = unit == centimetersUnit ? 2.54 : 1;
        return {v / 9600 * factor, v * factor};
    }
    double lower = 1;
    double upper = 0;
    if (!locked) {
        upper = scrubArea / o >= maxSide ? maxSide : std::max(scrubArea / o, 1.0);
    } else {
        // The other side follows the ratio and must not fall below 1 pixel: for 2000 × 1000 the
        // width stops at 2. At width p the area is p² × o / v, so the area limit is the square
        // root of v × scrubArea / o, here about 14,142. The outer max keeps the range from turning
        // inside out at extreme ratios.
        lower = std::max(v / o, 1.0);
        upper = std::max(std::min({std::sqrt(v * scrubArea / o), v * maxSide / o, maxSide}), lower);
    }
    const qint64 current = isWidth ? currentWidth : currentHeight;
    return {display(lower, current), display(upper, current)};
}

// With resampling on, this is one image pixel in the displayed unit, such as 0.05 percent of a
// 2000-pixel side or 1/300 inch at 300. With it off, both print units use a hundredth of an inch,
// which is 0.0254 centimeters.
double ImageSizeSheet::scrubSensitivity(bool isWidth) const
{
    if (!resample)
        return unit == centimetersUnit ? 0.0254 : 0.01;
    if (unit == percentUnit)
        return 100 / double(isWidth ? currentWidth : currentHeight);
    if (unit == inchesUnit)
        return 1 / resolution;
    if (unit == centimetersUnit)
        return 2.54 / resolution;
    return 1;
}

bool ImageSizeSheet::valid() const
{
    // Written as a negated range so that a resolution that is not a number fails as well. The
    // finite checks come before whole, which cannot convert infinities to an integer.
    if (!(resolution >= 1 && resolution <= 9600) || !std::isfinite(newWidth) || !std::isfinite(newHeight))
        return false;
    const qint64 w = whole(newWidth);
    const qint64 h = whole(newHeight);
    if (w < 1 || w > DocumentLimits::maxSide || h < 1 || h > DocumentLimits::maxSide)
        return false;
    // The area is not tested with resampling off, where the pixel counts are those of the existing
    // document.
    return !resample || w * h <= DocumentLimits::maxSurfacePixels;
}

void ImageSizeSheet::synchronize()
{
    const QStringList units = resample ? QStringList{pixelsUnit, percentUnit, inchesUnit, centimetersUnit}
                                       : QStringList{inchesUnit, centimetersUnit};
    QStringList listed;
    for (int i = 0; i < unitsBox->count(); ++i)
        listed << unitsBox->itemText(i);
    // The list is rebuilt only when its entries differ. Rebuilding loses the current entry, so the
    // index is set from unit afterwards.
    if (listed != units) {
        unitsBox->clear();
        unitsBox->addItems(units);
    }
    unitsBox->setCurrentIndex(unitsBox->findText(unit));

    for (const bool isWidth : {true, false}) {
        const std::size_t side = isWidth ? 0 : 1;
        const bool scrubbable = canScrubDimensions();
        sideLabels[side]->setEnabled(scrubbable);
        // Without a usable resolution a print size has no range, so the label is disabled and its
        // scrub keeps the earlier limits.
        if (scrubbable) {
            const auto [lower, upper] = scrubRange(isWidth);
            sideScrubs[side]->reshape(scrubSensitivity(isWidth), lower, upper);
        }
        PickerField *field = isWidth ? widthField : heightField;
        double shownValue = display(isWidth ? newWidth : newHeight, isWidth ? currentWidth : currentHeight);
        // Pixels are whole: the field shows the count Resize sends (half away from zero), not
        // the fraction the aspect ratio gives the other side (194.293 pixels).
        if (unit != percentUnit && unit != inchesUnit && unit != centimetersUnit && std::isfinite(shownValue))
            shownValue = std::round(shownValue);
        refresh(field, sheetNumber(shownValue, field->locale()));
    }
    refresh(resolutionField, sheetNumber(resolution, resolutionField->locale()));
    lockBox->setChecked(locked);
    lockBox->setEnabled(resample);
    resampleBox->setChecked(resample);
    samplingRow->setVisible(resample);
    // Looked up by the number stored with each entry, so the order of the entries does not matter.
    samplingBox->setCurrentIndex(samplingBox->findData(sampling));
    explanation->setText(resample
                             ? QStringLiteral("Resizes layer pixels and applies existing transforms. Undo restores the originals.")
                             : QStringLiteral("Only print dimensions and resolution change. Pixels stay unchanged."));
    const bool ok = valid();
    if (ok) {
        result->setText(QStringLiteral("Result: %1 × %2 pixels").arg(sheetCount(whole(newWidth)), sheetCount(whole(newHeight))));
        result->setForegroundRole(QPalette::PlaceholderText);
    } else {
        result->setText(QStringLiteral("Use 1–%1 pixels per side, up to %2 megapixels, and 1–9,600 pixels/inch.")
                            .arg(DocumentLimits::maxSideText())
                            .arg(DocumentLimits::maxSurfaceMegapixels()));
        result->setForegroundRole(QPalette::BrightText);
    }
    resizeButton->setEnabled(ok);
}

namespace {

// A field the user is not editing shows the value; one being edited keeps its text.
void refresh(PickerField *field, const QString &text)
{
    if (!field->isModified() && field->text() != text)
        field->setText(text);
}

} // namespace
