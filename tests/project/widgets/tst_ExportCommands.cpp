/*
 * Tests the export commands of ProjectController from the command through its modal windows to the
 * written file. A test sets up a DialogScript with one step for each window it expects, starts the
 * command and runs the event loop until the finished callback has counted up. Meanwhile the
 * script's timer finds each new modal window, records what it shows and answers it. The tests then
 * compare the records, the file on disk and the session's gate, which has to be open again when a
 * flow ends. Some tests call the naming and path rules directly, without any window.
 */
#include "project/widgets/ProjectController.h"

#include "app/ByteCounts.h"
#include "io/widgets/ExportAsSheet.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a test saw of one modal window.
struct Seen
{
    QString title;       // file dialog or sheet host: window title; message box: its text
    QString informative; // message box: informative text
    QString fileName;    // file dialog: the proposed name
    QStringList filters; // file dialog: name filters
};

using Step = std::function<void(QWidget *)>;

// Answers the modal windows that come up, one step each, from a polling timer.
class DialogScript : public QObject
{
public:
    // The script must exist before the command starts. Its timer ticks in whichever event loop is
    // running, including the nested loop of a modal window, so it can answer while the command
    // waits.
    explicit DialogScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
        m_timer.start(5);
    }

    QList<Seen> seen;
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Skips a window that has been handled already and may still be closing. One that is not
        // yet visible is left for a later tick.
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        // Set before the step runs, because a step may itself run the event loop and so enter
        // poll() again. Without it the same window would be recorded and answered twice.
        m_last = modal;
        Seen record;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            record.title = box->text();
            record.informative = box->informativeText();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            record.title = dialog->windowTitle();
            record.filters = dialog->nameFilters();
            // This is the object name Qt gives to the name field in its own file dialog; if there
            // is no such field, the recorded name stays empty.
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                record.fileName = edit->text();
        } else {
            record.title = modal->windowTitle();
        }
        // Recorded before the step runs, since the step may close the window. Windows that have no
        // step are recorded too, so the size of the list shows any that were not expected.
        seen.append(record);
        // A window beyond the script is closed, so that the command can end and the test fails on
        // its checks instead of hanging.
        if (m_steps.isEmpty())
            modal->close();
        else
            m_steps.takeFirst()(modal);
    }

    QList<Step> m_steps;
    QTimer m_timer;
    // Becomes null when the window is deleted, so a new window that happens to get the same
    // address is not taken for the old one.
    QPointer<QWidget> m_last;
};

Step choose(const QString &path)
{
    // The path is copied into the step, which runs long after choose() has returned.
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // If some other window came up, closing it lets the flow end; the test then fails on what
        // was recorded.
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->selectFile(path);
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        // done() is protected in QFileDialog but public in QDialog, hence the cast; being virtual,
        // it still runs the file dialog's own version. Going around accept() also skips its checks
        // of the name, so a path in a missing folder gets through to the export.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    };
}

// Closing a dialog counts as rejecting it, so this cancels a file dialog and confirms a message
// box.
Step dismiss()
{
    return [](QWidget *modal) { modal->close(); };
}

// Waits for the sheet's encoding, optionally switches the format, notes the byte count shown,
// and clicks Export.
Step exportFromSheet(std::optional<ExportFormat> format = std::nullopt, QString *bytesShown = nullptr,
                     ExportFormat *opened = nullptr)
{
    // The capture copies the pointers, not what they point to, so the caller's variables must live
    // until the step has run.
    return [=](QWidget *modal) {
        // The sheet is a child of the modal host window, not the modal window itself.
        auto *sheet = modal->findChild<ExportAsSheet *>();
        if (!sheet) {
            modal->close();
            return;
        }
        // Read before the format is switched, so it tells which format the sheet opened on.
        if (opened)
            *opened = sheet->format();
        // The switch has to come before the wait below, so that the wait covers the encoding in
        // the new format.
        if (format)
            sheet->findChild<QAbstractButton *>(QStringLiteral("exportFormat") + rawValue(*format))->click();
        auto *button = sheet->findChild<QPushButton *>(QStringLiteral("exportExport"));
        // Export is enabled once the encoded bytes are ready. The wait runs the event loop, and if
        // it gives up after 20 seconds the window is closed so the flow can end.
        if (!QTest::qWaitFor([button] { return button->isEnabled(); }, 20000)) {
            modal->close();
            return;
        }
        // Read before the click, because the click may take the sheet away.
        if (bytesShown)
            *bytesShown = sheet->findChild<QLabel *>(QStringLiteral("exportBytes"))->text();
        button->click();
    };
}

