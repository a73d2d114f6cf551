/*
 * Types, clicks and drags on a canvas with the type tool and checks the text draft, the layers and
 * the undo titles that result. A click or a dragged box opens a draft in the session together with
 * an inline editor; keys and handles change the draft, Control+Return turns it into a layer with
 * one undo step, and Escape drops it. Rendering is checked by grabbing the view and counting or
 * comparing pixels. The tests build their own canvas but share the application's shortcut
 * settings, which are emptied after each test.
 */
#include "commands/ShortcutDefinition.h"
#include "commands/ShortcutSettings.h"
#include "support/widgets/TextCanvas.h"

#include <QStyleHints>

namespace {

// Titles of the session's undo steps. The editor's own undo steps while typing do not appear here,
// which several tests rely on.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

} // namespace

// A fresh TextCanvas in each test keeps documents and histories apart; only the cursor flash time
// and the shortcut settings outlive a test.
class tst_CanvasText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void typingCommitsANewLayer();
    void theEditorsHistoryIsItsOwn();
    void aClickOnATextLayerOpensIt();
    void dragsOutlineBoxes_data();
    void dragsOutlineBoxes();
    void theOutlineIsInLogicalPixels();
    void spacingKeysAndMovedShortcuts();
    void brushKeysAreTyped();
    void handlesResizeTheBox();
    void aStretchedLayerKeepsItsAspect();
    void theEditorClaimsItsKeys();
    void editedTextKeepsItsShadow();
};

void tst_CanvasText::initTestCase()
{
    // A flash time of 0 turns blinking off, so a grabbed picture does not depend on the moment it
    // is taken.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

// Runs after a failed test too. QVERIFY leaves a test early, so resetting the shortcuts at the end
// of the test that moves them could be skipped and leave later tests with the wrong keys.
void tst_CanvasText::cleanup()
{
    ShortcutSettings::shared().save({});
}

// Grabs the same piece of the view before and after the commit: the text must look the same as a
// draft and as a layer.
void tst_CanvasText::typingCommitsANewLayer()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    QVERIFY(canvas.editor());
    QVERIFY(canvas.view.hasFocus());
    canvas.type(QStringLiteral("Hello"));
    QCOMPARE(canvas.content(), QStringLiteral("Hello"));
    QCOMPARE(canvas.editor()->cursor, 5);
    // Copied, because the editor is gone after the commit. An inset of 14 on each side takes 28
    // off the width and the height.
    const LayerTransform placed = canvas.editor()->transform;
    // The text, away from the frame and handles, as the canvas shows it while typing.
    const QRect text = QRectF(canvas.at(QPointF(placed.x + 14, placed.y + 14)),
                              QSizeF(placed.width - 28, placed.height - 28))
                           .toRect();
    // Without the focus the caret is not drawn.
    canvas.view.clearFocus();
    QVERIFY(!canvas.editor()->focused);
    QImage typing = canvas.view.grab().toImage().copy(text);
    QVERIFY(canvas.key(Qt::Key_Return, Qt::ControlModifier));
    QVERIFY(!canvas.session.textDraft);
    QVERIFY(!canvas.editor());
    // The canvas's own layer and the new one, which takes its name from the text. Typing itself
    // left no step in the session's history.
    QCOMPARE(canvas.session.document->layers.size(), size_t(2));
    QCOMPARE(canvas.session.document->layers.back().name, QStringLiteral("Hello"));
    QCOMPARE(titles(canvas.session), QStringList{QStringLiteral("New Text Layer")});
    QImage committed = canvas.view.grab().toImage().copy(text);
    QVERIFY(!typing.isNull());
    // Some glyph pixels are dark, and the two pictures are the same.
    int dark = 0;
    for (int y = 0; y < committed.height(); ++y)
        for (int x = 0; x < committed.width(); ++x)
            dark += qGray(committed.pixel(x, y)) < 100;
    // Two blank pictures would be equal as well, so the comparison below means something only if
    // glyphs were drawn. Both are converted to one format, as images of different formats do not
    // compare equal.
    QVERIFY(dark > 50);
    QCOMPARE(typing.convertToFormat(QImage::Format_ARGB32), committed.convertToFormat(QImage::Format_ARGB32));
}

void tst_CanvasText::theEditorsHistoryIsItsOwn()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("abc"));
    canvas.key(Qt::Key_Backspace);
    canvas.key(Qt::Key_Backspace);
    QCOMPARE(canvas.content(), QStringLiteral("a"));
    // The two Backspaces are undone together, giving "abc" again; the next undo takes away the
    // typed text as a whole. The draft stays open even when it is empty.
    canvas.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(canvas.content(), QStringLiteral("abc"));
    canvas.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(canvas.content(), QString());
    QVERIFY(canvas.session.textDraft);
    QVERIFY(titles(canvas.session).isEmpty());
    canvas.type(QStringLiteral("x"));
    // Escape ends the draft without a layer or an undo step, although it holds text at this point.
    QVERIFY(canvas.key(Qt::Key_Escape));
    QVERIFY(!canvas.session.textDraft);
    QCOMPARE(canvas.session.document->layers.size(), size_t(1));
    QVERIFY(titles(canvas.session).isEmpty());
}

