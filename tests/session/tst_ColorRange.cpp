/*
 * Drives the session's colour range mode from opening to OK or Cancel on a small image, half red
 * and half blue. Clicks and setting changes raise a revision number, and the matching result is
 * installed later as a live selection with a preview, so tests wait for the two revisions to meet
 * before reading either. The live selection stays out of the undo list; OK records one entry, and
 * Cancel puts back the selection saved at the start. While the mode is on, other edits are
 * refused.
 */
#include "session/EditorSession.h"

#include "support/TestSupport.h"

#include <QtTest>

namespace {

// A document of one layer: red on the left half, blue on the right.
void open(EditorSession &session, int width = 40, int height = 20)
{
    // The image starts uninitialised, so the loops must write every pixel. With the default width
    // of 40, columns 0 to 19 become red and 20 to 39 blue.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    }
    CanvasDocument document(width, height);
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.history.reset();
    // The document holds a copy of the layer, and the local one still serves here because both
    // carry the same id.
    session.setActiveLayerID(layer.id);
}

QPainterPath rect(double x, double y, double w, double h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

// Waits until the newest request's result is installed.
bool settled(const EditorSession &session)
{
    // Runs the event loop while waiting and returns false on timeout, so callers must check it. An
    // older result does not satisfy the test, as its revision is behind. It is also true once the
    // mode has ended, when colorRange is empty and must not be dereferenced.
    return QTest::qWaitFor([&] {
        return !session.colorRange || session.colorRange->installedRevision == session.colorRange->revision;
    });
}

} // namespace

class tst_ColorRange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fuzzinessIsRoundedAndClamped_data();
    void fuzzinessIsRoundedAndClamped();
    void clicksChooseTheList_data();
    void clicksChooseTheList();
    void pickedRedSelectsTheRedHalf();
    void okRecordsTheCurrentSettings();
    void cancelRestoresTheSavedSelection();
    void theModeHoldsOtherEdits();
};

void tst_ColorRange::fuzzinessIsRoundedAndClamped_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("rounds down") << 40.4 << 40.0;
    // Tells rounding half up from rounding half to even, which would give 40.
    QTest::newRow("half rounds up") << 40.5 << 41.0;
    QTest::newRow("negative") << -5.0 << 0.0;
    QTest::newRow("too large") << 250.0 << 200.0;
    // NaN fails every ordered comparison, so a plain clamp could let it through; the rule is that
    // it becomes 0.
    QTest::newRow("not a number") << qQNaN() << 0.0;
    QTest::newRow("infinite") << qInf() << 200.0;
}

void tst_ColorRange::fuzzinessIsRoundedAndClamped()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    EditorSession session;
    open(session);
    session.beginColorRange();
    QVERIFY(session.colorRange);
    session.setColorRangeFuzziness(value);
    QCOMPARE(session.colorRange->fuzziness, stored);
    const int revision = session.colorRange->revision;
    // The comparison has to use the cleaned value: 40.4 is stored as 40, so comparing the raw
    // number would see a change each time and start a needless request.
    session.setColorRangeFuzziness(value); // the same value again starts nothing
    QCOMPARE(session.colorRange->revision, revision);
    session.setColorRangeInvert(false); // Invert again does
    QCOMPARE(session.colorRange->revision, revision + 1);
}

void tst_ColorRange::clicksChooseTheList_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("remove");
    // These two columns count colours, not bytes.
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("removed");
    // A first plain click on blue picked it; this is the second click.
    QTest::newRow("plain replaces") << QPointF(5, 5) << false << false << 1 << 0;
    QTest::newRow("shift adds") << QPointF(5, 5) << true << false << 2 << 0;
    QTest::newRow("alt removes") << QPointF(5, 5) << false << true << 1 << 1;
    // Remove wins when both keys are held.
    QTest::newRow("both remove") << QPointF(5, 5) << true << true << 1 << 1;
    // The image is 40 wide, so x = 40 is the first position outside it.
    QTest::newRow("outside ignored") << QPointF(40, 5) << false << false << 1 << 0;
    // Truncating -0.5 to an integer gives 0, a valid column, so the sign has to be considered
    // before any such conversion.
    QTest::newRow("negative ignored") << QPointF(-0.5, 5) << false << false << 1 << 0;
    QTest::newRow("not finite ignored") << QPointF(qQNaN(), 5) << false << false << 1 << 0;
}

