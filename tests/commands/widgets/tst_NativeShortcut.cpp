/*
 * Checks how NativeShortcut ties a dialog's buttons to the user's shortcut settings. Every test
 * starts from empty overrides, builds a small dialog and sends keys to its text field, counting
 * button clicks or dialog rejections. With the default keys the bound shortcuts exist but are
 * disabled, which leaves Return and Escape to Qt's own dialog handling. Once an override is saved
 * through the shared ShortcutSettings, the shortcuts switch on with the new chords and the plain
 * keys stop working.
 */
#include "commands/ShortcutSettings.h"
#include "widgets/NativeShortcut.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Ids join section and title with a colon and serve as the keys of the overrides passed to save().
const QString applyId = QStringLiteral("Canvas & Layers:Apply current canvas operation");
const QString cancelId = QStringLiteral("Canvas & Layers:Cancel current canvas operation");
// Ctrl+Return is "Finish editing text" by default; it moves away when the sheet key takes it.
const QString finishTextId = QStringLiteral("Text Editing:Finish editing text");
const QString levelsPreviewId = QStringLiteral("Canvas & Layers:Toggle Levels preview");

// A sheet as the program builds them: a field, a default confirm button and a cancel button.
struct Sheet
{
    Sheet()
    {
        auto *layout = new QVBoxLayout(&dialog);
        field = new QLineEdit(&dialog);
        confirm = new QPushButton(QStringLiteral("Apply"), &dialog);
        cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        // QDialog clicks its default button when Return is pressed in the field; the test of the
        // plain keys relies on this.
        confirm->setDefault(true);
        layout->addWidget(field);
        layout->addWidget(confirm);
        layout->addWidget(cancel);
        // Escape and a click on Cancel both end in reject(), so a spy on rejected counts either
        // route. Confirm is connected to nothing, so clicking it leaves the dialog open.
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    }

    // Focus is set only once the window is active, since key handling depends on both. Returns
    // false if activation times out, so callers wrap it in QVERIFY.
    bool show()
    {
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            return false;
        field->setFocus();
        return true;
    }

    QList<NativeShortcut *> shortcuts() const { return dialog.findChildren<NativeShortcut *>(); }

    QDialog dialog;
    // The dialog is the parent of these three widgets and deletes them with itself.
    QLineEdit *field = nullptr;
    QPushButton *confirm = nullptr;
    QPushButton *cancel = nullptr;
};

} // namespace

