/*
 * Tests the tool header's zoom field against the session's viewport in both directions. Zoom
 * changes made on the session must appear in the field as a percentage, and typing, arrow keys or
 * dragging the percent label must change the session's zoom. Each test builds a Fixture, which
 * sets up the session at 100 % with the zoom tool selected before it creates the header. Rejected
 * input shows up as an unchanged zoom with the field's text put back.
 */
#include "app/widgets/NavigationToolHeader.h"

#include "session/EditorSession.h"
#include "document/NavigationTool.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QtTest>

namespace {

// Sends one mouse event directly to the widget. For a move, Qt expects NoButton as the button and
// the held ones in buttons, so the two are passed separately.
void sendMouse(QWidget *target, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, target->mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(target, &event);
}

} // namespace

class tst_NavigationToolHeader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titleAndFieldFollowTheTool();
    void showsTheZoom_data();
    void showsTheZoom();
    void typedPercentages_data();
    void typedPercentages();
    void escapeApplies();
    void arrowsStep_data();
    void arrowsStep();
    void typingIsLeftAloneUntilFocusLeaves();
    void busyProjectDropsInput();
    void scrubbingThePercentLabel();

private:
    // Member order matters: window is destroyed first and deletes its child header while the
    // session it was given still exists.
    struct Fixture
    {
        EditorSession session;
        NavigationToolHeader *header = nullptr;
        QWidget window;

        explicit Fixture(bool withDocument = true)
        {
            if (withDocument) {
                session.createDocument(400, 300, false, 72, std::nullopt);
                // The view size is set by hand, so the zoom doesn't depend on a canvas widget
                // being laid out.
                session.viewport.resize(QSizeF(800, 600), 1, QSizeF(400, 300));
                session.zoom(1, std::nullopt);
            }
            session.selectTool(NavigationTool::zoom);
            header = new NavigationToolHeader(session, &window);
        }
        QLineEdit *field() { return header->findChild<QLineEdit *>(QStringLiteral("zoomPercentage")); }
        // Searches hidden labels too and returns null if none has the text. Tests use that null to
        // prove that a title is gone.
        QLabel *label(const QString &text)
        {
            for (QLabel *label : header->findChildren<QLabel *>())
                if (label->text() == text)
                    return label;
            return nullptr;
        }
        void type(const QString &text)
        {
            field()->setText(text);
            QTest::keyClick(field(), Qt::Key_Return);
        }
    };
};

void tst_NavigationToolHeader::titleAndFieldFollowTheTool()
{
    Fixture f;
    f.window.show();
    QVERIFY(f.label(QStringLiteral("Zoom")));
    QVERIFY(f.field()->isVisible());
    QVERIFY(f.label(QStringLiteral("%"))->isVisible());
    QVERIFY(f.field()->isEnabled());
    QCOMPARE(f.field()->accessibleName(), QStringLiteral("Zoom percentage"));
    QCOMPARE(f.field()->toolTip(), QStringLiteral("Zoom percentage (0.1–3200%). Press Return to apply."));
    QCOMPARE(f.field()->width(), 72);

    f.session.selectTool(NavigationTool::hand);
    QVERIFY(f.label(QStringLiteral("Pan")));
    // No label has this text any more, so the title was changed, not hidden. The percent label, by
    // contrast, is still found below and merely invisible.
    QVERIFY(!f.label(QStringLiteral("Zoom")));
    QVERIFY(!f.field()->isVisible());
    QVERIFY(!f.label(QStringLiteral("%"))->isVisible());

    // Without a document the field stays shown for the zoom tool, disabled.
    Fixture blank(false);
    blank.window.show();
    QVERIFY(blank.field()->isVisible());
    QVERIFY(!blank.field()->isEnabled());
}

void tst_NavigationToolHeader::showsTheZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("text");
    QTest::newRow("100 %") << 1.0 << "100";
    QTest::newRow("12.5 %") << 0.125 << "12.5";
    // At most two decimals are shown and trailing zeros are dropped: a third gives 33.33, an
    // eighth 12.5.
    QTest::newRow("a third") << 1.0 / 3 << "33.33";
    QTest::newRow("200 %") << 2.0 << "200";
    QTest::newRow("0.1 %") << 0.001 << "0.1";
}

void tst_NavigationToolHeader::showsTheZoom()
{
    QFETCH(double, zoom);
    QFETCH(QString, text);
    Fixture f;
    f.session.zoom(zoom, std::nullopt);
    QCOMPARE(f.session.viewport.zoom, zoom);
    QCOMPARE(f.field()->text(), text);
}

