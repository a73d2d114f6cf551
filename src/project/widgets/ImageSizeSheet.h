#pragma once

#include "project/ImageSizeOptions.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>

struct CanvasDocument;
class NumericScrub;
class PickerField;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The "Image Size" sheet: the new pixel size or print size (pixels, percent, inches or
// centimeters), the resolution, whether pixels are resampled and with which sampling. Keeps its
// state in pixels and pixels per inch; the unit only changes how the two size fields read.
// Reports "Resize" (a request) or "Cancel" (none) through the completion once per press; it never
// closes itself and changes nothing in the document.
class ImageSizeSheet : public QWidget
{
    Q_OBJECT

public:
    ImageSizeSheet(const CanvasDocument &document, std::function<void(std::optional<ImageSizeOptions>)> completion,
                   QWidget *parent);
    ~ImageSizeSheet() override;

private:
    PickerField *dimension(bool isWidth);
    NumericScrub *scrub(QLabel *label, bool isWidth);
    // A field's commit: its text, when the user changed it and it reads as a number, goes to
    // setDimension or setResolution.
    void commit(PickerField *field);
    double display(double pixels, qint64 current) const;
    void setDimension(double value, bool isWidth);
    void setResolution(double value);
    void setResample(bool on);
    bool canScrubDimensions() const;
    std::pair<double, double> scrubRange(bool isWidth) const;
    double scrubSensitivity(bool isWidth) const;
    bool valid() const;
    void synchronize();

    qint64 currentWidth = 0;
    qint64 currentHeight = 0;
    std::function<void(std::optional<ImageSizeOptions>)> completion;
    double newWidth = 0;
    double newHeight = 0;
    double resolution = 72;
    double lastResolution = 72;
    bool locked = true;
    bool resample = true;
    QString unit;
    int sampling = 2;
    QComboBox *unitsBox = nullptr;
    PickerField *widthField = nullptr;
    PickerField *heightField = nullptr;
    std::array<QLabel *, 2> sideLabels{};
    std::array<NumericScrub *, 2> sideScrubs{};
    QCheckBox *lockBox = nullptr;
    QCheckBox *resampleBox = nullptr;
    PickerField *resolutionField = nullptr;
    QWidget *samplingRow = nullptr;
    QComboBox *samplingBox = nullptr;
    QLabel *explanation = nullptr;
    QLabel *result = nullptr;
    QPushButton *resizeButton = nullptr;
};