ImportedImage picture(int width, int height)
{
    // One solid, opaque colour, so a test can check any inner pixel of a lossless export against
    // 40, 120, 200.
    const QImage image = TestSupport::solidImage(width, height, 40, 120, 200, 255);
    return ImportedImage(image, image, QStringLiteral("Photo"));
}

// A session holding one opaque picture layer of that size.
void fill(EditorSession &session, int width = 40, int height = 30)
{
    session.createDocument(width, height, false, 72, QColor(Qt::white));
    // The picture has the size of the canvas, so an exported pixel shows its colour and not the
    // white background.
    session.insert(picture(width, height), std::nullopt);
}

} // namespace

class tst_ExportCommands : public QObject
{
    Q_OBJECT

private:
    // Replaced by init(), which gives each test and each data row an empty folder and deletes the
    // old one. The same file names can thus be used again.
    std::optional<QTemporaryDir> m_root;
    QString place(const QString &name) const { return m_root->filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_ExportCommands"));
    }
    void init() { m_root.emplace(); }

    void proposedNames();
    void settledPaths_data();
    void settledPaths();
    void takenCompletedNameIsRefused_data();
    void takenCompletedNameIsRefused();
    void exportPNGWrites();
    void missingFolderFailsAndFinishes();
    void gateRefusesWithoutDocument();
    void oversizedCanvasShowsNoSheet();
    void exportAsWritesTheSheetsBytes();
    void rememberedFormatPerTab();
    void exportJPEGSwitchedToPDF();
    void escapeInTheSheetEndsTheFlow();
    void windowGoneWhileTheSheetIsOpen();
};

void tst_ExportCommands::proposedNames()
{
    EditorSession session;
    ProjectController controller(session);
    // Without a project path there is no name to borrow, so "Untitled" is used.
    QCOMPARE(controller.proposedExportName(ExportFormat::PNG), QStringLiteral("Untitled.png"));
    session.projectPath = place(QStringLiteral("Holiday.tavr"));
    QCOMPARE(controller.proposedExportName(ExportFormat::PNG), QStringLiteral("Holiday.png"));
    QCOMPARE(controller.proposedExportName(ExportFormat::JPEG), QStringLiteral("Holiday.jpeg"));
    QCOMPARE(controller.proposedExportName(ExportFormat::PDF), QStringLiteral("Holiday.pdf"));
    session.projectPath = place(QStringLiteral(".tavr"));
    // Here nothing stands before the project suffix. Taking it off would leave an empty name, so
    // the whole name is kept and the export suffix is added.
    QCOMPARE(controller.proposedExportName(ExportFormat::PNG), QStringLiteral(".tavr.png"));
}

void tst_ExportCommands::settledPaths_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("settled");
    // A suffix that fits the format is kept as typed, in any letter case; otherwise the format's
    // own suffix is added and nothing is cut off. JPEG also accepts "jpg" and "jpe", but completes
    // a name with "jpeg".
    QTest::newRow("png kept") << ExportFormat::PNG << "photo.png" << "photo.png";
    QTest::newRow("other case kept") << ExportFormat::PNG << "photo.PNG" << "photo.PNG";
    QTest::newRow("bare name completed") << ExportFormat::PNG << "photo" << "photo.png";
    // A final dot is no suffix, so ".png" is added whole and two dots remain.
    QTest::newRow("final dot") << ExportFormat::PNG << "photo." << "photo..png";
    QTest::newRow("JPG kept") << ExportFormat::JPEG << "photo.JPG" << "photo.JPG";
    QTest::newRow("jpe kept") << ExportFormat::JPEG << "photo.jpe" << "photo.jpe";
    // The last suffix decides. It is "bak" here, so the "jpeg" in the middle doesn't count.
    QTest::newRow("bak completed") << ExportFormat::JPEG << "photo.jpeg.bak" << "photo.jpeg.bak.jpeg";
    QTest::newRow("pdf") << ExportFormat::PDF << "page" << "page.pdf";
}

