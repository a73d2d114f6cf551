/*
 * Drives a ContentView and the EditorSession it shows from both ends: a test clicks, types or
 * drags in the view and reads the session, or changes the session and reads the widgets. Widgets
 * are reached through their object names, so those names are part of what is tested. Tests that
 * need a view build their own session first and the view after it, so the view is destroyed before
 * the session it works on. Stored settings are the state that outlives a test, and they are
 * cleared ahead of each one. Results that arrive through the event loop, such as deleted sheets,
 * moved focus or finished decodes, are awaited with the QTRY macros, while plain checks demand
 * that the change is there as soon as the call returns.
 */
#include "app/widgets/ContentView.h"
#include "app/widgets/InputRouting.h"

#include "session/EditorSession.h"
#include "canvas/widgets/CanvasView.h"
#include "io/ImageImporter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QPainter>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>

// Qt Test finds the tests as private slots through the meta-object and runs them in the order
// declared here. The class has no fields, so a test cannot lean on what an earlier one left
// behind.
class tst_ContentView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test knows these two by name: initTestCase() runs once before the first test, init()
    // before each test function and again before each row of a data-driven one.
    void initTestCase();
    void init();
    void railAndBlankState();
    void headersFollowToolFamilies();
    void eyedropperBarFollowsTheSession();
    void statusTexts();
    void barsAndHintsAtDefaultWidth();
    void welcomeSheetCreatesTheCanvas();
    void quickLookIsLaidOutAsTheDocument();
    void canvasOnlyHidesTheChrome();
    // A slot ending in _data fills a table for the slot of the same name without the ending, which
    // then runs once per row.
    void percent_data();
    void percent();
    void hint_data();
    void hint();
    void storedPanelWidth_data();
    void storedPanelWidth();
    void panelEdgeDrag();
    void oneAlertPerError();
    void dropsWithoutImagesAreRefused();
    void importFilterListsWhatOpens();
    void conversionSheetFollowsTheRequest();
    void clicksLeaveTheKeyboardWithTheCanvas();
    void effectOfAGoneLayerEndsItsEditing();
    void filterPanelFollowsTheEdit();
    void selectionAmountPanelFollowsThePrompt();
};

namespace {

// Gives null when no label has that name. Callers use the result without a check, so renaming a
// label in the view crashes the test instead of failing it with a message.
QLabel *labelNamed(ContentView &view, const char *name)
{
    return view.findChild<QLabel *>(QLatin1String(name));
}

} // namespace

// The file dialog offers only the types the import opens.
void tst_ContentView::importFilterListsWhatOpens()
{
    // The raw patterns are looked for with a space before and a space or the closing bracket
    // after, so a longer pattern that merely begins the same way does not count.
    const QString filter = ContentView::importNameFilter();
    // This fixes the order of the first eleven patterns too: a new ordinary type has to go after
    // *.psb, or this text must change with it.
    QVERIFY2(filter.startsWith(QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.tif *.tiff *.webp *.svg *.svgz *.psd *.psb")),
             qPrintable(filter));
    QVERIFY(filter.endsWith(QLatin1Char(')')));
    // Camera raw files open through the develop sheet; their patterns follow the other types.
    for (const char *raw : {"*.dng", "*.nef", "*.cr3"})
        QVERIFY2(filter.contains(QLatin1Char(' ') + QLatin1String(raw) + QLatin1Char(' '))
                     || filter.contains(QLatin1Char(' ') + QLatin1String(raw) + QLatin1Char(')')),
                 raw);
}

// The conversion sheet is one window-modal dialog while a request lasts; dismissing it answers no.
void tst_ContentView::conversionSheetFollowsTheRequest()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    // Counts visible dialogs, because one that has been closed can remain a child of the view
    // until the event loop deletes it, and findChildren() would still return it.
    const auto sheets = [&] {
        QList<QDialog *> shown;
        for (QDialog *dialog : view.findChildren<QDialog *>(QStringLiteral("conversionSheet")))
            if (dialog->isVisible())
                shown << dialog;
        return shown;
    };
    // First stage of a request: the file is being read, and the sheet shows a spinner under the
    // title passed here.
    session.beginPSDReading(QStringLiteral("Open “art.psd”?"), QStringLiteral("Import"));
    QCOMPARE(sheets().size(), 1);
    QDialog *reading = sheets().first();
    QCOMPARE(reading->windowTitle(), QStringLiteral("Open “art.psd”?"));
    QCOMPARE(reading->windowModality(), Qt::WindowModal);
    QVERIFY(reading->findChild<QWidget *>(QStringLiteral("conversionSpinner")));

    // Turns true just when the callback runs with accepted == false, so one flag proves both that
    // the answer came and that it was no.
    bool answered = false;
    // Second stage: one conversion to report keeps the sheet open and asks the user. With an empty
    // list the session answers by itself, as clicksLeaveTheKeyboardWithTheCanvas() checks.
    session.finishPSDReading({PSDConversion{QUuid::createUuid(), QStringLiteral("L"), QStringLiteral("note")}},
                             [&](bool accepted) { answered = !accepted; });
    // The list replaces the busy line in the same window, and the keyboard moves to the list.
    QCOMPARE(sheets(), QList<QDialog *>{reading});
    QVERIFY(!reading->findChild<QWidget *>(QStringLiteral("conversionSpinner")));
    QWidget *list = reading->findChild<QWidget *>(QStringLiteral("conversionList"));
    QVERIFY(list);
    // focusWidget() names the child that holds the dialog's focus even if the dialog is not the
    // active window, so this needs no window activation.
    QCOMPARE(reading->focusWidget(), list);
    // Exactly one confirm button may exist by now; a second would mean that the controls of the
    // reading stage were left in the window.
    QCOMPARE(reading->findChildren<QAbstractButton *>(QStringLiteral("conversionConfirm")).size(), 1);
    sheets().first()->reject(); // Escape or the window's close button
    // The session's state and the sheet change within reject(), but the callback may come later
    // through the event loop, hence the waiting check for the answer below.
    QVERIFY(!session.showsConversionSheet && !session.conversionRequest);
    QVERIFY(sheets().isEmpty());
    QTRY_VERIFY(answered);

    // Cancel while reading marks the read.
    session.beginPSDReading(QStringLiteral("Open “b.psd”?"), QStringLiteral("Import"));
    // In the reading stage there is no callback to answer yet, so cancelling leaves a flag in the
    // session for the read to find.
    sheets().first()->findChild<QAbstractButton *>(QStringLiteral("conversionCancel"))->click();
    QVERIFY(session.conversionCancelled);
    QVERIFY(sheets().isEmpty());
}

