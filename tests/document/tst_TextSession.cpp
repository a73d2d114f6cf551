// Text layers through the session: rendering a style, typing drafts, committing them as one
// undoable edit, recolouring, and keeping the text live through save, load and undo.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "project/ProjectStore.h"
#include "raster/DocumentLimits.h"
#include "support/TestSupport.h"
#include "tools/TextLayout.h"
#include "tools/TextLines.h"

#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Every test opens its own session through the helpers below. Text normally goes through
// beginText, a changed copy of the draft, setTextDraft and finishText; the document and its
// history are compared after that last step.
class tst_TextSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pointTextImage();
    void boxTextImage();
    void refusedStyles();
    void layerNames_data();
    void layerNames();
    void committingNewText();
    void blankAndUnchangedTextAddNoEntry();
    void beginningText();
    void editingKeepsScaleAndCorner();
    void editingUndoesAsOneEntry();
    void overLimitTextKeepsTheDraft();
    void textWithoutRoomForALayerKeepsTheDraft();
    void liveThroughSaveLoadAndUndo();
    void recolouring();
    void styleEdits();
    void typeColour();
};

namespace {

const PaletteColor red{1, 0, 0};
const PaletteColor blue{0, 0, 1};

// Naming the font keeps measured widths and rendered pixels on the same face. No box size is set,
// so the result is point text unless a test adds one.
LayerTextStyle sans(const QString &content, double size = 72)
{
    LayerTextStyle style;
    style.content = content;
    style.fontName = QStringLiteral("DejaVuSans");
    style.fontSize = size;
    return style;
}

void open(EditorSession &session, int width = 400, int height = 300)
{
    // The document is assigned directly, outside any edit, so the history starts empty and the
    // tests can compare complete lists of titles.
    session.document = CanvasDocument(width, height);
    // With no active layer, style changes go to newTextStyle instead of opening a layer for
    // typing.
    session.setActiveLayerID(std::nullopt);
    session.newTextStyle.fontName = QStringLiteral("DejaVuSans");
}

// Entries run from oldest to newest, so back() is the latest edit.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Types the content into a new draft at the point and commits it.
bool typeAt(EditorSession &session, QPointF point, const QString &content)
{
    session.beginText(point, true);
    if (!session.textDraft)
        return false;
    // This is a copy: changes to it reach the session when setTextDraft hands it back.
    TextDraft draft = *session.textDraft;
    draft.style.content = content;
    session.setTextDraft(draft);
    return session.finishText();
}

const ImageLayer &top(const EditorSession &session)
{
    // New text lands at the end of the list. The list must not be empty, and the reference points
    // into the live document, so tests that need the layer after further edits take a copy.
    return session.document->layers.back();
}

// Pixels with alpha over 128, and whether all of them lie inside the rectangle.
struct Ink
{
    int count = 0;
    // Both flags start true and stay true for an image without ink, so a test that needs visible
    // text must check the count as well.
    bool inside = true;
    bool colourMatches = true;
};

Ink inkOf(const QImage &image, const QRect &area, const QColor &colour)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Skips the faint pixels at glyph edges, which would blur the test of where the text
            // lies.
            if (c.alpha() <= 128)
                continue;
            ++ink.count;
            ink.inside = ink.inside && area.contains(x, y);
            // Colour is compared at full opacity, because a partly transparent premultiplied pixel
            // loses precision when it is converted back.
            if (c.alpha() == 255)
                ink.colourMatches = ink.colourMatches && c.rgb() == colour.rgb();
        }
    }
    return ink;
}

} // namespace

void tst_TextSession::pointTextImage()
{
    LayerTextStyle style = sans(QStringLiteral("Hello"));
    style.baseColor = blue;
    const QImage image = EditorSession::textImage(style);
    QCOMPARE(image.format(), QImage::Format_RGBA8888_Premultiplied);
    const double natural = QFontMetricsF(TextLayout::font(style)).horizontalAdvance(style.content);
    // The 24 is a 12-pixel margin on both sides, the same inset the ink check uses below. The 7.2
    // is a tenth of the font size of 72.
    QCOMPARE(image.width(), int(std::ceil(natural + 24 + 7.2)));
    // One line of 86.4 pixels plus 24 of margin is 110.4, rounded up to 111.
    QCOMPARE(image.height(), 111);
    const Ink ink = inkOf(image, QRect(12, 12, image.width() - 24, image.height() - 24), Qt::blue);
    QVERIFY(ink.count > 500);
    QVERIFY(ink.inside);
    QVERIFY(ink.colourMatches);
    // A final line feed adds no height.
    style.content += u'\n';
    QCOMPARE(EditorSession::textImage(style).height(), 111);
    // Tight tracking measures no negative width; the text still renders.
    LayerTextStyle tight = sans(QStringLiteral("iii"));
    tight.tracking = -100;
    QVERIFY(EditorSession::textBoxSize(tight).width() >= 1);
    QVERIFY(!EditorSession::textImage(tight).isNull());
}

