/*
 * Checks the sheet that lists what importing a Photoshop file will convert. It has two states,
 * chosen by the request: while the file is being read it shows a spinner and can only be
 * cancelled, and afterwards it shows the conversions grouped by note and can be confirmed. The
 * tests read the rows from the list's model and the answers from a callback that gets true for
 * confirm and false for cancel. The last test feeds in thousands of entries to show that the
 * number of widgets does not grow with them.
 */
#include "io/widgets/PSDConversionSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QListView>
#include <QtTest>

namespace {

// Title and confirm label are the same for all tests; only the reading state and the conversions
// vary.
PSDConversionRequest request(bool reading, std::vector<PSDConversion> conversions = {})
{
    return PSDConversionRequest{QStringLiteral("Open “art.psd”?"), QStringLiteral("Import"), std::move(conversions),
                                reading};
}

// The list's rows: each text, headings marked with "# ".
QStringList rowTexts(const QListView *list)
{
    // Reads the model and not the painted list, so rows scrolled out of view are included.
    // Headings are told apart by the flag the model keeps under Qt::UserRole.
    QStringList rows;
    const QAbstractItemModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        rows << (index.data(Qt::UserRole).toBool() ? QStringLiteral("# ") : QString()) + index.data().toString();
    }
    return rows;
}

QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    // findChildren searches the whole tree below the widget, so the tests need not know how the
    // labels are nested.
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

// Each test builds its own sheet from a request, and what the sheet answers is collected by the
// callback it was given.
class tst_PSDConversionSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingStateOnlyCancels();
    void listShowsEveryEntryAndAnswers();
    void notesOfOneKindAreGrouped();
    void thousandsOfNotesMakeOneView();
};

void tst_PSDConversionSheet::readingStateOnlyCancels()
{
    std::vector<bool> answers;
    // The callback holds a reference to the vector, which is declared first and so outlives the
    // sheet.
    PSDConversionSheet sheet(request(true), [&](bool accepted) { answers.push_back(accepted); });
    sheet.show();
    QVERIFY(sheet.findChild<QProgressBar *>(QStringLiteral("conversionSpinner")));
    QVERIFY(!sheet.findChild<QListView *>(QStringLiteral("conversionList")));
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Reading the file to see what needs converting.")));
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Reading the Photoshop file…")));
    auto *confirm = sheet.findChild<QPushButton *>(QStringLiteral("conversionConfirm"));
    // The pointer is tested before it is used, so a missing button fails the check instead of
    // crashing the test.
    QVERIFY(confirm && !confirm->isEnabled());
    QCOMPARE(confirm->text(), QStringLiteral("Import"));
    // A disabled button takes no clicks, so nothing may be answered yet. Comparing the whole
    // vector after Cancel then shows exactly one answer.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(answers.empty());
    QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("conversionCancel")), Qt::LeftButton);
    QCOMPARE(answers, std::vector<bool>{false});
}

