/*
 * Checks the question raised when the active layer is deleted while another layer takes its live
 * mask from it. The test runs once per answer: a timer callback waits for the modal box, records
 * its texts and clicks the row's button while deleteActiveLayer() is being served. The box must be
 * installed before the first row, which initTestCase() does.
 */
#include "document/widgets/LiveMaskQuestionBox.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Appends ">" to a layer whose mask link is set, so one list comparison covers both the surviving
// layers and their links.
QStringList names(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers)
        result << layer.name + (layer.maskSourceID ? QStringLiteral(">") : QString());
    return result;
}

} // namespace

class tst_LiveMaskQuestionBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { LiveMaskQuestionBox::install(); }
    void answer_data();
    void answer();
};

void tst_LiveMaskQuestionBox::answer_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("remove links") << "Remove Links and Delete" << QStringList{"Clipped"};
    QTest::newRow("bake") << "Bake and Delete" << QStringList{"Clipped"};
    QTest::newRow("cancel") << "Cancel" << QStringList{"Base", "Clipped>"};
}

void tst_LiveMaskQuestionBox::answer()
{
    QFETCH(QString, button);
    QFETCH(QStringList, after);
    EditorSession session;
    const QImage red = TestSupport::solidImage(4, 4, 255, 0, 0, 255);
    ImageLayer base(ImportedImage(red, red, "Base"), QPointF(0, 0));
    ImageLayer clipped(ImportedImage(red, red, "Clipped"), QPointF(2, 0));
    // The link is set before the layers are copied into the document; a later change here would
    // not reach it.
    clipped.maskSourceID = base.id;
    CanvasDocument document(8, 4);
    document.layers = {base, clipped};
    session.document = document;
    session.setActiveLayerID(base.id);

    QString text;
    QString informative;
    QStringList buttons;
    // A std::function has a name the callback can use to queue itself again until the box is up.
    std::function<void()> respond = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, this, respond);
            return;
        }
        text = box->text();
        informative = box->informativeText();
        for (QAbstractButton *each : box->buttons())
            buttons << each->text();
        for (QAbstractButton *each : box->buttons()) {
            if (each->text() == button)
                each->click();
        }
    };
    // Queued before the deletion, so it runs whether the box spins its own event loop or
    // QTRY_VERIFY does.
    QTimer::singleShot(0, this, respond);
    session.deleteActiveLayer();
    QTRY_VERIFY(!session.isProjectBusy);

    QCOMPARE(text, QStringLiteral("This layer supplies a live mask"));
    QVERIFY(informative.startsWith("Bake keeps the current masked appearance"));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Bake and Delete", "Cancel", "Remove Links and Delete"}));
    QCOMPARE(names(session), after);
}

QTEST_MAIN(tst_LiveMaskQuestionBox)
#include "tst_LiveMaskQuestionBox.moc"
