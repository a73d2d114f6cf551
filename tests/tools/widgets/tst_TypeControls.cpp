/*
 * Exercises the option bar of the type tool: how its fields, buttons and font picker show a text
 * style, and how an edit reaches the session. The helper typing opens a draft holding "Hi" and
 * draftStyle reads its style back, so many tests compare that style with what a widget shows.
 * Without a draft, an edit reopens the active live text layer or else changes the style for new
 * text. Table rows carry setup functions and member pointers, so one test body can serve size,
 * tracking and leading.
 */
#include "tools/widgets/TypeControls.h"

#include "app/widgets/ContentView.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "tools/widgets/TextStyleField.h"
#include "tools/widgets/TypeFontPicker.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

void open(EditorSession &session)
{
    CanvasDocument document(200, 100);
    const QImage white = QImage(200, 100, QImage::Format_RGBA8888_Premultiplied);
    ImageLayer layer(ImportedImage(white, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::type;
}

// Opens a document and types "Hi" with the style given.
void typing(EditorSession &session, const std::function<void(LayerTextStyle &)> &style = {})
{
    // A document already open is kept, which lets buttonsAndEnabling call this after its own open.
    if (!session.document)
        open(session);
    session.beginText(QPointF(20, 50), true);
    // The draft is changed as a copy and handed back in one call, so a bar already on the session
    // sees only the finished style.
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("Hi");
    draft.style.fontName = QStringLiteral("DejaVuSans");
    if (style)
        style(draft.style);
    // Start 2 and length 0: a caret behind "Hi". A callback that sets longer content has to move
    // the selection itself, as facePreviewRollsBackOrStays does.
    draft.selection = TextSpan{2, 0};
    session.setTextDraft(draft);
}

template <typename T = QWidget>
T *named(QWidget *bar, const QString &name)
{
    // Gives null for an unknown name, and most callers dereference the result directly.
    return bar->findChild<T *>(name);
}

const LayerTextStyle &draftStyle(const EditorSession &session)
{
    // Needs an open draft and returns a reference into it. A test that compares with an earlier
    // state must take a copy first.
    return session.textDraft->style;
}

using Setup = std::function<void(LayerTextStyle &)>;
using Value = double LayerTextStyle::*;

} // namespace

// Lets the test tables store these types in a QVariant. The macro has to stand at global scope, so
// it comes after the unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Value)

class tst_TypeControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each table row, so the German default that a row of shown
    // leaves behind does not reach the next one.
    void init() { QLocale::setDefault(QLocale::c()); }
    void contentViewMakesTheBarForTheTypeTool();
    void controls_data();
    void controls();
    void keys_data();
    void keys();
    void typed_data();
    void typed();
    void shown_data();
    void shown();
    void returnAndFocusShowTheValue();
    void leadingScrubStartsAtItsRawValue();
    void buttonsAndEnabling();
    void alignmentButtons();
    void facePreviewRollsBackOrStays();
    void glyphsFollowThePalette();
};

void tst_TypeControls::contentViewMakesTheBarForTheTypeTool()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    view.resize(1400, 700);
    view.show();
    open(session);
    // open has already chosen the type tool. Switching to another one here makes the T key
    // responsible for the change.
    session.tool = NavigationTool::move;
    Q_EMIT session.changed();
    view.canvasWidget()->setFocus();
    QTest::keyClick(view.canvasWidget(), Qt::Key_T);
    QCOMPARE(session.tool, NavigationTool::type);
    // The view replaces its header, so a plain pointer would dangle. QPointer turns null when the
    // bar is destroyed, which the wait below relies on.
    QPointer<QWidget> bar = view.headerWidget();
    QVERIFY(qobject_cast<TypeControls *>(bar));
    // The row: title, the scrolling fields, Cancel, Done, Edit Text.
    auto *row = qobject_cast<QHBoxLayout *>(bar->layout());
    QVERIFY(row);
    QStringList order;
    // Layout items without a widget, such as spacers, are skipped. Labels are listed by their text
    // and other widgets by object name.
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget *widget = row->itemAt(i)->widget())
            order.append(qobject_cast<QLabel *>(widget) ? qobject_cast<QLabel *>(widget)->text() : widget->objectName());
    }
    QCOMPARE(order, (QStringList{"Type", "typeScroll", "typeCancel", "typeDone", "typeEdit"}));
    // Index 1 counts layout items, so it assumes the scroll area comes right after the title. It
    // takes the spare width and the last item takes none.
    QCOMPARE(row->stretch(1), 1);
    QCOMPARE(row->stretch(row->count() - 1), 0);
    auto *scroll = named<QScrollArea>(bar, QStringLiteral("typeScroll"));
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The area is exactly as high as its fields. With the scroll bar always off, no height is set
    // aside for one.
    QCOMPARE(scroll->height(), named(bar, QStringLiteral("typeFields"))->sizeHint().height());

    // Another tool's header replaces the bar; the type tool makes a new one.
    session.selectTool(NavigationTool::brush);
    // The old bar may be deleted later from the event loop, so the check waits instead of testing
    // once.
    QTRY_VERIFY(!bar);
    session.selectTool(NavigationTool::type);
    QVERIFY(qobject_cast<TypeControls *>(view.headerWidget()));
}

