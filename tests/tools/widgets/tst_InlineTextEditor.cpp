/*
 * Sends input method, mouse, key and clipboard input to a canvas with an open text and checks the
 * content, caret, selection and undo steps that result. The TextCanvas helper begins the text at a
 * point and hands out the editor, whose state is read directly. Input method and mouse events go
 * to the view, so their way from the view to the editor is covered too. The last test records
 * paint regions to check that small changes do not repaint the whole view.
 */
#include "support/widgets/TextCanvas.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QStyleHints>

class tst_InlineTextEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void inputMethodComposes();
    void replacementRanges_data();
    void replacementRanges();
    void clicksSelectWordsAndParagraphs();
    void keysMoveAndErase();
    void overLongEditsAreDropped();
    void blinkRepaintsOnlyTheEditor();
};

void tst_InlineTextEditor::initTestCase()
{
    // Zero is Qt's setting for a caret that does not blink. blinkRepaintsOnlyTheEditor asks for
    // its repaint itself, and timed ones would blur what it records.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void tst_InlineTextEditor::inputMethodComposes()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    InlineTextEditor *editor = canvas.editor();
    // The event carries preedit text only. It enters the content at once, and composing marks its
    // range, 0 to 2, so that the commit can replace it.
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(&canvas.view, &preedit);
    QCOMPARE(canvas.content(), QStringLiteral("ka"));
    QVERIFY(editor->composing);
    QCOMPARE(editor->composing->start, 0);
    QCOMPARE(editor->composing->end, 2);
    // The input method is told the text without its own composition, so the answer is empty
    // although the content is "ka".
    QCOMPARE(editor->inputMethodQuery(Qt::ImSurroundingText).toString(), QString());

    // Drawn underlined in the text colour, where the plain text draws nothing.
    QImage shown(canvas.view.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        editor->draw(painter);
    }
    // The text area is the frame less 12 on each side, hence 24 off both width and height, mapped
    // into view coordinates.
    const QRectF box = editor->boxTransform().mapRect(QRectF(QPointF(12, 12), editor->frameSize - QSizeF(24, 24)));
    int dark = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y)
        for (int x = int(box.left()); x < int(box.right()); ++x)
            dark += qGray(shown.pixel(x, y)) < 60;
    // The image began white, so dark pixels come from draw. A low bound of 10 keeps the check
    // independent of exact glyph shapes.
    QVERIFY2(dark > 10, qPrintable(QString::number(dark)));

    // The preedit part is empty here, which ends the composition. "ka" is replaced by one
    // character, so the caret stands at 1 and not at 3.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(&canvas.view, &commit);
    QCOMPARE(canvas.content(), QStringLiteral("か"));
    QVERIFY(!editor->composing);
    QCOMPARE(editor->cursor, 1);
    // One undo leads straight back to the empty text, so the composition leaves no step of its own
    // holding "ka".
    editor->undo();
    QCOMPARE(canvas.content(), QString());
}

void tst_InlineTextEditor::replacementRanges_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");
    // The start counts from the caret. With "abcd" and the caret at 4, -2 gives 2, two characters
    // go, and "x" makes "abx" with the caret at 3.
    QTest::newRow("two before the caret") << -2 << 2 << QStringLiteral("abx") << 3;
    // 4 + 1 is 5, already past the last position 4, so the range is dropped and "x" goes in at the
    // caret.
    QTest::newRow("past the text is ignored") << 1 << 5 << QStringLiteral("abcdx") << 5;
}

void tst_InlineTextEditor::replacementRanges()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("abcd"));
    QInputMethodEvent event;
    event.setCommitString(QStringLiteral("x"), start, length);
    QApplication::sendEvent(&canvas.view, &event);
    QCOMPARE(canvas.content(), expected);
    QCOMPARE(canvas.editor()->cursor, caret);
}

void tst_InlineTextEditor::clicksSelectWordsAndParagraphs()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 60));
    canvas.type(QStringLiteral("ab cd"));
    canvas.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    canvas.type(QStringLiteral("ef"));
    InlineTextEditor *editor = canvas.editor();
    // A point 2 into the first letter and half a line down, past the inset of 12, so the click
    // falls inside "ab".
    const QPointF word = editor->textTransform().map(QPointF(12 + 2, 12 + editor->lineHeight() / 2));
    const QPoint point = word.toPoint();
    QTest::mouseDClick(&canvas.view, Qt::LeftButton, {}, point);
    QCOMPARE(editor->selection(), (TextRange{0, 2}));
    // A press right after the double click at the same point counts as the third click. It takes
    // the paragraph with its line break: "ab cd" and the break make 6.
    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, point);
    QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, point);
    QCOMPARE(editor->selection(), (TextRange{0, 6}));
    // TextRange holds start and end, TextSpan start and length. From 0 the numbers agree.
    QCOMPARE(canvas.session.textDraft->selection, (TextSpan{0, 6}));
    // On the last paragraph, to the end of the text.
    QCOMPARE(editor->unitAt(7, 3), (TextRange{6, 8}));
}

