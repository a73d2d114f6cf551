/*
 * Runs two commands that depend on a model file, selecting the subject and removing the
 * background, first without that file and then with a small fixture in its place. The commands
 * finish later, so the tests start one, spin the event loop until its completion or rendering flag
 * changes, and then look at the selection, mask, error and undo titles. The slots share the data
 * folder, which makes their order part of the setup.
 */
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

namespace {

// Sets the document without an undo entry. The caller's image is left as it was, so a test can
// later compare the layer's pixels with it. It may also be called on a session that is still
// working.
void open(EditorSession &session, const QImage &image)
{
    CanvasDocument document(image.width(), image.height());
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(image, std::move(thumbnail), QStringLiteral("L")), QPointF(0, 0));
    document.layers = LayerList({layer});
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(document.layers.back().id);
}

// Messages logged while the object lives.
struct LogCapture
{
    // Static because the message handler is a plain function pointer and cannot capture an
    // instance. Only one capture should therefore live at a time.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        lines.clear();
        // The captured lines are not passed on to the earlier handler, which is kept only to be
        // put back by the destructor.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            lines << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static bool contains(const QString &text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(text); });
    }
};

QPainterPath box(double x, double y, double width, double height)
{
    QPainterPath path;
    path.addRect(x, y, width, height);
    return path;
}

} // namespace

// Qt Test runs the slots in the order declared. The first needs the folder without a model,
// selectsTheSubject copies one in, and the last relies on that copy.
class tst_SelectSubject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutTheModel();
    void selectsTheSubject_data();
    void selectsTheSubject();
    void documentReplacedWhileRunning();
    void removeBackgroundWritesTheMask();
};

void tst_SelectSubject::withoutTheModel()
{
    EditorSession session;
    open(session, TestSupport::solidImage(640, 480, 90, 120, 40, 255));
    // Gives the failure something to spoil: the same selection must still be there at the end.
    session.setSelection(DocumentSelection(box(1, 1, 5, 5), false, 0), QStringLiteral("Seed"));
    const DocumentSelection before = *session.selection();
    LogCapture log;
    int completions = 0;
    QVERIFY(session.canSelectSubject());
    session.selectSubject(SelectionMode::New, [&] { ++completions; });
    // Busy from the moment the call returns, before the event loop has turned, so a second request
    // cannot slip in.
    QVERIFY(session.isProjectBusy);
    QVERIFY(!session.canSelectSubject());
    session.selectSubject(SelectionMode::New, [&] { ++completions; }); // refused while busy
    // Two in all: the refused request runs its completion as well as the one that fails for want
    // of a model.
    QTRY_COMPARE_WITH_TIMEOUT(completions, 2, 20000);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(session.brushError);
    // Worded for Select Subject, not for Remove Background.
    QVERIFY2(session.brushError->startsWith(
                 QStringLiteral("Select Subject could not use its model: vellanor/u2net.onnx is in no data folder (")),
             qPrintable(*session.brushError));
    // The log line does name Remove Background; only the error shown to the user has to name the
    // command that was used.
    QVERIFY(log.contains(QStringLiteral("Remove Background finds no model in")));
    QVERIFY(log.contains(QStringLiteral("Select Subject failed:")));
    QCOMPARE(*session.selection(), before);
    // The wait above stops as soon as the count reaches 2, so a completion that ran twice would
    // only show after some more time.
    QTest::qWait(50);
    QCOMPARE(completions, 2);
}

void tst_SelectSubject::selectsTheSubject_data()
{
    // Carried as an int and cast back in the test. In the expected boxes x scales by 2 and y by
    // 1.5: 80 becomes 160 across and 120 down.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("expected");
    // square: the subject is [80, 240)^2 of the model's grid, (160, 120)-(480, 360) on 640 x 480.
    QTest::newRow("new") << int(SelectionMode::New) << QRectF(160, 120, 320, 240);
    // The seed (1, 1) to (6, 6) joined with the subject bounds (1, 1) to (480, 360), which is 479
    // x 359.
    QTest::newRow("add") << int(SelectionMode::Add) << QRectF(1, 1, 479, 359);
    // The subject does not touch the seed, so taking it away leaves the seed whole.
    QTest::newRow("subtract") << int(SelectionMode::Subtract) << QRectF(1, 1, 5, 5);
}