class tst_NativeShortcut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These names select the store QSettings uses, so they must be set before init() first touches
    // the shared settings. QtTest runs this function once, ahead of the first init().
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_NativeShortcut"));
    }

    // Overrides saved by one test would otherwise carry over into the next, both in the store and
    // in the shared object.
    void init() { QVERIFY(ShortcutSettings::shared().save({})); }

    void plainKeysTakeTheirUsualCourse()
    {
        Sheet sheet;
        NativeShortcut::bind(sheet.dialog, sheet.confirm, sheet.cancel);
        QCOMPARE(sheet.shortcuts().size(), 2);
        // An enabled shortcut on Return or Escape would take the key before the dialog saw it.
        for (const NativeShortcut *each : sheet.shortcuts())
            QVERIFY(!each->shortcut().isEnabled());
        QVERIFY(sheet.show());

        QSignalSpy confirmed(sheet.confirm, &QPushButton::clicked);
        QSignalSpy rejected(&sheet.dialog, &QDialog::rejected);
        QTest::keyClick(sheet.field, Qt::Key_Return);
        QCOMPARE(confirmed.count(), 1); // the default button
        sheet.dialog.show();
        QTest::keyClick(sheet.field, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1); // the dialog's own Escape
    }

    void reassignedKeysClickTheButtons()
    {
        Sheet sheet;
        NativeShortcut::bind(sheet.dialog, sheet.confirm, sheet.cancel);
        QVERIFY(sheet.show());
        // Saved while the sheet is open: it follows at once.
        QVERIFY(ShortcutSettings::shared().save({{applyId, ShortcutChord(QChar(ShortcutChord::returnKey), 1)},
                                                 {finishTextId, ShortcutChord(QChar(ShortcutChord::returnKey), 2)},
                                                 {cancelId, ShortcutChord(QStringLiteral("q"), 1)}}));
        // Modifier value 1 is Ctrl, as the key clicks below show. All three rows are saved in one
        // call because Ctrl+Return has to leave the text editing row when the apply row takes it.
        for (const NativeShortcut *each : sheet.shortcuts())
            QVERIFY(each->shortcut().isEnabled());

        QSignalSpy confirmed(sheet.confirm, &QPushButton::clicked);
        QSignalSpy rejected(&sheet.dialog, &QDialog::rejected);
        // The field and the default button are unchanged, yet plain Return must no longer confirm
        // now that the action has moved to Ctrl+Return.
        QTest::keyClick(sheet.field, Qt::Key_Return);
        QCOMPARE(confirmed.count(), 0); // swallowed
        QTest::keyClick(sheet.field, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 0);
        QVERIFY(sheet.dialog.isVisible());

        QTest::keyClick(sheet.field, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(confirmed.count(), 1);
        // The shortcut clicks Cancel, whose connection rejects the dialog.
        QTest::keyClick(sheet.field, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(rejected.count(), 1);
    }

    void hiddenAndDestroyedButtonsAreLeftAlone()
    {
        Sheet sheet;
        NativeShortcut::bind(sheet.dialog, sheet.confirm, sheet.cancel);
        QVERIFY(ShortcutSettings::shared().save({{applyId, ShortcutChord(QChar(ShortcutChord::returnKey), 1)},
                                                 {finishTextId, ShortcutChord(QChar(ShortcutChord::returnKey), 2)}}));
        QVERIFY(sheet.show());
        QSignalSpy confirmed(sheet.confirm, &QPushButton::clicked);
        // A chord must not click a button the user cannot see, even though the shortcut still
        // exists.
        sheet.confirm->hide();
        QTest::keyClick(sheet.field, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(confirmed.count(), 0);
        // Deleting the button also takes it out of the dialog's children, so the dialog will not
        // delete it again. The key press that follows checks that the shortcut copes with its
        // button being gone; getting past it without a crash is the real test.
        delete sheet.confirm;
        sheet.confirm = nullptr;
        QTest::keyClick(sheet.field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(sheet.dialog.isVisible());
    }

    void bindMakesOnlyWhatItIsGiven()
    {
        Sheet confirmOnly;
        NativeShortcut::bind(confirmOnly.dialog, confirmOnly.confirm, nullptr);
        QCOMPARE(confirmOnly.shortcuts().size(), 1);
        // Counts plain QShortcut objects as well, so a leftover one for the absent cancel button
        // would be noticed.
        QCOMPARE(confirmOnly.dialog.findChildren<QShortcut *>().size(), 1);
        Sheet cancelOnly;
        NativeShortcut::bind(cancelOnly.dialog, nullptr, cancelOnly.cancel);
        QCOMPARE(cancelOnly.shortcuts().size(), 1);
        // The key is set even while no override is stored.
        QCOMPARE(cancelOnly.shortcuts().front()->shortcut().key(), QKeySequence(Qt::Key_Escape));
    }

    void previewKeyIsAlwaysOnAndFollowsItsRow()
    {
        Sheet sheet;
        // No row id is passed: the default chord Alt+P is enough for the shortcut to follow the
        // Levels preview row once that row is changed.
        auto *preview = new NativeShortcut(ShortcutChord(QStringLiteral("p"), ShortcutChord::alt), sheet.dialog,
                                           *sheet.confirm);
        // Unlike the shortcuts made by bind(), this one is on without any override, as no dialog
        // key does its work by default.
        QVERIFY(preview->shortcut().isEnabled());
        QCOMPARE(preview->shortcut().key(), QKeySequence(Qt::AltModifier | Qt::Key_P));
        QVERIFY(sheet.show());
        QSignalSpy clicked(sheet.confirm, &QPushButton::clicked);
        QTest::keyClick(sheet.field, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(clicked.count(), 1);

        // Modifier value 2 is Alt, so the saved chord turns Alt+P into Alt+V while the sheet is
        // open.
        QVERIFY(ShortcutSettings::shared().save({{levelsPreviewId, ShortcutChord(QStringLiteral("v"), 2)}}));
        QVERIFY(preview->shortcut().isEnabled());
        QCOMPARE(preview->shortcut().key(), QKeySequence(Qt::AltModifier | Qt::Key_V));
        QTest::keyClick(sheet.field, Qt::Key_V, Qt::AltModifier);
        // The spy still holds the click from Alt+P, so one more makes two.
        QCOMPARE(clicked.count(), 2);
    }
};

QTEST_MAIN(tst_NativeShortcut)
#include "tst_NativeShortcut.moc"