void tst_TextSession::boxTextImage()
{
    LayerTextStyle style = sans(QStringLiteral("Hi"));
    style.boxSize = QSizeF(100.2, 50);
    QCOMPARE(EditorSession::textBoxSize(style), QSizeF(100.2, 50));
    const QImage image = EditorSession::textImage(style);
    // The image rounds the box up to whole pixels, 100.2 to 101, while textBoxSize above keeps the
    // fraction.
    QCOMPARE(image.size(), QSize(101, 50));
    // The layout area is 77 x 26, lower than one 86.4-pixel line: nothing is drawn.
    QCOMPARE(inkOf(image, image.rect(), Qt::black).count, 0);
    // Line height shrinks in proportion, from 86.4 at size 72 to 19.2 at size 16, which fits the
    // 26 pixels available.
    style.fontSize = 16;
    QVERIFY(inkOf(EditorSession::textImage(style), QRect(12, 12, 77, 26), Qt::black).inside);
}

void tst_TextSession::refusedStyles()
{
    LayerTextStyle invalid = sans(QStringLiteral("x"));
    invalid.fontSize = 0;
    try {
        EditorSession::textImage(invalid);
        QFAIL("an invalid style rendered");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::invalidProject);
        // The wording is compared as well as the kind, so changing the message means changing this
        // test.
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("This is not a valid Vellanor project, or its metadata is damaged."));
    }
    // Each W is nearly as wide as the font size, so forty at 1000 come to almost 40,000 pixels,
    // beyond the 30,000-pixel limit on a side.
    LayerTextStyle wide = sans(QString(40, u'W'), 1000);
    try {
        EditorSession::textImage(wide);
        QFAIL("an over-limit text rendered");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::overLimits);
    }
}

void tst_TextSession::layerNames_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("name");
    QString emoji;
    for (int i = 0; i < 41; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    // Tabs, line feeds and repeated spaces collapse to single spaces, and the ends are trimmed.
    QTest::newRow("spaces") << QStringLiteral("  two \t words \n") << QStringLiteral("two words");
    // Nothing is left after trimming, so the fixed name takes over.
    QTest::newRow("blank") << QStringLiteral(" \n\n ") << QStringLiteral("Text");
    // Each emoji takes two UTF-16 units, so the content has 82. The expected 80 units are 40 whole
    // emoji, with no surrogate pair cut in half.
    QTest::newRow("41 emoji") << emoji << emoji.left(80);
}

void tst_TextSession::layerNames()
{
    QFETCH(QString, content);
    QFETCH(QString, name);
    QCOMPARE(EditorSession::layerName(content), name);
}

void tst_TextSession::committingNewText()
{
    EditorSession session;
    open(session);
    session.setForegroundColor(red);
    QVERIFY(typeAt(session, QPointF(100, 200), QStringLiteral("Hello")));
    QVERIFY(!session.textDraft);
    QCOMPARE(titles(session), QStringList{QStringLiteral("New Text Layer")});
    QCOMPARE(session.document->layers.size(), size_t(1));
    // Copied, because the undo below removes the layer from the document.
    const ImageLayer layer = top(session);
    QCOMPARE(layer.name, QStringLiteral("Hello"));
    QCOMPARE(session.activeLayerID, std::optional(layer.id));
    QVERIFY(layer.liveText());
    QCOMPARE(layer.liveText()->content, QStringLiteral("Hello"));
    QCOMPARE(layer.liveText()->baseColor, red);
    // The stored pixels must have the size that rendering the live style again would give.
    QCOMPARE(layer.image->size(), EditorSession::textImage(*layer.liveText()).size());
    // A commit also makes its style the starting point for the next new text.
    QCOMPARE(session.newTextStyle.content, QStringLiteral("Hello"));

    session.undo();
    QVERIFY(session.document->layers.empty());
    session.redo();
    QCOMPARE(session.document->layers.size(), size_t(1));
    QVERIFY(top(session).liveText());

    // The next new text keeps the font and size but no per-character colours.
    session.changeTextStyle([](LayerTextStyle &style) { style.setColor(blue, TextSpan{1, 2}); });
    // The redone layer is still within reach, so the style change opened it as a draft and left
    // the new-text style alone.
    QVERIFY(session.textDraft);
    QVERIFY(session.finishText());
    QCOMPARE(titles(session).back(), QStringLiteral("Edit Text"));
    // Colour runs belong to character positions in one particular text, here the "el" of "Hello",
    // so they are not carried over.
    QVERIFY(!session.newTextStyle.colorRuns);
    QCOMPARE(session.newTextStyle.fontName, QStringLiteral("DejaVuSans"));

    // A text of tight tracking commits.
    session.setActiveLayerID(std::nullopt);
    // No layer is active now, so the tracking goes into newTextStyle, and the next draft picks it
    // up from there.
    session.changeTextStyle([](LayerTextStyle &style) { style.tracking = -100; });
    QVERIFY(typeAt(session, QPointF(20, 100), QStringLiteral("iii")));
    QCOMPARE(top(session).name, QStringLiteral("iii"));
}

