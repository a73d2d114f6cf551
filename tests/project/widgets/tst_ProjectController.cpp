/*
 * Runs ProjectController against real project folders in a temporary directory and answers its
 * dialogs from a script. A test sets up a session and files, hands DialogScript the expected
 * answers, starts an operation, and spins the event loop until the callback reports. It then
 * compares three things: what the dialogs said, what the session holds, and what is on disk. The
 * cases cover path rules, saving, opening, the question about unsaved changes, and projects
 * changed from outside. Two session states recur in them: the busy gate that keeps operations
 * apart, and the saved revision that tells whether there are changes.
 */
#include "project/widgets/ProjectController.h"

#include "session/EditorSession.h"
#include "project/ProjectDigest.h"
#include "project/ProjectStore.h"
#include "project/ProjectWatcher.h"
#include "project/RecentProjects.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <new>

namespace {

// What a test saw of one dialog.
struct Seen
{
    QString title;       // window title of a file dialog, text of a message box
    QString informative; // informative text of a message box
    QStringList buttons; // message box buttons
    QString fileName;    // name preselected in a file dialog
    // Tells whether the dialog belongs to a window or stands alone.
    bool hasParent = false;
    // True when the label shows its text literally, so that markup in a file name is not
    // interpreted.
    bool plainInformative = false;
};

using Step = std::function<void(QWidget *)>;

// Answers the modal dialogs that come up, one step each, from a polling timer.
class DialogScript : public QObject
{
public:
    // The timer runs from construction and keeps firing in the nested event loop of a modal
    // dialog, so a dialog can be answered while the code that opened it is still waiting. Build
    // the script before starting the operation.
    explicit DialogScript(QList<Step> steps = {})
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
        m_timer.start(5);
    }

    // One record for each dialog in the order they appeared, including those for which there was
    // no step.
    QList<Seen> seen;
    // True as soon as the last step has been taken, and from the start for a script without steps.
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog is handled once: it stays on screen for later polls until its step has closed
        // it, and m_last keeps those polls from recording it again.
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        // Set before the step runs, because closing a dialog can let events through and bring
        // poll() back in.
        m_last = modal;
        Seen record;
        record.hasParent = modal->parentWidget() != nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            record.title = box->text();
            record.informative = box->informativeText();
            for (QAbstractButton *button : box->buttons())
                record.buttons << button->text();
            // Qt gives this internal label its name; QMessageBox has no public way to reach it.
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
                record.plainInformative = label->textFormat() == Qt::PlainText;
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            record.title = dialog->windowTitle();
            // This is the name field of Qt's own file dialog.
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                record.fileName = edit->text();
        }
        seen.append(record);
        if (m_steps.isEmpty())
            modal->close(); // unexpected: recorded, and out of the way of later tests
        else
            m_steps.takeFirst()(modal);
    }

    QList<Step> m_steps;
    QTimer m_timer;
    // A QPointer turns null when the dialog is deleted, so a later dialog that happens to get the
    // same address is still seen as new.
    QPointer<QWidget> m_last;
};

// Makes a step that presses the message box button with exactly this text, including its
// typographic apostrophe.
Step click(const QString &text)
{
    return [text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // A dialog that is no message box gives an empty list and ends up at the warning below.
        for (QAbstractButton *button : box ? box->buttons() : QList<QAbstractButton *>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        qWarning() << "no button" << text << "; closing the dialog";
        // Closing lets the operation go on, so the test fails at its own checks and does not hang
        // on an open dialog.
        modal->close();
    };
}

// Types the path into a file dialog and accepts it as the user would; `direct` accepts whatever
// is typed, also a folder the dialog would otherwise step into.
Step choose(const QString &path, bool direct = false)
{
    return [path, direct](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Any other kind of dialog is closed, which the operation sees as a cancel.
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->selectFile(path);
        // selectFile leaves the name field alone while it has focus, which depends on when the
        // window was activated: type the path as a user would.
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        // The calls go through QDialog because QFileDialog declares done() and accept() as
        // protected. done() skips the checks in accept(), such as the one that enters an existing
        // folder.
        if (direct)
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        else
            static_cast<QDialog *>(dialog)->accept();
    };
}

Step dismiss()
{
    // Closing a dialog this way counts as rejecting it.
    return [](QWidget *modal) { modal->close(); };
}

// A small picture in one color. Different values give different pixels, and so different files on
// disk.
ImportedImage raster(int width, int height, uchar value)
{
    const QImage image = TestSupport::solidImage(width, height, value, 0, 0, 255);
    return ImportedImage(image, image, QStringLiteral("Dot"));
}

// An undoable change: one more layer.
void edit(EditorSession &session, uchar value = 200)
{
    session.insert(raster(2, 2, value), std::nullopt);
}

// Makes the session count as saved without writing anything.
void markSaved(EditorSession &session)
{
    session.history.setSavedRevision(session.history.revision());
}

// Changes are judged by comparing revisions. A session without a document has none, while a newly
// created document counts as changed until it is saved or marked.
bool isChanged(const EditorSession &session)
{
    return session.document && session.history.revision() != session.history.savedRevision();
}

// An unreadable file gives the same empty result as an empty one, so compare with bytes known to
// be there.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // In a helper, a failed QVERIFY marks the test as failed but returns from the helper alone;
    // the test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A project written by another program: a document of `layers` small layers.
void writeProject(const QString &path, int layers)
{
    // A session of its own, so that the controller under test sees nothing but the files changing.
    EditorSession other;
    other.createDocument(8, 6, true, 72, QColor(Qt::blue));
    // The new document already has one layer, so the loop starts at 1: three layers take two
    // edits.
    for (int i = 1; i < layers; ++i)
        edit(other, uchar(i));
    // This save runs on the spot, so the project is complete when the function returns.
    ProjectStore::save(*other.projectSnapshot(), path, std::nullopt);
}

// Gives -1 without a document, so that case cannot be taken for a document with no layers.
int layerCount(const EditorSession &session)
{
    return session.document ? int(session.document->layers.size()) : -1;
}

// Used in place of the store's exchange step to make a save fail as if memory had run out.
int throwingExchange(const char *, const char *)
{
    throw std::bad_alloc();
}

} // namespace

