/*
 * Checks the new canvas sheet: how it reads sizes in several units and resolutions, when it lets a
 * canvas be created, and which outside state it reacts to. A fixture records each create and open
 * request in place of the application, and the tests act on the sheet's named widgets. Typed text
 * is turned into pixels, and those pixels decide the note, the Create button, the checked preset
 * and the values handed to the callback. The clipboard and the shortcut settings are shared by the
 * whole process, so the tests that change them put them back at the end.
 */
#include "project/widgets/NewCanvasSheet.h"

#include "commands/ShortcutSettings.h"
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds a plain picture of the given size as file bytes in the given format, or returns an empty
// array when the writer refuses.
QByteArray encoded(const QSize &size, const char *format, QImageIOHandler::Transformations transformation = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Formats that can store an orientation keep the pixels as they are and record it beside them.
    // A reader has to apply it to get the size as seen.
    writer.setTransformation(transformation);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

// Each test builds a fresh Fixture, so the starting size is 1920 × 1080 pixels at 72 DPI unless
// the clipboard supplies another one on show.
class tst_NewCanvasSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialState();
    void unacceptableSizes_data();
    void unacceptableSizes();
    void unitsConvertThroughPixels();
    void resolutionKeepsTheTexts();
    void physicalNote();
    void presetsFollowTheSize();
    void backgroundsReachTheCallback();
    void openAndImport();
    void clipboardDimensions();
    void firstShowReadsTheClipboard();
    void firstTabIgnoresTheClipboard();
    void disabledWhileImporting();
    void remappedReturn();

private:
    // The arguments of one create callback; an empty fill means a transparent canvas.
    struct Created
    {
        int width = 0;
        int height = 0;
        double resolution = 0;
        std::optional<QColor> fill;
    };

    // The sheet is the last member on purpose of order: it is built after the session, list and
    // counter its callbacks use, and destroyed before them.
    struct Fixture
    {
        EditorSession session;
        std::vector<Created> created;
        int opened = 0;
        NewCanvasSheet sheet{session,
                             [this](int w, int h, double r, std::optional<QColor> fill) {
                                 created.push_back({w, h, r, fill});
                             },
                             [this] { ++opened; }, nullptr};

        QLineEdit *field(const char *name) { return sheet.findChild<QLineEdit *>(QLatin1String(name)); }
        // QAbstractButton is the common base of push and tool buttons, so one helper finds either
        // kind by name.
        QAbstractButton *button(const char *name) { return sheet.findChild<QAbstractButton *>(QLatin1String(name)); }
        QLabel *note() { return sheet.findChild<QLabel *>(QStringLiteral("canvasNote")); }
        // Returns the first checked entry of the preset menu, or null when none is checked. The
        // tests use the result directly, so they rely on some entry being checked at all times,
        // with "Custom" for sizes that fit no preset.
        QAction *checkedPreset()
        {
            for (QAction *action : sheet.findChild<QToolButton *>(QStringLiteral("presetSizes"))->menu()->actions())
                if (action->isChecked())
                    return action;
            return nullptr;
        }
        QAction *preset(const QString &text)
        {
            for (QAction *action : sheet.findChild<QToolButton *>(QStringLiteral("presetSizes"))->menu()->actions())
                if (action->text() == text)
                    return action;
            return nullptr;
        }
    };
};

void tst_NewCanvasSheet::initialState()
{
    Fixture f;
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("1920"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("1080"));
    QCOMPARE(f.sheet.pixelWidth(), std::optional<int>(1920));
    QCOMPARE(f.button("canvasBackground")->text(), QStringLiteral("Transparent canvas"));
    QCOMPARE(f.button("canvasUnit")->text(), QStringLiteral("Pixels"));
    QCOMPARE(f.button("canvasResolution")->text(), QStringLiteral("72 DPI"));
    QCOMPARE(f.button("canvasResolution")->toolTip(),
             QStringLiteral("Resolution: 72 for screens, 300 for print. Click to switch."));
    // isHidden() tells whether the widget itself was hidden, so it gives a useful answer although
    // the sheet has not been shown.
    QVERIFY(f.note()->isHidden());
    QVERIFY(f.button("createCanvas")->isEnabled());
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("1080p"));
    QCOMPARE(f.sheet.width(), 500);
    // actions() counts separators as well as entries, so a change in grouping also changes this
    // number.
    QCOMPARE(f.sheet.findChild<QToolButton *>(QStringLiteral("presetSizes"))->menu()->actions().size(), 1 + 3 + 12);
}

