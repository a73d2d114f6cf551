/*
 * Exercises ProjectWorkspace, which owns the open tabs, the selected id and the managing flag that
 * marks a running flow. Tests drive it by opening files, closing tabs, quitting or closing the
 * window, then watch the tabs, the changed signal and the completion callbacks. A flow starts when
 * the gate read by canSwitch is open: renaming a layer, importing, Levels or another flow closes
 * it, and then a request is refused or, for received files and window closes, waits. Completions
 * are queued, so a test has to let the event loop turn before it expects one. Pictures, projects
 * and Photoshop files are written into one temporary folder shared by the tests.
 */
#include "project/widgets/ProjectTab.h"
#include "app/widgets/BlockedWindowClose.h"
#include "app/widgets/ProjectWorkspace.h"
#include "project/ProjectStore.h"
#include "document/UuidString.h"
#include "support/PsdBuilder.h"
#include "support/PsdShapeBlocks.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_ProjectWorkspace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // initTestCase is run by QTest once before the other slots, so a folder that cannot be created
    // is reported ahead of the tests that write into it.
    void initTestCase();
    void startsWithOneBlankTab();
    void untitledNames();
    void savedProjectTakesItsName();
    void nameWithoutSuffix_data();
    void nameWithoutSuffix();
    void removeTab_data();
    void removeTab();
    void removeOnlyTab();
    void moveTab_data();
    void moveTab();
    void addTabReusesTheLoneBlankTab();
    void selectAndItsGate();
    void layerIDs();
    void finishIsQueued();
    void receiveEmpty();
    void picturesGetTabs();
    void pictureIntoTarget();
    void failuresOfOneOpenInOneAlert();
    void receiveWaitsForTheGate();
    void projectReplacesTheBlankTab();
    void openProjectIsSelected();
    void missingProjectLeavesTheWorkspace();
    void dropsOfUnknownLayerRowsOnlyFinish();
    void closeTabs();
    void quitOrderAndQuestions();
    void quitCancelled();
    void quitRefusedWhileBusy();
    void quitSettlesPendingEdits();
    void closeWindow();
    void closeWindowWaitsUntilItCanBeAsked_data();
    void closeWindowWaitsUntilItCanBeAsked();
    void closeWindowGivesUpAPhotoshopImport_data();
    void closeWindowGivesUpAPhotoshopImport();
    void closeWindowEndsAReceive_data();
    void closeWindowEndsAReceive();
    void controllersHandOverToTheWorkspace();
    void failingStepLowersManaging();

private:
    QString picture(const QString &name);
    QString project(const QString &name);
    QUrl shapeFile(const QString &name);
    // Shared by the whole run and deleted with the test object. Some tests reuse a file name,
    // which is fine because the helpers write the file anew on each call.
    QTemporaryDir m_folder;
};

namespace {

QUuid idAt(const ProjectWorkspace &workspace, int index)
{
    // at() throws for an index outside the list instead of reading past its end, so a test with
    // too few tabs fails visibly.
    return workspace.tabs.at(index)->id;
}

// Gives a tab a document with unsaved changes.
void edit(ProjectTab &tab)
{
    tab.session.createDocument(8, 8, true, 72, QColor(Qt::red));
    // The difference between the two revisions is what makes a close or quit ask about the tab, so
    // the tests that wait for a question rest on it. A failure here returns from the helper alone;
    // the calling test goes on, marked as failed.
    QVERIFY(tab.session.history.revision() != tab.session.history.savedRevision());
}

// The message box shown by a controller, if any.
QMessageBox *shownBox()
{
    // A controller's box is not handed to the test, so it is looked up among the application's
    // windows. The visibility check passes over boxes that were closed but are not deleted yet.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Answers the next question with the button of that text.
void answer(const QString &button)
{
    // The question does not exist yet when this is called, and the test may then be waiting in its
    // own loop. A timer therefore looks for the box every 10 ms until one with the wanted button
    // is shown. Call it before the step that asks.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, button] {
        QMessageBox *box = shownBox();
        if (!box)
            return;
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == button) {
                // The timer is executing its own slot here, so it may not be deleted directly. It
                // is given up before the click, which can run more code of the flow, and it
                // answers one question and no more.
                poll->deleteLater();
                candidate->click();
                return;
            }
        }
    });
    poll->start(10);
}

} // namespace

void tst_ProjectWorkspace::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

QString tst_ProjectWorkspace::picture(const QString &name)
{
    // Returns the path of a small picture of 12 by 8 pixels. The ending of the name decides the
    // format it is saved in.
    const QString path = m_folder.filePath(name);
    QImage image(12, 8, QImage::Format_RGBA8888);
    image.fill(QColor(10, 200, 30));
    image.save(path);
    return path;
}

QString tst_ProjectWorkspace::project(const QString &name)
{
    const QString path = m_folder.filePath(name);
    // A throwaway session makes the content, so the project comes from the same snapshot and store
    // code the program has. The snapshot is dereferenced at once and therefore needs the document
    // created just before.
    EditorSession maker;
    maker.createDocument(16, 16, true, 72, QColor(Qt::blue));
    ProjectStore::save(*maker.projectSnapshot(), path, std::nullopt);
    return path;
}

// A Photoshop file of one drawn shape (a zigzag whose outline takes a while to draw): its import
// lists the shape's conversion and waits for an answer.
QUrl tst_ProjectWorkspace::shapeFile(const QString &name)
{
    const QSizeF canvas(600, 600);
    std::vector<PsdShapeBlocks::Knot> knots;
    // Forty corners 15 apart, alternating between the top and bottom edge: corner 0 is at (0, 0),
    // corner 1 at (15, 600), corner 2 at (30, 0) and the last at (585, 600). The long strokes make
    // the outline costly to draw.
    for (int i = 0; i < 40; ++i)
        knots.push_back(PsdShapeBlocks::corner(i * 15.0, (i % 2) * 600.0));
    PsdBuilder::Layer shape;
    shape.nameBytes = "Zigzag";
    shape.blocks = {PsdBuilder::Block{"SoCo", PsdShapeBlocks::color(200, 40, 40)},
                    PsdBuilder::Block{"vmsk", PsdShapeBlocks::pathBlock({knots}, canvas)}};
    PsdBuilder::File file;
    file.width = 600;
    file.height = 600;
    file.layers = {shape};
    const QByteArray bytes = file.build();
    QFile out(m_folder.filePath(name));
    // QVERIFY cannot be used in a function that returns a value, so a failed or short write ends
    // the run here. The file is closed when the local QFile goes out of scope, before a caller
    // opens it.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("could not write %s", qPrintable(name));
    return QUrl::fromLocalFile(out.fileName());
}

