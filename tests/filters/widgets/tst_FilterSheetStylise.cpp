// The Dither, Scanlines and finishing sections of the filter sheet on a real session.
#include "filters/widgets/FilterSheet.h"

#include "filters/FilterEdit.h"
#include "panels/PanelFixtures.h"
#include "tools/widgets/PickerField.h"
#include "tools/widgets/SwatchButton.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace PanelFixtures;

namespace {

// Holds a real session with one 40 by 40 layer named A, a running filter of the given kind and the
// sheet editing it. The tests drive the sheet's widgets or the session and read the result from
// the other side.
struct Open
{
    EditorSession session;
    std::unique_ptr<FilterSheet> sheet;

    // The filter has to be running before the sheet is built or settings() is called, since
    // settings() reads straight from the session's filterEdit.
    explicit Open(FilterKind kind)
    {
        open(session, {pixels(QStringLiteral("A"), 40, 40)}, std::nullopt, 40, 40);
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        session.beginFilter(kind, false);
        sheet = std::make_unique<FilterSheet>(session, nullptr);
        sheet->show();
    }

    // Tears down in dependency order: the sheet goes while its session still exists, then the
    // filter is cancelled, then pool jobs are waited for and settle() runs before the session
    // itself is destroyed.
    ~Open()
    {
        sheet.reset();
        session.cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    // Returns a reference into the session's running edit, not a copy, so a caller that wants to
    // alter the settings copies them first, as change() does.
    const FilterSettings &settings() const { return session.filterEdit->settings; }
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return sheet->findChild<T *>(name);
    }
    // Changes the settings from outside the sheet: it edits a copy and hands that to updateFilter,
    // so the sheet hears of it through the session and not through its own widgets.
    void change(const std::function<void(FilterSettings &)> &edit)
    {
        FilterSettings s = settings();
        edit(s);
        session.updateFilter(s, true);
    }
    // Titles of the rows not hidden, in sheet order. isHidden() asks whether the row itself was
    // hidden, so the answer does not depend on the window really being on screen.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const FilterSheet::Control &row : sheet->controlRows()) {
            if (!row.title->parentWidget()->isHidden())
                titles << row.title->text();
        }
        return titles;
    }
    // Takes the texts of all rows, hidden ones included, so the list lines up with shownTitles()
    // only for a filter that hides no row.
    QStringList fieldValues() const
    {
        QStringList values;
        for (const FilterSheet::Control &row : sheet->controlRows())
            values << row.field->text();
        return values;
    }
    // Looks at the parent because the row container is what gets hidden, not the control in it.
    // The name must belong to an existing child, as the pointer is used directly.
    bool rowShown(const QString &objectName) const { return !child(objectName)->parentWidget()->isHidden(); }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows.
class tst_FilterSheetStylise : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void styleMenu();
    void rowsByStyle_data();
    void rowsByStyle();
    void characters();
    void colorChoices_data();
    void colorChoices();
    void scanlinesRows();
    void livePreview_data();
    void livePreview();
    void finishing_data();
    void finishing();
    void logarithmicRadius_data();
    void logarithmicRadius();
};

// Checks the menu's entries, then both directions of the binding: a choice in the menu reaches the
// settings, and a change of the settings moves the menu.
void tst_FilterSheetStylise::styleMenu()
{
    Open open(FilterKind::dither);
    auto *styles = open.child<QComboBox>(QStringLiteral("ditherStyle"));
    QVERIFY(styles);
    QStringList items;
    // Separators carry no item data, which is how they are told from styles here; each is written
    // as a bar so its position is compared too.
    for (int i = 0; i < styles->count(); ++i)
        items << (styles->itemData(i).isValid() ? styles->itemText(i) : QStringLiteral("|"));
    QCOMPARE(items.join(QStringLiteral(", ")),
             QString::fromUtf8("Atkinson (Classic Mac), Floyd\xE2\x80\x93Steinberg, |, Bayer 2 \xC3\x97 2, "
                               "Bayer 4 \xC3\x97 4, Bayer 8 \xC3\x97 8, |, Halftone Dots, Halftone Lines, "
                               "Halftone Diamonds, |, Mac Patterns, ASCII"));
    // The activated signal stands for a choice by the user. Separators count as indexes: Atkinson
    // is 0, Floyd–Steinberg 1, the separator 2, so Bayer 2 × 2 is 3.
    Q_EMIT styles->activated(3);
    QCOMPARE(open.settings().ditherSettings.style, DitherStyle::bayer2);
    QCOMPARE(styles->currentIndex(), 3);
    open.change([](FilterSettings &s) { s.ditherSettings.style = DitherStyle::ascii; });
    QCOMPARE(styles->currentText(), QStringLiteral("ASCII"));
    QCOMPARE(open.settings().ditherSettings.style, DitherStyle::ascii);
}