void tst_NewCanvasSheet::unacceptableSizes_data()
{
    QTest::addColumn<QString>("width");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-3";
    QTest::newRow("fraction") << "12.5";
    // One pixel more than the largest side, 30000.
    QTest::newRow("past the limit") << "30001";
    QTest::newRow("empty") << "";
}

void tst_NewCanvasSheet::unacceptableSizes()
{
    QFETCH(QString, width);
    Fixture f;
    f.sheet.show();
    // setText emits textChanged but neither textEdited nor editingFinished, so the sheet must
    // check the size on every change of text and not wait for a commit.
    f.field("widthInput")->setText(width);
    QVERIFY(!f.note()->isHidden());
    QCOMPARE(f.note()->text(),
             QStringLiteral("Enter whole numbers from 1 to %1 pixels.").arg(DocumentLimits::maxSideText()));
    QVERIFY(!f.button("createCanvas")->isEnabled());
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("Custom"));
    // Calling create() and pressing Return both go past the disabled button, so creation itself
    // has to refuse a bad size.
    f.sheet.create();
    QTest::keyClick(f.field("widthInput"), Qt::Key_Return);
    QVERIFY(f.created.empty());
}

void tst_NewCanvasSheet::unitsConvertThroughPixels()
{
    Fixture f;
    // Each click moves to the next unit, from pixels to inches, centimeters, millimeters and back
    // to pixels.
    f.button("canvasUnit")->click();
    QCOMPARE(f.button("canvasUnit")->text(), QStringLiteral("Inches"));
    // 1920 / 72 is 26.667, shown with two decimals, and 1080 / 72 is exactly 15, shown without
    // any.
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("26.67"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("15"));
    // Presets are compared in pixels: 26.67 × 72 is 1920.24, which rounds to 1920.
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("1080p"));
    f.button("canvasUnit")->click();
    // 1920 pixels are 67.73 centimeters, and 1080 pixels are 38.1.
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("67.73"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("38.1"));
    f.button("canvasUnit")->click();
    QCOMPARE(f.button("canvasUnit")->text(), QStringLiteral("Millimeters"));
    f.button("canvasUnit")->click();
    QCOMPARE(f.button("canvasUnit")->text(), QStringLiteral("Pixels"));
    // Going through whole pixels on each change of unit keeps the rounded texts from drifting, so
    // a full round ends on the numbers it began with.
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("1920"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("1080"));

    // Text the conversion cannot read stays as typed.
    f.field("widthInput")->setText(QStringLiteral("abc"));
    f.button("canvasUnit")->click();
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("abc"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("1080"));
}

void tst_NewCanvasSheet::resolutionKeepsTheTexts()
{
    Fixture f;
    f.button("canvasUnit")->click();
    f.button("canvasResolution")->click();
    QCOMPARE(f.button("canvasResolution")->text(), QStringLiteral("300 DPI"));
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("26.67"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("15"));
    // The pixels come from the text as shown, 26.67 × 300 = 8001, and not from the unrounded
    // 26.667 inches, which would give 8000.
    QCOMPARE(f.sheet.pixelWidth(), std::optional<int>(8001));
    QCOMPARE(f.sheet.pixelHeight(), std::optional<int>(4500));
    QCOMPARE(f.button("canvasResolution")->toolTip(),
             QStringLiteral("Resolution: 72 for screens, 300 for print. Click to switch. · 300 DPI: 8001 × 4500 pixels"));
    // 1080p was checked at 72 DPI; the same inches now mean 8001 × 4500, which is no preset.
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("Custom"));
    f.button("createCanvas")->click();
    QCOMPARE(f.created.size(), size_t(1));
    QCOMPARE(f.created[0].width, 8001);
    QCOMPARE(f.created[0].height, 4500);
    QCOMPARE(f.created[0].resolution, 300.0);
    // The button switches between two values, so a second click leads back to 72.
    f.button("canvasResolution")->click();
    QCOMPARE(f.button("canvasResolution")->text(), QStringLiteral("72 DPI"));
}