void tst_CanvasText::aClickOnATextLayerOpensIt()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("Word"));
    canvas.key(Qt::Key_Return, Qt::ControlModifier);
    const LayerTransform placed = canvas.session.document->layers.back().transform;
    // A click inside the layer opens its text with the caret placed at the click.
    canvas.begin(placed.center());
    QVERIFY(canvas.session.textDraft);
    // The draft's layer ID tells an edit of an existing layer from new text, where it is empty.
    QCOMPARE(canvas.session.textDraft->layerID, std::optional<QUuid>(canvas.session.document->layers.back().id));
    QCOMPARE(canvas.content(), QStringLiteral("Word"));
    // A caret strictly between 0 and 4 shows that it was placed by the click at the centre and not
    // simply put at the start or the end of "Word".
    QVERIFY(canvas.editor()->cursor > 0 && canvas.editor()->cursor < 4);
    // A click away from it commits nothing changed and begins new text there.
    canvas.begin(QPointF(250, 20));
    QVERIFY(canvas.session.textDraft);
    QVERIFY(!canvas.session.textDraft->layerID);
    QCOMPARE(titles(canvas.session), QStringList{QStringLiteral("New Text Layer")});
    // A double click with the move tool opens it too, with the type tool.
    canvas.key(Qt::Key_Escape);
    canvas.session.tool = NavigationTool::move;
    QTest::mouseDClick(&canvas.view, Qt::LeftButton, {}, canvas.at(placed.center()));
    QVERIFY(canvas.session.textDraft);
    QVERIFY(canvas.session.textDraft->layerID);
    QCOMPARE(canvas.session.tool, NavigationTool::type);
}

// The length of the drag decides, not its sides: 3 x 3.5 is about 4.6 long and counts as a click,
// 3 x 4 and 5 x 0 are both 5 long and make a box. A box side below 16 is raised to 16. For a click
// the expected size is not read.
void tst_CanvasText::dragsOutlineBoxes_data()
{
    QTest::addColumn<QPointF>("size");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("box");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("3 x 3.5 is a click") << QPointF(3, 3.5) << 0 << false << QSizeF();
    QTest::newRow("3 x 4") << QPointF(3, 4) << 0 << true << QSizeF(16, 16);
    QTest::newRow("5 x 0") << QPointF(5, 0) << 0 << true << QSizeF(16, 16);
    QTest::newRow("Shift does not square") << QPointF(60, 30) << int(Qt::ShiftModifier) << true << QSizeF(60, 30);
    QTest::newRow("Alt does not centre") << QPointF(60, 30) << int(Qt::AltModifier) << true << QSizeF(60, 30);
}