void tst_PSDConversionSheet::listShowsEveryEntryAndAnswers()
{
    const QString note = QStringLiteral("Layer effects were discarded, so the appearance may differ.");
    std::vector<bool> answers;
    // Two equal entries both show: they differ by their ids only.
    PSDConversionSheet sheet(request(false, {PSDConversion{QUuid::createUuid(), QStringLiteral("Shadow"), note},
                                             PSDConversion{QUuid::createUuid(), QStringLiteral("Shadow"), note}}),
                             [&](bool accepted) { answers.push_back(accepted); });
    sheet.show();
    // The reverse of the reading state: the list takes the place of the spinner.
    QVERIFY(!sheet.findChild<QProgressBar *>(QStringLiteral("conversionSpinner")));
    auto *list = sheet.findChild<QListView *>(QStringLiteral("conversionList"));
    QVERIFY(list);
    // One heading for the note, both entries under it.
    QCOMPARE(rowTexts(list), QStringList({QStringLiteral("# ") + note, QStringLiteral("Shadow"), QStringLiteral("Shadow")}));
    // Row 0 is the heading and row 1 the first entry under it; the weight in the font role sets
    // them apart on screen.
    QCOMPARE(list->model()->index(0, 0).data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    QCOMPARE(list->model()->index(1, 0).data(Qt::FontRole).value<QFont>().weight(), QFont::Normal);
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Vellanor will convert these Photoshop features. Nothing is applied until you continue.")));
    auto *confirm = sheet.findChild<QPushButton *>(QStringLiteral("conversionConfirm"));
    // As the default button it also reacts to the Enter key in a dialog.
    QVERIFY(confirm->isEnabled() && confirm->isDefault());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QCOMPARE(answers, std::vector<bool>{true});
}

void tst_PSDConversionSheet::notesOfOneKindAreGrouped()
{
    const QString effects = QStringLiteral("Layer effects were discarded, so the appearance may differ.");
    const QString shape = QStringLiteral("Vector shape was rasterized to pixels.");
    const QString blend = QStringLiteral("Blend mode “lddg” isn’t supported and will be applied as Normal.");
    // The notes are interleaved on purpose, and Star occurs with two different notes. It must show
    // under both headings, since entries are grouped by note and not by name.
    std::vector<PSDConversion> conversions;
    for (const auto &[name, note] : std::vector<std::pair<QString, QString>>{{QStringLiteral("Glow"), effects},
                                                                             {QStringLiteral("Star"), shape},
                                                                             {QStringLiteral("Shadow"), effects},
                                                                             {QStringLiteral("Star"), blend},
                                                                             {QStringLiteral("Arrow"), shape}})
        conversions.push_back(PSDConversion{QUuid::createUuid(), name, note});
    PSDConversionSheet sheet(request(false, conversions), [](bool) {});
    // The sheet is never shown here: the list already has its rows once the constructor returns.
    const auto *list = sheet.findChild<QListView *>(QStringLiteral("conversionList"));
    QVERIFY(list);
    // Notes in the order of their first entry, each over its layers in file order.
    QCOMPARE(rowTexts(list), QStringList({QStringLiteral("# ") + effects, QStringLiteral("Glow"), QStringLiteral("Shadow"),
                                          QStringLiteral("# ") + shape, QStringLiteral("Star"), QStringLiteral("Arrow"),
                                          QStringLiteral("# ") + blend, QStringLiteral("Star")}));
}

void tst_PSDConversionSheet::thousandsOfNotesMakeOneView()
{
    // 9,000 notes of three kinds: the sheet holds the same few widgets as for one note.
    std::vector<PSDConversion> conversions;
    const QStringList notes{QStringLiteral("Vector shape was rasterized to pixels."),
                            QStringLiteral("Layer effects were discarded, so the appearance may differ."),
                            QStringLiteral("This adjustment type isn’t supported and was skipped.")};
    // The notes take turns by i % 3, so each gets 3,000 layers: the first has layers 0, 3, 6 and
    // so on, the second 1, 4, 7.
    for (int i = 0; i < 9000; ++i)
        conversions.push_back(PSDConversion{QUuid::createUuid(), QStringLiteral("Layer %1").arg(i), notes[i % 3]});
    // Reported, not checked: the time the window's thread spends building, showing and painting
    // the sheet, the longest a ping could wait for it.
    QElapsedTimer clock;
    // Started after the conversions are made, so only the work of the sheet is measured, not the
    // building of the test data.
    clock.start();
    PSDConversionSheet many(request(false, conversions), [](bool) {});
    const qint64 built = clock.elapsed();
    many.show();
    QVERIFY(QTest::qWaitForWindowExposed(&many));
    // repaint() paints at once where update() would only queue it, so the second time includes the
    // painting.
    many.repaint();
    qInfo("9,000 notes: built in %lld ms, built, shown and painted in %lld ms", built, clock.elapsed());
    PSDConversionSheet one(request(false, {conversions.front()}), [](bool) {});
    // The comparison with a sheet for one note needs no fixed count, so it holds when the layout
    // changes. One widget for each row would make the numbers differ by thousands.
    QCOMPARE(many.findChildren<QWidget *>().size(), one.findChildren<QWidget *>().size());
    const auto *list = many.findChild<QListView *>(QStringLiteral("conversionList"));
    // 9,000 entries and three headings.
    QCOMPARE(list->model()->rowCount(), 9003);
    // Row 0 is the first heading and rows 1 to 3000 are its layers, so row 3001 is the second
    // heading. Below it comes the first layer with that note, the one made at i = 1.
    QCOMPARE(list->model()->index(3001, 0).data().toString(), notes[1]);
    QCOMPARE(list->model()->index(3002, 0).data().toString(), QStringLiteral("Layer 1"));
}

QTEST_MAIN(tst_PSDConversionSheet)
#include "tst_PSDConversionSheet.moc"