void tst_TypeControls::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("tip");
    const QSize any;
    // A height of -1 is not checked. An empty tip, as in the next row, means the control must have
    // none.
    QTest::newRow("font") << "typeFont" << QSize(210, -1) << "Font face, including bold and italic variants";
    QTest::newRow("size") << "typeSize" << QSize(52, -1) << "";
    QTest::newRow("tracking") << "typeTracking" << QSize(45, -1) << "";
    QTest::newRow("leading") << "typeLeading" << QSize(52, -1)
                             << "Line height, baseline to baseline. Empty or 0 is Auto: 120% of the font size.";
    QTest::newRow("colour") << "typeColor" << QSize(36, 18) << "Text color";
    QTest::newRow("left") << "typeAlignLeft" << QSize(30, 26) << "Align left";
    QTest::newRow("center") << "typeAlignCenter" << QSize(30, 26) << "Align center";
    QTest::newRow("right") << "typeAlignRight" << QSize(30, 26) << "Align right";
}

void tst_TypeControls::controls()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QString, tip);
    EditorSession session;
    // Built on a session without a document: sizes, tips and names must not depend on one.
    TypeControls bar(session, nullptr);
    QWidget *widget = named(&bar, name);
    QVERIFY(widget);
    // Equal minimum and maximum mean a fixed width, so the row does not shift when the text
    // changes.
    QCOMPARE(widget->minimumWidth(), size.width());
    QCOMPARE(widget->maximumWidth(), size.width());
    if (size.height() > 0)
        QCOMPARE(widget->maximumHeight(), size.height());
    QCOMPARE(widget->toolTip(), tip);
    // These controls have no text of their own, so the tip is their accessible name as well.
    if (name == QLatin1String("typeColor") || name.startsWith(QLatin1String("typeAlign")))
        QCOMPARE(widget->accessibleName(), tip);
    if (name == QLatin1String("typeLeading"))
        QCOMPARE(static_cast<QLineEdit *>(widget)->placeholderText(), QStringLiteral("Auto"));
    if (name == QLatin1String("typeFont"))
        QCOMPARE(widget->accessibleName(), QStringLiteral("Font"));
}

// Up and Down step by 1, Shift by 10; only the size is limited here, the rest by validation.
void tst_TypeControls::keys_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<Value>("value");
    QTest::addColumn<double>("expected");
    // An Auto leading steps from the value it stands for: 120% of 50 is 60, and one more is 61.
    QTest::newRow("leading up from Auto at size 50")
        << "typeLeading" << Setup([](LayerTextStyle &s) { s.fontSize = 50; }) << int(Qt::Key_Up) << false
        << &LayerTextStyle::leading << 61.0;
    // 1 - 1 is 0, and 0 is how Auto is stored, so the field must end up empty.
    QTest::newRow("leading down from 1 is Auto") << "typeLeading" << Setup([](LayerTextStyle &s) { s.leading = 1; })
                                                 << int(Qt::Key_Down) << false << &LayerTextStyle::leading << 0.0;
    // 1995 + 10 would be 2005, so the step ends at the limit of 2000.
    QTest::newRow("size shift up to the limit") << "typeSize" << Setup([](LayerTextStyle &s) { s.fontSize = 1995; })
                                                << int(Qt::Key_Up) << true << &LayerTextStyle::fontSize << 2000.0;
    // A step to 0 is stopped at 1, the lowest size.
    QTest::newRow("size down stays at 1") << "typeSize" << Setup([](LayerTextStyle &s) { s.fontSize = 1; })
                                          << int(Qt::Key_Down) << false << &LayerTextStyle::fontSize << 1.0;
    QTest::newRow("size shift down") << "typeSize" << Setup([](LayerTextStyle &s) { s.fontSize = 72; })
                                     << int(Qt::Key_Down) << true << &LayerTextStyle::fontSize << 62.0;
    // 1001 is not limited here but refused by validation. The value stays where it was.
    QTest::newRow("tracking up at 1000 stays") << "typeTracking"
                                               << Setup([](LayerTextStyle &s) { s.tracking = 1000; })
                                               << int(Qt::Key_Up) << false << &LayerTextStyle::tracking << 1000.0;
    QTest::newRow("tracking down below zero") << "typeTracking" << Setup([](LayerTextStyle &s) { s.tracking = 0; })
                                              << int(Qt::Key_Down) << false << &LayerTextStyle::tracking << -1.0;
}