// The events are built by hand because QTest's mouse functions take whole pixels. At zoom 2 the
// start's 99.6 lies 199.2 view pixels down the document, and rounding that would lose the fraction
// checked at the end.
void tst_CanvasText::dragsOutlineBoxes()
{
    QFETCH(QPointF, size);
    QFETCH(int, modifiers);
    QFETCH(bool, box);
    QFETCH(QSizeF, expected);
    TextCanvas canvas;
    canvas.session.zoom(2, QPointF(300, 200));
    // The anchor keeps its fraction; the far corner is rounded to whole pixels.
    const QPointF start(100, 99.6);
    const auto view = [&](QPointF document) {
        return canvas.session.viewport.viewPoint(document, QSizeF(300, 200));
    };
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QMouseEvent press(QEvent::MouseButtonPress, view(start), canvas.view.mapToGlobal(view(start)), Qt::LeftButton,
                      Qt::LeftButton, mods);
    QApplication::sendEvent(&canvas.view, &press);
    QMouseEvent move(QEvent::MouseMove, view(start + size), canvas.view.mapToGlobal(view(start + size)),
                     Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(&canvas.view, &move);
    // Holds for the short first row as well: the outline shows during the drag, and whether it was
    // a click or a box is settled at the release.
    QVERIFY(!canvas.view.textBoxDraftRect().isNull());
    QMouseEvent release(QEvent::MouseButtonRelease, view(start + size), canvas.view.mapToGlobal(view(start + size)),
                        Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(&canvas.view, &release);
    QVERIFY(canvas.view.textBoxDraftRect().isNull());
    // Text begins in either case; only a drag long enough gives it a box size.
    QVERIFY(canvas.session.textDraft);
    const std::optional<QSizeF> made = canvas.session.textDraft->style.boxSize;
    QCOMPARE(made.has_value(), box);
    if (box) {
        QCOMPARE(*made, expected);
        QCOMPARE(canvas.session.textDraft->origin, start);
    }
}

// With a zoom of 2 and two device pixels to a logical one, the factors cancel out: a drag over 100
// x 50 document units outlines 100 x 50 logical pixels.
void tst_CanvasText::theOutlineIsInLogicalPixels()
{
    TextCanvas canvas;
    canvas.session.viewport.devicePixelRatio = 2;
    canvas.session.viewport.zoom = 2;
    const auto view = [&](QPointF document) {
        return canvas.session.viewport.viewPoint(document, QSizeF(300, 200));
    };
    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, view(QPointF(10, 10)).toPoint());
    const QPointF end = view(QPointF(110, 60));
    QMouseEvent move(QEvent::MouseMove, end, canvas.view.mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas.view, &move);
    const QRectF outline = canvas.view.textBoxDraftRect();
    QCOMPARE(outline.size(), QSizeF(100, 50));
    // Escape during the drag drops the outline, and no text is begun.
    QTest::keyClick(&canvas.view, Qt::Key_Escape);
    QVERIFY(canvas.view.textBoxDraftRect().isNull());
    QVERIFY(!canvas.session.textDraft);
}

void tst_CanvasText::spacingKeysAndMovedShortcuts()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("ab"));
    canvas.key(Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(canvas.session.textDraft->style.leading, 47.0);
    canvas.key(Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    // Shift makes the step 10 instead of 1, so the leading goes from 47 to 37. Up lowers it.
    QCOMPARE(canvas.session.textDraft->style.leading, 37.0);
    canvas.key(Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(canvas.session.textDraft->style.tracking, 1.0);

    // Overrides are keyed by the section, a colon and the command's title. This one puts finishing
    // the text on Alt+Return while the draft is already open.
    ShortcutSettings::Overrides moved;
    moved.insert(ShortcutDefinition::textSection() + QStringLiteral(":Finish editing text"),
                 ShortcutChord(ShortcutChord::returnKey, ShortcutChord::alt));
    QVERIFY(ShortcutSettings::shared().save(moved));
    // The old chord must have lost its meaning entirely: it neither commits the draft nor adds a
    // line break to the text.
    canvas.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(canvas.session.textDraft);
    QCOMPARE(canvas.content(), QStringLiteral("ab"));
    canvas.key(Qt::Key_Return, Qt::AltModifier);
    QVERIFY(!canvas.session.textDraft);
    QCOMPARE(canvas.session.document->layers.size(), size_t(2));
}

void tst_CanvasText::brushKeysAreTyped()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    // Through the window, as the keyboard delivers them.
    for (const auto &[key, text] : {std::pair{Qt::Key_BracketLeft, "["}, std::pair{Qt::Key_BracketRight, "]"},
                                    std::pair{Qt::Key_5, "5"}, std::pair{Qt::Key_T, "t"}})
        QTest::keyClick(&canvas.view, key, {}, -1), Q_UNUSED(text);
    // QTest works out the characters from the keys, a small t without Shift. While a draft is
    // open, these keys have to end up in the text and leave the tool alone.
    QCOMPARE(canvas.content(), QStringLiteral("[]5t"));
    QCOMPARE(canvas.session.tool, NavigationTool::type);
}

void tst_CanvasText::handlesResizeTheBox()
{
    TextCanvas canvas;
    canvas.session.zoom(2, QPointF(300, 200));
    canvas.session.beginText(QRectF(50, 50, 100, 60));
    InlineTextEditor *editor = canvas.editor();
    QVERIFY(editor);
    const QTransform box = editor->boxTransform();
    // Handle positions are given in box units and mapped to the view: (100, 30) is the middle of
    // the right edge of the 100 x 60 box, which is handle 3.
    const QPointF right = box.map(QPointF(100, 30));
    QCOMPARE(editor->handleAt(right), std::optional<int>(3));
    QCOMPARE(editor->cursorAt(box.map(QPointF(0, 0)))->shape(), Qt::SizeFDiagCursor);
    QVERIFY(editor->press(right, {}, 1));
    // 100 view pixels at zoom 2 are 50 units, so the width grows from 100 to 150 while the left
    // edge stays at 50.
    QVERIFY(editor->drag(right + QPointF(100, 0)));
    editor->release();
    QCOMPARE(*canvas.session.textDraft->style.boxSize, QSizeF(150, 60));
    QCOMPARE(canvas.session.textDraft->placement->x, 50.0);
    QCOMPARE(canvas.session.textDraft->placement->width, 150.0);

    // The left handle dragged far right stops at 16 units, the right edge fixed.
    const QPointF left = canvas.editor()->boxTransform().map(QPointF(0, 30));
    QVERIFY(canvas.editor()->press(left, {}, 1));
    canvas.editor()->drag(left + QPointF(1000, 0));
    canvas.editor()->release();
    QCOMPARE(canvas.session.textDraft->style.boxSize->width(), 16.0);
    QCOMPARE(canvas.session.textDraft->placement->x + canvas.session.textDraft->placement->width, 200.0);

    // Turned 45 degrees, the top-left handle shows the vertical arrow.
    TextDraft turned = *canvas.session.textDraft;
    turned.placement->angle = 45;
    canvas.session.setTextDraft(turned);
    const QPointF corner = canvas.editor()->boxTransform().map(QPointF(0, 0));
    QCOMPARE(canvas.editor()->cursorAt(corner)->shape(), Qt::SizeVerCursor);
}

// The layer's scale is its placement divided by its box: 2 across and 1 down after the stretch.
// Resizing the box has to change both together, so the two ratios stay as they were.
void tst_CanvasText::aStretchedLayerKeepsItsAspect()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("Wide"));
    canvas.key(Qt::Key_Return, Qt::ControlModifier);
    const size_t index = canvas.session.document->layers.size() - 1;
    const QSize pixels = canvas.session.document->layers[index].image->size();
    // Stretched to twice its width.
    {
        // The edit is bracketed as a step of its own, and the block keeps the reference to the
        // layer's transform from being used after endEdit().
        canvas.session.beginEdit(QStringLiteral("Stretch"));
        LayerTransform &t = canvas.session.document->layers.edit(index).transform;
        t.width = 2 * pixels.width();
        canvas.session.endEdit();
    }
    canvas.session.editActiveText();
    InlineTextEditor *editor = canvas.editor();
    QVERIFY(editor);
    QCOMPARE(editor->transform.width, 2.0 * pixels.width());
    QCOMPARE(editor->transform.height, double(pixels.height()));
    const QPointF bottom = editor->boxTransform().map(QPointF(editor->frameSize.width() / 2, editor->frameSize.height()));
    QVERIFY(editor->press(bottom, {}, 1));
    editor->drag(bottom + QPointF(0, 20));
    editor->release();
    const TextDraft &draft = *canvas.session.textDraft;
    // The layer began as text without a box; dragging the bottom handle is what gives the style
    // the box size read here.
    QCOMPARE(draft.placement->width / draft.style.boxSize->width(), 2.0);
    QCOMPARE(draft.placement->height / draft.style.boxSize->height(), 1.0);
}

