#include "filters/PreviewSteps.h"

#include <QtTest>

// The order in which live previews may take the canvas: each row plays a sequence of events
// (c: the settings change, r / f: a reduced / full-resolution preview of the current settings
// starts, e: the running one ends and is shown when accepted) and lists what each end decided.
class tst_PreviewSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data();
    void order();
    void restWantsFullOnlyOverReduced();
};

void tst_PreviewSteps::order_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<int>("shownStep");
    QTest::addColumn<bool>("shownReduced");
    QTest::newRow("reduced, then the full one at rest") << "crefe" << "yy" << 1 << false;
    QTest::newRow("full of an older step dropped") << "crefce" << "yn" << 1 << true;
    QTest::newRow("full overtaken, then the newer reduced") << "cfcere" << "ny" << 2 << true;
    QTest::newRow("late reduced never covers the full one") << "cfere" << "yn" << 1 << false;
    QTest::newRow("reduced of a newer step replaces the full one") << "cfecre" << "yy" << 2 << true;
    QTest::newRow("reduced of an older step still shown") << "crce" << "y" << 1 << true;
}

void tst_PreviewSteps::order()
{
    QFETCH(QString, events);
    QFETCH(QString, accepted);
    QFETCH(int, shownStep);
    QFETCH(bool, shownReduced);
    PreviewSteps steps;
    QString decided;
    bool running = false;
    for (const QChar event : events) {
        switch (event.toLatin1()) {
        case 'c':
            steps.changed();
            break;
        case 'r':
        case 'f':
            QVERIFY(!running);
            steps.started(event == QLatin1Char('r'));
            running = true;
            break;
        case 'e':
            QVERIFY(running);
            running = false;
            decided += steps.accepts() ? QLatin1Char('y') : QLatin1Char('n');
            if (steps.accepts())
                steps.shown();
            break;
        }
    }
    QCOMPARE(decided, accepted);
    QCOMPARE(steps.shownStep, shownStep);
    QCOMPARE(steps.shownReduced, shownReduced);
}

void tst_PreviewSteps::restWantsFullOnlyOverReduced()
{
    PreviewSteps steps;
    const int first = steps.changed();
    steps.started(true);
    QVERIFY(steps.wantsFull(first)); // reduced still coming
    steps.shown();
    QVERIFY(steps.wantsFull(first));
    steps.started(false);
    steps.shown();
    QVERIFY(!steps.wantsFull(first)); // the full one is shown
    const int second = steps.changed();
    QVERIFY(!steps.wantsFull(first)); // moved on: the rest of the first step is over
    QVERIFY(steps.wantsFull(second));
    steps.cleared();
    QVERIFY(steps.wantsFull(second));
}

QTEST_MAIN(tst_PreviewSteps)
#include "tst_PreviewSteps.moc"