void tst_TypeControls::keys()
{
    QFETCH(QString, field);
    QFETCH(Setup, setup);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(Value, value);
    QFETCH(double, expected);
    EditorSession session;
    typing(session, setup);
    TypeControls bar(session, nullptr);
    auto *edit = named<TextStyleField>(&bar, field);
    QTest::keyClick(edit, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    // The member pointer from the row picks the value, so the same line checks any of the three
    // fields.
    QCOMPARE(draftStyle(session).*value, expected);
    // A leading of 0 means Auto and shows as empty text. A tracking of 0 would show as "0".
    const QString shown = field == QLatin1String("typeLeading") && expected == 0
                              ? QString()
                              : QString::number(expected);
    QCOMPARE(edit->text(), shown);
}

// Every edit is applied at once; text that is no number changes nothing. All three fields read
// the widget locale.
void tst_TypeControls::typed_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Value>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown");
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    // The keys store 1, 14 and 144 in turn. The last stored value is the one compared.
    QTest::newRow("size") << "typeSize" << c << "144" << &LayerTextStyle::fontSize << 144.0 << "144";
    // Letters are refused as typed: the field keeps showing the value.
    QTest::newRow("size letters") << "typeSize" << c << "QB" << &LayerTextStyle::fontSize << 72.0 << "72";
    // Only the refused "x" is missing, so the keys around it still make 48.
    QTest::newRow("size, letters among digits") << "typeSize" << c << "4x8" << &LayerTextStyle::fontSize << 48.0
                                                << "48";
    // Each keystroke applies: "200" is set, then "2001" is dropped.
    QTest::newRow("size over the limit") << "typeSize" << c << "2001" << &LayerTextStyle::fontSize << 200.0 << "2001";
    QTest::newRow("size, decimal comma") << "typeSize" << german << "14,5" << &LayerTextStyle::fontSize << 14.5
                                         << "14,5";
    QTest::newRow("tracking") << "typeTracking" << c << "-3.5" << &LayerTextStyle::tracking << -3.5 << "-3.5";
    QTest::newRow("tracking letters") << "typeTracking" << c << "x" << &LayerTextStyle::tracking << 0.0 << "0";
    QTest::newRow("leading") << "typeLeading" << c << "90" << &LayerTextStyle::leading << 90.0 << "90";
    // Unlike the size, an excessive leading is limited and not dropped. 700 is stored, then 7000
    // becomes 5000, while the text keeps what was typed.
    QTest::newRow("leading limited") << "typeLeading" << c << "7000" << &LayerTextStyle::leading << 5000.0 << "7000";
    QTest::newRow("leading, decimal comma") << "typeLeading" << german << "14,5" << &LayerTextStyle::leading << 14.5
                                            << "14,5";
    // 30 is the leading the test sets up beforehand, so an unchanged value can be told from Auto.
    QTest::newRow("leading letters") << "typeLeading" << c << "abc" << &LayerTextStyle::leading << 30.0 << "30";
    // Any value below zero is stored as 0, which is Auto. The text still shows "-4" while the
    // field has the focus.
    QTest::newRow("leading negative is Auto") << "typeLeading" << c << "-4" << &LayerTextStyle::leading << 0.0
                                              << "-4";
}

