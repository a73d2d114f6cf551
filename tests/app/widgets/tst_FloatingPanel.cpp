/*
 * Exercises FloatingPanel, which puts a caller's content widget into a named window of its own or
 * into a dock, with real widgets on screen. A test builds an anchor, calls show() with a title, a
 * fresh sheet and either null or a dock, then finds the resulting form by its object name, which
 * is the panel's name. A counter in onClose tells closing by the user from closing by code. Window
 * positions outlive the panel object and are kept by name, so panels with the same name influence
 * each other.
 */
#include "widgets/FloatingPanel.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

class tst_FloatingPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showReplacesTheSheetAndKeepsThePlace();
    void positionsAreRememberedByName();
    void userClosingRunsOnCloseButCloseDoesNot_data();
    void userClosingRunsOnCloseButCloseDoesNot();
    void dockedFormLivesInTheDock();
    void modalDialogBecomesTheParent();
    void deletedFormsAreBuiltAgain();
};

namespace {

// Returns a label without a parent; the panel it is shown in becomes responsible for it. The fixed
// 120 × 40 size is what lets a test compare the window's size exactly.
QLabel *sheet(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFixedSize(120, 40);
    return label;
}

// Searches all top-level widgets, hidden ones included, so a closed but still existing panel
// window is found too. Returns null when no window has the name or when the match is no
// PanelWindow. A docked form is not found here, because it is no window.
PanelWindow *floatingWindow(const QString &name)
{
    const QList<QWidget *> tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->objectName() == name && top->isWindow())
            return dynamic_cast<PanelWindow *>(top);
    }
    return nullptr;
}

} // namespace

void tst_FloatingPanel::showReplacesTheSheetAndKeepsThePlace()
{
    QWidget anchor;
    anchor.resize(400, 300);
    anchor.show();
    FloatingPanel panel(QStringLiteral("levelsPanel"), anchor);
    // QPointer turns null when the label is destroyed, which is how the test below notices the
    // deletion.
    QPointer<QLabel> first = sheet(QStringLiteral("first"));
    panel.show(QStringLiteral("Levels"), first, nullptr);
    PanelWindow *window = floatingWindow(QStringLiteral("levelsPanel"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(window->windowTitle(), QStringLiteral("Levels"));
    QCOMPARE(window->parentWidget(), &anchor);
    QVERIFY(panel.isVisible());

    window->move(210, 130);
    // Read back instead of assuming (210, 130), so the later comparison holds even if the platform
    // adjusts the requested point.
    const QPoint where = window->pos();
    QPointer<QLabel> second = sheet(QStringLiteral("second"));
    panel.show(QStringLiteral("Levels 2"), second, nullptr);
    QCOMPARE(floatingWindow(QStringLiteral("levelsPanel")), window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Levels 2"));
    QCOMPARE(window->pos(), where);
    // The replaced sheet is hidden at once but deleted only when events run: the first check does
    // not wait, the second does.
    QVERIFY(first && first->isHidden());
    QTRY_VERIFY(!first);
    QCOMPARE(second->parentWidget(), window);
    // The window takes exactly the sheet's size, with no margin added.
    QCOMPARE(window->size(), QSize(120, 40));
}

void tst_FloatingPanel::positionsAreRememberedByName()
{
    QWidget anchor;
    anchor.show();
    // Declared outside the block because it must outlive the first panel.
    QPoint moved;
    {
        FloatingPanel panel(QStringLiteral("filterPanel"), anchor);
        panel.show(QStringLiteral("Blur"), sheet(QStringLiteral("a")), nullptr);
        PanelWindow *window = floatingWindow(QStringLiteral("filterPanel"));
        window->move(333, 222);
        moved = window->pos();
        panel.close();
        QVERIFY(!panel.isVisible());
    }
    // The panel has been destroyed at the end of the block and its window must be gone with it;
    // otherwise the lookup below could return the old window.
    QVERIFY(!floatingWindow(QStringLiteral("filterPanel")));
    // Another panel of the same name, in another view, comes back where this one was left.
    QWidget otherAnchor;
    otherAnchor.show();
    FloatingPanel again(QStringLiteral("filterPanel"), otherAnchor);
    again.show(QStringLiteral("Blur"), sheet(QStringLiteral("b")), nullptr);
    QCOMPARE(floatingWindow(QStringLiteral("filterPanel"))->pos(), moved);
    // A panel of another name is not placed there.
    FloatingPanel other(QStringLiteral("effectsPanel"), otherAnchor);
    other.show(QStringLiteral("Stroke"), sheet(QStringLiteral("c")), nullptr);
    QVERIFY(floatingWindow(QStringLiteral("effectsPanel"))->pos() != moved);
}

void tst_FloatingPanel::userClosingRunsOnCloseButCloseDoesNot_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("close control") << QStringLiteral("close");
    QTest::newRow("programmatic") << QStringLiteral("program");
}

void tst_FloatingPanel::userClosingRunsOnCloseButCloseDoesNot()
{
    QFETCH(QString, how);
    QWidget anchor;
    anchor.show();
    FloatingPanel panel(QStringLiteral("colorRangePanel"), anchor);
    int closes = 0;
    panel.onClose = [&closes] { ++closes; };
    panel.show(QStringLiteral("Color Range"), sheet(QStringLiteral("s")), nullptr);
    PanelWindow *window = floatingWindow(QStringLiteral("colorRangePanel"));
    if (how == QLatin1String("escape"))
        QTest::keyClick(window, Qt::Key_Escape);
    else if (how == QLatin1String("close"))
        window->close();
    else
        panel.close();
    // Escape and the window's own close() count once each, while panel.close() must leave the
    // counter at 0.
    QCOMPARE(closes, how == QLatin1String("program") ? 0 : 1);
    QVERIFY(!panel.isVisible());
    QCOMPARE(floatingWindow(QStringLiteral("colorRangePanel")), window); // hidden, not deleted
}

void tst_FloatingPanel::dockedFormLivesInTheDock()
{
    QWidget host;
    auto *hostLayout = new QHBoxLayout(&host);
    auto *dock = new QWidget(&host);
    new QVBoxLayout(dock);
    hostLayout->addWidget(dock);
    // Hidden beforehand, so that finding it visible after show() proves that the panel revealed
    // it.
    dock->hide();
    host.show();
    FloatingPanel panel(QStringLiteral("filterPanel"), host);
    int closes = 0;
    panel.onClose = [&closes] { ++closes; };
    panel.show(QStringLiteral("Camera Raw Filter"), sheet(QStringLiteral("raw")), dock);
    // Docked, the form is a QDialog below the dock carrying the panel's name, hence findChild
    // instead of floatingWindow().
    auto *form = dock->findChild<QDialog *>(QStringLiteral("filterPanel"));
    QVERIFY(form);
    QVERIFY(!form->isWindow());
    QVERIFY(dock->isVisible());
    QVERIFY(panel.isVisible());
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("dockedTitle"))->text(),
             QStringLiteral("Camera Raw Filter"));
    // The close button stands right of the title, not over it.
    QVERIFY(form->findChild<QToolButton *>(QStringLiteral("dockedClose"))->geometry().left()
            >= form->findChild<QLabel *>(QStringLiteral("dockedTitle"))->geometry().right());
    // Closing hides the dock along with the form, and being a call from code it must not run
    // onClose.
    panel.close();
    QVERIFY(dock->isHidden());
    QVERIFY(!panel.isVisible());
    QCOMPARE(closes, 0);
    panel.show(QStringLiteral("Camera Raw Filter"), sheet(QStringLiteral("raw 2")), dock);
    // The second show reuses the form, so there is still one and the pointer taken earlier stays
    // valid for the click.
    QCOMPARE(dock->findChildren<QDialog *>(QStringLiteral("filterPanel")).size(), 1);
    form->findChild<QToolButton *>(QStringLiteral("dockedClose"))->click();
    QCOMPARE(closes, 1);
    QVERIFY(!panel.isVisible());
}