// Each test builds its own session and controller, and m_root gives it an empty directory. The
// session is declared before the controller that refers to it, so it is destroyed after it.
class tst_ProjectController : public QObject
{
    Q_OBJECT

private:
    // Optional so that init() can replace it: emplace() removes the old directory with its files
    // and makes a new one.
    std::optional<QTemporaryDir> m_root;

    // Turns a name, which may contain folders, into a path in the current directory without
    // creating anything.
    QString place(const QString &name) const { return m_root->filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // Settings and data folders that Qt derives from these names are then separate from those
        // of the real application.
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_ProjectController"));
    }

    // Qt Test calls this before every test function and again before every row of a table, so rows
    // cannot see each other's files.
    void init()
    {
        m_root.emplace();
        QVERIFY(m_root->isValid());
    }

    // --- Paths ---

    void isProject_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("project") << QUrl::fromLocalFile(QStringLiteral("/a/Trip.tavr")) << true;
        // Neither capitals in the suffix nor the slash at the end of a folder URL may matter.
        QTest::newRow("capitals and slash") << QUrl(QStringLiteral("file:///a/Trip.TAVR/")) << true;
        QTest::newRow("escaped name") << QUrl(QStringLiteral("file:///a/My%20Trip.tavr")) << true;
        QTest::newRow("further suffix") << QUrl::fromLocalFile(QStringLiteral("/a/Trip.tavr.zip")) << false;
        // The name is the suffix without a dot, so the file has no suffix at all.
        QTest::newRow("no suffix") << QUrl::fromLocalFile(QStringLiteral("/a/tavr")) << false;
    }

    void isProject()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, expected);
        QCOMPARE(ProjectController::isProject(url), expected);
    }

    void samePlace()
    {
        const QString target = place(QStringLiteral("Real.tavr"));
        QVERIFY(QDir().mkpath(target));
        const QString link = place(QStringLiteral("Link.tavr"));
        // A link and its target have different paths but are one place, so both sides have to be
        // resolved.
        QVERIFY(QFile::link(target, link));

        QVERIFY(ProjectController::samePlace(link, target));
        QVERIFY(ProjectController::samePlace(target + QStringLiteral("/../Real.tavr"), target));
        QVERIFY(!ProjectController::samePlace(std::nullopt, target));
        // Neither path exists, so links cannot be resolved. The paths still have to be cleaned,
        // with "x/.." dropped, before they are compared.
        QVERIFY(ProjectController::samePlace(place(QStringLiteral("Gone.tavr")),
                                             place(QStringLiteral("x/../Gone.tavr"))));
        // Names that differ in case count as two places when neither exists.
        QVERIFY(!ProjectController::samePlace(place(QStringLiteral("gone.tavr")),
                                              place(QStringLiteral("Gone.tavr"))));
    }

    // The layout column says what saveTarget() builds on disk, and the target column which path is
    // then asked about. An empty layout builds nothing.
    void saveTarget_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        using T = ProjectController::SaveTarget;
        QTest::newRow("nothing there") << "" << "New.tavr" << int(T::Free);
        QTest::newRow("beside a project") << "project" << "Q.tavr" << int(T::Free);
        QTest::newRow("a project") << "project" << "P.tavr" << int(T::Project);
        // A link is judged by what it leads to, so this one may be replaced like the project
        // itself.
        QTest::newRow("link to a project") << "project link" << "L.tavr" << int(T::Project);
        QTest::newRow("a file") << "file" << "Notes.tavr" << int(T::NotProject);
        QTest::newRow("a folder of photos") << "photos" << "Photos.tavr" << int(T::NotProject);
        QTest::newRow("link to a folder") << "photos link" << "L.tavr" << int(T::NotProject);
        QTest::newRow("link to a file") << "file link" << "L.tavr" << int(T::NotProject);
        // Nothing exists at the far end, but the name is taken by the link, so it is not free.
        QTest::newRow("broken link") << "broken link" << "L.tavr" << int(T::NotProject);
        QTest::newRow("inside a project") << "project" << "P.tavr/images/X.tavr" << int(T::InsideProject);
        // The path itself names no project; that shows once the link In is resolved to the images
        // folder of P.tavr.
        QTest::newRow("inside through a link") << "images link" << "In/X.tavr" << int(T::InsideProject);
    }

    void saveTarget()
    {
        QFETCH(QString, layout);
        QFETCH(QString, target);
        QFETCH(int, expected);
        const QString project = place(QStringLiteral("P.tavr"));
        const QString photos = place(QStringLiteral("Photos.tavr"));
        const QString notes = place(QStringLiteral("Notes.tavr"));
        // Prefixes let "project" and "project link" share one setup, and the photo and file
        // layouts below work in the same way.
        if (layout.startsWith(QLatin1String("project")) || layout == QLatin1String("images link")) {
            QVERIFY(QDir().mkpath(project + QStringLiteral("/images")));
            // The manifest marks a folder as a project. Its content plays no part here, as "{}" is
            // enough.
            writeFile(project + QStringLiteral("/manifest.json"), "{}");
        }
        if (layout.startsWith(QLatin1String("photos"))) {
            QVERIFY(QDir().mkpath(photos));
            writeFile(photos + QStringLiteral("/beach.jpg"), "jpeg");
        }
        if (layout.startsWith(QLatin1String("file")))
            writeFile(notes, "notes");
        const QString link = place(QStringLiteral("L.tavr"));
        if (layout == QLatin1String("project link"))
            QVERIFY(QFile::link(project, link));
        if (layout == QLatin1String("photos link"))
            QVERIFY(QFile::link(photos, link));
        if (layout == QLatin1String("file link"))
            QVERIFY(QFile::link(notes, link));
        // The link is made to a name that is never created, which leaves it broken.
        if (layout == QLatin1String("broken link"))
            QVERIFY(QFile::link(place(QStringLiteral("Nowhere.tavr")), link));
        if (layout == QLatin1String("images link"))
            QVERIFY(QFile::link(project + QStringLiteral("/images"), place(QStringLiteral("In"))));

        QCOMPARE(int(ProjectController::saveTarget(place(target))), expected);
    }

    // --- Gate, posting and the alert ---

    void gate()
    {
        EditorSession session;
        ProjectController controller(session);
        // The crop rectangle shows whether begin() did anything: a refused call keeps it, and an
        // accepted one clears it.
        session.setCropRect(QRectF(0, 0, 4, 4));
        session.setIsProjectBusy(true);
        QVERIFY(!controller.canStart());
        QVERIFY(!controller.begin());
        QVERIFY(session.cropRect); // a refused begin changes nothing

        session.setIsProjectBusy(false);
        QVERIFY(controller.begin());
        QVERIFY(session.isProjectBusy);
        QVERIFY(!session.cropRect);
        // The first begin() holds the gate, so a second one is refused until the flag is cleared.
        QVERIFY(!controller.begin());
        session.setIsProjectBusy(false);
    }

    void finishPostsOnce()
    {
        EditorSession session;
        ProjectController controller(session);
        int calls = 0;
        // An empty callback is allowed and simply ignored.
        controller.finish({}, true);
        // A true result adds 1 and a false one 100, so the total of 1 proves both the value and
        // that there was a single call.
        controller.finish([&](bool result) { calls += result ? 1 : 100; }, true);
        // finish() has returned but the callback has not run. It comes on a later turn of the
        // event loop, so callers can finish their own work first.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        // Gives a second, wrong call time to arrive.
        QTest::qWait(20);
        QCOMPARE(calls, 1);

        // Dropped with the controller.
        auto doomed = std::make_unique<ProjectController>(session);
        doomed->finish([&](bool) { ++calls; }, true);
        // The controller goes before the event loop has run, so the pending call must go with it;
        // callbacks may refer to things that no longer exist.
        doomed.reset();
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    void showError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "disk full" << "disk full";
        QTest::newRow("markup stays literal") << "<b>“A.tavr”</b>" << "<b>“A.tavr”</b>";
        // Without a reason to show, the alert uses a general sentence so that it is not left
        // blank.
        QTest::newRow("empty gets the fallback") << "" << "The operation could not be completed.";
    }

    void showError()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        EditorSession session;
        ProjectController controller(session);
        auto *window = new QWidget;
        controller.window = window;
        // The controller has to notice that its window is gone and must not use the old pointer.
        delete window; // the alert then opens without a parent

        DialogScript script({click(QStringLiteral("OK"))});
        bool dismissed = false;
        // The callback runs after the alert has been dismissed, so the wait below also covers the
        // script's click.
        controller.showError(QStringLiteral("Couldn’t save the project"), text, [&] { dismissed = true; });
        QTRY_VERIFY(dismissed);
        QCOMPARE(script.seen.size(), 1);
        const Seen &alert = script.seen.first();
        QCOMPARE(alert.title, QStringLiteral("Couldn’t save the project"));
        QCOMPARE(alert.informative, shown);
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(alert.plainInformative);
        QVERIFY(!alert.hasParent);
    }

    // --- Saving ---

    void untitledSave()
    {
        // An untitled document has no path, so a plain save has to ask for one first. The typed
        // name gets the suffix, so First becomes First.tavr.
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({choose(place(QStringLiteral("First")))});
        std::optional<bool> result;
        controller.save(false, [&](bool ok) { result = ok; });
        // The optional stays empty until the callback runs, which keeps "not finished" apart from
        // "failed".
        QTRY_VERIFY(result);
        QVERIFY(*result);

        const QString path = place(QStringLiteral("First.tavr"));
        QCOMPARE(script.seen.first().title, QStringLiteral("Save Project"));
        QCOMPARE(script.seen.first().fileName, QStringLiteral("Untitled.tavr"));
        QCOMPARE(QFileInfo(*session.projectPath).absoluteFilePath(), path);
        QVERIFY(!isChanged(session));
        QCOMPARE(controller.saveCount, 1);
        // The list keeps canonical paths, and the temporary directory may itself be reached
        // through a link, so the expected path is resolved too.
        QCOMPARE(RecentProjects::shared()->paths().value(0), QFileInfo(path).canonicalFilePath());
        QCOMPARE(layerCount(session), int(ProjectStore::load(path).manifest.layers.size()));
        QVERIFY(controller.watcher);
        // The known digest has to match the folder as just written, because it is what later disk
        // changes are compared with.
        QVERIFY(controller.knownDigest == ProjectDigest::compute(path));
        QVERIFY(!controller.writing);
        QVERIFY(session.canStartProjectOperation());
    }

    // The name B is free, so the file dialog has nothing to ask. The suffix then leads to B.tavr,
    // which exists, and since the user never agreed to replace that project, the save is refused.
    void typedNameExists()
    {
        const QString existing = place(QStringLiteral("B.tavr"));
        writeProject(existing, 1);
        const QByteArray before = fileBytes(existing + QStringLiteral("/manifest.json"));

        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({choose(place(QStringLiteral("B"))), click(QStringLiteral("OK"))});
        std::optional<bool> result;
        // The first argument asks for a new path, which also gives the dialog its "Save Project
        // As" title.
        controller.save(true, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        QCOMPARE(script.seen.size(), 2);
        QCOMPARE(script.seen[0].title, QStringLiteral("Save Project As"));
        QCOMPARE(script.seen[1].title, QStringLiteral("Couldn’t save the project"));
        QCOMPARE(script.seen[1].informative, QStringLiteral("“B.tavr” already exists. Choose another name."));
        QCOMPARE(fileBytes(existing + QStringLiteral("/manifest.json")), before);
        // A refused save leaves no trace in the session: no path, still changed, and the gate free
        // again.
        QVERIFY(!session.projectPath);
        QVERIFY(isChanged(session));
        QVERIFY(session.canStartProjectOperation());
    }

    void refusedTargets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file") << "Notes.tavr" << "“Notes.tavr” is not a project. Choose another name.";
        QTest::newRow("a folder of photos") << "Photos.tavr" << "“Photos.tavr” is not a project. Choose another name.";
        // The parent folder exists and the name is free, so nothing but the rule against nesting
        // projects stops this save.
        QTest::newRow("inside a project") << "Other.tavr/images/Mine.tavr"
                                          << "“Mine.tavr” would be inside another project. Choose another place.";
    }

    void refusedTargets()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // All the targets are made for each row, so every row can check that none of them was
        // touched.
        writeFile(place(QStringLiteral("Notes.tavr")), "notes");
        QVERIFY(QDir().mkpath(place(QStringLiteral("Photos.tavr"))));
        writeFile(place(QStringLiteral("Photos.tavr/beach.jpg")), "jpeg");
        writeProject(place(QStringLiteral("Other.tavr")), 1);
        const QByteArray otherManifest = fileBytes(place(QStringLiteral("Other.tavr/manifest.json")));

        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        // The direct way is needed because the dialog would step into an existing folder such as
        // Photos.tavr and not accept it.
        DialogScript script({choose(place(name), true), click(QStringLiteral("OK"))});
        std::optional<bool> result;
        controller.save(true, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        // value(1) gives an empty record when no second dialog came, so the comparison fails and
        // does not crash.
        QCOMPARE(script.seen.value(1).informative, message);
        QCOMPARE(fileBytes(place(QStringLiteral("Notes.tavr"))), QByteArray("notes"));
        QCOMPARE(fileBytes(place(QStringLiteral("Photos.tavr/beach.jpg"))), QByteArray("jpeg"));
        QCOMPARE(fileBytes(place(QStringLiteral("Other.tavr/manifest.json"))), otherManifest);
        QVERIFY(!QFileInfo::exists(place(QStringLiteral("Other.tavr/images/Mine.tavr"))));
        QVERIFY(!session.projectPath);
    }

    void anotherProjectAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "Cancel";
        QTest::newRow("replace") << "Replace";
    }

    // Here the full name was chosen, suffix included, so the controller asks before replacing. A
    // name that becomes an existing project only through the added suffix is refused outright
    // instead.
    void anotherProjectAsks()
    {
        QFETCH(QString, answer);
        const QString other = place(QStringLiteral("Other.tavr"));
        writeProject(other, 3);

        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({choose(other, true), click(answer)});
        std::optional<bool> result;
        controller.save(true, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QCOMPARE(script.seen.value(1).title, QStringLiteral("“Other.tavr” already exists. Do you want to replace it?"));
        const bool replaced = answer == QLatin1String("Replace");
        QCOMPARE(*result, replaced);
        // The layer count tells whose project is on disk: the one being saved has one layer, the
        // one already there has three.
        QCOMPARE(int(ProjectStore::load(other).manifest.layers.size()), replaced ? 1 : 3);
    }

    void twoQuickSavesWriteTwice()
    {
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({choose(place(QStringLiteral("Twice")))});
        QList<bool> results;
        controller.save(false, [&](bool ok) { results << ok; });
        // Waits until the first write is really under way, so that the second save has to queue
        // behind it.
        QTRY_VERIFY(controller.writing);
        controller.save(false, [&](bool ok) { results << ok; });
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(results, (QList<bool>{true, true}));
        // The second save is not merged into the first. It knows the path by then, so the script
        // sees a single dialog.
        QCOMPARE(controller.saveCount, 2);
        QCOMPARE(script.seen.size(), 1);
    }

    void editDuringWriteStaysChanged()
    {
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        // With a path already set, save() asks nothing, and the write has started by the time it
        // returns.
        session.setProjectPath(place(QStringLiteral("Busy.tavr")));
        std::optional<bool> result;
        controller.save(false, [&](bool ok) { result = ok; });
        QVERIFY(controller.writing);
        QVERIFY(session.canStartProjectOperation()); // the gate is free while the job writes
        // The job writes the state as it was at save(), so this layer is not in the file. The
        // saved revision must be that earlier one too, which leaves the session changed after a
        // successful save.
        edit(session);
        QTRY_VERIFY(result);
        QVERIFY(*result);
        QVERIFY(isChanged(session));
        QCOMPARE(int(ProjectStore::load(place(QStringLiteral("Busy.tavr"))).manifest.layers.size()), 1);
    }

    void continuationsWaitForTheWrite()
    {
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        session.setProjectPath(place(QStringLiteral("Queue.tavr")));
        QStringList order;
        // With no write running, the continuation is called at once, before finishWriting()
        // returns.
        controller.finishWriting([&] { order << QStringLiteral("now"); });
        QCOMPARE(order, QStringList{QStringLiteral("now")});

        controller.save(false, [&](bool) { order << QStringLiteral("saved"); });
        controller.finishWriting([&] { order << QStringLiteral("first") << (controller.writing ? "writing" : "idle"); });
        controller.finishWriting([&] { order << QStringLiteral("second"); });
        // During the write both continuations wait, so the list still holds "now" alone.
        QCOMPARE(order.size(), 1);
        QTRY_COMPARE(order.size(), 5);
        // Each waiting continuation runs on its own later turn, before the save reports.
        QCOMPARE(order, (QStringList{"now", "first", "idle", "second", "saved"}));
    }

    void failedJobFreesTheGate()
    {
        const QString path = place(QStringLiteral("Memory.tavr"));
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        session.setProjectPath(path);
        std::optional<bool> result;
        controller.save(false, [&](bool ok) { result = ok; });
        // The first save has to succeed, so that the second finds a project to replace and reaches
        // the exchange step.
        QTRY_VERIFY(result && *result);

        // Replacing the project now runs out of memory in the job.
        edit(session);
        ProjectStore::setExchangeFunctionForTesting(&throwingExchange);
        // The replacement applies to the whole process. The guard removes it even when a check
        // below returns early.
        const auto restore = qScopeGuard([] { ProjectStore::setExchangeFunctionForTesting(nullptr); });
        DialogScript script({click(QStringLiteral("OK"))});
        result.reset();
        controller.save(false, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        QCOMPARE(script.seen.value(0).informative,
                 QStringLiteral("There is not enough memory to complete the operation."));
        // A failed job must clean up like a successful one, or the tab would refuse every later
        // save.
        QVERIFY(!controller.writing);
        QVERIFY(session.canStartProjectOperation());
        QVERIFY(isChanged(session));
        QCOMPARE(int(ProjectStore::load(path).manifest.layers.size()), 1); // the old project stays
    }

    // --- Opening ---

    void openMissing()
    {
        const QString gone = place(QStringLiteral("Gone.tavr"));
        // The folder has to exist for a moment, because a canonical path can be found only for
        // something that is there. That is also why noted is read before the removal.
        QVERIFY(QDir().mkpath(gone));
        RecentProjects::shared()->note(gone);
        const QString noted = QFileInfo(gone).canonicalFilePath();
        QVERIFY(RecentProjects::shared()->paths().contains(noted));
        QVERIFY(QDir(gone).removeRecursively());

        EditorSession session;
        ProjectController controller(session);
        DialogScript script({click(QStringLiteral("OK"))});
        std::optional<bool> result;
        // The added slashes must not reach the name in the message, which still reads Gone.tavr.
        controller.open(gone + QStringLiteral("//"), [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        QCOMPARE(script.seen.value(0).title, QStringLiteral("Couldn’t open the project"));
        QCOMPARE(script.seen.value(0).informative,
                 QStringLiteral("The file “Gone.tavr” couldn’t be opened because there is no such file."));
        // A project that turns out to be missing is dropped from the recent list as well.
        QVERIFY(!RecentProjects::shared()->paths().contains(noted));
        QVERIFY(session.canStartProjectOperation());
    }

    void openLinkLoop()
    {
        // A project folder that is a link leading round in a loop is named as one.
        const QString loop = place(QStringLiteral("Loop.tavr"));
        // The first link points to a name that does not exist yet; the second makes that name
        // point back and closes the loop.
        QVERIFY(QFile::link(place(QStringLiteral("Other.tavr")), loop));
        QVERIFY(QFile::link(loop, place(QStringLiteral("Other.tavr"))));
        EditorSession session;
        ProjectController controller(session);
        DialogScript script({click(QStringLiteral("OK"))});
        std::optional<bool> result;
        controller.open(loop, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        QCOMPARE(script.seen.value(0).informative,
                 QStringLiteral("The file “Loop.tavr” couldn’t be opened because it is a link that leads round in a loop."));
        QVERIFY(session.canStartProjectOperation());
    }

    void openBadManifestKeepsTheTab()
    {
        const QString bad = place(QStringLiteral("Bad.tavr"));
        QVERIFY(QDir().mkpath(bad + QStringLiteral("/images")));
        writeFile(bad + QStringLiteral("/manifest.json"), "{ not json");
        QString storeText;
        // Takes the store's own message first, so the test can ask for the same text in the alert
        // without repeating it. If load() did not throw, the text would stay empty and the check
        // below would fail.
        try {
            ProjectStore::load(bad);
        } catch (const std::runtime_error &error) {
            storeText = QString::fromUtf8(error.what());
        }
        QVERIFY(!storeText.isEmpty());

        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        const QUuid id = session.document->id;
        DialogScript script({click(QStringLiteral("OK"))});
        std::optional<bool> result;
        controller.open(bad, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        QCOMPARE(script.seen.value(0).informative, storeText);
        // The new project is read completely before the old one gives way, so a failure keeps the
        // same document, sets no path and starts no watcher.
        QCOMPARE(session.document->id, id);
        QVERIFY(!session.projectPath);
        QVERIFY(!controller.watcher);
    }

    void openInstalls()
    {
        const QString path = place(QStringLiteral("Trip.tavr"));
        writeProject(path, 3);
        EditorSession session;
        ProjectController controller(session);
        std::optional<bool> result;
        // The slash at the end is dropped: the session and the watcher both hold the path without
        // it.
        controller.open(path + QStringLiteral("/"), [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(*result);
        QVERIFY(session.projectPath == path);
        QCOMPARE(layerCount(session), 3);
        // Freshly opened content counts as saved, although loading it filled the session.
        QVERIFY(!isChanged(session));
        QVERIFY(controller.watcher);
        QCOMPARE(controller.watcher->folderPath(), path);
        QVERIFY(controller.knownDigest == ProjectDigest::compute(path));
        QCOMPARE(RecentProjects::shared()->paths().value(0), QFileInfo(path).canonicalFilePath());
        QVERIFY(session.canStartProjectOperation());
    }

    void openOverChangesAsks_data()
    {
        // Two of the three answers are tried, since both can be decided without writing a project.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opened");
        QTest::newRow("cancel") << "Cancel" << false;
        QTest::newRow("don't save") << "Don’t Save" << true;
    }

    void openOverChangesAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, opened);
        const QString path = place(QStringLiteral("Trip.tavr"));
        writeProject(path, 2);
        EditorSession session;
        ProjectController controller(session);
        // The new document was never saved, so opening over it brings up the question.
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({click(answer)});
        std::optional<bool> result;
        controller.open(path, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, opened);
        QCOMPARE(layerCount(session), opened ? 2 : 1);
        // After Cancel the session keeps its untitled document, which has no path.
        QCOMPARE(session.projectPath.has_value(), opened);
    }

    // --- The unsaved-changes question, closing, new canvas ---

    void confirmQuit_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("cancel") << "Cancel" << false;
        QTest::newRow("don't save") << "Don’t Save" << true;
    }

    void confirmQuit()
    {
        QFETCH(QString, answer);
        QFETCH(bool, expected);
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        DialogScript script({click(answer)});
        std::optional<bool> result;
        controller.confirmQuit([&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, expected);
        const Seen &question = script.seen.value(0);
        // Without a path the document is called Untitled, here without the suffix that the save
        // dialog adds.
        QCOMPARE(question.title, QStringLiteral("Save changes to Untitled?"));
        QCOMPARE(question.informative, QStringLiteral("Your changes will be lost if you don’t save them."));
        QCOMPARE(question.buttons, (QStringList{"Save", "Cancel", "Don’t Save"}));
        QVERIFY(session.document); // the caller removes the tab
        QVERIFY(session.canStartProjectOperation());
    }

    void confirmQuitWithoutChangesOrGate()
    {
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        // With nothing to lose, the answer is yes without a dialog; no script is running that
        // could press a button.
        markSaved(session);
        std::optional<bool> result;
        controller.confirmQuit([&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(*result);

        edit(session);
        // With another operation under way the answer is no, and again no question comes up,
        // although there are changes.
        session.setIsProjectBusy(true);
        result.reset();
        controller.confirmQuit([&](bool ok) { result = ok; });
        QTRY_VERIFY(result);
        QVERIFY(!*result);
        session.setIsProjectBusy(false);
    }

    void closeClearsAndClosesTheWindow()
    {
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        session.setProjectPath(place(QStringLiteral("Closed.tavr")));
        // Marked as saved so that close() goes ahead without the question.
        markSaved(session);
        QWidget window;
        window.show();
        controller.close(&window);
        // Closing empties the session and then closes the window it was given; the gate must be
        // free again afterwards.
        QTRY_VERIFY(!session.document);
        QVERIFY(!session.projectPath);
        QVERIFY(!window.isVisible());
        QVERIFY(session.canStartProjectOperation());
    }

    void newCanvas_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("don't save") << "discard" << true;
        // Choosing Save and then cancelling the file dialog must count as cancelling the whole
        // operation, so the document stays.
        QTest::newRow("save, then cancel the dialog") << "save cancelled" << false;
        QTest::newRow("save") << "save" << true;
    }

    void newCanvas()
    {
        QFETCH(QString, plan);
        QFETCH(bool, cleared);
        EditorSession session;
        ProjectController controller(session);
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        const QString kept = place(QStringLiteral("Kept"));
        QList<Step> steps;
        if (plan == QLatin1String("discard"))
            steps = {click(QStringLiteral("Don’t Save"))};
        else
            steps = {click(QStringLiteral("Save")), plan == QLatin1String("save") ? choose(kept) : dismiss()};
        DialogScript script(steps);
        controller.newCanvas();
        // newCanvas() reports nothing back, so the test waits for the script to be used up and
        // then for the gate to be free.
        QTRY_VERIFY(script.done());
        QTRY_VERIFY(session.canStartProjectOperation());
        QTRY_COMPARE(!session.document, cleared);
        // The project may exist on disk only when the save was carried through.
        QCOMPARE(QFileInfo::exists(kept + QStringLiteral(".tavr/manifest.json")), plan == QLatin1String("save"));
    }

    // --- Outside changes ---

    void uneditedTabReloadsSilently()
    {
        const QString path = place(QStringLiteral("Shared.tavr"));
        writeProject(path, 1);
        EditorSession session;
        ProjectController controller(session);
        QWidget window;
        // The window gives the controller a place to show a question, so its absence below is a
        // real result.
        controller.window = &window;
        std::optional<bool> result;
        controller.open(path, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result && *result);

        // A script without steps records and closes any dialog, which lets the test prove that
        // none came.
        DialogScript script;
        // Set before the change is written. The expected message is also a check: the test fails
        // if it does not arrive.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^reloaded .*Shared\\.tavr after it changed on disk$")));
        writeProject(path, 3);
        QTRY_COMPARE_WITH_TIMEOUT(layerCount(session), 3, 5000);
        QVERIFY(script.seen.isEmpty());
        QVERIFY(!isChanged(session));
        // Waits for the digest to catch up; after a reload it has to describe the new files, or
        // the same change would be taken for another one.
        QTRY_VERIFY(controller.knownDigest == ProjectDigest::compute(path));
    }

    void editedTabAsksOnce()
    {
        const QString path = place(QStringLiteral("Asked.tavr"));
        writeProject(path, 1);
        EditorSession session;
        ProjectController controller(session);
        QWidget window;
        controller.window = &window;
        std::optional<bool> result;
        controller.open(path, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result && *result);
        // One layer loaded and one added make two, which is the count that has to survive "Keep
        // Mine".
        edit(session);

        {
            // This script lives in its own block so that its timer is gone before the next one
            // starts; otherwise it would close the second question as unexpected.
            DialogScript keep({click(QStringLiteral("Keep Mine"))});
            writeProject(path, 3);
            QTRY_VERIFY_WITH_TIMEOUT(keep.done(), 5000);
            const Seen &question = keep.seen.first();
            QCOMPARE(question.title, QStringLiteral("“Asked.tavr” was changed on disk."));
            QCOMPARE(question.buttons, (QStringList{"Revert", "Keep Mine"}));
            // Leaves time for further reports of the same change, which must not ask again once
            // the user has answered.
            QTest::qWait(800);
            QCOMPARE(keep.seen.size(), 1);
        }
        QCOMPARE(layerCount(session), 2);
        QVERIFY(isChanged(session));

        // A later, different change asks again.
        DialogScript revert({click(QStringLiteral("Revert"))});
        writeProject(path, 4);
        QTRY_COMPARE_WITH_TIMEOUT(layerCount(session), 4, 5000);
        QCOMPARE(revert.seen.size(), 1);
        // Revert replaces the edited document with the one on disk, so the session counts as saved
        // again.
        QVERIFY(!isChanged(session));
    }

    void ownSavesNeverAsk()
    {
        EditorSession session;
        ProjectController controller(session);
        QWidget window;
        controller.window = &window;
        session.createDocument(8, 6, true, 72, QColor(Qt::red));
        session.setProjectPath(place(QStringLiteral("Own.tavr")));
        DialogScript script;
        QList<bool> results;
        for (int i = 0; i < 3; ++i) {
            // The first save starts at once and the later ones queue behind it, while each edit
            // lands after its own save() call.
            controller.save(false, [&](bool ok) { results << ok; });
            edit(session, uchar(i));
        }
        QTRY_COMPARE(results.size(), 3);
        // Long enough for the watcher to report these writes; the controller has to recognize them
        // as its own.
        QTest::qWait(1000);
        QVERIFY(script.seen.isEmpty());
        // One layer at the start and three edits make four, so no reload has replaced them.
        QCOMPARE(layerCount(session), 4);
        // The queued saves ran after the edits: the last one wrote them all.
        QCOMPARE(int(ProjectStore::load(*session.projectPath).manifest.layers.size()), 4);
    }

    void busyTabRetriesWithGrowingDelay()
    {
        const QString path = place(QStringLiteral("Later.tavr"));
        writeProject(path, 1);
        EditorSession session;
        ProjectController controller(session);
        std::optional<bool> result;
        controller.open(path, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result && *result);

        // The flag stands for another operation, during which the tab must not be reloaded.
        session.setIsProjectBusy(true);
        writeProject(path, 2);
        QTRY_VERIFY_WITH_TIMEOUT(controller.recheckTimer.isActive(), 5000);
        // Each attempt that finds the tab busy doubles the wait: 250, then 500, then 1000
        // milliseconds. The interval is read while the timer runs, so the test can watch it grow.
        QCOMPARE(controller.recheckTimer.interval(), 250);
        QTRY_COMPARE_WITH_TIMEOUT(controller.recheckTimer.interval(), 500, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.recheckTimer.interval(), 1000, 3000);
        QCOMPARE(layerCount(session), 1);

        session.setIsProjectBusy(false);
        QTRY_COMPARE_WITH_TIMEOUT(layerCount(session), 2, 5000);
        // A completed check sets the count back, so the next change starts again with the short
        // wait.
        QCOMPARE(controller.recheckAttempts, 0);
    }

    void halfWrittenFolderIsLeftAlone()
    {
        const QString path = place(QStringLiteral("Half.tavr"));
        writeProject(path, 1);
        EditorSession session;
        ProjectController controller(session);
        std::optional<bool> result;
        controller.open(path, [&](bool ok) { result = ok; });
        QTRY_VERIFY(result && *result);

        DialogScript script;
        // Without its manifest the folder is no readable project, as may happen while another
        // program is still writing it. The controller must neither ask nor reload.
        QVERIFY(QFile::remove(path + QStringLiteral("/manifest.json")));
        QTest::qWait(1000);
        // The same holds when the whole folder disappears: the tab keeps both its document and its
        // path.
        QVERIFY(QDir(path).removeRecursively());
        QTest::qWait(1000);
        QVERIFY(script.seen.isEmpty());
        QCOMPARE(layerCount(session), 1);
        QVERIFY(session.projectPath == path);
    }
};

// QTEST_MAIN creates a QApplication here, which the dialogs, the polling timer and the posted
// callbacks all need.
QTEST_MAIN(tst_ProjectController)
#include "tst_ProjectController.moc"