// Clicks on the tool rail (a tool, the swatches, the space between), on the layers panel's
// buttons and a sheet that closes by itself leave the keyboard with the canvas; a rail click
// also takes it from a field typed into before.
void tst_ContentView::clicksLeaveTheKeyboardWithTheCanvas()
{
    EditorSession session;
    session.createDocument(40, 30, true, 72, QColor(Qt::white));
    ContentView view(session, nullptr, nullptr);
    // Created before show() on purpose: a child added to a window already shown stays hidden until
    // shown itself, and a hidden field cannot take the focus this test gives it later.
    auto *field = new QLineEdit(&view);
    view.resize(1000, 700);
    view.show();
    view.activateWindow();
    // hasFocus() is true only in the active window, so without this wait the focus checks below
    // would fail whatever the view does.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *canvas = view.findChild<CanvasView *>(QStringLiteral("canvas"));
    QVERIFY(canvas);
    QTRY_VERIFY(canvas->hasFocus());
    // Events are processed after the click so that focus changes queued by it have happened before
    // the caller looks.
    const auto clickOn = [](QWidget *widget, QPoint at) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };
    // Warns with the missing name, since the QVERIFY on the returned pointer would not say which
    // widget was looked for.
    const auto named = [&view](const char *name) {
        auto *widget = view.findChild<QWidget *>(QLatin1String(name));
        if (!widget)
            qWarning() << "no widget named" << name;
        return widget;
    };

    // The rail buttons are 36 by 36, so (18, 18) is the middle. Index 1 is the marquee because the
    // rail follows the order of the tool enum, which railAndBlankState() checks.
    clickOn(view.rail()[1].second, QPoint(18, 18));
    QCOMPARE(session.tool, NavigationTool::marquee);
    QVERIFY(canvas->hasFocus());
    QWidget *railArea = named("toolRail");
    QVERIFY(railArea);
    // A scroll area gets its mouse presses on the viewport, so the click goes there, 4 pixels
    // above the bottom edge. The cast is unchecked: the widget named toolRail has to remain a
    // QScrollArea.
    clickOn(static_cast<QScrollArea *>(railArea)->viewport(), QPoint(28, railArea->height() - 4));
    QVERIFY(canvas->hasFocus());

    for (const char *name : {"foregroundSwatch", "backgroundSwatch", "swapColors"}) {
        QWidget *button = named(name);
        QVERIFY(button);
        clickOn(button, QPoint(4, 4));
        // focusWidget() is the view's own remembered focus child, which stays valid while another
        // window is active; hasFocus() can be asked again once the picker is closed.
        QVERIFY2(view.focusWidget() == canvas, name); // a picker's panel may hold the keyboard now
        // Closes what the click may have opened, so that the next button starts with the view
        // active again.
        session.closeColorPicker(false);
        QTRY_VERIFY2(canvas->hasFocus(), name);
    }

    QWidget *addMask = named("addLayerMask");
    // The button must be enabled first: a click on a disabled one changes nothing, and the mask
    // check would then fail for the wrong reason.
    QVERIFY(addMask && addMask->isEnabled());
    clickOn(addMask, QPoint(16, 20));
    QVERIFY(session.activeLayer()->mask);
    QVERIFY(canvas->hasFocus());

    // Moves the keyboard off the canvas first. Until here the canvas had it all along, so the
    // earlier clicks show that it is kept, and this one shows that it is taken back.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    clickOn(view.rail()[5].second, QPoint(18, 18));
    QCOMPARE(session.tool, NavigationTool::brush);
    QTRY_VERIFY(canvas->hasFocus());

    // The sheet shown while a file is read closes by itself when nothing needs converting: the
    // canvas has the keyboard again once it has gone.
    session.beginPSDReading(QStringLiteral("Open “a.psd”?"), QStringLiteral("Import"));
    auto *sheet = view.findChild<QDialog *>(QStringLiteral("conversionSheet"));
    QVERIFY(sheet && sheet->isVisible());
    // The sheet has to be the active window before it closes; otherwise the canvas could still
    // have the focus from before and the last two checks would prove nothing.
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    bool answered = false;
    // With nothing to convert the callback runs inside this call and with true, so the flag can be
    // read on the next line without waiting.
    session.finishPSDReading({}, [&](bool accepted) { answered = accepted; });
    QVERIFY(answered);
    QTRY_COMPARE(QApplication::activeWindow(), &view);
    QTRY_VERIFY(canvas->hasFocus());
}