void tst_NewCanvasSheet::physicalNote()
{
    Fixture f;
    // Three clicks lead from pixels to millimeters.
    for (int click = 0; click < 3; ++click)
        f.button("canvasUnit")->click();
    QCOMPARE(rawValue(NewCanvasUnit::millimeters), QStringLiteral("mm"));
    // 20000 millimeters are about 787.4 inches, or some 56,693 pixels at 72 DPI, well past the
    // limit of 30000.
    f.field("widthInput")->setText(QStringLiteral("20000"));
    QVERIFY(!f.note()->isHidden());
    QCOMPARE(f.note()->text(),
             QStringLiteral("Enter a size up to %1 pixels at this DPI.").arg(DocumentLimits::maxSideText()));
    QVERIFY(!f.button("createCanvas")->isEnabled());
    // With a size that cannot be used, the tooltip leaves out the part that gives the size in
    // pixels.
    QCOMPARE(f.button("canvasResolution")->toolTip(),
             QStringLiteral("Resolution: 72 for screens, 300 for print. Click to switch."));
}

void tst_NewCanvasSheet::presetsFollowTheSize()
{
    Fixture f;
    f.preset(QStringLiteral("Instagram Story"))->trigger();
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("1080"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("1920"));
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("Instagram Story"));
    // One pixel off is enough to lose the preset, since the match is exact.
    f.field("widthInput")->setText(QStringLiteral("1079"));
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("Custom"));

    // In inches the preset writes its size in the unit.
    f.button("canvasUnit")->click();
    f.preset(QStringLiteral("1080p"))->trigger();
    // The preset holds pixels, so its 1920 is written as 26.67 in the current unit.
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("26.67"));
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("1080p"));
    // Picking "Custom" while a preset's size is typed keeps the preset checked.
    f.preset(QStringLiteral("Custom"))->trigger();
    QCOMPARE(f.checkedPreset()->text(), QStringLiteral("1080p"));
}

void tst_NewCanvasSheet::backgroundsReachTheCallback()
{
    Fixture f;
    f.field("widthInput")->setText(QStringLiteral("300"));
    f.field("heightInput")->setText(QStringLiteral("200"));
    // The first title comes again at the end because the fourth step checks that the choice wraps
    // round.
    const QStringList titles{"Transparent canvas", "White canvas", "Black canvas", "Transparent canvas"};
    for (int step = 0; step < 4; ++step) {
        QCOMPARE(f.button("canvasBackground")->text(), titles[step]);
        f.button("createCanvas")->click();
        // The last round does not switch further, so the loop ends on the wrapped choice.
        if (step < 3)
            f.button("canvasBackground")->click();
    }
    QCOMPARE(f.created.size(), size_t(4));
    QCOMPARE(f.created[0].width, 300);
    QCOMPARE(f.created[0].height, 200);
    QCOMPARE(f.created[0].resolution, 72.0);
    QVERIFY(!f.created[0].fill);
    // White and black arrive as opaque colors, while transparent arrives as no color at all.
    QCOMPARE(f.created[1].fill, std::optional<QColor>(QColor(255, 255, 255)));
    QCOMPARE(f.created[2].fill, std::optional<QColor>(QColor(0, 0, 0)));
    QVERIFY(!f.created[3].fill);
}

void tst_NewCanvasSheet::openAndImport()
{
    Fixture f;
    f.button("openProject")->click();
    QCOMPARE(f.opened, 1);
    QVERIFY(!f.session.showsImporter);
    f.button("importImage")->click();
    // Opening goes through the callback, but importing is asked for by a flag in the session.
    QVERIFY(f.session.showsImporter);
    QVERIFY(f.created.empty());
}

void tst_NewCanvasSheet::clipboardDimensions()
{
    // Missing clipboard data counts as no size.
    QVERIFY(!NewCanvasSheet::clipboardDimensions(nullptr));
    QMimeData png;
    png.setData(QStringLiteral("image/png"), encoded(QSize(400, 300), "png"));
    QCOMPARE(NewCanvasSheet::clipboardDimensions(&png), std::optional<QSize>(QSize(400, 300)));

    QMimeData garbage;
    garbage.setData(QStringLiteral("image/png"), QByteArray("not a picture"));
    QVERIFY(!NewCanvasSheet::clipboardDimensions(&garbage));

    QMimeData tooWide;
    // The clipboard follows the same side limit as typed sizes: 30001 is ignored and 30000 is
    // taken.
    tooWide.setData(QStringLiteral("image/png"), encoded(QSize(30001, 1), "png"));
    QVERIFY(!NewCanvasSheet::clipboardDimensions(&tooWide));
    QMimeData widest;
    widest.setData(QStringLiteral("image/png"), encoded(QSize(30000, 1), "png"));
    QCOMPARE(NewCanvasSheet::clipboardDimensions(&widest), std::optional<QSize>(QSize(30000, 1)));

    // TIFF comes from an optional Qt plugin. The skip sits at the end so that the PNG checks above
    // run in any case.
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        QSKIP("no TIFF support in this Qt");
    QMimeData tiff;
    // A broken PNG must not end the search, because the TIFF beside it can still give a size.
    tiff.setData(QStringLiteral("image/png"), QByteArray("broken"));
    tiff.setData(QStringLiteral("image/tiff"), encoded(QSize(40, 30), "tiff", QImageIOHandler::TransformationRotate90));
    // The stored picture is 40 × 30 with a quarter turn, so the size as seen is 30 × 40.
    QCOMPARE(NewCanvasSheet::clipboardDimensions(&tiff), std::optional<QSize>(QSize(30, 40)));
}