void tst_FloatingPanel::modalDialogBecomesTheParent()
{
    QWidget anchor;
    anchor.show();
    FloatingPanel panel(QStringLiteral("colorPickerPanel"), anchor);
    auto *modal = new QDialog(&anchor);
    // Closing this dialog deletes it together with its children, the panel's window among them.
    modal->setAttribute(Qt::WA_DeleteOnClose);
    modal->setModal(true);
    modal->show();
    // The panel can only pick the dialog as parent once Qt reports it as the active modal widget.
    QTRY_COMPARE(QApplication::activeModalWidget(), modal);
    panel.show(QStringLiteral("Color"), sheet(QStringLiteral("m")), nullptr);
    QCOMPARE(floatingWindow(QStringLiteral("colorPickerPanel"))->parentWidget(), modal);
    modal->close();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The window went with the dialog; the next show builds it again under the anchor.
    panel.show(QStringLiteral("Color"), sheet(QStringLiteral("n")), nullptr);
    QCOMPARE(floatingWindow(QStringLiteral("colorPickerPanel"))->parentWidget(), &anchor);
}

void tst_FloatingPanel::deletedFormsAreBuiltAgain()
{
    // On the heap, so that it can be destroyed while the panel that was given it still exists.
    auto *anchor = new QWidget;
    anchor->show();
    FloatingPanel panel(QStringLiteral("adjustmentPanel"), *anchor);
    panel.show(QStringLiteral("Hue/Saturation"), sheet(QStringLiteral("h")), nullptr);
    delete anchor; // takes the window with it
    // With its window deleted from outside, the panel must report itself hidden, and close() must
    // cope with having nothing to close.
    QVERIFY(!panel.isVisible());
    panel.close();
    // No panel has this name; the check is simply that the call returns.
    FloatingPanel::refocus(QStringLiteral("noSuchPanel"));
}

QTEST_MAIN(tst_FloatingPanel)
#include "tst_FloatingPanel.moc"
