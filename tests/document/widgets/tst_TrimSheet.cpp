/*
 * Checks the trim dialog on its own and through ProjectController. Alone, the sheet hands its
 * choice to a callback that records the call count and the last options; an empty optional stands
 * for Cancel. Through the controller, a document with a small opaque island is trimmed: the dialog
 * appears as a child of the window, so the tests poll for it, click a button and then poll for the
 * completion callback before looking at the document and its undo history.
 */
#include "document/widgets/TrimSheet.h"

#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "project/widgets/ProjectController.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Records what the sheet reported.
struct Answers
{
    int calls = 0;
    // Empty both before a report and after Cancel; calls tells the two apart.
    std::optional<TrimOptions> last;
};

std::function<void(std::optional<TrimOptions>)> recorder(Answers &answers)
{
    // Holds a reference, so the Answers object must outlive the sheet; the tests declare it first.
    return [&answers](std::optional<TrimOptions> options) {
        ++answers.calls;
        answers.last = options;
    };
}

template<typename T>
T *child(QWidget &parent, const char *name)
{
    // Matches by type as well as object name, so a widget of another class also counts as missing
    // and aborts the run.
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

// A 100 x 80 document opaque only in x 10 to 19, y 5 to 9.
void openIsland(EditorSession &session)
{
    // Alpha 0 around the island gives a trim by transparent pixels something to cut on all four
    // sides: 10 left, 80 right, 5 top, 70 bottom.
    QImage image = TestSupport::solidImage(100, 80, 0, 0, 0, 0);
    for (int y = 5; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    QImage thumbnail = PixelAdjust::thumbnail(image);
    CanvasDocument document(100, 80);
    document.layers.push_back(ImageLayer(ImportedImage(image, thumbnail, QStringLiteral("Island")), QPointF()));
    session.document = document;
    session.setActiveLayerID(document.layers[0].id);
}

QDialog *shownDialog(QWidget &window)
{
    // Hidden dialogs are passed over; nullptr lets the caller keep polling.
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class tst_TrimSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void sidesEnableOK();
    void reports_data();
    void reports();
    void cancelReportsNone();
    void trimThroughController();
    void cancelledTrimChangesNothing();
};

void tst_TrimSheet::layout()
{
    Answers answers;
    TrimSheet sheet(recorder(answers), nullptr);
    sheet.show();
    QCOMPARE(sheet.width(), 320);
    const QList<QLabel *> labels = sheet.findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    // Relies on the title being the first label among the sheet's children.
    QCOMPARE(labels.first()->text(), QStringLiteral("Trim"));
    QCOMPARE(labels.first()->font().pixelSize(), 17);
    QStringList texts;
    for (const char *name : {"trimBasedOn0", "trimBasedOn1", "trimBasedOn2"})
        texts << child<QRadioButton>(sheet, name)->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("Transparent Pixels"), QStringLiteral("Top Left Pixel Color"),
                                 QStringLiteral("Bottom Right Pixel Color")}));
    QVERIFY(child<QRadioButton>(sheet, "trimBasedOn0")->isChecked());
    for (const char *name : {"trimTop", "trimBottom", "trimLeft", "trimRight"})
        QVERIFY(child<QCheckBox>(sheet, name)->isChecked());
    QVERIFY(child<QPushButton>(sheet, "trimOK")->isDefault());
    // In a dialog a focused autoDefault button takes over Return; with this off, OK keeps it.
    QVERIFY(!child<QPushButton>(sheet, "trimCancel")->autoDefault());
    QCOMPARE(answers.calls, 0);
}

void tst_TrimSheet::sidesEnableOK()
{
    Answers answers;
    TrimSheet sheet(recorder(answers), nullptr);
    QPushButton *ok = child<QPushButton>(sheet, "trimOK");
    // setChecked() changes the state without a click, so OK has to follow the boxes' state. It
    // needs at least one side: none, right, none and top give off, on, off, on.
    for (const char *name : {"trimTop", "trimBottom", "trimLeft", "trimRight"})
        child<QCheckBox>(sheet, name)->setChecked(false);
    QVERIFY(!ok->isEnabled());
    child<QCheckBox>(sheet, "trimRight")->setChecked(true);
    QVERIFY(ok->isEnabled());
    child<QCheckBox>(sheet, "trimRight")->setChecked(false);
    QVERIFY(!ok->isEnabled());
    child<QCheckBox>(sheet, "trimTop")->setChecked(true);
    QVERIFY(ok->isEnabled());
}