void tst_TextSession::blankAndUnchangedTextAddNoEntry()
{
    EditorSession session;
    open(session);
    // Returns true although no layer results: success here means that the draft was dealt with,
    // not that something was added.
    QVERIFY(typeAt(session, QPointF(50, 50), QStringLiteral("  \n ")));
    QVERIFY(session.document->layers.empty());
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.textDraft);

    QVERIFY(typeAt(session, QPointF(50, 150), QStringLiteral("Same")));
    session.editActiveText();
    QVERIFY(session.textDraft);
    // An open draft holds back layer edits and project operations until it is finished or
    // cancelled.
    QVERIFY(!session.canEditLayers());
    QVERIFY(!session.canStartProjectOperation());
    QVERIFY(session.finishText());
    // The content did not change, so finishing closes the draft and leaves the single entry from
    // typeAt.
    QCOMPARE(titles(session).size(), 1);
    // A draft of another document is refused and stays.
    session.editActiveText();
    TextDraft stray = *session.textDraft;
    stray.documentID = QUuid::createUuid();
    // The draft is matched to the document by ID; a refusal must not discard the draft the session
    // holds.
    QVERIFY(!session.applyText(stray));
    QVERIFY(session.textDraft);
    session.cancelText();
    QVERIFY(!session.textDraft);
    QVERIFY(session.canEditLayers());
}