void tst_ProjectWorkspace::startsWithOneBlankTab()
{
    ProjectWorkspace workspace;
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QCOMPARE(workspace.current().title(), QStringLiteral("Untitled"));
    QCOMPARE(workspace.selectedID, idAt(workspace, 0));
    // Set for the tab a workspace starts with, but not for one added later, as the check after
    // addTab shows.
    QVERIFY(workspace.current().session.ignoresClipboardSize);
    QCOMPARE(workspace.current().controller.workspace.data(), &workspace);
    QVERIFY(!workspace.managing);
    QVERIFY(workspace.canSwitch());
    // A lone blank tab cannot be closed, since closing it would just bring back another one. As
    // soon as a second tab exists the same blank tab can close.
    QVERIFY(!workspace.canClose(workspace.current()));
    workspace.addTab(false);
    QVERIFY(!workspace.tabs.back()->session.ignoresClipboardSize);
    QVERIFY(workspace.canClose(*workspace.tabs.front()));
}

void tst_ProjectWorkspace::untitledNames()
{
    ProjectWorkspace workspace;
    ProjectTab &second = workspace.addTab(false);
    // The lowest free number is taken, and the first name has no number: the tab from the start is
    // Untitled, so the next ones become Untitled 2 and Untitled 3.
    QCOMPARE(second.name, QStringLiteral("Untitled 2"));
    workspace.addTab(false);
    QCOMPARE(workspace.tabs.back()->name, QStringLiteral("Untitled 3"));
    // Beside Untitled and Untitled 3 the next is Untitled 2 again.
    workspace.removeTab(second.id);
    QCOMPARE(workspace.freeUntitledName(), QStringLiteral("Untitled 2"));
    QCOMPARE(workspace.addTab(false).name, QStringLiteral("Untitled 2"));

    // Comparison is case-sensitive.
    ProjectWorkspace lower;
    // The tab's name is still Untitled, but its title now comes from the path. Names in use are
    // judged by title, and a lower-case one does not take the capitalised name.
    lower.tabs.front()->session.projectPath = QStringLiteral("/x/untitled.tavr");
    QCOMPARE(lower.freeUntitledName(), QStringLiteral("Untitled"));
}

void tst_ProjectWorkspace::savedProjectTakesItsName()
{
    ProjectWorkspace workspace;
    ProjectTab &first = workspace.current();
    first.session.projectPath = QStringLiteral("/somewhere/Untitled.tavr");
    QCOMPARE(first.title(), QStringLiteral("Untitled"));
    first.session.projectPath = QStringLiteral("/somewhere/Trip.tavr");
    QCOMPARE(first.title(), QStringLiteral("Trip"));
    // Saving changes the title and leaves the name alone. With the title now Trip no tab shows
    // Untitled, so that name is free again although this tab still stores it.
    QCOMPARE(first.name, QStringLiteral("Untitled"));
    QCOMPARE(workspace.freeUntitledName(), QStringLiteral("Untitled"));
}

void tst_ProjectWorkspace::nameWithoutSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("suffix") << QStringLiteral("Trip.tavr") << QStringLiteral("Trip");
    QTest::newRow("two dots") << QStringLiteral("photo.final.tavr") << QStringLiteral("photo.final");
    // A dot at the very start begins no suffix and one at the very end has nothing after it, so
    // both names stay whole. Otherwise the part from the last dot goes: photo.final.tavr becomes
    // photo.final.
    QTest::newRow("only a suffix") << QStringLiteral(".tavr") << QStringLiteral(".tavr");
    QTest::newRow("ends in a dot") << QStringLiteral("notes.") << QStringLiteral("notes.");
    QTest::newRow("no dot") << QStringLiteral("notes") << QStringLiteral("notes");
    QTest::newRow("full path") << QStringLiteral("/home/me/Trips/Trip.tavr") << QStringLiteral("Trip");
    // A project is a folder, so its path may arrive with a slash at the end; the name is still its
    // last part. Dots in the folders above it do not count, as the next row shows.
    QTest::newRow("trailing slash") << QStringLiteral("/home/me/Trip.tavr/") << QStringLiteral("Trip");
    QTest::newRow("dot in a folder") << QStringLiteral("/a.b/notes") << QStringLiteral("notes");
}

void tst_ProjectWorkspace::nameWithoutSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ProjectTab::nameWithoutSuffix(path), name);
}

void tst_ProjectWorkspace::removeTab_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("expected"); // index in the original list
    // With tabs 0, 1, 2 and the current one at 1, removing it moves tab 2 to index 1, and that tab
    // becomes current. Without a right neighbour, as when the last tab is removed, the new last
    // one is taken.
    QTest::newRow("current middle: the next moves in") << 1 << 1 << 2;
    QTest::newRow("current last: the new last") << 2 << 2 << 1;
    QTest::newRow("not current: kept") << 0 << 2 << 0;
}

void tst_ProjectWorkspace::removeTab()
{
    QFETCH(int, current);
    QFETCH(int, removed);
    QFETCH(int, expected);
    ProjectWorkspace workspace;
    workspace.addTab(false);
    workspace.addTab(false);
    // Ids are noted before the removal because the indexes shift afterwards; the rows name tabs by
    // their place in this first list.
    const std::vector<QUuid> ids{idAt(workspace, 0), idAt(workspace, 1), idAt(workspace, 2)};
    // Assigned directly and before the spy exists, so the one signal counted below comes from the
    // removal.
    workspace.selectedID = ids[current];
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    workspace.removeTab(ids[removed]);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(workspace.tabs.size(), size_t(2));
    QCOMPARE(workspace.selectedID, ids[expected]);
    // An id that belongs to no tab changes nothing and sends no signal.
    workspace.removeTab(QUuid::createUuid());
    QCOMPARE(spy.count(), 1);
}

void tst_ProjectWorkspace::removeOnlyTab()
{
    ProjectWorkspace workspace;
    const QUuid only = idAt(workspace, 0);
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    workspace.removeTab(only);
    // The list may not stay empty: a new blank tab with a new id takes the place of the removed
    // one, and changed is sent twice on the way.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QVERIFY(idAt(workspace, 0) != only);
    QCOMPARE(workspace.current().title(), QStringLiteral("Untitled"));
    QCOMPARE(workspace.selectedID, idAt(workspace, 0));
}

void tst_ProjectWorkspace::moveTab_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<bool>("emits");
    // The target index is limited to the list: -5 becomes 0 and 99 the last place. It is the index
    // the tab has after the move, so moving tab 0 to 1 gives 1, 0, 2.
    QTest::newRow("to the front") << 2 << -5 << QList<int>{2, 0, 1} << true;
    QTest::newRow("past the end") << 0 << 99 << QList<int>{1, 2, 0} << true;
    QTest::newRow("one to the right") << 0 << 1 << QList<int>{1, 0, 2} << true;
    // A move to the tab's own place leaves the list alone and sends no signal, which spares
    // listeners a needless refresh.
    QTest::newRow("in place") << 1 << 1 << QList<int>{0, 1, 2} << false;
}