void tst_ContentView::initTestCase()
{
    InputRouting::install(); // as the program does at start-up
}

void tst_ContentView::init()
{
    // Panel width and other stored choices would otherwise leak from one test into the next:
    // panelEdgeDrag() expects to start at the default 252.
    QSettings().clear();
}

void tst_ContentView::railAndBlankState()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    QCOMPARE(view.minimumSize(), QSize(800, 520));
    // There are 15 buttons for the tool values 0 to 14. Value 15 means no tool, as the hint table
    // shows, and has no button.
    QCOMPARE(view.rail().size(), size_t(15));
    for (size_t i = 0; i < view.rail().size(); ++i) {
        const auto &[tool, button] = view.rail()[i];
        // The position in the rail equals the enum value. Other tests rely on it when they write
        // rail()[5] for the brush, so inserting a tool shifts those indexes.
        QCOMPARE(int(tool), int(i));
        QVERIFY(button->isCheckable());
        QCOMPARE(button->size(), QSize(36, 36));
        QCOMPARE(button->toolTip(), label(tool));
        QCOMPARE(button->isChecked(), tool == session.tool);
    }
    QCOMPARE(labelNamed(view, "colourStatus")->text(), QStringLiteral("Ready when you are"));
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("welcomeSheet")));

    view.rail()[5].second->click();
    QCOMPARE(session.tool, NavigationTool::brush);
    QVERIFY(view.rail()[5].second->isChecked());
    // A checkable button unchecks itself on a second click; the view has to put the mark back
    // because the session's tool did not change.
    view.rail()[5].second->click(); // the current tool stays checked
    QVERIFY(view.rail()[5].second->isChecked());
    // A refused switch puts the check mark back at once.
    session.setIsProjectBusy(true);
    // The busy session refuses the switch, but the button has already toggled itself. Both marks
    // are checked: off the refused tool and still on the brush.
    view.rail()[1].second->click();
    QCOMPARE(session.tool, NavigationTool::brush);
    QVERIFY(!view.rail()[1].second->isChecked());
    QVERIFY(view.rail()[5].second->isChecked());
}

void tst_ContentView::headersFollowToolFamilies()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    session.selectTool(NavigationTool::marquee);
    // A QPointer turns null when its widget is deleted, which lets the test see later that the old
    // bar is really gone and not just hidden.
    QPointer<QWidget> selection = view.headerWidget();
    QCOMPARE(selection->objectName(), QStringLiteral("toolHeader"));
    session.selectTool(NavigationTool::lasso);
    session.selectTool(NavigationTool::magic);
    // Marquee, lasso and magic share one bar. The same widget must survive the switch, so a
    // rebuild inside a family fails here even if the new bar looks the same.
    QCOMPARE(view.headerWidget(), selection.data());
    session.selectTool(NavigationTool::brush);
    QVERIFY(view.headerWidget() != selection.data());
    // Waited for, since the replaced bar may be deleted from the event loop and not during the
    // switch.
    QTRY_VERIFY(!selection);
    QPointer<QWidget> brush = view.headerWidget();
    session.selectTool(NavigationTool::smear);
    QCOMPARE(view.headerWidget(), brush.data());
    session.selectTool(NavigationTool::hand);
    QPointer<QWidget> navigation = view.headerWidget();
    session.selectTool(NavigationTool::zoom);
    QCOMPARE(view.headerWidget(), navigation.data());
    QVERIFY(navigation->findChild<QLineEdit *>(QStringLiteral("zoomPercentage")));
}