void tst_ExportCommands::settledPaths()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, typed);
    QFETCH(QString, settled);
    // None of the names exists in the fresh folder, so there is no reason to refuse any of them.
    const ProjectController::ExportPath path = ProjectController::settledExportPath(format, place(typed));
    QCOMPARE(path.path, std::optional<QString>(place(settled)));
    QVERIFY(path.refusal.isEmpty());
}

void tst_ExportCommands::takenCompletedNameIsRefused_data()
{
    QTest::addColumn<bool>("danglingLink");
    QTest::newRow("file") << false;
    // QFile::exists() follows links and says no when the target is missing, so a plain check would
    // take this name as free.
    QTest::newRow("dangling link") << true;
}

void tst_ExportCommands::takenCompletedNameIsRefused()
{
    QFETCH(bool, danglingLink);
    const QString taken = place(QStringLiteral("photo.png"));
    if (danglingLink) {
        QVERIFY(QFile::link(place(QStringLiteral("nowhere")), taken));
    } else {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    EditorSession session;
    ProjectController controller(session);
    DialogScript script({dismiss()});
    int answers = 0;
    // Starts with a value, so that finding none later proves the callback has set it.
    std::optional<QString> answered = QStringLiteral("unset");
    // The answer is passed in as if a file dialog had been accepted with "photo". The dialog would
    // have asked about that name, but the completed "photo.png" is a different one, so it has to
    // be checked here.
    controller.answerExportPanel(ExportFormat::PNG, QDialog::Accepted, place(QStringLiteral("photo")),
                                 QStringLiteral("Couldn’t export PNG"), [&](std::optional<QString> path) {
                                     ++answers;
                                     answered = path;
                                 });
    QVERIFY(QTest::qWaitFor([&] { return answers == 1; }, 5000));
    QCOMPARE(answered, std::nullopt);
    QCOMPARE(script.seen.size(), 1);
    QCOMPARE(script.seen[0].title, QStringLiteral("Couldn’t export PNG"));
    QCOMPARE(script.seen[0].informative, QStringLiteral("“photo.png” already exists. Choose another name."));
    // The old file must be untouched. For the link there is nothing to read, as its target doesn't
    // exist.
    if (!danglingLink) {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }
    // A cancelled dialog answers none without an alert.
    controller.answerExportPanel(ExportFormat::PNG, QDialog::Rejected, QString(), QString(),
                                 [&](std::optional<QString> path) {
                                     ++answers;
                                     answered = path;
                                 });
    // Checked without waiting: a cancelled dialog is answered within the call itself.
    QCOMPARE(answers, 2);
    QCOMPARE(answered, std::nullopt);
}

void tst_ExportCommands::exportPNGWrites()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    DialogScript script({choose(place(QStringLiteral("out.png")))});
    int done = 0;
    controller.exportPNG([&] { ++done; });
    // The gate is closed by the time the command returns, so no second operation can start while
    // this one is under way.
    QVERIFY(!session.canStartProjectOperation());
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    QCOMPARE(script.seen.size(), 1);
    QCOMPARE(script.seen[0].title, QStringLiteral("Export PNG"));
    QCOMPARE(script.seen[0].fileName, QStringLiteral("Untitled.png"));
    // Just the one format is offered, so the dialog can't be used to switch to another.
    QCOMPARE(script.seen[0].filters, QStringList{QStringLiteral("PNG image (*.png)")});
    QVERIFY(session.canStartProjectOperation());
    QImageReader reader(place(QStringLiteral("out.png")));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage written = reader.read();
    QCOMPARE(written.size(), QSize(40, 30));
    QCOMPARE(QColor(written.pixel(20, 15)), QColor(40, 120, 200));
}