void tst_ProjectWorkspace::moveTab()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, order);
    QFETCH(bool, emits);
    ProjectWorkspace workspace;
    workspace.addTab(false);
    workspace.addTab(false);
    const std::vector<QUuid> ids{idAt(workspace, 0), idAt(workspace, 1), idAt(workspace, 2)};
    // The last tab added is selected here. The selection goes by id and not by index, so it
    // follows its tab through every row.
    const QUuid selected = workspace.selectedID;
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    workspace.moveTab(ids[from], to);
    QCOMPARE(spy.count(), emits ? 1 : 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(idAt(workspace, i), ids[order[i]]);
    QCOMPARE(workspace.selectedID, selected);
}

void tst_ProjectWorkspace::addTabReusesTheLoneBlankTab()
{
    ProjectWorkspace workspace;
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    // True allows reuse: while the single tab is blank, addTab returns it unchanged, with no new
    // tab and no signal. Comparing addresses proves that it is the same object.
    QCOMPARE(&workspace.addTab(true), &workspace.current());
    QCOMPARE(spy.count(), 0);
    workspace.current().session.createDocument(4, 4, false, 72, std::nullopt);
    QVERIFY(&workspace.addTab(true) != workspace.tabs.front().get());
    QCOMPARE(workspace.tabs.size(), size_t(2));
    // The second tab is blank too, yet a third is added, because reuse applies to a blank tab that
    // is alone in the list.
    QCOMPARE(workspace.addTab(true).name, QStringLiteral("Untitled 3"));
}

void tst_ProjectWorkspace::selectAndItsGate()
{
    ProjectWorkspace workspace;
    const QUuid first = idAt(workspace, 0);
    const QUuid second = workspace.addTab(false).id;
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    // Selecting the tab that is already current, or an id of no tab, is no change and sends no
    // signal.
    workspace.select(second);
    workspace.select(QUuid::createUuid());
    QCOMPARE(spy.count(), 0);
    // An unfinished rename closes the gate. select then does nothing and reports nothing, so the
    // caller has to try again once the rename has ended.
    workspace.tab(second)->session.setRenamingLayerID(QUuid::createUuid());
    QVERIFY(!workspace.canSwitch());
    workspace.select(first);
    QCOMPARE(spy.count(), 0);
    workspace.tab(second)->session.setRenamingLayerID(std::nullopt);
    workspace.select(first);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(workspace.selectedID, first);

    workspace.setManaging(true);
    QVERIFY(!workspace.canSwitch());
    workspace.setManaging(false);
    // An import in the current tab closes the gate as well, though managing is down: the flag
    // covers the workspace's own flows, and the session's state is looked at separately.
    workspace.current().session.isImporting = true;
    QVERIFY(!workspace.canSwitch());
}

void tst_ProjectWorkspace::layerIDs()
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Spaces and tabs around the id and lower-case letters are accepted. The form with braces that
    // QUuid::toString gives is not, so ids have to be written with uuidString.
    QCOMPARE(ProjectWorkspace::layerID(QStringLiteral("  ") + uuidString(a).toLower() + QStringLiteral(" \t")),
             std::optional(a));
    QCOMPARE(ProjectWorkspace::layerID(a.toString()), std::nullopt);
    QCOMPARE(ProjectWorkspace::layerID(QStringLiteral("not an id")), std::nullopt);
    QCOMPARE(ProjectWorkspace::layerID(QString()), std::nullopt);
    QCOMPARE(ProjectWorkspace::layerID(QStringLiteral("00000000-0000-0000-0000-000000000000")),
             std::optional(QUuid()));

    QMimeData data;
    // One id to a line. The empty line between the two is skipped and the order is kept.
    data.setData(ProjectWorkspace::layerType, (uuidString(a) + QStringLiteral("\n\n") + uuidString(b)).toUtf8());
    QCOMPARE(ProjectWorkspace::layerIDs(data), (std::vector<QUuid>{a, b}));
    QMimeData other;
    // The same id as plain text yields nothing, so ordinary text dragged over the window is not
    // taken for a layer row.
    other.setText(uuidString(a));
    QVERIFY(ProjectWorkspace::layerIDs(other).empty());
    QCOMPARE(ProjectWorkspace::layerType, QStringLiteral("com.tavrisk.layer-row"));
}

void tst_ProjectWorkspace::finishIsQueued()
{
    int runs = 0;
    std::optional<bool> result;
    {
        auto workspace = std::make_unique<ProjectWorkspace>();
        // finish queues the completion and returns, so a caller can finish setting up before it is
        // called back; runs stays 0 until events are processed.
        workspace->finish([&] { ++runs; });
        // The function type is spelled out to pick the overload whose completion takes a bool; the
        // second argument is the value handed to it. An empty function, as on the next line, is
        // accepted and simply has nothing to run.
        workspace->finish(std::function<void(bool)>([&](bool ok) { result = ok; }), true);
        workspace->finish(std::function<void()>());
        QCOMPARE(runs, 0);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        QCOMPARE(result, std::optional(true));
        workspace->finish([&] { ++runs; });
        // An exception of a completion is caught and logged; the workspace goes on.
        workspace->finish([] { throw std::runtime_error("broken"); });
        // The expected warning has to be announced before it is printed. That is still in time
        // here, because the throwing completion runs in the processEvents call below.
        QTest::ignoreMessage(QtWarningMsg, "a workspace completion failed: broken");
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
        // Queued but not run before the block ends and the workspace is destroyed. The completion
        // goes with it, so runs stays at 2 and no callback reaches a caller after the workspace
        // has gone.
        workspace->finish([&] { ++runs; });
    }
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2); // not run once the workspace is gone
}

void tst_ProjectWorkspace::receiveEmpty()
{
    ProjectWorkspace workspace;
    QSignalSpy spy(&workspace, &ProjectWorkspace::changed);
    bool done = false;
    // Even without files the flow starts and ends: changed is sent twice within the call and
    // managing is down again on return. The completion still comes later, through the event loop.
    workspace.receive({}, std::nullopt, std::nullopt, [&] { done = true; });
    QCOMPARE(spy.count(), 2);
    QVERIFY(!workspace.managing);
    QVERIFY(!done);
    QTRY_VERIFY(done);
}

void tst_ProjectWorkspace::picturesGetTabs()
{
    ProjectWorkspace workspace;
    const QUuid blank = idAt(workspace, 0);
    bool done = false;
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("a.png"))),
                       QUrl::fromLocalFile(picture(QStringLiteral("b.png")))},
                      std::nullopt, std::nullopt, [&] { done = true; });
    // The flow starts inside the call when the gate is open, so managing is already up although no
    // file has been read yet.
    QVERIFY(workspace.managing);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(!workspace.managing);
    QCOMPARE(workspace.tabs.size(), size_t(2));
    // The first picture fills the blank tab, which keeps its id, and the second gets a tab of its
    // own. The tab of the last file ends up selected.
    QCOMPARE(idAt(workspace, 0), blank);
    QVERIFY(workspace.tabs[0]->session.document);
    QVERIFY(workspace.tabs[1]->session.document);
    QCOMPARE(workspace.tabs[1]->name, QStringLiteral("Untitled 2"));
    QCOMPARE(workspace.selectedID, idAt(workspace, 1));
}