// Each row gives a style and pixel size with the slider titles expected, then whether the
// characters row, the pixel shape row and the Light on Dark box are shown.
void tst_FilterSheetStylise::rowsByStyle_data()
{
    QTest::addColumn<DitherStyle>("style");
    QTest::addColumn<double>("pixelSize");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("characters");
    QTest::addColumn<bool>("shape");
    QTest::addColumn<bool>("lightOnDark");
    QTest::newRow("ASCII") << DitherStyle::ascii << 4.0
                           << QStringList{"Text Size", "Density", "Contrast"} << true << false << true;
    // This row and the next differ only in pixel size: at 1 the pixel shape row is hidden, at 2 it
    // appears, while the slider titles stay the same.
    QTest::newRow("Floyd at 1") << DitherStyle::floydSteinberg << 1.0
                                << QStringList{"Pixel Size", "Tones", "Diffusion", "Density", "Contrast"} << false
                                << false << false;
    QTest::newRow("Floyd at 2") << DitherStyle::floydSteinberg << 2.0
                                << QStringList{"Pixel Size", "Tones", "Diffusion", "Density", "Contrast"} << false
                                << true << false;
    QTest::newRow("Halftone Lines") << DitherStyle::halftoneLines << 2.0
                                    << QStringList{"Pixel Size", "Cell Size", "Angle", "Density", "Contrast"} << false
                                    << true << true;
}

void tst_FilterSheetStylise::rowsByStyle()
{
    QFETCH(DitherStyle, style);
    QFETCH(double, pixelSize);
    QFETCH(QStringList, titles);
    QFETCH(bool, characters);
    QFETCH(bool, shape);
    QFETCH(bool, lightOnDark);
    Open open(FilterKind::dither);
    // Style and pixel size are set in one update, so the sheet is checked against the final pair
    // and not a mixture with the defaults.
    open.change([&](FilterSettings &s) {
        s.ditherSettings.style = style;
        s.ditherSettings.pixelSize = pixelSize;
    });
    QCOMPARE(open.shownTitles(), titles);
    QCOMPARE(open.rowShown(QStringLiteral("ditherCharacters")), characters);
    QCOMPARE(open.rowShown(QStringLiteral("ditherPixelShape")), shape);
    // The box is looked up by its label among all check boxes; if none matches, the pointer stays
    // null and the check below stops the test.
    QCheckBox *box = nullptr;
    for (QCheckBox *each : open.sheet->findChildren<QCheckBox *>()) {
        if (each->text() == QStringLiteral("Light on Dark"))
            box = each;
    }
    QVERIFY(box);
    // Here the box itself is hidden or shown, unlike the rows above, where the parent is.
    QCOMPARE(!box->isHidden(), lightOnDark);
}

// Covers the field's two sources of text: typing, which is stored at once without Return, and
// outside changes, which must not overwrite what is being typed.
void tst_FilterSheetStylise::characters()
{
    Open open(FilterKind::dither);
    open.change([](FilterSettings &s) { s.ditherSettings.style = DitherStyle::ascii; });
    auto *field = open.child<QLineEdit>(QStringLiteral("ditherCharacters"));
    QCOMPARE(field->text(), QStringLiteral(" .:-=+*#%@"));
    field->setFocus();
    // With the old characters selected, the first key replaces them all, so the stored text is
    // exactly "ab" and not the default with letters added.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("ab"));
    QCOMPARE(open.settings().ditherSettings.characters, QStringLiteral("ab"));
    // A change from outside while typing leaves the field alone; Return shows the stored text.
    open.change([](FilterSettings &s) { s.ditherSettings.characters = QStringLiteral("xyz"); });
    // Focus depends on the window being activated, which not every platform grants a test. The
    // middle check therefore applies only if the field really has it.
    if (field->hasFocus())
        QCOMPARE(field->text(), QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), QStringLiteral("xyz"));
}