void tst_NewCanvasSheet::firstShowReadsTheClipboard()
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), encoded(QSize(4000, 3000), "png"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    Fixture f;
    // Building the sheet does not read the clipboard yet; showing it does.
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("1920"));
    f.sheet.show();
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("4000"));
    QCOMPARE(f.field("heightInput")->text(), QStringLiteral("3000"));
    // A value typed after the first show has to survive hiding and showing again.
    f.field("widthInput")->setText(QStringLiteral("10"));
    f.sheet.hide();
    f.sheet.show();
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("10"));
    // Leaves no picture behind that would change the size in a later test.
    QGuiApplication::clipboard()->clear();
}

void tst_NewCanvasSheet::firstTabIgnoresTheClipboard()
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), encoded(QSize(4000, 3000), "png"));
    QGuiApplication::clipboard()->setMimeData(data);
    Fixture f;
    // The flag works for one show: the sheet skips the clipboard and clears the flag itself.
    f.session.ignoresClipboardSize = true;
    f.sheet.show();
    QCOMPARE(f.field("widthInput")->text(), QStringLiteral("1920"));
    QVERIFY(!f.session.ignoresClipboardSize);
    QGuiApplication::clipboard()->clear();
}

void tst_NewCanvasSheet::disabledWhileImporting()
{
    Fixture f;
    QVERIFY(f.sheet.isEnabled());
    // The session's state reaches the sheet at once, and it disables the sheet as a whole, with
    // all the fields in it.
    f.session.setIsImporting(true);
    QVERIFY(!f.sheet.isEnabled());
    f.session.setIsImporting(false);
    QVERIFY(f.sheet.isEnabled());
}

void tst_NewCanvasSheet::remappedReturn()
{
    Fixture f;
    f.sheet.show();
    f.sheet.activateWindow();
    // Shortcuts fire only in the active window, so the key presses below would be lost before
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&f.sheet));
    QTRY_VERIFY(f.field("widthInput")->hasFocus());
    // Counts the enabled shortcuts bound to plain Return or Enter, wherever they sit below the
    // sheet.
    const auto plainShortcuts = [&] {
        int enabled = 0;
        for (QShortcut *shortcut : f.sheet.findChildren<QShortcut *>())
            if (shortcut->isEnabled() && (shortcut->key() == QKeySequence(Qt::Key_Return) ||
                                          shortcut->key() == QKeySequence(Qt::Key_Enter)))
                ++enabled;
        return enabled;
    };
    QCOMPARE(plainShortcuts(), 2);
    QTest::keyClick(f.field("widthInput"), Qt::Key_Return);
    // The Enter key of the number pad arrives as a key of its own with the keypad modifier, so it
    // needs its own shortcut.
    QTest::keyClick(f.field("widthInput"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.created.size(), size_t(2));
    // Moves the apply command to Ctrl+K while the sheet is open. The sheet must follow at once:
    // both plain keys stop creating, and the new one takes over.
    QVERIFY(ShortcutSettings::shared().save(
        {{"Canvas & Layers:Apply current canvas operation", ShortcutChord(QStringLiteral("k"), ShortcutChord::ctrl)}}));
    QCOMPARE(plainShortcuts(), 0);
    QTest::keyClick(f.field("widthInput"), Qt::Key_Return);
    QCOMPARE(f.created.size(), size_t(2));
    QTest::keyClick(f.field("widthInput"), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(f.created.size(), size_t(3));
    // Saving an empty map brings the default keys back. The settings are shared, so the change
    // would otherwise outlast this test.
    QVERIFY(ShortcutSettings::shared().save({}));
    QCOMPARE(plainShortcuts(), 2);
}

QTEST_MAIN(tst_NewCanvasSheet)
#include "tst_NewCanvasSheet.moc"