void tst_CanvasText::theEditorClaimsItsKeys()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("abc"));
    // The shortcut goes to the canvas as a key press, not to a menu shortcut.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(&canvas.view, &override);
    QVERIFY(override.isAccepted());
    QKeyEvent letter(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    // Starts out refused, so an accepted state afterwards could only come from the canvas.
    // Control+Q is not an editing key and stays free for a shortcut.
    letter.ignore();
    QApplication::sendEvent(&canvas.view, &letter);
    QVERIFY(!letter.isAccepted());
    // A key the editor does not use goes on.
    QVERIFY(!canvas.key(Qt::Key_F5));
}

void tst_CanvasText::editedTextKeepsItsShadow()
{
    TextCanvas canvas;
    canvas.begin(QPointF(40, 100));
    canvas.type(QStringLiteral("Hi"));
    canvas.key(Qt::Key_Return, Qt::ControlModifier);
    const QUuid id = canvas.session.document->layers.back().id;
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 90, 20, 0, PaletteColor{1, 0, 0}, 1};
    canvas.session.setEffects(effects, id, QStringLiteral("Effects"));
    // Grabs the view anew at each call and counts the strongly red pixels. The shadow is pure red,
    // which tells it from the text.
    const auto redPixels = [&canvas] {
        const QImage shown = canvas.view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
            }
        return red;
    };
    canvas.session.editActiveText();
    QCoreApplication::processEvents();
    QVERIFY(canvas.editor());
    canvas.type(QStringLiteral("!"));
    QCOMPARE(canvas.content(), QStringLiteral("Hi!"));
    const int typing = redPixels();
    // The shadow must already show while the layer's text is being edited, not just after the
    // commit.
    QVERIFY2(typing > 100, qPrintable(QString::number(typing)));
    canvas.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!canvas.session.textDraft);
    // The first picture after the commit shows the shadow already.
    const int committed = redPixels();
    // No events are processed between the commit and the grab. Half the earlier count leaves room
    // for small differences, but a picture without the shadow would fall well below it.
    QVERIFY2(committed > typing / 2, qPrintable(QString::number(committed)));
}

// Supplies main() with the QApplication that widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(tst_CanvasText)
#include "tst_CanvasText.moc"