void tst_FilterSheetStylise::colorChoices_data()
{
    QTest::addColumn<FilterKind>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("dither") << FilterKind::dither << QStringLiteral("dither");
    QTest::newRow("scanlines") << FilterKind::scanlines << QStringLiteral("scanlines");
}

// Runs the same checks on both filters; the prefix selects the widgets by object name and the kind
// selects which settings struct is read or written.
void tst_FilterSheetStylise::colorChoices()
{
    QFETCH(FilterKind, kind);
    QFETCH(QString, prefix);
    Open open(kind);
    auto *modes = open.child<QComboBox>(prefix + QStringLiteral("Colors"));
    auto *dark = open.child<SwatchButton>(prefix + QStringLiteral("Dark"));
    auto *light = open.child<SwatchButton>(prefix + QStringLiteral("Light"));
    QVERIFY(modes && dark && light);
    QCOMPARE(modes->count(), 3);
    QCOMPARE(modes->itemText(0), QStringLiteral("Black & White"));
    QVERIFY(dark->parentWidget()->isHidden());
    // Reads the settings anew on each call, so it can be used after every change below.
    const auto mode = [&] {
        return kind == FilterKind::dither ? open.settings().ditherSettings.colors : open.settings().scanlinesSettings.colors;
    };
    // Index 1 is the two colour mode, the only one of the three in which the row with the dark
    // swatch is shown; index 2 hides it again.
    Q_EMIT modes->activated(1);
    QCOMPARE(mode(), DitherColors::twoColors);
    QVERIFY(!dark->parentWidget()->isHidden());
    QCOMPARE(dark->size(), QSize(24, 24));
    Q_EMIT modes->activated(2);
    QCOMPARE(mode(), DitherColors::original);
    QVERIFY(dark->parentWidget()->isHidden());
    // A change from outside moves the pop-up without writing back.
    open.change([&](FilterSettings &s) {
        (kind == FilterKind::dither ? s.ditherSettings.colors : s.scanlinesSettings.colors) = DitherColors::blackWhite;
    });
    QCOMPARE(modes->currentIndex(), 0);
    // The light swatch opens the picker on the light colour.
    Q_EMIT modes->activated(1);
    // The two colour mode was chosen again just above because the outside change had put the
    // filter back to black and white.
    light->click();
    QVERIFY(open.session.colorPicker.has_value());
    QVERIFY(open.session.colorPicker->target.light);
    QCOMPARE(open.session.colorPicker->initial, (PaletteColor{1, 1, 1}));
    // The picker is closed without accepting, whereas finishing() passes true to keep the picked
    // colour.
    open.session.closeColorPicker(false);
}

void tst_FilterSheetStylise::scanlinesRows()
{
    Open open(FilterKind::scanlines);
    QCOMPARE(open.shownTitles(), (QStringList{"Line Spacing", "Thickness", "Glow", "Dots", "Displace", "Smoothness",
                                              "Threshold", "Wobble", "Color Split", "Density", "Contrast",
                                              "Black Level"}));
    // The twelve values match the twelve titles by position: Line Spacing 4, Thickness 70,
    // Smoothness 50 and the rest 0.
    QCOMPARE(open.fieldValues(), (QStringList{"4", "70", "0", "0", "0", "50", "0", "0", "0", "0", "0", "0"}));
    const auto &rows = open.sheet->controlRows();
    // Tool tips sit on the slider's parent. Row 0, Line Spacing, has one, while row 10, Contrast,
    // must have none.
    QCOMPARE(rows.at(0).slider->parentWidget()->toolTip(), QStringLiteral("How far apart the screen's lines are"));
    QVERIFY(rows.at(10).slider->parentWidget()->toolTip().isEmpty());
}

void tst_FilterSheetStylise::livePreview_data()
{
    QTest::addColumn<FilterKind>("kind");
    QTest::newRow("dither") << FilterKind::dither;
    QTest::newRow("scanlines") << FilterKind::scanlines;
}