void tst_ContentView::eyedropperBarFollowsTheSession()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    session.selectTool(NavigationTool::eyedropper);
    QWidget *bar = view.headerWidget();
    // Selecting the tool that is already current must not rebuild the bar; the box found below
    // belongs to this very widget.
    session.selectTool(NavigationTool::eyedropper);
    QCOMPARE(view.headerWidget(), bar);
    auto *box = bar->findChild<QCheckBox *>(QStringLiteral("sampleRing"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Sample Ring"));
    QCOMPARE(box->isChecked(), session.showsSampleRing);
    // The link is tried both ways: a click on the box reaches the session, then a change in the
    // session reaches the box.
    box->click();
    QCOMPARE(session.showsSampleRing, box->isChecked());
    session.setShowsSampleRing(!session.showsSampleRing);
    QCOMPARE(box->isChecked(), session.showsSampleRing);
}

void tst_ContentView::statusTexts()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    // Five digits in the width bring out the thousands separator, and 200 shows that a smaller
    // number gets none.
    session.createDocument(10000, 200, false, 72, std::nullopt);
    QVERIFY(session.document);
    QCOMPARE(labelNamed(view, "canvasDimensions")->text(), QStringLiteral("10,000 × 200 px"));
    QCOMPARE(labelNamed(view, "colourStatus")->text(), QStringLiteral("sRGB · Transparent"));
    // An opaque background makes the picture opaque; hiding it makes it see-through again.
    session.createDocument(300, 200, true, 72, QColor(Qt::white));
    QCOMPARE(labelNamed(view, "colourStatus")->text(), QStringLiteral("sRGB · Opaque"));
    // The background is the one layer here, so hiding it leaves nothing opaque in the picture. The
    // status must follow the visible layers and not the colour the document was created with.
    session.toggleLayerVisibility(session.document->layers[0].id);
    QCOMPARE(labelNamed(view, "colourStatus")->text(), QStringLiteral("sRGB · Transparent"));
    session.createDocument(10000, 200, false, 72, std::nullopt);
    // Compared through percent() with the session's own zoom, so the check holds whatever zoom the
    // document opens at.
    QCOMPARE(labelNamed(view, "zoomStatus")->text(), ContentView::percent(session.viewport.zoom));
    QTRY_VERIFY(!view.findChild<QWidget *>(QStringLiteral("welcomeSheet")));
    auto *busy = view.findChild<QProgressBar *>();
    // isHidden() reads the widget's own flag and does not depend on whether its parents are on
    // screen.
    QVERIFY(busy->isHidden());
    session.setIsImporting(true);
    QVERIFY(!busy->isHidden());
    QCOMPARE(labelNamed(view, "activityStatus")->text(), QStringLiteral("Importing images…"));
    // This is a plain assignment, so the setter is called again after it to make the view refresh.
    // With both states on, the general text takes the place of the importing one.
    session.showsBusyIndicator = true;
    session.setIsImporting(true);
    QCOMPARE(labelNamed(view, "activityStatus")->text(), QStringLiteral("Working…"));
    // Rulers show only with a document and outside canvas-only mode.
    session.showsRulers = true;
    session.setCanvasOnly(false);
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("statusBar"))->isHidden());
}

// At the window's default width every hint reads from its start, and a tool bar wider than
// the window offers its hidden controls through an arrow; without a document neither shows.
void tst_ContentView::barsAndHintsAtDefaultWidth()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.resize(1180, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.selectTool(NavigationTool::move);
    // Nothing can be transformed without a document, so the bar exists but is hidden and the hint
    // is empty.
    QVERIFY(view.headerWidget()->isHidden());
    QVERIFY(labelNamed(view, "activityStatus")->text().isEmpty());

    session.createDocument(4000, 3000, true, 72, QColor(Qt::white));
    QTRY_VERIFY(view.headerWidget()->isVisible());
    auto *flip = view.headerWidget()->findChild<QWidget *>(QStringLiteral("flipVertical"));
    auto *strip = view.headerWidget()->findChild<QWidget *>(QStringLiteral("transformScroll"));
    QVERIFY(flip && strip);
    const auto shown = [&] {
        // Puts the button's rectangle into the strip's coordinates. It counts as shown only when
        // it lies wholly inside, so a half-scrolled button asks for another click.
        const QRect inStrip(flip->mapTo(strip, QPoint(0, 0)), flip->size());
        return strip->rect().contains(inStrip);
    };
    auto *right = strip->findChild<QAbstractButton *>(QStringLiteral("scrollStripRight"));
    QVERIFY(right);
    // Scrolls until the last control is in view, with ten clicks as the limit so that a strip that
    // does not move ends in a failure and not in an endless loop. While the control is out of view
    // the arrow must be offered.
    for (int i = 0; i < 10 && !shown(); ++i) {
        QTRY_VERIFY(right->isVisible());
        right->click();
    }
    QVERIFY(shown());
    // At the far end there is nothing more to the right, so that arrow goes and the left one
    // appears.
    QVERIFY(!right->isVisible());
    QTRY_VERIFY(strip->findChild<QAbstractButton *>(QStringLiteral("scrollStripLeft"))->isVisible());

    QLabel *status = labelNamed(view, "activityStatus");
    for (const NavigationTool tool : {NavigationTool::marquee, NavigationTool::lasso, NavigationTool::magic,
                                      NavigationTool::brush, NavigationTool::move}) {
        session.selectTool(tool);
        // Measures the text in the label's own font; a hint wider than the label would be cut off.
        QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->width(),
                 qPrintable(status->text()));
    }
}