void tst_ExportCommands::missingFolderFailsAndFinishes()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    const QString path = place(QStringLiteral("missing/out.png"));
    // Two windows are expected: the file dialog, then the alert about the failed write.
    DialogScript script({choose(path), dismiss()});
    int done = 0;
    // True for as long as exportPNG() is running. The callback reads it by reference and so fails
    // if it is called before the command has returned.
    bool inside = true;
    controller.exportPNG([&] {
        QVERIFY(!inside);
        // The gate must be open before the callback runs, so that a caller may start its next
        // operation from there.
        QVERIFY(session.canStartProjectOperation());
        ++done;
    });
    inside = false;
    QCOMPARE(done, 0);
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    // Gives a second callback time to arrive, which the next check would then catch.
    QTest::qWait(50);
    QCOMPARE(done, 1);
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.seen[1].title, QStringLiteral("Couldn’t export PNG"));
    QVERIFY(!script.seen[1].informative.isEmpty());
    QVERIFY(session.canStartProjectOperation());
    QVERIFY(!QFile::exists(path));
}

void tst_ExportCommands::gateRefusesWithoutDocument()
{
    EditorSession session;
    ProjectController controller(session);
    QWidget window;
    controller.window = &window;
    int done = 0;
    controller.exportPNG([&] { ++done; });
    // A command that is refused still reports that it has finished, once for each call; that makes
    // two here.
    controller.exportAs(std::nullopt, [&] { ++done; });
    QCOMPARE(done, 0); // never inside the call
    QVERIFY(QTest::qWaitFor([&] { return done == 2; }, 5000));

    // Busy: refused at the gate too, and the flag is left as it was.
    fill(session);
    session.setIsProjectBusy(true);
    controller.exportPNG([&] { ++done; });
    QVERIFY(QTest::qWaitFor([&] { return done == 3; }, 5000));
    // The flag belongs to the operation that set it. A refused command must not clear it, or a
    // third operation could start while the first is still running.
    QVERIFY(session.isProjectBusy);
    session.setIsProjectBusy(false);
}

void tst_ExportCommands::oversizedCanvasShowsNoSheet()
{
    EditorSession session;
    // 20000 × 10001 is 200,010,000 pixels, just above the limit of 200 million. Both sides are
    // below 30,000, so it is the area alone that is refused.
    session.createDocument(20000, 10001, false, 72, QColor(Qt::white));
    ProjectController controller(session);
    QWidget window;
    controller.window = &window;
    DialogScript script({dismiss()});
    int done = 0;
    controller.exportAs(std::nullopt, [&] { ++done; });
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    // The alert is the only window, so no sheet was opened before it.
    QCOMPARE(script.seen.size(), 1);
    QCOMPARE(script.seen[0].title, QStringLiteral("Couldn’t export"));
    QCOMPARE(script.seen[0].informative,
             QStringLiteral("Image export supports canvases up to 200 megapixels and 30,000 pixels per side."));
    QVERIFY(session.canStartProjectOperation());
}

void tst_ExportCommands::exportAsWritesTheSheetsBytes()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    QWidget window;
    controller.window = &window;
    QString shown;
    const QString path = place(QStringLiteral("sheet.png"));
    // The sheet comes first and the file dialog second, so the bytes are already encoded when the
    // path is chosen.
    DialogScript script({exportFromSheet(std::nullopt, &shown), choose(path)});
    int done = 0;
    controller.exportAs(std::nullopt, [&] { ++done; });
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.seen[0].title, QStringLiteral("Export As"));
    QCOMPARE(script.seen[1].title, QStringLiteral("Export PNG"));
    const qint64 size = QFileInfo(path).size();
    QVERIFY(size > 0);
    // The sheet's text, read before the click, must match the size of the file on disk put through
    // the same formatting. The size shown is thus the real one and not an estimate.
    QCOMPARE(shown, ByteCounts::file(size));
    QCOMPARE(QImage(path).size(), QSize(40, 30));
    QVERIFY(session.canStartProjectOperation());
}