void tst_TextSession::beginningText()
{
    EditorSession session;
    open(session);
    // Each side is below 30,000, but the area is 400 megapixels, so the area limit refuses it.
    session.beginText(QRectF(10, 20, 20'000, 20'000));
    QVERIFY(!session.textDraft);
    QCOMPARE(session.brushError,
             std::optional(QStringLiteral("That text box exceeds the 30,000-pixel or 200-megapixel limit.")));
    // About 0.3 megapixels, so here it is the length of one side that refuses it.
    session.beginText(QRectF(10, 20, 30'001, 10));
    QVERIFY(!session.textDraft);
    session.beginText(QRectF(10, 20, 10, 40));
    QVERIFY(session.textDraft);
    QCOMPARE(session.tool, NavigationTool::type);
    // The width of 10 is raised to the minimum of 16; the height and the origin stay as dragged.
    QCOMPARE(session.textDraft->style.boxSize, std::optional(QSizeF(16, 40)));
    QCOMPARE(session.textDraft->origin, QPointF(10, 20));
    QVERIFY(session.textDraft->style.content.isEmpty());
    // Nothing begins while a draft is open.
    const QUuid id = session.textDraft->id;
    session.beginText(QPointF(5, 5), true);
    // The same ID shows that the second call neither replaced nor restarted the open draft.
    QCOMPARE(session.textDraft->id, id);
    session.cancelText();

    // A point whose first baseline lies 60 pixels below the top of the layout.
    const double descent = QFontMetricsF(TextLayout::font(session.newTextStyle)).descent();
    // The baseline sits at the leading less the descent, so adding the descent puts it at exactly
    // 60 whatever the font's metrics. The next line confirms this before the origin relies on it.
    session.newTextStyle.leading = 60 + descent;
    QCOMPARE(TextLines(session.newTextStyle, QSizeF(1000, 1000)).baseline(0), 60.0);
    session.beginText(QPointF(100, 200), false);
    QVERIFY(session.textDraft);
    // The clicked point becomes the start of the baseline: 100 less the 12-pixel margin is 88, and
    // 200 less 12 less 60 is 128.
    QCOMPARE(session.textDraft->origin, QPointF(88, 128));
    QVERIFY(!session.textDraft->layerID);
    session.cancelText();

    // A click on a visible text layer edits it; hidden, it begins new text.
    QVERIFY(typeAt(session, QPointF(100, 200), QStringLiteral("Here")));
    const ImageLayer layer = top(session);
    // The transform maps unit coordinates to the document, so (0.5, 0.5) is the middle of the
    // layer.
    const QPointF inside = layer.transform.point(QPointF(0.5, 0.5));
    // With the active layer cleared, the click position alone has to find the text, and beginning
    // the edit must make that layer active again.
    session.setActiveLayerID(std::nullopt);
    session.beginText(inside, false);
    QCOMPARE(session.textDraft->layerID, std::optional(layer.id));
    QCOMPARE(session.activeLayerID, std::optional(layer.id));
    session.cancelText();
    session.document->layers.edit(0).isVisible = false;
    session.beginText(inside, false);
    QVERIFY(!session.textDraft->layerID);
    session.cancelText();
}

void tst_TextSession::editingKeepsScaleAndCorner()
{
    EditorSession session;
    open(session, 2000, 2000);
    QVERIFY(typeAt(session, QPointF(300, 400), QStringLiteral("ab")));
    const QSize before = top(session).image->size();
    // Scale and angle are written straight into the layer, so the edit starts from a layer that no
    // longer matches its image size.
    LayerTransform turned = top(session).transform;
    turned.width *= 2;
    turned.height *= 2;
    turned.angle = 30;
    session.document->layers.edit(0).transform = turned;
    // Taken before the edit, as the place where the top left corner must still be afterwards.
    const QPointF corner = turned.point(QPointF(0, 0));

    session.editActiveText();
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("abcdef");
    session.setTextDraft(draft);
    QVERIFY(session.finishText());
    const ImageLayer edited = top(session);
    QVERIFY(edited.image->size().width() > before.width());
    // The factor of 2 is kept, not the old width: longer text gives a wider image, and the layer
    // grows with it.
    QCOMPARE(edited.transform.width, 2.0 * edited.image->size().width());
    QCOMPARE(edited.transform.height, 2.0 * edited.image->size().height());
    QCOMPARE(edited.transform.angle, 30.0);
    const QPointF after = edited.transform.point(QPointF(0, 0));
    // A small tolerance is needed because the corner passes through the arithmetic of a 30-degree
    // rotation.
    QVERIFY(std::abs(after.x() - corner.x()) < 1e-6 && std::abs(after.y() - corner.y()) < 1e-6);
}

void tst_TextSession::editingUndoesAsOneEntry()
{
    EditorSession session;
    open(session);
    QVERIFY(typeAt(session, QPointF(20, 100), QStringLiteral("One")));
    session.editActiveText();
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("Two");
    session.setTextDraft(draft);
    QVERIFY(session.finishText());
    // Setting the draft adds nothing to the history; the commit adds one entry, whatever was typed
    // before it.
    QCOMPARE(titles(session), (QStringList{QStringLiteral("New Text Layer"), QStringLiteral("Edit Text")}));
    QCOMPARE(top(session).liveText()->content, QStringLiteral("Two"));
    // The name comes from the first commit, and later edits of the content leave it alone.
    QCOMPARE(top(session).name, QStringLiteral("One"));
    session.undo();
    QCOMPARE(top(session).liveText()->content, QStringLiteral("One"));
    session.redo();
    QCOMPARE(top(session).liveText()->content, QStringLiteral("Two"));
}

void tst_TextSession::overLimitTextKeepsTheDraft()
{
    EditorSession session;
    open(session);
    session.beginText(QPointF(10, 10), true);
    TextDraft draft = *session.textDraft;
    draft.style.content = QString(40, u'W');
    draft.style.fontSize = 1000;
    session.setTextDraft(draft);
    // The failure has to leave the draft open with its content, or the typed text would be lost.
    QVERIFY(!session.finishText());
    QVERIFY(session.textDraft);
    QCOMPARE(session.textDraft->style.content, draft.style.content);
    // The error does not escape finishText as an exception; its message ends up in brushError.
    QCOMPARE(session.brushError, std::optional(QString::fromUtf8(ProjectError(ProjectError::overLimits).what())));
    QVERIFY(session.document->layers.empty());
    QVERIFY(titles(session).isEmpty());
    // The tool switch is refused while the text cannot be committed.
    session.selectTool(NavigationTool::move);
    // beginText had chosen the type tool, and the refused switch leaves it in place.
    QCOMPARE(session.tool, NavigationTool::type);
}

void tst_TextSession::textWithoutRoomForALayerKeepsTheDraft()
{
    EditorSession session;
    open(session);
    std::vector<ImageLayer> full;
    for (int i = 0; i < DocumentLimits::maxLayers; ++i)
        full.emplace_back(QStringLiteral("L"), QSizeF(1, 1));
    // Fills the document to its limit directly, without history entries. The text is small, so the
    // layer count is what stops the commit.
    session.document->layers = LayerList(full);
    session.beginText(QPointF(10, 10), true);
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("No room");
    session.setTextDraft(draft);
    QVERIFY(!session.finishText());
    QVERIFY(session.textDraft);
    QCOMPARE(session.textDraft->style.content, QStringLiteral("No room"));
    QVERIFY(session.brushError);
    QCOMPARE(session.document->layers.size(), size_t(DocumentLimits::maxLayers));
    QVERIFY(titles(session).isEmpty());
}

void tst_TextSession::liveThroughSaveLoadAndUndo()
{
    EditorSession session;
    open(session);
    QVERIFY(typeAt(session, QPointF(20, 100), QStringLiteral("Kept")));
    session.changeTextStyle([](LayerTextStyle &style) {
        // Colours "ep" and, on the next line, sets "K" in another font, so the file has to carry
        // both kinds of run.
        style.setColor(PaletteColor{0, 0.5, 0}, TextSpan{1, 2});
        style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{0, 1});
    });
    QVERIFY(session.finishText());
    const LayerTextStyle style = *top(session).liveText();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.tavr"));
    ProjectStore::save(*session.projectSnapshot(), path, std::nullopt);
    const CanvasDocument loaded(ProjectStore::load(path));
    QCOMPARE(loaded.layers.size(), size_t(1));
    // Compares the complete style, so a run or field lost in the file would fail here.
    QCOMPARE(loaded.layers[0].liveText(), std::optional(style));

    // Replaced pixels end the live text; undo brings it back.
    session.beginEdit(QStringLiteral("Paint"));
    session.document->layers.edit(0).image =
        ImportedImage(TestSupport::solidImage(10, 10, 1, 2, 3, 255), QImage(), QStringLiteral("paint"));
    session.endEdit();
    // Only the image was assigned, yet the text is no longer live: liveText depends on the pixels
    // still belonging to the text.
    QVERIFY(!top(session).liveText());
    QVERIFY(!session.recolorText(top(session).id, red));
    session.undo();
    QCOMPARE(top(session).liveText(), std::optional(style));
}

void tst_TextSession::recolouring()
{
    EditorSession session;
    open(session);
    QVERIFY(typeAt(session, QPointF(20, 100), QStringLiteral("office fluffy AV To")));
    session.changeTextStyle([](LayerTextStyle &style) {
        // Every second character turns blue, so colours change inside letter groups such as "ffi"
        // and "AV", which fonts may join or kern.
        for (qint64 i = 0; i < style.content.size(); i += 2)
            style.setColor(blue, TextSpan{i, 1});
        // Covers "office". The fill must keep this font run while it drops the colour runs.
        style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{0, 6});
    });
    QVERIFY(session.finishText());
    LayerTransform scaled = top(session).transform;
    scaled.width *= 1.5;
    scaled.height *= 1.5;
    session.document->layers.edit(0).transform = scaled;
    // Counted after the setup, so the comparisons below measure the fill alone.
    const int entries = titles(session).size();

    QVERIFY(session.recolorText(top(session).id, red));
    QCOMPARE(titles(session).size(), entries + 1);
    QCOMPARE(titles(session).back(), QStringLiteral("Fill Text"));
    const ImageLayer filled = top(session);
    const LayerTextStyle style = *filled.liveText();
    QCOMPARE(style.baseColor, red);
    QVERIFY(!style.colorRuns);
    QVERIFY(style.fontRuns);
    // As with editing, the scale of 1.5 is kept relative to the newly rendered image.
    QCOMPARE(filled.transform.width, 1.5 * filled.image->size().width());
    QCOMPARE(filled.transform.height, 1.5 * filled.image->size().height());
    QVERIFY(std::abs(filled.transform.x - scaled.x) < 1e-9 && std::abs(filled.transform.y - scaled.y) < 1e-9);
    // No fully opaque pixel may keep another colour, which shows that the pixels were rendered
    // again and not just the style changed.
    QVERIFY(inkOf(filled.image->image(), filled.image->image().rect(), Qt::red).colourMatches);

    // Already that colour: true, no entry.
    QVERIFY(session.recolorText(filled.id, red));
    QCOMPARE(titles(session).size(), entries + 1);
    QVERIFY(!session.recolorText(QUuid::createUuid(), red));
    session.editActiveText();
    // The ID is valid, but the open draft blocks the recolouring.
    QVERIFY(!session.recolorText(filled.id, blue));
    // An open draft keeps invert and the filters away from the layer.
    QVERIFY(!session.canInvert());
    QVERIFY(!session.canAdjustColors());
    session.cancelText();
    QVERIFY(session.canInvert());
    QVERIFY(session.canAdjustColors());

    // Edit ▸ Fill without a selection recolours the text, which stays live.
    session.setForegroundColor(blue);
    bool filledDone = false;
    session.fillSelection(EditorSession::FillSource::foreground, [&] { filledDone = true; });
    // Completion is reported through the callback, so the test runs the event loop until the flag
    // is set before it reads any result.
    QTRY_VERIFY(filledDone);
    QCOMPARE(titles(session).back(), QStringLiteral("Fill Text"));
    QVERIFY(top(session).liveText());
    QCOMPARE(top(session).liveText()->baseColor, blue);
}

