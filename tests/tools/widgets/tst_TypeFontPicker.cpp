#include "tools/widgets/TypeFontPicker.h"

#include "session/EditorSession.h"
#include "tools/TextLayout.h"

#include <QAbstractItemView>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

// A session with a document and a draft of "Hello World": "Hello" red, "World" in DejaVu Serif,
// "Hello" selected.
void typing(EditorSession &session, TextSpan selection = TextSpan{0, 5})
{
    session.document = CanvasDocument(200, 100);
    TextDraft draft;
    draft.id = QUuid::createUuid();
    draft.documentID = session.document->id;
    draft.style = EditorSession::defaultTextStyle();
    draft.style.fontName = QStringLiteral("DejaVuSans");
    draft.style.content = QStringLiteral("Hello World");
    draft.style.setColor(PaletteColor{1, 0, 0}, TextSpan{0, 5});
    draft.style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{6, 5});
    draft.selection = selection;
    session.setTextDraft(draft);
}

} // namespace

class tst_TypeFontPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previewIsAppliedToTheSavedStyle_data();
    void previewIsAppliedToTheSavedStyle();
    void previewWithoutTextChangesNothing();
    void drawsOwnName_data();
    void drawsOwnName();
    void jobAnswersAsTheGuiThreadDoes();
    void firstPopupListsSortedFacesInTheirFonts();
    void syncAndTheMultipleMarker();
    void hoverPreviewsAndClosingEnds();
};

// Each hovered face replaces the one before on the style from before the first; ending rolls
// back exactly, keeping makes it stay.
void tst_TypeFontPicker::previewIsAppliedToTheSavedStyle_data()
{
    QTest::addColumn<TextSpan>("selection");
    QTest::addColumn<QStringList>("hovered");
    QTest::addColumn<bool>("kept");
    QTest::newRow("three faces, then escape") << TextSpan{0, 5}
                                              << QStringList{"DejaVuSansMono", "NimbusSans-Regular", "P052-Roman"}
                                              << false;
    QTest::newRow("two faces, the second kept") << TextSpan{0, 5}
                                                << QStringList{"DejaVuSansMono", "NimbusSans-Regular"} << true;
    QTest::newRow("a caret previews the whole text") << TextSpan{3, 0} << QStringList{"DejaVuSansMono"} << true;
    QTest::newRow("an unusable name shows the text as it was") << TextSpan{0, 5} << QStringList{"A\nB"} << false;
}

void tst_TypeFontPicker::previewIsAppliedToTheSavedStyle()
{
    QFETCH(TextSpan, selection);
    QFETCH(QStringList, hovered);
    QFETCH(bool, kept);
    EditorSession session;
    typing(session, selection);
    const LayerTextStyle before = session.textDraft->style;
    for (const QString &name : hovered) {
        session.previewFont(name);
        LayerTextStyle expected = before;
        expected.setFont(name, selection);
        QCOMPARE(session.textDraft->style, expected);
        QCOMPARE(session.textDraft->selection, selection);
    }
    QCOMPARE(session.fontPreviewOriginal.has_value(), true);
    if (kept)
        session.keepFontPreview();
    QVERIFY(!session.fontPreviewOriginal || !kept);
    session.endFontPreview();
    QVERIFY(!session.fontPreviewOriginal);
    LayerTextStyle expected = before;
    if (kept)
        expected.setFont(hovered.last(), selection);
    QCOMPARE(session.textDraft->style, expected);
}

void tst_TypeFontPicker::previewWithoutTextChangesNothing()
{
    EditorSession session;
    int changes = 0;
    connect(&session, &EditorSession::changed, this, [&] { ++changes; });
    session.previewFont(QStringLiteral("DejaVuSansMono"));
    session.endFontPreview();
    QVERIFY(!session.fontPreviewOriginal);
    QCOMPARE(changes, 0);
    QCOMPARE(session.newTextStyle, EditorSession::defaultTextStyle());

    // A draft ended during the preview drops the saved style.
    typing(session);
    session.previewFont(QStringLiteral("DejaVuSansMono"));
    session.setTextDraft(std::nullopt);
    session.endFontPreview();
    QVERIFY(!session.fontPreviewOriginal);
    QVERIFY(!session.textDraft);
}

void tst_TypeFontPicker::drawsOwnName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("draws");
    QTest::newRow("a text face") << "DejaVuSans" << true;
    QTest::newRow("no letters draws whatever the face") << "12345-_" << true;
    // Loaded by family, the name falls back to a face without Linear B.
    QTest::newRow("a letter no face has") << QString::fromUtf8("\xF0\x90\x80\x80 Face") << false;
}

void tst_TypeFontPicker::drawsOwnName()
{
    QFETCH(QString, name);
    QFETCH(bool, draws);
    if (QString(QTest::currentDataTag()) == QLatin1String("a text face") && !TextLayout::availableFonts().contains(name))
        QSKIP("the face is not installed here");
    QCOMPARE(TypeFontPicker::drawsOwnName(name), draws);
}