void tst_ExportCommands::rememberedFormatPerTab()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    EditorSession otherSession;
    fill(otherSession);
    ProjectController other(otherSession);
    QWidget window;
    // Both controllers share one window, so a format remembered by window would show up as a
    // failure in the last block.
    controller.window = &window;
    other.window = &window;

    // Starts as a format that none of the checks below expects, so each match proves that a step
    // has written it.
    ExportFormat opened = ExportFormat::PDF;
    int done = 0;
    {
        // Each script lives in its own block, so its timer is gone before the next one starts. An
        // old script without steps would otherwise close the next window.
        DialogScript script({exportFromSheet(ExportFormat::JPEG, nullptr, &opened), choose(place("a.jpeg"))});
        controller.exportAs(std::nullopt, [&] { ++done; });
        QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
        QCOMPARE(opened, ExportFormat::PNG);
        // value() gives an empty record when there is no second window, so the comparison fails
        // cleanly instead of reading past the end.
        QCOMPARE(script.seen.value(1).title, QStringLiteral("Export JPEG"));
    }
    QVERIFY(QFile::exists(place("a.jpeg")));
    {
        // The sheet reopens on JPEG; cancelling it keeps the remembered format.
        DialogScript script({exportFromSheet(std::nullopt, nullptr, &opened)});
        // The single step clicks Export in the sheet. The file dialog that follows has no step, so
        // poll() closes it and the flow ends there.
        controller.exportAs(std::nullopt, [&] { ++done; });
        QVERIFY(QTest::qWaitFor([&] { return done == 2; }, 20000));
        QCOMPARE(opened, ExportFormat::JPEG);
    }
    {
        DialogScript script({exportFromSheet(std::nullopt, nullptr, &opened), dismiss()});
        other.exportAs(std::nullopt, [&] { ++done; });
        QVERIFY(QTest::qWaitFor([&] { return done == 3; }, 20000));
        // The second controller hasn't exported yet and opens on PNG, whatever the first one
        // remembers.
        QCOMPARE(opened, ExportFormat::PNG);
    }
}

void tst_ExportCommands::exportJPEGSwitchedToPDF()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    QWidget window;
    controller.window = &window;
    ExportFormat opened = ExportFormat::PNG;
    // The requested JPEG decides how the sheet opens, and the step then switches to PDF. The
    // title, filter and proposed name of the file dialog must follow the switch and not the
    // request.
    DialogScript script({exportFromSheet(ExportFormat::PDF, nullptr, &opened), dismiss()});
    int done = 0;
    controller.exportAs(ExportFormat::JPEG, [&] { ++done; });
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    QCOMPARE(opened, ExportFormat::JPEG);
    QCOMPARE(script.seen.size(), 2);
    QCOMPARE(script.seen[1].title, QStringLiteral("Export PDF"));
    QCOMPARE(script.seen[1].filters, QStringList{QStringLiteral("PDF document (*.pdf)")});
    QCOMPARE(script.seen[1].fileName, QStringLiteral("Untitled.pdf"));
    // Cancelling the file dialog still remembers the format chosen in the sheet.
    QCOMPARE(controller.lastExportFormat, ExportFormat::PDF);
    QVERIFY(session.canStartProjectOperation());
}

void tst_ExportCommands::escapeInTheSheetEndsTheFlow()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    QWidget window;
    controller.window = &window;
    // The key goes to the host window, as it would when a user presses Escape.
    DialogScript script({[](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); }});
    int done = 0;
    controller.exportAs(std::nullopt, [&] { ++done; });
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 20000));
    // No file dialog may follow a cancelled sheet, so one window is all there is.
    QCOMPARE(script.seen.size(), 1);
    QCOMPARE(controller.lastExportFormat, ExportFormat::PNG);
    QVERIFY(session.canStartProjectOperation());
}

void tst_ExportCommands::windowGoneWhileTheSheetIsOpen()
{
    EditorSession session;
    fill(session);
    ProjectController controller(session);
    // Held by a pointer so that it can be destroyed in the middle of the flow.
    auto window = std::make_unique<QWidget>();
    controller.window = window.get();
    int done = 0;
    controller.exportAs(std::nullopt, [&] { ++done; });
    // Waits until the sheet is really there; destroying the window earlier would test a different
    // moment of the flow.
    QVERIFY(QTest::qWaitFor([&] { return window->findChild<ExportAsSheet *>() != nullptr; }, 20000));
    window.reset(); // takes the host and its sheet along
    // The sheet disappears without OK or Cancel, yet the flow must still end: the callback runs
    // and the gate opens. Otherwise the session would stay busy for good.
    QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 5000));
    QVERIFY(session.canStartProjectOperation());
}

// The sheets and dialogs are widgets and need a QApplication, which this macro sets up.
QTEST_MAIN(tst_ExportCommands)
#include "tst_ExportCommands.moc"