void tst_SelectSubject::selectsTheSubject()
{
    QFETCH(int, mode);
    QFETCH(QRectF, expected);
    // Installed after the first failure: the next use finds it without a restart.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vellanor";
    QDir().mkpath(folder);
    // QFile::copy does not overwrite and would return false for the second row, so the file is
    // copied only when absent.
    if (!QFile::exists(folder + "/u2net.onnx"))
        QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tools/fixtures/square.onnx"), folder + "/u2net.onnx"));
    EditorSession session;
    open(session, TestSupport::solidImage(640, 480, 90, 120, 40, 255));
    session.setSelection(DocumentSelection(box(1, 1, 5, 5), false, 0), QStringLiteral("Seed"));
    bool done = false;
    session.selectSubject(SelectionMode(mode), [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QVERIFY2(!session.brushError, qPrintable(session.brushError.value_or(QString())));
    QVERIFY(session.selection());
    const QRectF bounds = session.selection()->path.boundingRect();
    // Each edge may be off by one pixel, since the matte is scaled from the model's grid to the
    // document.
    QVERIFY2(std::abs(bounds.left() - expected.left()) <= 1 && std::abs(bounds.top() - expected.top()) <= 1
                 && std::abs(bounds.right() - expected.right()) <= 1
                 && std::abs(bounds.bottom() - expected.bottom()) <= 1,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.top()).arg(bounds.right()).arg(bounds.bottom())));
    // Subtracting leaves the seed as it was, so no title is asked of that row.
    if (SelectionMode(mode) != SelectionMode::Subtract)
        QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Select Subject"));
}

void tst_SelectSubject::documentReplacedWhileRunning()
{
    EditorSession session;
    open(session, TestSupport::solidImage(640, 480, 90, 120, 40, 255));
    int completions = 0;
    session.selectSubject(SelectionMode::New, [&] { ++completions; });
    // Replaced before the event loop turns, so the result arrives for a document that is gone. The
    // new one has the same size and pixels, so likeness alone must not let the result in.
    open(session, TestSupport::solidImage(640, 480, 90, 120, 40, 255));
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
    QVERIFY(!session.isProjectBusy);
    // A late result would show here as a selection, or below as an undo entry. The completion and
    // the busy flag are settled all the same.
    QVERIFY(!session.selection());
    QVERIFY(session.history.undoEntries().empty());
}

void tst_SelectSubject::removeBackgroundWritesTheMask()
{
    // The square model is installed: the preview fades the background, the commit writes the
    // matte as the layer's mask and leaves its pixels alone.
    EditorSession session;
    const QImage image = TestSupport::solidImage(640, 480, 90, 120, 40, 255);
    open(session, image);
    session.beginFilter(FilterKind::removeBackground, false);
    QVERIFY(session.filterEdit);
    // The edit exists as soon as the filter begins; its preview or error is read once isRendering
    // drops.
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering, 20000);
    QVERIFY2(!session.filterEdit->error, qPrintable(session.filterEdit->error.value_or(QString())));
    QVERIFY(session.filterEdit->preview);
    // Index 3 is alpha. (320, 240) is the middle of the subject, (20, 20) lies well outside it.
    QCOMPARE(TestSupport::pixelAt(*session.filterEdit->preview, 320, 240)[3], 255);
    QCOMPARE(TestSupport::pixelAt(*session.filterEdit->preview, 20, 20)[3], 0);
    bool done = false;
    session.commitFilter([&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QVERIFY(!session.isProjectBusy);
    const ImageLayer layer = session.document->layers[0];
    QVERIFY(layer.mask);
    QVERIFY(layer.mask->enabled);
    const QImage mask = layer.mask->image.image();
    QCOMPARE(mask.size(), image.size());
    QCOMPARE(mask.pixelColor(320, 240).value(), 255);
    QCOMPARE(mask.pixelColor(20, 20).value(), 0);
    QCOMPARE(layer.image->image(), image);
    QVERIFY(session.isMaskSelected);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Remove Background"));
}

QTEST_MAIN(tst_SelectSubject)
#include "tst_SelectSubject.moc"