void tst_ContentView::welcomeSheetCreatesTheCanvas()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    QPointer<QWidget> sheet = view.findChild<QWidget *>(QStringLiteral("welcomeSheet"));
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    sheet->findChild<QLineEdit *>(QStringLiteral("widthInput"))->setText(QStringLiteral("300"));
    sheet->findChild<QLineEdit *>(QStringLiteral("heightInput"))->setText(QStringLiteral("200"));
    // One click each on these two turns the sheet's defaults into the white background and the
    // resolution of 300 checked below.
    sheet->findChild<QAbstractButton *>(QStringLiteral("canvasBackground"))->click();
    sheet->findChild<QAbstractButton *>(QStringLiteral("canvasResolution"))->click();
    sheet->findChild<QAbstractButton *>(QStringLiteral("createCanvas"))->click();

    QVERIFY(session.document);
    QCOMPARE(session.document->width, 300);
    QCOMPARE(session.document->height, 200);
    QCOMPARE(session.document->resolution, 300.0);
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &background = session.document->layers[0];
    QCOMPARE(background.name, QStringLiteral("Background"));
    QVERIFY(background.image);
    const QImage pixels = background.image->image();
    QCOMPARE(pixels.size(), QSize(300, 200));
    QCOMPARE(pixels.pixelColor(0, 0), QColor(255, 255, 255));
    // (299, 199) is the last pixel of a 300 by 200 image, so together with (0, 0) it shows that
    // the fill reaches both corners.
    QCOMPARE(pixels.pixelColor(299, 199), QColor(255, 255, 255));
    QTRY_VERIFY(!sheet);
    QVERIFY(!view.findChild<QWidget *>(QStringLiteral("welcomeSheet")));

    // Without a document the tab greets the user again, with a fresh sheet.
    session.clearProject();
    QWidget *again = view.findChild<QWidget *>(QStringLiteral("welcomeSheet"));
    QVERIFY(again);
    QVERIFY(again->isVisible());
    // The width is back at the default 1920 and not the 300 typed before, which proves that the
    // sheet was built anew.
    QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("widthInput"))->text(), QStringLiteral("1920"));
    // The open button without a controller does nothing.
    again->findChild<QAbstractButton *>(QStringLiteral("openProject"))->click();
    QVERIFY(!session.document);
}

void tst_ContentView::canvasOnlyHidesTheChrome()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.resize(1000, 700);
    view.show();
    // The document has to exist before the mode is switched, because the tool bar is hidden
    // without one and could not come back in the second loop.
    session.createDocument(300, 200, true, 72, QColor(Qt::white));
    const QStringList named{QStringLiteral("toolRail"), QStringLiteral("layersPanelEdge"),
                            QStringLiteral("layersPanel"), QStringLiteral("statusBar"),
                            QStringLiteral("toolHeader")};
    session.setCanvasOnly(true);
    for (const QString &name : named)
        QVERIFY2(!view.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    session.setCanvasOnly(false);
    for (const QString &name : named)
        QVERIFY2(view.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
}

void tst_ContentView::percent_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1.0 << QStringLiteral("100%");
    QTest::newRow("0.125") << 0.125 << QStringLiteral("12.5%");
    QTest::newRow("32") << 32.0 << QStringLiteral("3,200%");
    QTest::newRow("0.999") << 0.999 << QStringLiteral("99.9%");
    // Rounding to one decimal gives 100.0, and a zero decimal is dropped: 0.9996 becomes 99.96,
    // then 100%, whereas 0.999 stays 99.9%.
    QTest::newRow("0.9996") << 0.9996 << QStringLiteral("100%");
    QTest::newRow("0.001") << 0.001 << QStringLiteral("0.1%");
    QTest::newRow("10") << 10.0 << QStringLiteral("1,000%");
}

void tst_ContentView::percent()
{
    QFETCH(double, zoom);
    QFETCH(QString, text);
    QCOMPARE(ContentView::percent(zoom), text);
}