void tst_TypeControls::typed()
{
    QFETCH(QString, field);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(Value, value);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    EditorSession session;
    // Known starting values, which the rows with refused letters expect back.
    typing(session, [](LayerTextStyle &s) {
        s.fontSize = 72;
        s.leading = 30;
    });
    QWidget window;
    auto *bar = new TypeControls(session, &window);
    // Set after the bar is built, and the fields inherit it from the bar. They must therefore ask
    // for the locale when they read text, not keep the one from their creation.
    bar->setLocale(locale);
    window.show();
    // Focus and the keys that follow it need an active window, not just an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *edit = named<TextStyleField>(bar, field);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QCOMPARE(draftStyle(session).*value, expected);
    QCOMPARE(edit->text(), shown); // the field goes on showing what was typed

    // Clearing the leading sets Auto.
    if (field == QLatin1String("typeLeading")) {
        // With all text selected, one Backspace empties the field, and empty text is stored as 0.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(draftStyle(session).leading, 0.0);
    }
}

void tst_TypeControls::shown_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("tracking");
    QTest::addColumn<QString>("leading");
    const QLocale c = QLocale::c();
    // Thousands get no separator, and a leading left at Auto shows as empty text.
    QTest::newRow("whole numbers") << c << Setup([](LayerTextStyle &s) {
        s.fontSize = 12;
        s.tracking = 1000;
    }) << "12" << "1000" << "";
    // The size keeps its fraction, but the leading is shown rounded to a whole number: 14.6 reads
    // "15".
    QTest::newRow("fractions") << c << Setup([](LayerTextStyle &s) {
        s.fontSize = 12.25;
        s.tracking = -3;
        s.leading = 14.6;
    }) << "12.25" << "-3" << "15";
    QTest::newRow("three decimals") << c << Setup([](LayerTextStyle &s) {
        s.fontSize = 1000;
        s.tracking = 0.125;
    }) << "1000" << "0.125" << "";
    // The decimal sign follows the locale, but grouping stays off: 1200 must not turn into
    // "1.200", which would be ambiguous when read back.
    QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << Setup([](LayerTextStyle &s) {
        s.fontSize = 12.5;
        s.tracking = 1000;
        s.leading = 1200;
    }) << "12,5" << "1000" << "1200";
}

void tst_TypeControls::shown()
{
    QFETCH(QLocale, locale);
    QFETCH(Setup, setup);
    QFETCH(QString, size);
    QFETCH(QString, tracking);
    QFETCH(QString, leading);
    // Set before the bar exists, since a widget without a parent takes the default locale when it
    // is created. init puts it back for the next row.
    QLocale::setDefault(locale);
    EditorSession session;
    typing(session, setup);
    TypeControls bar(session, nullptr);
    QCOMPARE(named<QLineEdit>(&bar, QStringLiteral("typeSize"))->text(), size);
    QCOMPARE(named<QLineEdit>(&bar, QStringLiteral("typeTracking"))->text(), tracking);
    QCOMPARE(named<QLineEdit>(&bar, QStringLiteral("typeLeading"))->text(), leading);
}

void tst_TypeControls::returnAndFocusShowTheValue()
{
    EditorSession session;
    typing(session, [](LayerTextStyle &s) { s.fontSize = 40; });
    QWidget window;
    auto *bar = new TypeControls(session, &window);
    // Gives the focus somewhere to go at the end of the test.
    auto *other = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *size = named<TextStyleField>(bar, QStringLiteral("typeSize"));
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("4000"));
    QCOMPARE(draftStyle(session).fontSize, 400.0); // "400" applied, "4000" (over the limit) changed nothing
    // An edit that changes nothing, made only to have the session refresh the bar.
    session.changeTextStyle([](LayerTextStyle &) {});
    QCOMPARE(size->text(), QStringLiteral("4000")); // kept while focused
    QTest::keyClick(size, Qt::Key_Return);
    QCOMPARE(size->text(), QStringLiteral("400"));
    // Return also selects the text, so the keys typed next replace it instead of adding to it.
    QCOMPARE(size->selectedText(), QStringLiteral("400"));

    // Leaving for a popup keeps the typed text through changes; leaving otherwise shows the value.
    QTest::keyClicks(size, QStringLiteral("3000"));
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Item"));
    // The field sees that a popup took the focus and treats its own edit as still going on. 300 is
    // stored by now, because "3000" is over the limit of 2000.
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu.isVisible());
    session.changeTextStyle([](LayerTextStyle &) {});
    QCOMPARE(size->text(), QStringLiteral("3000"));
    menu.close();
    size->setFocus();
    // The same text is now left by Tab, an ordinary loss of focus, so the stored 300 replaces
    // "3000".
    other->setFocus(Qt::TabFocusReason);
    QCOMPARE(size->text(), QStringLiteral("300"));
}