void tst_NavigationToolHeader::typedPercentages_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with %") << "150%" << 1.5 << "150";
    QTest::newRow("plain") << "150" << 1.5 << "150";
    QTest::newRow("spaces") << " 12.5 % " << 0.125 << "12.5";
    // Text that isn't a number, and numbers that aren't positive, leave the zoom at 1 and restore
    // "100".
    QTest::newRow("letters") << "abc" << 1.0 << "100";
    QTest::newRow("zero") << "0" << 1.0 << "100";
    QTest::newRow("negative") << "-20" << 1.0 << "100";
    QTest::newRow("empty") << "" << 1.0 << "100";
    // Positive numbers out of range are clamped instead of rejected: 5000 becomes 3200 % (zoom 32)
    // and 0.01 becomes 0.1 % (zoom 0.001).
    QTest::newRow("past the maximum") << "5000" << 32.0 << "3200";
    QTest::newRow("below the minimum") << "0.01" << 0.001 << "0.1";
}

void tst_NavigationToolHeader::typedPercentages()
{
    QFETCH(QString, typed);
    QFETCH(double, zoom);
    QFETCH(QString, shown);
    Fixture f;
    f.type(typed);
    QCOMPARE(f.session.viewport.zoom, zoom);
    QCOMPARE(f.field()->text(), shown);
}

void tst_NavigationToolHeader::escapeApplies()
{
    Fixture f;
    f.field()->setText(QStringLiteral("250"));
    // Escape applies the typed text just as Return does; it doesn't restore the old value.
    QTest::keyClick(f.field(), Qt::Key_Escape);
    QCOMPARE(f.session.viewport.zoom, 2.5);
    QCOMPARE(f.field()->text(), QStringLiteral("250"));
}

void tst_NavigationToolHeader::arrowsStep_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("expected");
    QTest::newRow("up") << 1.0 << int(Qt::Key_Up) << false << 1.01;
    // A plain arrow moves by one percentage point and Shift by ten, without snapping to round
    // values: 95 becomes 105, not 100.
    QTest::newRow("shift up from 95") << 0.95 << int(Qt::Key_Up) << true << 1.05;
    QTest::newRow("down") << 1.0 << int(Qt::Key_Down) << false << 0.99;
    // 0.5 minus 1 would be -0.5 %, which is clamped to the minimum of 0.1 %. A typed negative
    // number is ignored instead.
    QTest::newRow("down from 0.5 clamps") << 0.005 << int(Qt::Key_Down) << false << 0.001;
    QTest::newRow("shift down") << 0.5 << int(Qt::Key_Down) << true << 0.4;
}

void tst_NavigationToolHeader::arrowsStep()
{
    QFETCH(double, zoom);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(double, expected);
    Fixture f;
    f.session.zoom(zoom, std::nullopt);
    QTest::keyClick(f.field(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    // QCOMPARE compares doubles with a small tolerance, which absorbs rounding in the percentage
    // arithmetic.
    QCOMPARE(f.session.viewport.zoom, expected);
}

void tst_NavigationToolHeader::typingIsLeftAloneUntilFocusLeaves()
{
    Fixture f;
    // Gives the focus somewhere to go, because losing it is what applies the text.
    auto *other = new QLineEdit(&f.window);
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.field()->setFocus();
    QTRY_VERIFY(f.field()->hasFocus());
    f.field()->setText(QStringLiteral("300"));
    // A zoom from elsewhere takes effect on the session, but the focused field keeps its pending
    // text.
    f.session.zoom(2, std::nullopt);
    QCOMPARE(f.field()->text(), QStringLiteral("300"));
    other->setFocus();
    QTRY_VERIFY(!f.field()->hasFocus());
    // The pending 300 is applied on losing focus and replaces the zoom of 2 set in the meantime.
    QCOMPARE(f.session.viewport.zoom, 3.0);
    QCOMPARE(f.field()->text(), QStringLiteral("300"));
}

void tst_NavigationToolHeader::busyProjectDropsInput()
{
    Fixture f;
    f.session.setIsProjectBusy(true);
    f.type(QStringLiteral("400"));
    QCOMPARE(f.session.viewport.zoom, 1.0);
    // The field falls back to the current zoom, so the dropped input doesn't stay on display.
    QCOMPARE(f.field()->text(), QStringLiteral("100"));
    f.session.setIsProjectBusy(false);
}

void tst_NavigationToolHeader::scrubbingThePercentLabel()
{
    Fixture f;
    f.window.show();
    QLabel *percent = f.label(QStringLiteral("%"));
    const QPointF press(2, 2);
    sendMouse(percent, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(percent, QEvent::MouseMove, press + QPointF(50, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(percent, QEvent::MouseButtonRelease, press + QPointF(50, 0), Qt::LeftButton, Qt::NoButton);
    // One pixel of drag is one percentage point: 50 pixels to the right take 100 % to 150 %.
    QCOMPARE(f.session.viewport.zoom, 1.5);
    QCOMPARE(f.field()->text(), QStringLiteral("150"));
}

// Supplies main() with a QApplication and runs the private slots as tests. The .moc include after
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_NavigationToolHeader)
#include "tst_NavigationToolHeader.moc"