void tst_ContentView::hint_data()
{
    // The numbers are raw enum values, cast back in hint(). Reordering the tools, icon kinds or
    // shapes therefore changes what a row means without a compile error.
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("blur");
    QTest::addColumn<int>("shape");
    QTest::addColumn<QString>("starts");
    QTest::newRow("rectangle marquee") << 1 << 0 << 0 << 0 << QStringLiteral("Drag a rectangle · ");
    QTest::newRow("ellipse marquee") << 1 << 1 << 0 << 0 << QStringLiteral("Drag an ellipse · ");
    QTest::newRow("polygonal lasso") << 2 << 2 << 0 << 0 << QStringLiteral("Click corners · ");
    QTest::newRow("freehand lasso") << 2 << 0 << 0 << 0 << QStringLiteral("Drag to select · ");
    QTest::newRow("object") << 3 << 4 << 0 << 0 << QStringLiteral("Click an object to select");
    QTest::newRow("eraser") << 5 << 3 << 0 << 0 << QStringLiteral("Drag to erase · ");
    QTest::newRow("liquify") << 8 << 0 << 0 << 0 << QStringLiteral("Drag to push pixels · [ ] size · Shift-[ ] hardness · 1–0 strength · Space to pan");
    QTest::newRow("blur") << 8 << 0 << 1 << 0 << QStringLiteral("Drag to soften · ");
    QTest::newRow("smudge") << 8 << 0 << 2 << 0 << QStringLiteral("Drag to smudge · ");
    // A blur mode that is neither 1 nor 2 falls back to the text for pushing pixels, the same as
    // mode 0.
    QTest::newRow("other blur mode") << 8 << 0 << 7 << 0 << QStringLiteral("Drag to push pixels · ");
    QTest::newRow("rectangle") << 10 << 0 << 0 << 0 << QStringLiteral("Drag to draw a shape on a new layer · Shift square · ");
    QTest::newRow("ellipse") << 10 << 0 << 0 << 1 << QStringLiteral("Drag to draw a shape on a new layer · Shift circle · ");
    QTest::newRow("line") << 10 << 0 << 0 << 2 << QStringLiteral("Drag to draw a shape on a new layer · Shift 45° · ");
    QTest::newRow("eyedropper") << 12 << 0 << 0 << 0 << QStringLiteral("Click to sample");
    QTest::newRow("no tool") << 15 << 0 << 0 << 0 << QStringLiteral("No tool selected · Press a tool's key to pick one · Space to pan");
}

void tst_ContentView::hint()
{
    QFETCH(int, tool);
    QFETCH(int, kind);
    QFETCH(int, blur);
    QFETCH(int, shape);
    QFETCH(QString, starts);
    const QString text = ContentView::hint(NavigationTool(tool), ToolIconKind(kind), blur, ShapeKind(shape));
    QVERIFY2(text.startsWith(starts), qPrintable(text));
    // 15 is the last value with a hint and 16 the first without. An unknown tool must throw and
    // not return an empty text.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, ContentView::hint(NavigationTool(16), ToolIconKind::plain, 0, ShapeKind::rectangle));
}

void tst_ContentView::storedPanelWidth_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("warning");
    QTest::newRow("unset") << QVariant() << 252.0 << QString();
    // 202 and 352 are both allowed, so the range includes its ends. 201.9 and 352.5 fall just
    // outside and give the default 252; a bad value is replaced, not moved to the nearest end.
    QTest::newRow("202") << QVariant(202.0) << 202.0 << QString();
    QTest::newRow("352") << QVariant(352.0) << 352.0 << QString();
    QTest::newRow("201.9") << QVariant(201.9) << 252.0 << QStringLiteral("layersPanelWidth 201.9 is out of range, using 252");
    QTest::newRow("352.5") << QVariant(352.5) << 252.0 << QStringLiteral("layersPanelWidth 352.5 is out of range, using 252");
    QTest::newRow("400") << QVariant(400) << 252.0 << QStringLiteral("layersPanelWidth 400 is out of range, using 252");
    QTest::newRow("negative") << QVariant(-5) << 252.0 << QStringLiteral("layersPanelWidth -5 is out of range, using 252");
    QTest::newRow("text") << QVariant(QStringLiteral("wide")) << 252.0 << QStringLiteral("layersPanelWidth wide is out of range, using 252");
}

void tst_ContentView::storedPanelWidth()
{
    QFETCH(QVariant, stored);
    QFETCH(double, width);
    QFETCH(QString, warning);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("layersPanelWidth"), stored);
    // Reads twice because a bad value is not repaired: the second read must warn again.
    // ignoreMessage() covers one message and fails the test if it does not come, so it is set up
    // inside the loop.
    for (int read = 0; read < 2; ++read) {
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(ContentView::layersPanelWidth(), width);
    }
    // For the unset row both sides are invalid variants, which shows that the default is not
    // stored either.
    QCOMPARE(QSettings().value(QStringLiteral("layersPanelWidth")), stored); // nothing written
}