void tst_InlineTextEditor::keysMoveAndErase()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 60));
    canvas.type(QStringLiteral("ab cd"));
    canvas.key(Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(canvas.content(), QStringLiteral("ab "));
    canvas.type(QStringLiteral("xyz"));
    canvas.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    canvas.type(QStringLiteral("q"));
    InlineTextEditor *editor = canvas.editor();
    // Up from the first line to 0, Down from the last to the end; the first x is kept.
    canvas.key(Qt::Key_Up);
    // The text is now "ab xyz", a break at 6 and "q", with the end at 8. The caret left the second
    // line one letter in, so it lands inside the first line.
    const int above = editor->cursor;
    QVERIFY(above > 0 && above < 6);
    canvas.key(Qt::Key_Down);
    QCOMPARE(editor->cursor, 8);
    canvas.key(Qt::Key_Up);
    QCOMPARE(editor->cursor, above);
    canvas.key(Qt::Key_Up);
    QCOMPARE(editor->cursor, 0);
    // Three presses are more than two lines need, so the last ones are made on the last line and
    // must leave the caret at the end.
    canvas.key(Qt::Key_Down);
    canvas.key(Qt::Key_Down);
    canvas.key(Qt::Key_Down);
    QCOMPARE(editor->cursor, 8);
    // Backspace at 0 and Delete at the end are used and change nothing.
    QVERIFY(canvas.key(Qt::Key_Delete));
    QCOMPARE(canvas.content(), QStringLiteral("ab xyz\nq"));
    // Shift+Left selects; Control letters are not typed.
    canvas.key(Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(editor->selection(), (TextRange{7, 8}));
    canvas.key(Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    QCOMPARE(canvas.content(), QStringLiteral("ab xyz\nq"));
}

void tst_InlineTextEditor::overLongEditsAreDropped()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 60));
    canvas.type(QStringLiteral("ab"));
    InlineTextEditor *editor = canvas.editor();
    const size_t steps = editor->undoStack.size();
    // Together with "ab" this makes 100,001 characters. The paste is refused whole: no shortened
    // text is put in and the undo stack does not grow.
    QGuiApplication::clipboard()->setText(QString(100'000 - 1, QLatin1Char('x')));
    editor->paste();
    QCOMPARE(canvas.content(), QStringLiteral("ab"));
    QCOMPARE(editor->undoStack.size(), steps);
    QInputMethodEvent event;
    event.setCommitString(QString(100'000 - 1, QLatin1Char('y')));
    QApplication::sendEvent(&canvas.view, &event);
    QCOMPARE(canvas.content(), QStringLiteral("ab"));
    // Within the limit, a paste is one step of its own.
    QGuiApplication::clipboard()->setText(QStringLiteral("cd"));
    editor->paste();
    QCOMPARE(canvas.content(), QStringLiteral("abcd"));
    // Undo takes away "cd" alone, so the paste was not merged with the typing before it.
    editor->undo();
    QCOMPARE(canvas.content(), QStringLiteral("ab"));
}

namespace {

// Records the region of every paint event of the watched widget.
struct PaintRecorder : QObject
{
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        // False passes the event on, so the watched widget still paints.
        return false;
    }
};

} // namespace

void tst_InlineTextEditor::blinkRepaintsOnlyTheEditor()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 60));
    canvas.type(QStringLiteral("ab"));
    InlineTextEditor *editor = canvas.editor();
    QCOMPARE(editor->caretTimer.objectName(), QStringLiteral("caretBlink"));
    // Lets pending paints finish before the recorder is installed, or they would count as part of
    // the blink.
    QTest::qWait(20);
    PaintRecorder recorder;
    canvas.view.installEventFilter(&recorder);
    // What a blink step repaints.
    editor->repaint();
    QTest::qWait(20);
    const QRect expected = editor->drawnRect().toAlignedRect();
    QVERIFY(!recorder.region.isEmpty());
    QVERIFY(expected.contains(recorder.region.boundingRect()));
    // Guards the check above: if the editor's rectangle were as wide as the view, a full repaint
    // could pass.
    QVERIFY(expected.width() < canvas.view.width());

    // A box drag repaints the old and new outlines only.
    canvas.key(Qt::Key_Escape);
    QTest::qWait(20);
    recorder.region = QRegion();
    const QPoint start = canvas.at(QPointF(20, 20));
    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, start);
    QTest::qWait(20);
    // Cleared again after the press, so only paints caused by the move are judged.
    recorder.region = QRegion();
    // A move reports no button as its cause and the left one as held, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 20)), canvas.view.mapToGlobal(QPointF(start + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas.view, &move);
    QTest::qWait(20);
    QVERIFY(!recorder.region.isEmpty());
    // The box spans 30 by 20 from the press point. The margin of 3 leaves room for the outline's
    // width.
    QVERIFY(QRect(start, QSize(30, 20)).adjusted(-3, -3, 3, 3).contains(recorder.region.boundingRect()));
    canvas.view.removeEventFilter(&recorder);
}

QTEST_MAIN(tst_InlineTextEditor)
#include "tst_InlineTextEditor.moc"
