/*
 * Tests the canvas size sheet by itself, without the controller that normally opens it. The
 * fixture builds a sheet for a document of a given size and collects what it sends through its
 * callback. Tests type into the fields as a user would, click by object name, and then look at the
 * labels, the state of the OK button and the collected answers. An answer holds the chosen options
 * after OK and is empty after Cancel.
 */
#include "project/widgets/CanvasSizeSheet.h"

#include "document/CanvasDocument.h"
#include "session/EditorSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

struct CanvasSizeSheetFixture
{
    EditorSession session;
    // A list and not a single value, so a sheet that answers twice is caught by the size checks.
    std::vector<std::optional<CanvasSizeOptions>> answers;
    CanvasSizeSheet *sheet = nullptr;

    CanvasSizeSheetFixture(int width, int height)
    {
        session.createDocument(width, height, true, 72, std::nullopt);
        // The sheet gets no parent, so the fixture owns it. It also gets the document and the
        // session by reference, and both must outlive it.
        sheet = new CanvasSizeSheet(*session.document, session,
                                    [this](std::optional<CanvasSizeOptions> answer) { answers.push_back(answer); },
                                    nullptr);
        sheet->show();
    }
    // The destructor body runs before the members are destroyed, so the sheet is gone before its
    // session.
    ~CanvasSizeSheetFixture() { delete sheet; }

    template<typename T>
    T *child(const char *name) const
    {
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    // Compares the full text of each label below the sheet, which finds labels without needing
    // their object names.
    bool hasLabel(const QString &text) const
    {
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->text() == text)
                return true;
        }
        return false;
    }
    void type(const char *field, const QString &text)
    {
        auto *edit = child<QLineEdit>(field);
        edit->setFocus();
        // Selecting everything first makes the new text replace the old one instead of being added
        // to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return); // the field commits on Return
    }
};

} // namespace

class tst_CanvasSizeSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnTheCurrentSize();
    void okSendsRoundedSides();
    void invalidSidesDisableOK();
    void lockAppliesTheWidthAgain();
    void cancelSendsNothing();
};

void tst_CanvasSizeSheet::opensOnTheCurrentSize()
{
    CanvasSizeSheetFixture f(1920, 1080);
    // The label groups the digits by thousands, while the fields below hold plain digits.
    QVERIFY(f.hasLabel(QStringLiteral("Current: 1,920 × 1,080 pixels")));
    QCOMPARE(f.child<QLineEdit>("canvasWidth")->text(), QStringLiteral("1920"));
    QCOMPARE(f.child<QLineEdit>("canvasHeight")->text(), QStringLiteral("1080"));
    QCOMPARE(f.child<QLabel>("anchorName")->text(), QStringLiteral("Center"));
    QCOMPARE(f.child<QComboBox>("canvasExtension")->currentText(), QStringLiteral("Transparent"));
    // The colour row stays hidden while the extension is transparent. isVisible() is also false
    // for children of a hidden window, so the rest of this check depends on the fixture having
    // shown the sheet.
    QVERIFY(!f.child<QWidget>("extensionColorRow")->isVisible());
    QVERIFY(f.child<QPushButton>("canvasOK")->isEnabled());
}

void tst_CanvasSizeSheet::okSendsRoundedSides()
{
    CanvasSizeSheetFixture f(1920, 1080);
    // A half is rounded up: 1500.5 is sent as 1501. The sides are not locked together here, so the
    // height stays 1080.
    f.type("canvasWidth", QStringLiteral("1500.5"));
    QTest::mouseClick(f.child<QWidget>("anchor8"), Qt::LeftButton);
    QCOMPARE(f.child<QLabel>("anchorName")->text(), QStringLiteral("Bottom right"));
    f.child<QPushButton>("canvasOK")->click();
    QCOMPARE(f.answers.size(), std::size_t(1));
    QVERIFY(f.answers.front().has_value());
    QCOMPARE(f.answers.front()->width, qint64(1501));
    QCOMPARE(f.answers.front()->height, qint64(1080));
    // The number sent is the one in the name of the clicked anchor, here the bottom right.
    QCOMPARE(f.answers.front()->anchor, qint64(8));
    // A transparent extension is sent as no colour at all.
    QVERIFY(!f.answers.front()->extensionColor);
    QVERIFY(!f.answers.front()->explicitOffset);
}

void tst_CanvasSizeSheet::invalidSidesDisableOK()
{
    CanvasSizeSheetFixture f(1920, 1080);
    // The field keeps this number although it is one step too large; the sheet answers by
    // disabling OK and showing the allowed range.
    f.type("canvasWidth", QStringLiteral("30001"));
    QVERIFY(!f.child<QPushButton>("canvasOK")->isEnabled());
    QVERIFY(f.child<QLabel>("canvasNote")->text().startsWith(QStringLiteral("Final dimensions must be 1–")));
    f.type("canvasWidth", QStringLiteral("abc"));
    // Text that is no number is thrown away on commit, and the field returns to its last committed
    // number, even though that one is out of range.
    QCOMPARE(f.child<QLineEdit>("canvasWidth")->text(), QStringLiteral("30001"));
    f.type("canvasWidth", QStringLiteral("300"));
    QVERIFY(f.child<QPushButton>("canvasOK")->isEnabled());
}

void tst_CanvasSizeSheet::lockAppliesTheWidthAgain()
{
    CanvasSizeSheetFixture f(2000, 1000);
    // Without the lock the height changes alone and the width stays 2000.
    f.type("canvasHeight", QStringLiteral("300"));
    f.child<QCheckBox>("canvasLocked")->click();
    // Locking works out the height from the width in the document's own proportion of 2 to 1, so
    // 2000 gives 1000 and the typed 300 is lost.
    QCOMPARE(f.child<QLineEdit>("canvasHeight")->text(), QStringLiteral("1000"));
    f.type("canvasWidth", QStringLiteral("500"));
    // With the lock on, the height follows the width: 500 / 2 = 250.
    QCOMPARE(f.child<QLineEdit>("canvasHeight")->text(), QStringLiteral("250"));
}

void tst_CanvasSizeSheet::cancelSendsNothing()
{
    CanvasSizeSheetFixture f(100, 100);
    f.child<QPushButton>("canvasCancel")->click();
    // Cancelling must still send one answer, an empty one, so the receiver knows that the sheet is
    // finished.
    QCOMPARE(f.answers.size(), std::size_t(1));
    QVERIFY(!f.answers.front().has_value());
}

QTEST_MAIN(tst_CanvasSizeSheet)
#include "tst_CanvasSizeSheet.moc"