// Every failed file of one open is a line of one alert, on the tab current at its end; a
// drop of several files is one open too.
void tst_ProjectWorkspace::failuresOfOneOpenInOneAlert()
{
    const auto notPicture = [this](const QString &name) {
        QFile file(m_folder.filePath(name));
        // The text is 11 bytes long, so any other result is a failed write. The lambda returns a
        // value, which rules out QVERIFY here.
        if (!file.open(QIODevice::WriteOnly) || file.write("plain words") != 11)
            qFatal("could not write %s", qPrintable(name));
        return QUrl::fromLocalFile(file.fileName());
    };
    const QString unreadable = QStringLiteral("The image could not be read. It may be damaged or unavailable.\n"
                                              "The file holds text, not an image.");
    ProjectWorkspace workspace;
    bool done = false;
    // first.png fails and leaves the blank tab blank, so k.png can still fill it; last.jpg then
    // needs a new tab. The failures come on either side of a success to show that they are
    // gathered until the end.
    workspace.receive({notPicture(QStringLiteral("first.png")), QUrl::fromLocalFile(picture(QStringLiteral("k.png"))),
                       notPicture(QStringLiteral("last.jpg"))},
                      std::nullopt, std::nullopt, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    // The picture filled the blank tab; the last file's tab stays, without a document, current.
    QCOMPARE(workspace.tabs.size(), size_t(2));
    QVERIFY(workspace.tabs[0]->session.document);
    QVERIFY(!workspace.tabs[0]->session.importError);
    QCOMPARE(workspace.selectedID, idAt(workspace, 1));
    // Entries are the file name, a colon and the reason, in the order of the files, with an empty
    // line between them.
    QCOMPARE(workspace.tabs[1]->session.importError,
             std::optional<QString>(QStringLiteral("first.png: ") + unreadable + QStringLiteral("\n\nlast.jpg: ")
                                    + unreadable));

    // A drop of two files into the current tab: both in one alert.
    QMimeData files;
    files.setUrls({notPicture(QStringLiteral("one.png")), notPicture(QStringLiteral("two.png"))});
    EditorSession &session = workspace.tabs[1]->session;
    // Cleared so that the text compared below can come from the drop alone.
    session.setImportError(std::nullopt);
    done = false;
    workspace.receiveProviders(files, idAt(workspace, 1), std::nullopt, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("one.png: ") + unreadable
                                                         + QStringLiteral("\n\ntwo.png: ") + unreadable));
}

void tst_ProjectWorkspace::pictureIntoTarget()
{
    ProjectWorkspace workspace;
    const QUuid first = idAt(workspace, 0);
    workspace.addTab(false);
    bool done = false;
    // With a target both pictures go into that tab as layers of one document, so it ends with two
    // layers and no tab is added. The target is also selected, although the second tab was current
    // before.
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("c.png"))),
                       QUrl::fromLocalFile(picture(QStringLiteral("d.png")))},
                      first, std::nullopt, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(workspace.tabs.size(), size_t(2));
    QCOMPARE(workspace.selectedID, first);
    QCOMPARE(workspace.tab(first)->session.document->layers.size(), size_t(2));
    QVERIFY(!workspace.tabs[1]->session.document);

    // A target closed meanwhile is skipped.
    done = false;
    // A random id stands for a tab that was closed before its files came up. The file is dropped
    // rather than opened elsewhere, and the completion still runs.
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("e.png")))}, QUuid::createUuid(), std::nullopt,
                      [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(workspace.tabs.size(), size_t(2));
}

void tst_ProjectWorkspace::receiveWaitsForTheGate()
{
    ProjectWorkspace workspace;
    // A rename in progress closes the gate, so the files below are kept waiting instead of being
    // refused.
    workspace.current().session.setRenamingLayerID(QUuid::createUuid());
    bool done = false;
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("f.png")))}, std::nullopt, std::nullopt,
                      [&] { done = true; });
    // managing rises when a flow starts, not while files wait, so waiting files do not block the
    // very edit they wait for.
    QVERIFY(!workspace.managing);
    // Long enough for a start that ignores the gate to show up in the two checks that follow.
    QTest::qWait(120);
    QVERIFY(!done);
    QVERIFY(!workspace.current().session.document);
    // Ending the rename is enough: the test makes no second call, and the waiting files are picked
    // up while the event loop runs.
    workspace.current().session.setRenamingLayerID(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(workspace.current().session.document);

    // Files that arrive while a flow runs wait for its end, then get their own tab; Levels open
    // in the current project holds them again until it closes.
    done = false;
    bool second = false;
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("g.png")))}, std::nullopt, std::nullopt,
                      [&] { done = true; });
    QVERIFY(workspace.managing);
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("h.png")))}, std::nullopt, std::nullopt,
                      [&] { second = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done && second, 10000);
    // f.png filled the blank tab, and g.png and h.png each got one of their own, so the list holds
    // three.
    QCOMPARE(workspace.tabs.size(), size_t(3));
    EditorSession &front = workspace.current().session;
    front.beginLevels();
    QVERIFY(front.levels && !workspace.canSwitch());
    done = false;
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("i.png")))}, std::nullopt, std::nullopt,
                      [&] { done = true; });
    QTest::qWait(120);
    QVERIFY(!done);
    QCOMPARE(workspace.tabs.size(), size_t(3));
    front.cancelLevels();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(workspace.tabs.size(), size_t(4));
}