void tst_TrimSheet::reports_data()
{
    QTest::addColumn<QString>("basis");
    QTest::addColumn<QStringList>("unchecked");
    // basedOn is the enum's integer value, matching the digit in the radio button's name. The
    // sides start checked, so a row lists the ones to click off.
    QTest::addColumn<int>("basedOn");

    QTest::newRow("defaults") << "trimBasedOn0" << QStringList() << 0;
    QTest::newRow("top left, no bottom") << "trimBasedOn1" << QStringList{QStringLiteral("trimBottom")} << 1;
    QTest::newRow("bottom right, left only") << "trimBasedOn2"
                                             << QStringList{QStringLiteral("trimTop"), QStringLiteral("trimBottom"),
                                                            QStringLiteral("trimRight")}
                                             << 2;
}

void tst_TrimSheet::reports()
{
    QFETCH(QString, basis);
    QFETCH(QStringList, unchecked);
    QFETCH(int, basedOn);
    Answers answers;
    TrimSheet sheet(recorder(answers), nullptr);
    sheet.show();
    QTest::mouseClick(child<QRadioButton>(sheet, qPrintable(basis)), Qt::LeftButton);
    for (const QString &name : unchecked)
        QTest::mouseClick(child<QCheckBox>(sheet, qPrintable(name)), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(sheet, "trimOK"), Qt::LeftButton);

    QCOMPARE(answers.calls, 1);
    QVERIFY(answers.last);
    QCOMPARE(int(answers.last->basedOn), basedOn);
    QCOMPARE(answers.last->top, !unchecked.contains(QStringLiteral("trimTop")));
    QCOMPARE(answers.last->bottom, !unchecked.contains(QStringLiteral("trimBottom")));
    QCOMPARE(answers.last->left, !unchecked.contains(QStringLiteral("trimLeft")));
    QCOMPARE(answers.last->right, !unchecked.contains(QStringLiteral("trimRight")));
    QCOMPARE(int(answers.last->tolerance), 0);
    QVERIFY(sheet.isVisible()); // the owner closes it, not the sheet
}

void tst_TrimSheet::cancelReportsNone()
{
    Answers answers;
    TrimSheet sheet(recorder(answers), nullptr);
    sheet.show();
    QTest::mouseClick(child<QPushButton>(sheet, "trimCancel"), Qt::LeftButton);
    QCOMPARE(answers.calls, 1);
    QVERIFY(!answers.last);
}

void tst_TrimSheet::trimThroughController()
{
    EditorSession session;
    openIsland(session);
    ProjectController controller(session);
    QWidget window;
    window.show();
    // The dialog is looked up among this window's children, so the window is set before trim() is
    // called.
    controller.window = &window;
    bool finished = false;
    controller.trim([&finished] { finished = true; });

    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownDialog(window)) != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Trim"));
    // The session is busy while the dialog waits for an answer, and free again once the callback
    // has run.
    QVERIFY(session.isProjectBusy);
    QTest::mouseClick(child<QPushButton>(*dialog, "trimOK"), Qt::LeftButton);

    QTRY_VERIFY(finished);
    QVERIFY(!session.isProjectBusy);
    // x 10 to 19 gives width 10, y 5 to 9 gives height 5. The layer moves by -10 so that the
    // island starts at the new left edge.
    QCOMPARE(session.document->width, 10);
    QCOMPARE(session.document->height, 5);
    QCOMPARE(session.document->layers[0].transform.x, -10.0);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Trim"));
    session.undo();
    QCOMPARE(session.document->width, 100);
}

void tst_TrimSheet::cancelledTrimChangesNothing()
{
    EditorSession session;
    openIsland(session);
    // A copy taken before the trim, so the whole document can be compared afterwards.
    const CanvasDocument before = *session.document;
    ProjectController controller(session);
    QWidget window;
    window.show();
    controller.window = &window;
    bool finished = false;
    controller.trim([&finished] { finished = true; });

    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownDialog(window)) != nullptr);
    QTest::mouseClick(child<QPushButton>(*dialog, "trimCancel"), Qt::LeftButton);
    // Cancel still runs the completion callback, so a caller waiting for it is not left hanging.
    QTRY_VERIFY(finished);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
}

QTEST_MAIN(tst_TrimSheet)
#include "tst_TrimSheet.moc"