void tst_TextSession::styleEdits()
{
    EditorSession session;
    open(session);
    // Without text in reach the style for new text changes.
    session.changeTextStyle([](LayerTextStyle &style) { style.fontSize = 30; });
    QCOMPARE(session.newTextStyle.fontSize, 30.0);
    QSignalSpy changes(&session, &EditorSession::changed);
    session.changeTextStyle([](LayerTextStyle &style) { style.fontSize = 3000; });
    // A size of 3000 is rejected outright, not clamped: the old value stays and no signal is sent.
    QCOMPARE(session.newTextStyle.fontSize, 30.0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(session.currentTextStyle(), session.newTextStyle);

    // With a text layer active, the change opens it for typing; the document waits for the commit.
    QVERIFY(typeAt(session, QPointF(20, 100), QStringLiteral("Sized")));
    // Typing left the type tool chosen. Setting another one directly shows that the style change
    // itself switches back.
    session.tool = NavigationTool::move;
    session.changeTextStyle([](LayerTextStyle &style) { style.fontSize = 40; });
    QVERIFY(session.textDraft);
    QCOMPARE(session.tool, NavigationTool::type);
    QCOMPARE(session.currentTextStyle().fontSize, 40.0);
    // The layer keeps 30 while the draft shows 40; the two agree again after the commit.
    QCOMPARE(top(session).liveText()->fontSize, 30.0);
    QVERIFY(session.finishText());
    QCOMPARE(top(session).liveText()->fontSize, 40.0);
}

void tst_TextSession::typeColour()
{
    EditorSession session;
    open(session);
    session.setForegroundColor(blue);
    // Without a draft, the type colour is the foreground colour.
    QCOMPARE(session.typeColor(), blue);
    session.beginText(QPointF(10, 10), true);
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("abc");
    draft.style.setColor(red, TextSpan{1, 1});
    // A span is a start and a length, so {2, 0} is a caret between "b" and "c", and the red comes
    // from "b".
    draft.selection = TextSpan{2, 0};
    session.setTextDraft(draft);
    QCOMPARE(session.typeColor(), red); // the character before the caret
    draft.selection = TextSpan{2, 1};
    session.setTextDraft(draft);
    // The selection now covers "c", which has no run of its own and shows the blue base colour.
    QCOMPARE(session.typeColor(), blue);
    const LayerTextStyle saved = session.textDraft->style;
    session.setDraftTextColor(red);
    // The colour applies to the selected character, at index 2.
    QCOMPARE(session.textDraft->style.color(2), red);
    session.restoreDraftTextColors(saved);
    // Restoring brings back the earlier runs too, so "b" is still red and the whole style equals
    // the saved one.
    QCOMPARE(session.textDraft->style, saved);
}

// Fonts and their metrics need a GUI application object, so the main without one would not do
// here.
QTEST_MAIN(tst_TextSession)
#include "tst_TextSession.moc"
