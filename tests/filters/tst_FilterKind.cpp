/*
 * Pins each FilterKind number to its place in the list, its name and whether it counts as an image
 * adjustment, then tries the first number past the end.
 */
#include "filters/FilterKind.h"

#include <QtTest>

#include <stdexcept>

class tst_FilterKind : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesAndAdjustments();
};

void tst_FilterKind::namesAndAdjustments()
{
    const QStringList names{"Gaussian Blur",     "Motion Blur",       "Add Noise",          "Vignette",
                            "Bloom / Glow",      "Dither",            "Scanlines",          "Tonal Contrast",
                            "Lens Correction",   "Camera Raw Filter", "Remove Background",  "Content-Aware Fill",
                            "Curves",            "Exposure",          "Gradient Map",       "Grain",
                            "Black & White",     "Color Balance"};
    QCOMPARE(qsizetype(allFilterKinds.size()), names.size());
    for (int value = 0; value < names.size(); ++value) {
        const auto kind = static_cast<FilterKind>(value);
        QCOMPARE(allFilterKinds.at(value), kind);
        QCOMPARE(rawValue(kind), names.at(value));
        // The adjustments form the tail of the list: 11, Content-Aware Fill, is not one, while 12,
        // Curves, is.
        QCOMPARE(isImageAdjustment(kind), value >= 12);
    }
    // An unknown value throws here, while isImageAdjustment() below just answers false.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<FilterKind>(18)));
    QVERIFY(!isImageAdjustment(static_cast<FilterKind>(18)));
}

QTEST_GUILESS_MAIN(tst_FilterKind)
#include "tst_FilterKind.moc"