void tst_ContentView::panelEdgeDrag()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.resize(1200, 700);
    view.show();
    QWidget *edge = view.findChild<QWidget *>(QStringLiteral("layersPanelEdge"));
    QWidget *panel = view.findChild<QWidget *>(QStringLiteral("layersPanel"));
    QCOMPARE(panel->width(), 252);
    // The right button must not start a drag, so the same move that widens the panel below leaves
    // it at 252 here.
    QTest::mousePress(edge, Qt::RightButton, {}, QPoint(4, 50));
    QTest::mouseMove(edge, QPoint(-26, 50));
    QCOMPARE(panel->minimumWidth(), 252);
    QTest::mouseRelease(edge, Qt::RightButton, {}, QPoint(-26, 50));

    QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(4, 50));
    QTest::mouseMove(edge, QPoint(-26, 50));
    // The panel lies to the right of its edge, so moving left widens it: from x = 4 to x = -26 is
    // 30 pixels, and 252 + 30 = 282. The width is stored during the move, before the button is
    // released.
    QCOMPARE(panel->minimumWidth(), 282);
    QCOMPARE(QSettings().value(QStringLiteral("layersPanelWidth")).toDouble(), 282.0);
    QTest::mouseMove(edge, QPoint(400, 50));
    // Far to the right the width stops at the lower limit of 202. A drag is held within the range,
    // unlike a stored value, which is replaced by the default.
    QCOMPARE(panel->minimumWidth(), 202);
    QTest::mouseRelease(edge, Qt::LeftButton, {}, QPoint(400, 50));
    // With the key removed, any write by the next move would show up as the key coming back.
    QSettings().remove(QStringLiteral("layersPanelWidth"));
    QTest::mouseMove(edge, QPoint(-300, 50)); // no drag after the release
    QCOMPARE(panel->minimumWidth(), 202);
    QVERIFY(!QSettings().contains(QStringLiteral("layersPanelWidth")));
}

void tst_ContentView::oneAlertPerError()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    session.setImportError(QStringLiteral("first"));
    session.setImportError(QStringLiteral("second"));
    QList<QMessageBox *> boxes = view.findChildren<QMessageBox *>();
    // findChildren() also returns hidden boxes, so one result means that the second error did not
    // leave an extra box behind. The latest text wins.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("Import couldn’t finish"));
    QCOMPARE(boxes.first()->informativeText(), QStringLiteral("second"));
    // Dismissing the box has to clear the error in the session too, or the next refresh would find
    // it still set.
    boxes.first()->buttons().first()->click();
    QCOMPARE(session.importError, std::nullopt);
    QTRY_VERIFY(view.findChildren<QMessageBox *>().isEmpty());

    // Cleared by the session: the box closes and nothing is dismissed twice.
    session.setCropError(QStringLiteral("no room"));
    QCOMPARE(view.findChildren<QMessageBox *>().size(), 1);
    session.setCropError(std::nullopt);
    QTRY_VERIFY(view.findChildren<QMessageBox *>().isEmpty());
}

void tst_ContentView::dropsWithoutImagesAreRefused()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QVERIFY(!view.acceptsDrop(text));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
    QVERIFY(!view.acceptsDrop(remote));
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    // A local file URL is enough at this point: the test never creates /tmp/a.png. The web address
    // with the same ending is refused because it is not a local file.
    QVERIFY(view.acceptsDrop(local));
    // While a layer is being renamed, even the drop accepted a moment ago is refused.
    session.setRenamingLayerID(QUuid::createUuid());
    QVERIFY(!view.acceptsDrop(local));
}

void tst_ContentView::effectOfAGoneLayerEndsItsEditing()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    session.createDocument(8, 8, true, 72, QColor(Qt::white));
    // The random id matches no layer of the document. The field is assigned directly, so changed()
    // is emitted by hand to let the view notice.
    session.effectsEditing = LayerEffectSelection{QUuid::createUuid(), LayerEffectKind::stroke};
    Q_EMIT session.changed();
    QVERIFY(!session.effectsEditing);
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(top->objectName() != QLatin1String("effectsPanel") || !top->isVisible());
}

namespace {

// The shown panel window of that name, or null.
QWidget *shownPanel(const QString &name)
{
    // Looks among the top-level widgets first, then at their children that are windows themselves.
    // A closed panel may be kept for reuse, so it must be visible to count, and an embedded child
    // of the same name is passed over.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            return top;
        for (QWidget *child : top->findChildren<QWidget *>(name)) {
            if (child->isWindow() && child->isVisible())
                return child;
        }
    }
    return nullptr;
}

} // namespace

// A filter edit shows its sheet in a panel titled with the filter's name; the panel goes with the
// edit, closing it cancels the edit, and an edit repeating the last filter shows none.
void tst_ContentView::filterPanelFollowsTheEdit()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    session.createDocument(40, 30, true, 72, QColor(Qt::white));
    session.beginFilter(FilterKind::gaussianBlur, false);
    QWidget *panel = shownPanel(QStringLiteral("filterPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Gaussian Blur"));
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("radiusField")));

    session.cancelFilter();
    QVERIFY(!shownPanel(QStringLiteral("filterPanel")));

    // A new edit gets a new sheet, of its own kind.
    session.beginFilter(FilterKind::motionBlur, false);
    panel = shownPanel(QStringLiteral("filterPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Motion Blur"));
    // The old sheet may stay inside the panel until the event loop deletes it, so its field is
    // waited out; the new sheet's field must be there already.
    QTRY_VERIFY(!panel->findChild<QWidget *>(QStringLiteral("radiusField")));
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("distanceField")));
    // Closing the window is a way to cancel: the edit has to end in the session as well, not just
    // leave the screen.
    panel->close();
    QVERIFY(!session.filterEdit);
    QVERIFY(!shownPanel(QStringLiteral("filterPanel")));

    // Repeating needs a last filter to repeat, so it is set here without running one.
    session.setLastFilter(FilterKind::gaussianBlur);
    session.beginFilter(FilterKind::gaussianBlur, true);
    QVERIFY(session.filterEdit && session.filterEdit->repeating);
    QVERIFY(!shownPanel(QStringLiteral("filterPanel")));
    session.cancelFilter();
    // A started filter may still have work on the global pool. It is waited for, and its queued
    // results are delivered, while the session and the view still exist.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// A pending Expand, Contract or Feather shows the amount sheet in a panel titled after it; Return