// The labels scrub their value from its raw value: an Auto leading starts at 0.
void tst_TypeControls::leadingScrubStartsAtItsRawValue()
{
    EditorSession session;
    typing(session, [](LayerTextStyle &s) { s.fontSize = 80; });
    TypeControls bar(session, nullptr);
    QLabel *label = nullptr;
    // The label is found by its visible text, so a change of wording breaks the test at the check
    // below.
    for (QLabel *each : bar.findChildren<QLabel *>()) {
        if (each->text() == QLatin1String("Leading"))
            label = each;
    }
    QVERIFY(label);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(17, 5), label->mapToGlobal(QPointF(17, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    // 17 - 5 is 12 pixels, counted from 0. Starting from the shown Auto value, 120% of 80 or 96,
    // would give 108. The check comes before the release, so the value has to change during the
    // drag.
    QCOMPARE(draftStyle(session).leading, 12.0);
    QCOMPARE(named<QLineEdit>(&bar, QStringLiteral("typeLeading"))->text(), QStringLiteral("12"));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(17, 5));
}

void tst_TypeControls::buttonsAndEnabling()
{
    EditorSession session;
    TypeControls bar(session, nullptr);
    // The bar itself is never shown, so the widgets' own hidden state is read instead of
    // isVisible.
    const auto shown = [&](const char *name) { return !named(&bar, QLatin1String(name))->isHidden(); };
    QVERIFY(!bar.isEnabled()); // no document
    open(session);
    // The bar existed before the document was assigned, so it needs the signal to notice it.
    Q_EMIT session.changed();
    QVERIFY(bar.isEnabled());
    QVERIFY(!shown("typeCancel") && !shown("typeDone") && shown("typeEdit"));
    QVERIFY(!named(&bar, QStringLiteral("typeEdit"))->isEnabled()); // a picture layer

    // Size changes without a draft or text layer go to the style for new text.
    QTest::keyClick(named(&bar, QStringLiteral("typeSize")), Qt::Key_Up);
    // One step up from the starting size of 72. No draft is opened by this.
    QCOMPARE(session.newTextStyle.fontSize, 73.0);

    typing(session);
    QVERIFY(shown("typeCancel") && shown("typeDone") && !shown("typeEdit"));
    named<QPushButton>(&bar, QStringLiteral("typeDone"))->click();
    QVERIFY(!session.textDraft);
    // Done turns the draft into a layer that keeps its text editable and makes it active, which is
    // what enables the edit button.
    QVERIFY(session.activeLayer() && session.activeLayer()->liveText());
    QVERIFY(shown("typeEdit") && named(&bar, QStringLiteral("typeEdit"))->isEnabled());

    // A change on a live text layer opens it for typing.
    QTest::keyClick(named(&bar, QStringLiteral("typeTracking")), Qt::Key_Up);
    QVERIFY(session.textDraft);
    QCOMPARE(draftStyle(session).tracking, 1.0);
    // Cancel drops the draft with its tracking change but leaves the layer, so the edit button can
    // open "Hi" again.
    named<QPushButton>(&bar, QStringLiteral("typeCancel"))->click();
    QVERIFY(!session.textDraft);
    named<QPushButton>(&bar, QStringLiteral("typeEdit"))->click();
    QVERIFY(session.textDraft);
    QCOMPARE(draftStyle(session).content, QStringLiteral("Hi"));

    session.showsBusyIndicator = true;
    Q_EMIT session.changed();
    QVERIFY(!bar.isEnabled());
}

void tst_TypeControls::alignmentButtons()
{
    EditorSession session;
    typing(session);
    TypeControls bar(session, nullptr);
    QVERIFY(named<QToolButton>(&bar, QStringLiteral("typeAlignLeft"))->isChecked());
    // Button names are built from the raw value of each alignment. An alignment added to the list
    // without a matching button would end in a null pointer here.
    for (const TextAlignment alignment : allTextAlignments) {
        named<QToolButton>(&bar, QStringLiteral("typeAlign") + rawValue(alignment))->click();
        QCOMPARE(draftStyle(session).alignment, alignment);
        // Looks at the whole group after each click, so that exactly the chosen button is checked
        // and the one before it is released.
        for (const TextAlignment each : allTextAlignments)
            QCOMPARE(named<QToolButton>(&bar, QStringLiteral("typeAlign") + rawValue(each))->isChecked(),
                     each == alignment);
    }
}

// Faces highlighted by key preview on the draft; Escape restores it exactly; a pick keeps it.
void tst_TypeControls::facePreviewRollsBackOrStays()
{
    EditorSession session;
    typing(session, [](LayerTextStyle &s) {
        // Longer than "Hi", so the colour run covers 1 to 3 and the font run 3 to 5. Changing the
        // face must leave the colour run alone.
        s.content = QStringLiteral("Hello");
        s.setColor(PaletteColor{0, 0, 1}, TextSpan{1, 2});
        s.setFont(QStringLiteral("DejaVuSerif"), TextSpan{3, 2});
    });
    TextDraft draft = *session.textDraft;
    draft.selection = TextSpan{0, 5}; // two faces: the picker shows the marker
    session.setTextDraft(draft);
    // A copy and not a reference, because the draft changes with each preview.
    const LayerTextStyle before = draftStyle(session);
    QWidget window;
    auto *bar = new TypeControls(session, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *picker = named<TypeFontPicker>(bar, QStringLiteral("typeFont"));
    // Row 0 is the marker for several faces, so the real faces begin at row 1.
    QVERIFY(picker->isMultiple(0));
    QCOMPARE(bar->shownFont(), QString());

    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(picker->view(), Qt::Key_Down);
    // Built from the style before the preview, not from the last one shown. Three steps down must
    // leave only the third face, with no trace of the first two.
    LayerTextStyle third = before;
    third.setFont(picker->itemText(3), TextSpan{0, 5});
    QCOMPARE(draftStyle(session), third);
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    // The kept original is let go once the rollback is over, which may happen a little after the
    // key.
    QTRY_VERIFY(!session.fontPreviewOriginal);
    QCOMPARE(draftStyle(session), before);
    QVERIFY(picker->isMultiple(0));

    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Down);
    // Read before Return, while the marker row still holds index 0. Once the marker is gone, the
    // same index names another face.
    const QString chosen = picker->itemText(2);
    QTest::keyClick(picker->view(), Qt::Key_Return);
    QTRY_VERIFY(!picker->view()->isVisible());
    QTest::qWait(20); // the End posted by the hiding
    LayerTextStyle kept = before;
    kept.setFont(chosen, TextSpan{0, 5});
    QCOMPARE(draftStyle(session), kept);
    QCOMPARE(picker->currentText(), chosen);
    // Changes nothing but refreshes the bar. The selection has a single face now, so the marker
    // row must be gone.
    session.changeTextStyle([](LayerTextStyle &) {});
    QVERIFY(!picker->isMultiple(0));

    // With a caret the face before it shows, and a pick sets the whole text.
    draft = *session.textDraft;
    draft.selection = TextSpan{0, 0};
    session.setTextDraft(draft);
    QCOMPARE(bar->shownFont(), chosen);
    picker->setCurrentIndex(picker->findText(QStringLiteral("DejaVuSansMono")));
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test sends it itself.
    Q_EMIT picker->activated(picker->currentIndex());
    QCOMPARE(draftStyle(session).fontName, QStringLiteral("DejaVuSansMono"));
    // A face for the whole text is stored as the base font alone, and the runs for single ranges
    // are dropped.
    QVERIFY(!draftStyle(session).fontRuns);
}

void tst_TypeControls::glyphsFollowThePalette()
{
    EditorSession session;
    TypeControls bar(session, nullptr);
    auto *left = named<QToolButton>(&bar, QStringLiteral("typeAlignLeft"));
    // Draws the icon afresh on each call, because a new palette may bring a new icon. Pixel (9, 4)
    // has to lie on a stroke of the glyph, and the alpha checks confirm it is painted.
    const auto glyph = [&] {
        const QImage image = left->icon().pixmap(QSize(18, 18), 1.0).toImage();
        return image.pixelColor(9, 4);
    };
    QPalette light = bar.palette();
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    bar.setPalette(light);
    QVERIFY(glyph().red() < 60 && glyph().alpha() > 200);
    QPalette dark = bar.palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    bar.setPalette(dark);
    // The second palette matters: a glyph drawn once and kept would pass the dark check and fail
    // here, where 20 must have become 240.
    QVERIFY(glyph().red() > 200 && glyph().alpha() > 200);
}

QTEST_MAIN(tst_TypeControls)
#include "tst_TypeControls.moc"