void tst_ProjectWorkspace::projectReplacesTheBlankTab()
{
    const QString path = project(QStringLiteral("Trip.tavr"));
    ProjectWorkspace workspace;
    const QUuid blank = idAt(workspace, 0);
    bool done = false;
    // The slash at the end of the path must not matter, neither for opening the project nor for
    // recognising it when it comes again without the slash.
    workspace.receive({QUrl::fromLocalFile(path + QStringLiteral("/"))}, std::nullopt, std::nullopt,
                      [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    // Unlike a picture, a project does not fill the blank tab but brings a tab of its own that
    // takes its place, so the id changes. The new tab's controller must be tied to the workspace
    // too.
    QVERIFY(idAt(workspace, 0) != blank);
    QCOMPARE(workspace.current().title(), QStringLiteral("Trip"));
    QCOMPARE(workspace.current().controller.workspace.data(), &workspace);
    QVERIFY(workspace.current().session.document);

    // Received again: its tab is selected, nothing opens.
    workspace.addTab(false);
    done = false;
    workspace.receive({QUrl::fromLocalFile(path)}, std::nullopt, std::nullopt, [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(workspace.tabs.size(), size_t(2));
    QCOMPARE(workspace.selectedID, idAt(workspace, 0));
}

void tst_ProjectWorkspace::openProjectIsSelected()
{
    const QString path = project(QStringLiteral("Walk.tavr"));
    ProjectWorkspace workspace;
    workspace.current().session.createDocument(4, 4, false, 72, std::nullopt);
    std::optional<bool> opened;
    // The completion gets true when the project was opened and false when it was not; in both
    // cases it comes through the event loop.
    workspace.open(path, [&](bool ok) { opened = ok; });
    QVERIFY(workspace.managing);
    QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 10000);
    QVERIFY(*opened);
    QVERIFY(!workspace.managing);
    QCOMPARE(workspace.tabs.size(), size_t(2)); // a tab with a document is not replaced
    QCOMPARE(workspace.current().title(), QStringLiteral("Walk"));

    // Refused while the gate is closed.
    workspace.setManaging(true);
    opened.reset();
    // open does not wait at a closed gate as receive does. It answers false, even though this
    // project already has a tab.
    workspace.open(path, [&](bool ok) { opened = ok; });
    QTRY_VERIFY(opened.has_value());
    QVERIFY(!*opened);
    workspace.setManaging(false);
}

void tst_ProjectWorkspace::missingProjectLeavesTheWorkspace()
{
    ProjectWorkspace workspace;
    const QUuid blank = idAt(workspace, 0);
    bool done = false;
    // The controller reports the missing folder in an alert; dismiss it.
    QTimer dismiss;
    // The alert turns up at some point during the flow, which stands still until it is dismissed,
    // so a timer keeps looking for it. The timer is local and stops when the test ends.
    connect(&dismiss, &QTimer::timeout, [] {
        if (QMessageBox *box = shownBox())
            box->accept();
    });
    dismiss.start(20);
    workspace.receive({QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Gone.tavr"))),
                       QUrl::fromLocalFile(picture(QStringLiteral("g.png")))},
                      std::nullopt, std::nullopt, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    // The tab meant for the missing project was not kept and the blank one was not replaced, so
    // its id is unchanged and the picture that follows can fill it.
    QCOMPARE(idAt(workspace, 0), blank);
    QVERIFY(workspace.current().session.document); // the picture after it still opened
}

void tst_ProjectWorkspace::dropsOfUnknownLayerRowsOnlyFinish()
{
    ProjectWorkspace workspace;
    QMimeData rows;
    rows.setData(ProjectWorkspace::layerType, uuidString(QUuid::createUuid()).toUtf8());
    // Rows of no open tab are accepted anywhere, and their drop does nothing but finish.
    QVERIFY(workspace.canReceiveDrag(rows, std::nullopt));
    QVERIFY(workspace.canReceiveDrag(rows, idAt(workspace, 0)));
    bool done = false;
    workspace.receiveProviders(rows, std::nullopt, std::nullopt, [&] { done = true; });
    // Even with nothing to do the completion is queued, so a drop handler is not called back
    // before it has returned.
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QCOMPARE(workspace.tabs.size(), size_t(1));

    // Dropped files go through receive: the first fills the blank tab.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(picture(QStringLiteral("h.png"))),
                   QUrl::fromLocalFile(picture(QStringLiteral("i.png")))});
    QVERIFY(workspace.canReceiveDrag(files, idAt(workspace, 0)));
    done = false;
    workspace.receiveProviders(files, std::nullopt, std::nullopt, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QTRY_COMPARE(workspace.tabs.size(), size_t(2));
    QTRY_VERIFY(workspace.tabs[1]->session.document);
    QVERIFY(workspace.tabs[0]->session.document);
}

void tst_ProjectWorkspace::closeTabs()
{
    ProjectWorkspace workspace;
    // A lone blank tab never closes, and done is still queued.
    bool done = false;
    workspace.close(idAt(workspace, 0), [&] { done = true; });
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QCOMPARE(workspace.tabs.size(), size_t(1));

    // A lone tab with a document (nothing unsaved) closes and leaves a new blank one.
    const QUuid first = idAt(workspace, 0);
    workspace.current().session.createDocument(4, 4, false, 72, std::nullopt);
    // Marks the current state as saved. Without this the close would stop at a question about
    // unsaved changes, and nobody answers one here.
    workspace.current().session.history.setSavedRevision(workspace.current().session.history.revision());
    done = false;
    workspace.close(first, [&] { done = true; });
    QVERIFY(workspace.managing);
    QTRY_VERIFY(done);
    QVERIFY(!workspace.managing);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    // The closed tab is not emptied and reused: a different tab with a new id stands in its place.
    QVERIFY(idAt(workspace, 0) != first);
    QCOMPARE(workspace.current().title(), QStringLiteral("Untitled"));

    // Closing a tab that is not current keeps the current one.
    workspace.addTab(false);
    workspace.addTab(false);
    const QUuid current = workspace.selectedID;
    done = false;
    workspace.close(idAt(workspace, 0), [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(workspace.tabs.size(), size_t(2));
    QCOMPARE(workspace.selectedID, current);
}

void tst_ProjectWorkspace::quitOrderAndQuestions()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    workspace.addTab(false);
    const std::vector<QUuid> ids{idAt(workspace, 0), idAt(workspace, 1), idAt(workspace, 2)};
    workspace.selectedID = ids[1];
    QCOMPARE(workspace.quitOrder().front()->id, ids[1]);

    QList<QUuid> asked;
    // Each tab is selected when its turn comes, so the changed signal shows the order. Repeated
    // signals for the same tab are left out by comparing with the last entry, and those outside
    // the flow by managing.
    connect(&workspace, &ProjectWorkspace::changed, this, [&] {
        if (workspace.managing && (asked.isEmpty() || asked.last() != workspace.selectedID))
            asked.append(workspace.selectedID);
    });
    std::optional<bool> result;
    workspace.confirmQuit([&](bool ok) { result = ok; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(*result);
    // The current tab comes first, then the others from left to right: with the middle one current
    // that is 1, 0, 2.
    QCOMPARE(asked, (QList<QUuid>{ids[1], ids[0], ids[2]}));
    QVERIFY(!workspace.managing);
    // Confirming a quit asks about the tabs but closes none of them, so the list is as long as
    // before.
    QCOMPARE(workspace.tabs.size(), size_t(3));

    // A second request while the first runs is refused at once.
    result.reset();
    workspace.setManaging(true);
    workspace.confirmQuit([&](bool ok) { result = ok; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    workspace.setManaging(false);
}

void tst_ProjectWorkspace::quitCancelled()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    workspace.addTab(false);
    const std::vector<QUuid> ids{idAt(workspace, 0), idAt(workspace, 1), idAt(workspace, 2)};
    workspace.selectedID = ids[1];
    edit(*workspace.tab(ids[0])); // the second tab asked
    // Set up before the quit is asked for, because the question appears while the test waits for
    // the result. The current tab has no changes and passes without a question; the one edited
    // above is next.
    answer(QStringLiteral("Cancel"));
    std::optional<bool> result;
    workspace.confirmQuit([&](bool ok) { result = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QVERIFY(!*result);
    QCOMPARE(workspace.tabs.size(), size_t(3));
    QVERIFY(!workspace.managing);
    // The tab whose question was cancelled stays in front, so the user sees what the quit stopped
    // at.
    QCOMPARE(workspace.selectedID, ids[0]);
}

void tst_ProjectWorkspace::quitRefusedWhileBusy()
{
    ProjectWorkspace workspace;
    workspace.current().session.isImporting = true;
    // Announced before the call, since the warning may be printed while confirmQuit is still
    // running.
    QTest::ignoreMessage(QtWarningMsg, "Quit refused: the project is still busy");
    std::optional<bool> result;
    workspace.confirmQuit([&](bool ok) { result = ok; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    QVERIFY(!workspace.managing);
}

void tst_ProjectWorkspace::quitSettlesPendingEdits()
{
    ProjectWorkspace workspace;
    EditorSession &session = workspace.current().session;
    // An open crop is a pending edit that the quit settles by itself. It does not count as busy,
    // so the answer is yes, unlike with the import in the test before.
    session.cropRect = QRectF(0, 0, 1, 1);
    std::optional<bool> result;
    workspace.confirmQuit([&](bool ok) { result = ok; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(*result);
}

void tst_ProjectWorkspace::closeWindow()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    QWidget window;
    window.show();
    // The workspace has to know its window; the tests that close one set this before they call
    // closeWindow.
    workspace.window = &window;
    workspace.closeWindow(&window);
    QTRY_VERIFY(!window.isVisible());
    // The property marks the close as agreed. It is checked along with the visibility, so that a
    // window hidden for some other reason does not pass.
    QCOMPARE(window.property("closeConfirmed"), QVariant(true));
    // Both tabs are gone after the close and one new blank tab is left, so the workspace still has
    // a current tab.
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QCOMPARE(workspace.current().title(), QStringLiteral("Untitled"));

}

namespace {

// What keeps the window's close from being asked at once.
enum class CloseHolder {
    importError,   // the tab's import alert is shown
    otherFlow,     // another flow of the workspace runs
    dialog,        // a window-modal dialog over the window
    allowedSheet,  // a sheet that lets the window's close through: holds nothing
    otherTabBusy,  // a tab behind the current one is busy
};

} // namespace

// Needed to use the enum as a test column. It specialises a Qt template, so it has to stand
// outside the unnamed namespace and before the first use of the column.
Q_DECLARE_METATYPE(CloseHolder)

void tst_ProjectWorkspace::closeWindowWaitsUntilItCanBeAsked_data()
{
    QTest::addColumn<CloseHolder>("holder");
    QTest::newRow("import alert shown") << CloseHolder::importError;
    QTest::newRow("another flow runs") << CloseHolder::otherFlow;
    QTest::newRow("a dialog over the window") << CloseHolder::dialog;
    QTest::newRow("a sheet the close goes through") << CloseHolder::allowedSheet;
    QTest::newRow("a tab behind is busy") << CloseHolder::otherTabBusy;
}

// A close that cannot be asked yet is never dropped: it waits, and closes the window (nothing to
// save here) once whatever held it has gone; a sheet marked to let it through holds nothing.
void tst_ProjectWorkspace::closeWindowWaitsUntilItCanBeAsked()
{
    QFETCH(CloseHolder, holder);
    ProjectWorkspace workspace;
    QWidget window;
    window.show();
    workspace.window = &window;
    EditorSession &front = workspace.current().session;
    // The dialog deletes itself when it closes, so a plain pointer would be left dangling;
    // QPointer turns null instead.
    QPointer<QDialog> dialog;
    std::shared_ptr<ProjectTab> behind;
    switch (holder) {
    case CloseHolder::importError:
        front.setImportError(QStringLiteral("“a.png” could not be read."));
        break;
    case CloseHolder::otherFlow:
        workspace.setManaging(true);
        break;
    case CloseHolder::dialog:
    case CloseHolder::allowedSheet:
        dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The mark is set before the dialog opens, so the sheet counts as let through from the
        // moment it is shown.
        if (holder == CloseHolder::allowedSheet)
            BlockedWindowClose::allow(dialog);
        dialog->open();
        // Makes sure that the dialog really is modal now. Without this, a window that closes could
        // just mean that nothing was holding it.
        QVERIFY(QApplication::activeModalWidget() == dialog);
        break;
    case CloseHolder::otherTabBusy:
        // Kept by shared pointer because addTab brings the new tab to the front; the busy tab is
        // then behind it and is no longer found through current().
        behind = workspace.tabs.front();
        workspace.addTab(false);
        behind->session.setIsProjectBusy(true);
        break;
    }

    workspace.closeWindow(&window);
    if (holder == CloseHolder::allowedSheet) {
        QTRY_VERIFY(!window.isVisible());
        return;
    }
    // Gives the close ample time to go through by mistake. Afterwards the window must still be
    // open and unmarked, and closeWait must tell what the close is waiting for.
    QTest::qWait(300);
    QVERIFY(window.isVisible());
    QVERIFY(!window.property("closeConfirmed").isValid());
    QVERIFY(!workspace.closeWait(&window).isEmpty());

    // Takes away just what the first switch set up. closeWindow is not called again: the close
    // asked for earlier has to go on by itself.
    switch (holder) {
    case CloseHolder::importError:
        front.setImportError(std::nullopt);
        break;
    case CloseHolder::otherFlow:
        workspace.setManaging(false);
        break;
    case CloseHolder::dialog:
        dialog->reject();
        break;
    case CloseHolder::otherTabBusy:
        behind->session.setIsProjectBusy(false);
        break;
    // Cannot be reached, since this holder returned above; the case keeps the switch complete for
    // the enum.
    case CloseHolder::allowedSheet:
        break;
    }
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.property("closeConfirmed"), QVariant(true));
    QVERIFY(workspace.closeWait(&window).isEmpty());
}

void tst_ProjectWorkspace::closeWindowGivesUpAPhotoshopImport_data()
{
    QTest::addColumn<bool>("behind");   // another tab is in front of the importing one
    QTest::addColumn<bool>("modified"); // the importing tab holds unsaved changes
    QTest::newRow("importing tab in front") << false << false;
    QTest::newRow("importing tab behind") << true << false;
    QTest::newRow("modified importing tab") << false << true;
}

void tst_ProjectWorkspace::closeWindowGivesUpAPhotoshopImport()
{
    QFETCH(bool, behind);
    QFETCH(bool, modified);
    // Two files, so that the import has one in hand and one still to come when the window closes.
    const QList<QUrl> urls{shapeFile(QStringLiteral("first.psd")), shapeFile(QStringLiteral("second.psd"))};

    ProjectWorkspace workspace;
    const std::shared_ptr<ProjectTab> tab = workspace.tabs.front(); // kept past the window's close
    EditorSession &session = tab->session;
    QWidget window;
    window.show();
    workspace.window = &window;
    if (modified)
        edit(*tab);
    bool done = false;
    session.importImages(urls, std::nullopt, [&] { done = true; });
    // The request shows that the import is under way and has reached the point where it needs an
    // answer. The test gives none, so the import cannot end by itself before the close.
    QTRY_VERIFY(session.conversionRequest.has_value());
    if (behind)
        workspace.addTab(false);

    // Asked again until the question shows: a close asked while the last one's end is still
    // queued is refused.
    const auto closeAnswering = [&](const QString &button) {
        // The macro evaluates its expression again on each try, so the comma makes every try ask
        // for the close and then look for the box. The extra parentheses keep the comma from
        // splitting the macro's arguments.
        QTRY_VERIFY((workspace.closeWindow(&window), shownBox() != nullptr));
        for (QAbstractButton *candidate : shownBox()->buttons()) {
            if (candidate->text() == button)
                candidate->click();
        }
    };
    if (modified) {
        // Cancel leaves the window, the tab and its import as they were.
        closeAnswering(QStringLiteral("Cancel"));
        // Two things have to settle: the box disappears and the close flow lowers managing. The
        // state is compared after that.
        QTRY_VERIFY(!workspace.managing && !shownBox());
        QVERIFY(window.isVisible());
        QCOMPARE(workspace.tabs.front(), tab);
        QVERIFY(session.isImporting);
        QVERIFY(!session.importsAbandoned);
        QVERIFY(session.conversionRequest.has_value());
        QVERIFY(!done);
    }
    // Closed while the first file is read (or, on a quick machine, listed): the window closes
    // at once, the import is given up and the second file is skipped.
    QElapsedTimer clock;
    clock.start();
    if (modified)
        closeAnswering(QStringLiteral("Don’t Save"));
    else
        workspace.closeWindow(&window);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
    // Reported, not checked: how long the window took to close.
    qInfo("the window closed %lld ms after it was asked to", clock.elapsed());
    QCOMPARE(workspace.tabs.size(), size_t(1));
    // The importing tab has been replaced in the workspace. The test's own pointer keeps its
    // session alive, so the end of the abandoned import can still be watched.
    QVERIFY(workspace.tabs.front() != tab);
    // The completion is called even for an import that was given up. It may come well after the
    // window has closed, once the work in hand has stopped, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QVERIFY(!session.isImporting);
    QVERIFY(!session.conversionRequest);
}

void tst_ProjectWorkspace::closeWindowEndsAReceive_data()
{
    QTest::addColumn<bool>("drop");      // the files are dropped rather than named on the command line
    QTest::addColumn<bool>("folder");    // the second of them is a project folder, not a picture
    QTest::addColumn<bool>("waiting");   // more files arrive while the first is imported
    QTest::addColumn<bool>("imported");  // the first is imported while the question is open
    QTest::addColumn<QString>("button"); // the answer to the question of the modified tab
    // Spelled with the typographic apostrophe, as on the button. The texts are compared exactly,
    // so a straight one would find no button and the question would stay open.
    const QString agree = QStringLiteral("Don’t Save");
    const QString cancel = QStringLiteral("Cancel");
    QTest::newRow("command line, agreed") << false << false << false << false << agree;
    QTest::newRow("command line, agreed, more files waiting") << false << false << true << false << agree;
    QTest::newRow("command line, Cancel") << false << false << false << false << cancel;
    QTest::newRow("command line, Cancel, more files waiting") << false << false << true << false << cancel;
    QTest::newRow("imported while asked, agreed") << false << false << true << true << agree;
    QTest::newRow("imported while asked, Cancel") << false << false << true << true << cancel;
    QTest::newRow("a project folder next, agreed") << false << true << false << false << agree;
    QTest::newRow("a project folder next, Cancel") << false << true << false << false << cancel;
    QTest::newRow("drop of two files, agreed") << true << false << false << false << agree;
    QTest::newRow("drop of two files, Cancel") << true << false << false << false << cancel;
}

// Closing the window while files received from the command line or a drop are imported asks
// every tab with the import left running. Agreed, the window closes, the other files never
// start and the files waiting are dropped; Cancel leaves the import and the rest of the files
// as they were.
void tst_ProjectWorkspace::closeWindowEndsAReceive()
{
    QFETCH(bool, drop);
    QFETCH(bool, folder);
    QFETCH(bool, waiting);
    QFETCH(bool, imported);
    QFETCH(QString, button);
    const bool agreed = button != QStringLiteral("Cancel");
    // The second file is the one that must not start after an agreed close. A project folder and a
    // picture are both tried, since they are opened in different ways.
    const QUrl second = folder ? QUrl::fromLocalFile(project(QStringLiteral("Next.tavr")))
                               : QUrl::fromLocalFile(picture(QStringLiteral("next.png")));
    const QList<QUrl> urls{shapeFile(QStringLiteral("shape.psd")), second};

    ProjectWorkspace workspace;
    QWidget window;
    window.show();
    workspace.window = &window;
    // With unsaved changes this tab is not blank, so the shape file gets a tab of its own, and
    // closing the window has exactly one tab to ask about.
    const std::shared_ptr<ProjectTab> modified = workspace.tabs.front(); // the one question
    edit(*modified);
    bool received = false;
    QMimeData dropped;
    dropped.setUrls(urls);
    if (drop)
        workspace.receiveProviders(dropped, std::nullopt, std::nullopt, [&] { received = true; });
    else
        workspace.receive(urls, std::nullopt, std::nullopt, [&] { received = true; });
    // The tab made for the shape file becomes current once its import begins, so the request
    // appears in the current session.
    QTRY_VERIFY(workspace.current().session.conversionRequest.has_value());
    const std::shared_ptr<ProjectTab> importing = workspace.tab(workspace.selectedID); // kept past the close
    QVERIFY(importing != modified);
    QTRY_VERIFY_WITH_TIMEOUT(importing->session.conversionAnswer, 30000); // read, the shape listed
    bool waited = false;
    if (waiting)
        workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("waiting.png")))}, std::nullopt,
                          std::nullopt, [&] { waited = true; });

    // Asked again until the question shows: a close asked while the last one's end is still
    // queued is refused.
    QTRY_VERIFY((workspace.closeWindow(&window), shownBox() != nullptr));
    if (imported) {
        // The flow takes no step while the question is open.
        importing->session.finishConversion(true);
        QTRY_VERIFY(!importing->session.isImporting);
        QTest::qWait(100);
        QVERIFY(importing->session.document);
        QCOMPARE(workspace.tabs.size(), size_t(2));
        QVERIFY(workspace.managing);
    }
    for (QAbstractButton *candidate : shownBox()->buttons()) {
        if (candidate->text() == button)
            candidate->click();
    }
    if (agreed) {
        QTRY_VERIFY(!window.isVisible());
        // The interrupted receive still calls its completion, although its second file was not
        // opened. The receive that was waiting is dropped without a call, as the check of waited
        // shows.
        QTRY_VERIFY(received);
        QVERIFY(!workspace.managing);
        QTRY_VERIFY_WITH_TIMEOUT(!importing->session.isImporting, 60000);
        // A leftover step could still add a tab or fill one. The pause lets it run before the
        // checks for one blank tab.
        QTest::qWait(100); // what the given-up import queued has run
        QCOMPARE(workspace.tabs.size(), size_t(1));
        QVERIFY(ProjectWorkspace::isBlank(workspace.current()));
        // An import that was given up leaves no document; one that finished during the question
        // keeps the document it made.
        QCOMPARE(bool(importing->session.document), imported);
        QVERIFY(!waited);
        QVERIFY(workspace.canSwitch());
        return;
    }
    QTRY_VERIFY(!shownBox());
    QTest::qWait(100); // the close's end has run
    QVERIFY(window.isVisible());
    QVERIFY(!importing->session.importsAbandoned);
    // If the import did not finish during the question, Cancel must have left it where it was:
    // same request, flow still running and no new tab. The test then accepts the conversion itself
    // so that the rest can proceed.
    if (!imported) {
        QVERIFY(workspace.managing); // the receive flow still runs
        QVERIFY(importing->session.isImporting);
        QVERIFY(importing->session.conversionRequest.has_value());
        QVERIFY(!received && !waited);
        QCOMPARE(workspace.tabs.size(), size_t(2));
        importing->session.finishConversion(true);
    }
    // The import goes on: the shape is imported, then the second file, then the files waiting.
    QTRY_VERIFY_WITH_TIMEOUT(received && (waited || !waiting), 10000);
    QVERIFY(importing->session.document);
    // The modified tab, the shape's tab and the second file's make three, and the waiting picture
    // adds a fourth.
    QCOMPARE(workspace.tabs.size(), size_t(waiting ? 4 : 3));
    QVERIFY(workspace.tabs[2]->session.document);
    // A project shows the name of its folder. A picture gets the next free name: the modified tab
    // has Untitled and the shape's tab Untitled 2, so it becomes Untitled 3.
    QCOMPARE(workspace.tabs[2]->title(), folder ? QStringLiteral("Next") : QStringLiteral("Untitled 3"));
    QTRY_VERIFY(!workspace.managing);
}

void tst_ProjectWorkspace::controllersHandOverToTheWorkspace()
{
    ProjectWorkspace workspace;
    ProjectTab &first = workspace.current();
    QCOMPARE(first.controller.ownTab(), std::optional(first.id));
    QVERIFY(first.controller.isFrontmost());
    QVERIFY(first.controller.canStart());
    // While the workspace runs a flow, a tab's controller may not start one of its own, even if
    // its tab is in front.
    workspace.setManaging(true);
    QVERIFY(!first.controller.canStart());
    workspace.setManaging(false);

    // New canvas from a tab's controller opens a new tab; the first is no longer in front.
    first.controller.newCanvas();
    // The first tab is blank and alone, yet it is not reused: New canvas adds a tab.
    QCOMPARE(workspace.tabs.size(), size_t(2));
    ProjectTab &second = workspace.current();
    QVERIFY(&second != &first);
    QVERIFY(second.controller.isFrontmost());
    QVERIFY(!first.controller.isFrontmost());
    QCOMPARE(second.controller.ownTab(), std::optional(second.id));

    // A controller outside the list (a tab still loading) has no tab and runs its own flows.
    ProjectTab loose(QStringLiteral("Loose"));
    // Without a tab in a workspace there is nothing that could be in front of it, so it counts as
    // frontmost.
    QCOMPARE(loose.controller.ownTab(), std::nullopt);
    QVERIFY(loose.controller.isFrontmost());

    // Close Project closes the controller's own tab through the workspace.
    bool emptied = false;
    // Remembers whether changed was ever sent with one tab left. It connects after the second tab
    // was added, so the removal is what sets it.
    connect(&workspace, &ProjectWorkspace::changed, this, [&] { emptied = emptied || workspace.tabs.size() == 1; });
    // The controller asks the workspace to close the tab it belongs to, so second must not be used
    // once the flow has run.
    second.controller.close(nullptr);
    QVERIFY(workspace.managing);
    QTRY_VERIFY(!workspace.managing);
    QVERIFY(emptied);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QCOMPARE(workspace.selectedID, first.id);

    // Open Project with a path opens it in a tab of its own (the blank tab is replaced).
    const QString path = project(QStringLiteral("Handed.tavr"));
    std::optional<bool> opened;
    // Called on the blank tab's own controller, whose tab the opened project replaces. The
    // reference first is therefore not used after this.
    workspace.current().controller.open(path, [&](bool ok) { opened = ok; });
    QVERIFY(workspace.managing);
    QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 10000);
    QVERIFY(*opened);
    QCOMPARE(workspace.tabs.size(), size_t(1));
    QCOMPARE(workspace.current().title(), QStringLiteral("Handed"));
}

void tst_ProjectWorkspace::failingStepLowersManaging()
{
    // A step that throws (here: a reader of changed) ends its flow as failed, logged, with the
    // gate open again and the completion still called.
    ProjectWorkspace workspace;
    bool thrown = false;
    connect(&workspace, &ProjectWorkspace::changed, this, [&] {
        if (workspace.managing && !thrown) {
            // Set before throwing, so the listener fails once. Lowering managing may send changed
            // again, and a second exception would disturb the clean-up being tested.
            thrown = true;
            throw std::runtime_error("reader broke");
        }
    });
    QTest::ignoreMessage(QtWarningMsg, "receiving files failed: reader broke");
    bool done = false;
    workspace.receive({QUrl::fromLocalFile(picture(QStringLiteral("j.png")))}, std::nullopt, std::nullopt,
                      [&] { done = true; });
    // The listener is called directly from the signal, so the exception is thrown and caught
    // inside receive: both checks hold as soon as the call returns, while the completion is still
    // queued.
    QVERIFY(thrown);
    QVERIFY(!workspace.managing);
    QTRY_VERIFY(done);
    QVERIFY(workspace.canSwitch());
}

QTEST_MAIN(tst_ProjectWorkspace)
#include "tst_ProjectWorkspace.moc"
