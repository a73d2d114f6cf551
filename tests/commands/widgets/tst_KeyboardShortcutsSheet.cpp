/*
 * Drives the keyboard shortcuts sheet with simulated clicks and key presses, then checks what it
 * shows and what reaches QSettings. Before each test the stored overrides are removed and the
 * shared settings reloaded; the test then builds its own sheet and finds rows by object names such
 * as "recorder:Menus:Undo". A chord recorded in a row stays in the sheet until the save button is
 * clicked, so the tests compare the stored JSON with what the row displays.
 */
#include "commands/widgets/KeyboardShortcutsSheet.h"
#include "commands/widgets/ShortcutRecorder.h"

#include "commands/ShortcutSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QtTest>

namespace {

// Reads QSettings directly instead of asking ShortcutSettings, so a test sees what was really
// written. A missing key yields an empty byte array, which parses to a null document and then an
// empty object.
QJsonObject stored()
{
    return QJsonDocument::fromJson(QSettings().value(ShortcutSettings::settingsKey).toByteArray()).object();
}

struct Sheet
{
    Sheet()
        : sheet([this] { ++closed; })
    {
        sheet.show();
    }
    ShortcutRecorder *recorder(const QString &id) const
    {
        return sheet.findChild<ShortcutRecorder *>(QStringLiteral("recorder:") + id);
    }
    QLabel *problem() const { return sheet.findChild<QLabel *>(QStringLiteral("shortcutProblem")); }
    QPushButton *button(const char *name) const { return sheet.findChild<QPushButton *>(QLatin1String(name)); }
    QLineEdit *search() const { return sheet.findChild<QLineEdit *>(QStringLiteral("shortcutSearch")); }

    // Declared before the sheet so that it is initialised before, and outlives, the widget whose
    // callback increments it.
    int closed = 0;
    KeyboardShortcutsSheet sheet;
};

} // namespace