// confirms the amount, Escape and closing the panel drop the prompt.
void tst_ContentView::selectionAmountPanelFollowsThePrompt()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.show();
    session.createDocument(40, 30, true, 72, QColor(Qt::white));
    QPainterPath square;
    square.addRect(5, 5, 20, 20);
    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    session.promptSelectionAmount(SelectionAmountOperation::Feather);
    QWidget *panel = shownPanel(QStringLiteral("selectionAmountPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Feather Selection"));
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("amountField"));
    QVERIFY(field);
    // The sheet around the note has a fixed width of 380, so a longer note has to wrap and must
    // not widen the panel.
    QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("amountNote"))->parentWidget()->width(), 380);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!session.selectionAmountOperation);
    QVERIFY(!shownPanel(QStringLiteral("selectionAmountPanel")));

    session.promptSelectionAmount(SelectionAmountOperation::Expand);
    panel = shownPanel(QStringLiteral("selectionAmountPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Expand Selection"));
    QTRY_COMPARE(panel->findChildren<QLineEdit *>(QStringLiteral("amountField")).size(), 1); // the old sheet goes
    field = panel->findChild<QLineEdit *>(QStringLiteral("amountField"));
    field->setText(QStringLiteral("3"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!session.selectionAmountOperation);
    // Expanding by 3 moves each side outwards: the left and top go from 5 to 2, and the size from
    // 20 to 20 + 2 × 3 = 26. The earlier Feather was dropped, so it leaves no trace here.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(2, 2, 26, 26));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Expand Selection"));

    session.promptSelectionAmount(SelectionAmountOperation::Contract);
    panel = shownPanel(QStringLiteral("selectionAmountPanel"));
    QVERIFY(panel);
    panel->close();
    QVERIFY(!session.selectionAmountOperation);
}

void tst_ContentView::quickLookIsLaidOutAsTheDocument()
{
    // While a photo opened into the empty canvas shows its quick look, the welcome sheet is gone
    // and the tool's bar is shown, as they will be with the document: the canvas keeps its size
    // when the decode ends, so the picture does not move.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(photo.save(path, "JPEG", 90));
    // Starts with no permits, so the decoder below blocks until the test releases one. It is
    // declared before the session, because the decoder keeps a reference to it and may still run
    // while the session ends.
    QSemaphore release;
    // Holds the full decode back so that the quick look stays on screen long enough to be
    // measured; after that the real decoder does the work. The override is static and would reach
    // later sessions if it were not reset.
    EditorSession::importDecoderOverride = [&release](const QString &file, std::optional<QSizeF>, qint64 budget,
                                                      bool composite) {
        release.acquire();
        return ImageImporter::decode(file, budget, composite);
    };

    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    // A failed check must not leave the decode waiting, nor the session's end waiting for it.
    const auto restore = qScopeGuard([&release] {
        release.release(8);
        EditorSession::importDecoderOverride = {};
    });
    view.resize(1100, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.importImages({QUrl::fromLocalFile(path)}, std::nullopt, {});
    // The preview must appear although the decode is still blocked, so it cannot come from the
    // decoded image.
    QTRY_VERIFY(session.importPreview().has_value());
    QTRY_VERIFY(!view.findChild<QWidget *>(QStringLiteral("welcomeSheet")));
    QWidget *header = view.findChild<QWidget *>(QStringLiteral("toolHeader"));
    QVERIFY(header);
    QVERIFY(header->isVisible());
    QCoreApplication::processEvents();
    // Taken after pending layout events are done, with the welcome sheet gone and the bar shown;
    // an earlier reading could catch the canvas in the middle of a change.
    const QRect canvasBefore = view.canvasWidget()->geometry();

    // One permit lets the single decode finish, and the document then takes the place of the
    // preview.
    release.release();
    QTRY_VERIFY(session.document.has_value());
    QTRY_VERIFY(!session.importPreview().has_value());
    QCoreApplication::processEvents();
    QVERIFY(header->isVisible());
    QCOMPARE(view.canvasWidget()->geometry(), canvasBefore);
}

// Makes the QApplication that widgets need and runs the slots. The moc output is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_ContentView)
#include "tst_ContentView.moc"