void tst_FilterSheetStylise::livePreview()
{
    QFETCH(FilterKind, kind);
    Open open(kind);
    // The preview arrives some time after the filter starts, so the event loop is kept running
    // until it is there or ten seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(open.session.filterEdit->preview.has_value(), 10000);
    QVERIFY(!open.session.filterEdit->error);
    // Works on its own copy of the image, so the pixel checks do not depend on the session keeping
    // this preview.
    const QImage preview = *open.session.filterEdit->preview;
    QCOMPARE(preview.size(), QSize(40, 40));
    // Black & White: every colour pixel of the preview is grey.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QRgb p = preview.pixel(x, y);
            QCOMPARE(qRed(p), qGreen(p));
            QCOMPARE(qGreen(p), qBlue(p));
        }
    }
}

void tst_FilterSheetStylise::finishing_data()
{
    QTest::addColumn<FilterKind>("kind");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("values");
    // Titles and values are paired by position; equal lengths also mean that these filters hide
    // none of their rows.
    QTest::newRow("vignette") << FilterKind::vignette
                              << QStringList{"Amount", "Midpoint", "Roundness", "Feather", "Highlights"}
                              << QStringList{"35", "50", "100", "60", "25"};
    QTest::newRow("bloom") << FilterKind::bloomGlow << QStringList{"Amount", "Radius"} << QStringList{"40", "24"};
    QTest::newRow("tonal") << FilterKind::tonalContrast
                           << QStringList{"Amount", "Shadows", "Midtones", "Highlights", "Radius"}
                           << QStringList{"50", "40", "60", "30", "16"};
}

// Checks the default rows of the three filters and, for the vignette alone, that a colour picked
// through its swatch reaches the settings.
void tst_FilterSheetStylise::finishing()
{
    QFETCH(FilterKind, kind);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, values);
    Open open(kind);
    QCOMPARE(open.shownTitles(), titles);
    QCOMPARE(open.fieldValues(), values);
    auto *swatch = open.child<SwatchButton>(QStringLiteral("vignetteSwatch"));
    // The swatch must exist for the vignette and must be absent for the others, which finish the
    // test here.
    QCOMPARE(swatch != nullptr, kind == FilterKind::vignette);
    if (swatch) {
        QCOMPARE(swatch->toolTip(), QStringLiteral("Choose the vignette color"));
        swatch->click();
        QVERIFY(open.session.colorPicker.has_value());
        QCOMPARE(open.session.colorPicker->target.kind, ColorPickerTarget::Kind::Vignette);
        // Starts from the picker's current value, turns it into red and hands it back, as a move
        // in the picker would; closing with true keeps it.
        PickerHSB red = open.session.colorPicker->hsb;
        red.setRGB(PaletteColor{1, 0, 0});
        open.session.setColorPickerHSB(red);
        open.session.closeColorPicker(true);
        QCOMPARE(open.settings().vignetteColor.red, 1.0);
    }
}

void tst_FilterSheetStylise::logarithmicRadius_data()
{
    QTest::addColumn<FilterKind>("kind");
    QTest::addColumn<double>("middle");
    QTest::newRow("bloom") << FilterKind::bloomGlow << 12.0;
    QTest::newRow("tonal") << FilterKind::tonalContrast << 10.0;
}

// Moves the slider and reads the radius from the settings, so the conversion from position to
// radius and the write to the session are both covered.
void tst_FilterSheetStylise::logarithmicRadius()
{
    QFETCH(FilterKind, kind);
    QFETCH(double, middle);
    Open open(kind);
    QAbstractSlider *radius = open.child<QAbstractSlider>(QStringLiteral("radiusSlider"));
    // 500 is a slider position, not a radius: it must come out as 12 for bloom and 10 for tonal
    // contrast.
    radius->setValue(500);
    const double value = kind == FilterKind::bloomGlow ? open.settings().bloomRadius : open.settings().tonalRadius;
    QCOMPARE(value, middle);
}

// The sheet is made of widgets, so this main, which sets up a full application object, is needed
// here.
QTEST_MAIN(tst_FilterSheetStylise)
#include "tst_FilterSheetStylise.moc"