class tst_KeyboardShortcutsSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before each test function. The shared settings object lives on between
    // tests, so the stored key is removed first and the object reloaded from the emptied store
    // afterwards.
    void init()
    {
        QSettings().remove(ShortcutSettings::settingsKey);
        ShortcutSettings::shared().reload();
    }

    void listsEveryShortcut()
    {
        Sheet sheet;
        QCOMPARE(sheet.sheet.width(), 660);
        QCOMPARE(sheet.sheet.findChild<QScrollArea *>()->height(), 465);
        const QList<ShortcutRecorder *> recorders = sheet.sheet.findChildren<ShortcutRecorder *>();
        QCOMPARE(recorders.size(), int(ShortcutDefinition::all().size()));
        ShortcutRecorder *undo = sheet.recorder(QStringLiteral("Menus:Undo"));
        QVERIFY(undo);
        // The expected text comes from the chord's own label, so the test does not fix how the
        // modifiers are spelled.
        QCOMPARE(undo->text(), ShortcutChord(QStringLiteral("z"), ShortcutChord::ctrl).label());
        QVERIFY(sheet.problem()->isHidden());
        QVERIFY(sheet.button("saveShortcuts")->isEnabled());
    }

    void searchShowsMatchingTitles()
    {
        Sheet sheet;
        // Upper case on purpose: titles spell the word differently, so a match proves that the
        // search ignores case.
        sheet.search()->setText(QStringLiteral("BRUSH"));
        int shown = 0;
        for (ShortcutRecorder *recorder : sheet.sheet.findChildren<ShortcutRecorder *>()) {
            // Section 2 onwards is the title: "recorder:Menus:Undo" gives "Undo", and a title
            // containing a colon would stay whole.
            const QString title = recorder->objectName().section(QLatin1Char(':'), 2);
            // Filtering hides the row that holds the recorder, so the parent is asked.
            const bool visible = recorder->parentWidget()->isVisibleTo(&sheet.sheet);
            QCOMPARE(visible, title.contains(QStringLiteral("brush"), Qt::CaseInsensitive));
            shown += visible;
        }
        // Without this the loop would also pass if no title contained the word at all.
        QVERIFY(shown >= 3);
        // Section headers stay visible during a search, even though rows beneath them are hidden.
        for (const QString &header : {QStringLiteral("Menus"), QStringLiteral("Canvas & Layers"),
                                      QStringLiteral("Text Editing"), QStringLiteral("Contextual keys & mouse gestures")}) {
            bool found = false;
            for (QLabel *label : sheet.sheet.findChildren<QLabel *>())
                found |= label->text() == header && label->isVisibleTo(&sheet.sheet);
            QVERIFY2(found, qPrintable(header));
        }
    }

    void recordingShowsClashesAndSwallowsShortcuts()
    {
        Sheet sheet;
        ShortcutRecorder *redo = sheet.recorder(QStringLiteral("Menus:Redo"));
        QTest::mouseClick(redo, Qt::LeftButton);
        QCOMPARE(redo->text(), QStringLiteral("Press keys…"));
        QVERIFY(!sheet.button("saveShortcuts")->isEnabled());

        // Neither a modifier alone nor F5 completes a recording: the row keeps waiting after both.
        QTest::keyClick(redo, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(redo->text(), QStringLiteral("Press keys…"));
        QTest::keyClick(redo, Qt::Key_F5);
        QCOMPARE(redo->text(), QStringLiteral("Press keys…"));

        // Ctrl+Z already belongs to Undo, so recording it for Redo makes a clash. The row accepts
        // the chord, but saving is blocked until the clash is gone.
        QTest::keyClick(redo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(sheet.problem()->text(), QStringLiteral("%1 is assigned to both Undo and Redo.")
                                              .arg(ShortcutChord(QStringLiteral("z"), ShortcutChord::ctrl).label()));
        QVERIFY(sheet.problem()->isVisibleTo(&sheet.sheet));
        QVERIFY(!sheet.button("saveShortcuts")->isEnabled());

        // Reassigning the row moves the clash: a menu key pressed while recording is recorded.
        QTest::mouseClick(redo, Qt::LeftButton);
        QTest::keyClick(redo, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(redo->text(), ShortcutChord(QStringLiteral("s"), ShortcutChord::ctrl).label());
        QVERIFY(sheet.problem()->text().contains(QStringLiteral("Save")));
        QVERIFY(sheet.problem()->text().contains(QStringLiteral("Redo")));
        // Ctrl+Shift+Z clashes with no other row, so the message disappears and saving is possible
        // again.
        QTest::mouseClick(redo, Qt::LeftButton);
        QTest::keyClick(redo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!sheet.problem()->isVisibleTo(&sheet.sheet));
        QVERIFY(sheet.button("saveShortcuts")->isEnabled());
        QCOMPARE(sheet.closed, 0);
        // Three chords were recorded, yet nothing is written without a click on the save button.
        QVERIFY(stored().isEmpty());
    }

    void saveStoresAndRestoreDefaultsClears()
    {
        {
            // The block destroys the first sheet before the second is built, so the second must
            // get the K from the saved settings.
            Sheet sheet;
            ShortcutRecorder *brush = sheet.recorder(QStringLiteral("Canvas & Layers:Brush tool"));
            QVERIFY(brush);
            QTest::mouseClick(brush, Qt::LeftButton);
            QTest::keyClick(brush, Qt::Key_K);
            QVERIFY(sheet.button("saveShortcuts")->isEnabled());
            QTest::mouseClick(sheet.button("saveShortcuts"), Qt::LeftButton);
            QCOMPARE(sheet.closed, 1);
        }
        // Only the changed row is stored, with modifiers 0 for a key pressed alone.
        QJsonObject expected{{QStringLiteral("Canvas & Layers:Brush tool"),
                              QJsonObject{{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("modifiers"), 0}}}};
        QCOMPARE(stored(), expected);
        {
            Sheet sheet;
            QCOMPARE(sheet.recorder(QStringLiteral("Canvas & Layers:Brush tool"))->text(),
                     ShortcutChord(QStringLiteral("k"), 0).label());
            QTest::mouseClick(sheet.button("restoreShortcuts"), Qt::LeftButton);
            QTest::mouseClick(sheet.button("saveShortcuts"), Qt::LeftButton);
            QCOMPARE(sheet.closed, 1);
        }
        // Restored defaults are not written out as values; the override simply vanishes, both from
        // the store and from the shared object.
        QVERIFY(stored().isEmpty());
        QVERIFY(ShortcutSettings::shared().overrides().isEmpty());
    }

    void cancelStoresNothing()
    {
        Sheet sheet;
        ShortcutRecorder *brush = sheet.recorder(QStringLiteral("Canvas & Layers:Brush tool"));
        QTest::mouseClick(brush, Qt::LeftButton);
        // While a row is recording, Escape is an ordinary key to record. It neither ends the
        // recording nor closes the sheet.
        QTest::keyClick(brush, Qt::Key_Escape);
        QCOMPARE(brush->text(), ShortcutChord(ShortcutChord::escapeKey, 0).label());
        QTest::mouseClick(sheet.button("cancelShortcuts"), Qt::LeftButton);
        QCOMPARE(sheet.closed, 1);
        // Stricter than stored().isEmpty(), which would also accept an empty JSON object: here the
        // key itself must be absent.
        QVERIFY(QSettings().value(ShortcutSettings::settingsKey).isNull());
    }
};

QTEST_MAIN(tst_KeyboardShortcutsSheet)
#include "tst_KeyboardShortcutsSheet.moc"