void tst_ColorRange::clicksChooseTheList()
{
    QFETCH(QPointF, point);
    QFETCH(bool, add);
    QFETCH(bool, remove);
    QFETCH(int, picked);
    QFETCH(int, removed);
    EditorSession session;
    open(session);
    session.beginColorRange();
    session.sampleColorRange(QPointF(30, 5), false, false);
    session.sampleColorRange(point, add, remove);
    // Colours are stored flat, three bytes each, so a list of 6 bytes holds two.
    QCOMPARE(int(session.colorRange->pickedColors.size()) / 3, picked);
    QCOMPARE(int(session.colorRange->removedColors.size()) / 3, removed);
    // The colour at the border between the halves is the alpha-weighted mean of the window.
    session.sampleColorRange(QPointF(20, 5), false, false);
    // The numbers fit a window three columns wide around column 20: column 19 is red, 20 and 21
    // are blue, giving 255 / 3 = 85 and 255 * 2 / 3 = 170. All pixels are opaque and weigh the
    // same. The plain click also replaced the list, so these three bytes are all of it.
    QCOMPARE(session.colorRange->pickedColors, (std::vector<unsigned char>{85, 0, 170}));
}

void tst_ColorRange::pickedRedSelectsTheRedHalf()
{
    EditorSession session;
    open(session);
    session.setSelectionAntialiased(false);
    session.beginColorRange();
    // At zero fuzziness the pure red picked next must still match itself, while blue stays out.
    session.setColorRangeFuzziness(0);
    session.sampleColorRange(QPointF(3, 3), false, false);
    QVERIFY(settled(session));
    QVERIFY(!session.colorRange->error);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(0, 0, 20, 20));
    QVERIFY(!session.selection()->antialiased);
    const QImage &preview = session.colorRange->preview;
    // 40 x 20 is enlarged 14.6 times to 584 x 292. Preview column 10 therefore lies in image
    // column 0, which is red and selected, and column 570 in image column 39, which is blue and
    // not selected.
    QCOMPARE(preview.size(), QSize(584, 292));
    QCOMPARE(qGray(preview.pixel(10, 100)), 255);
    QCOMPARE(qGray(preview.pixel(570, 100)), 0);
    QVERIFY(session.history.undoEntries().empty()); // the live selection records nothing
}

void tst_ColorRange::okRecordsTheCurrentSettings()
{
    EditorSession session;
    open(session);
    session.beginColorRange();
    session.sampleColorRange(QPointF(3, 3), false, false);
    QVERIFY(settled(session));
    // Invert, then OK at once: the inverted result is the one recorded.
    session.setColorRangeInvert(true);
    // The inverted result is still pending here, so the mode stays on until it is installed; hence
    // the wait on the next line.
    session.commitColorRange();
    QTRY_VERIFY(!session.colorRange);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(20, 0, 20, 20));
    // Two results were shown live, yet only OK made an entry.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Color Range"));

    // OK before any colour puts the saved selection back and records nothing.
    session.beginColorRange();
    // With nothing picked there is no result to wait for, so the mode ends inside the call and is
    // checked without waiting.
    session.commitColorRange();
    QVERIFY(!session.colorRange);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
}

void tst_ColorRange::cancelRestoresTheSavedSelection()
{
    EditorSession session;
    open(session);
    const DocumentSelection saved(rect(2, 2, 5, 5), false, 3);
    session.setSelection(saved, QStringLiteral("Select"));
    session.beginColorRange();
    session.sampleColorRange(QPointF(30, 3), false, false);
    QVERIFY(settled(session));
    // Shows that the live selection really replaced the saved one; otherwise the comparison after
    // Cancel would prove nothing.
    QVERIFY(!(*session.selection() == saved));
    session.cancelColorRange();
    QVERIFY(!session.colorRange);
    QCOMPARE(*session.selection(), saved);
    // The one entry is the "Select" made above; the cancelled mode added none.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
}

void tst_ColorRange::theModeHoldsOtherEdits()
{
    EditorSession session;
    open(session);
    QVERIFY(session.canSelectColorRange());
    session.setSelection(DocumentSelection(rect(2, 2, 5, 5)), QStringLiteral("Select"));
    session.beginColorRange();
    QVERIFY(session.colorRange);
    QVERIFY(!session.canSelectColorRange());
    QVERIFY(!session.canUseHistory());
    QVERIFY(!session.canEditLayers());
    QVERIFY(!session.canEditSelection());
    QVERIFY(!session.canInvert());
    QVERIFY(!session.canStartProjectOperation());
    bool ended = false;
    // The wand is refused while the mode is on, but its callback still runs, so a caller waiting
    // for it is not left hanging. The selection keeps its old bounds.
    session.magicWand(QPointF(3, 3), SelectionMode::New, [&] { ended = true; });
    QTRY_VERIFY(ended);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(2, 2, 5, 5));
    // The token identifies this run of the mode, so finding it unchanged shows that the second
    // call did not restart it.
    const QUuid token = session.colorRange->token;
    session.beginColorRange(); // already on: nothing
    QCOMPARE(session.colorRange->token, token);
    session.cancelColorRange();
    QVERIFY(session.canUseHistory());
}

QTEST_MAIN(tst_ColorRange)
#include "tst_ColorRange.moc"