// The job's answers are those the GUI thread would give, so a popup before the job has
// finished lists the same item fonts as one after it.
void tst_TypeFontPicker::jobAnswersAsTheGuiThreadDoes()
{
    QFuture<TypeFontPicker::OwnNames> job = TypeFontPicker::prepareOwnNames();
    const TypeFontPicker::OwnNames answers = job.result();
    const QStringList names = TextLayout::availableFonts();
    QCOMPARE(answers.size(), names.size());
    for (const QString &name : names)
        QVERIFY2(answers.value(name) == TypeFontPicker::drawsOwnName(name), qPrintable(name));
}

void tst_TypeFontPicker::firstPopupListsSortedFacesInTheirFonts()
{
    QWidget window;
    auto *picker = new TypeFontPicker({}, &window);
    window.show();
    picker->sync(QStringLiteral("Not Installed Face"));
    QCOMPARE(picker->count(), 1);
    picker->showPopup();
    QStringList expected = TextLayout::availableFonts();
    expected.append(QStringLiteral("Not Installed Face"));
    std::sort(expected.begin(), expected.end());
    QStringList listed;
    for (int i = 0; i < picker->count(); ++i)
        listed.append(picker->itemText(i));
    QCOMPARE(listed, expected);
    QCOMPARE(picker->currentText(), QStringLiteral("Not Installed Face"));
    int ownFonts = 0;
    const int pixelSize = QFontInfo(picker->font()).pixelSize();
    for (int i = 0; i < picker->count(); ++i) {
        const QVariant font = picker->itemData(i, Qt::FontRole);
        QCOMPARE(font.isValid(), TypeFontPicker::drawsOwnName(picker->itemText(i)));
        if (font.isValid()) {
            ++ownFonts;
            QCOMPARE(font.value<QFont>().pixelSize(), pixelSize);
        }
    }
    QVERIFY(ownFonts > 0);
    picker->hidePopup();

    // Later faces are appended; the list is not filled again.
    picker->sync(QStringLiteral("Another Missing Face"));
    picker->showPopup();
    QCOMPARE(picker->itemText(picker->count() - 1), QStringLiteral("Another Missing Face"));
    picker->hidePopup();
}

void tst_TypeFontPicker::syncAndTheMultipleMarker()
{
    QWidget window;
    auto *picker = new TypeFontPicker({}, &window);
    picker->sync(QString());
    QCOMPARE(picker->count(), 1);
    QVERIFY(picker->isMultiple(0));
    QCOMPARE(picker->currentIndex(), 0);
    QCOMPARE(picker->itemText(0), QStringLiteral("(Multiple)"));
    picker->sync(QString()); // once
    QCOMPARE(picker->count(), 1);
    picker->sync(QStringLiteral("DejaVuSans"));
    QCOMPARE(picker->count(), 1);
    QVERIFY(!picker->isMultiple(0));
    QCOMPARE(picker->currentText(), QStringLiteral("DejaVuSans"));
    picker->sync(QStringLiteral("dejavusans")); // names match case-sensitively
    QCOMPARE(picker->count(), 2);

    // Opened on the marker, the first popup keeps it at 0, selected.
    picker->sync(QString());
    window.show();
    picker->showPopup();
    QVERIFY(picker->isMultiple(0));
    QCOMPARE(picker->currentIndex(), 0);
    QVERIFY(!picker->isMultiple(1));
    // While the popup is open, sync changes nothing.
    picker->sync(QStringLiteral("DejaVuSans"));
    QCOMPARE(picker->currentIndex(), 0);
    picker->hidePopup();
    // Painting the closed picker with a long name elides it.
    picker->sync(QStringLiteral("A face name far too long to show in full in the closed picker"));
    QVERIFY(!picker->grab().isNull());
}

// Highlights while the popup is open preview their face ("(Multiple)" excepted); its hiding posts
// End, which arrives after the event that hid it.
void tst_TypeFontPicker::hoverPreviewsAndClosingEnds()
{
    QWidget window;
    std::vector<std::pair<TypeFontPicker::PreviewStep, QString>> steps;
    auto *picker = new TypeFontPicker(
        [&](TypeFontPicker::PreviewStep step, const QString &name) { steps.emplace_back(step, name); }, &window);
    picker->sync(QString());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    QVERIFY(steps.empty()); // the marker is current
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QCOMPARE(steps.size(), size_t(2));
    QCOMPARE(steps[0].first, TypeFontPicker::PreviewStep::Preview);
    QCOMPARE(steps[0].second, picker->itemText(1));
    QCOMPARE(steps[1].second, picker->itemText(2));
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    QCOMPARE(steps.size(), size_t(2));
    QTRY_COMPARE(steps.size(), size_t(3));
    QCOMPARE(steps[2].first, TypeFontPicker::PreviewStep::End);
    QVERIFY(steps[2].second.isEmpty());
    // Highlights of the closed picker preview nothing.
    Q_EMIT picker->highlighted(2);
    QCOMPARE(steps.size(), size_t(3));
}

QTEST_MAIN(tst_TypeFontPicker)
#include "tst_TypeFontPicker.moc"
