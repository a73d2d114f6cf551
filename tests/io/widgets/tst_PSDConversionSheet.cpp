#include "io/widgets/PSDConversionSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

PSDConversionRequest request(bool reading, std::vector<PSDConversion> conversions = {})
{
    return PSDConversionRequest{QStringLiteral("Open “art.psd”?"), QStringLiteral("Import"), std::move(conversions),
                                reading};
}

QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class tst_PSDConversionSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingStateOnlyCancels();
    void listShowsEveryEntryAndAnswers();
};

void tst_PSDConversionSheet::readingStateOnlyCancels()
{
    std::vector<bool> answers;
    PSDConversionSheet sheet(request(true), [&](bool accepted) { answers.push_back(accepted); });
    sheet.show();
    QVERIFY(sheet.findChild<QProgressBar *>(QStringLiteral("conversionSpinner")));
    QVERIFY(!sheet.findChild<QScrollArea *>(QStringLiteral("conversionList")));
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Reading the file to see what needs converting.")));
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Reading the Photoshop file…")));
    auto *confirm = sheet.findChild<QPushButton *>(QStringLiteral("conversionConfirm"));
    QVERIFY(confirm && !confirm->isEnabled());
    QCOMPARE(confirm->text(), QStringLiteral("Import"));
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
    QVERIFY(!sheet.findChild<QProgressBar *>(QStringLiteral("conversionSpinner")));
    auto *list = sheet.findChild<QScrollArea *>(QStringLiteral("conversionList"));
    QVERIFY(list);
    const QStringList listed = labelTexts(list->widget());
    QCOMPARE(listed, QStringList({QStringLiteral("Shadow"), note, QStringLiteral("Shadow"), note}));
    const QLabel *name = list->widget()->findChildren<QLabel *>().at(0);
    QCOMPARE(name->font().weight(), QFont::Bold);
    QVERIFY(labelTexts(&sheet).contains(QStringLiteral("Vellanor will convert these Photoshop features. Nothing is applied until you continue.")));
    auto *confirm = sheet.findChild<QPushButton *>(QStringLiteral("conversionConfirm"));
    QVERIFY(confirm->isEnabled() && confirm->isDefault());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QCOMPARE(answers, std::vector<bool>{true});
}

QTEST_MAIN(tst_PSDConversionSheet)
#include "tst_PSDConversionSheet.moc"
