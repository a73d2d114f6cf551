/*
 * Checks how an EditorSession imports image files: requests run one after another, the files of a
 * request are taken in order, and a request that changes the document becomes a single undo entry.
 * A file that fails does not stop those behind it; its message is kept as a line and shown or
 * reported when the work is over. The work goes on in later turns of the event loop, so the tests
 * start an import and then wait for its completion. Camera raw files pause the queue until a
 * develop sheet is answered, which a helper does in the user's place. The fixtures are written by
 * the tests into one shared temporary directory.
 */
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "io/PSDError.h"
#include "io/ImageImportError.h"
#include "io/RawImporter.h"
#include "support/DngWriter.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <new>

#include <sys/stat.h>

namespace {

// The tests compare whole messages, so these two texts must match the application's wording
// exactly.
const QString unreadable = QStringLiteral("The image could not be read. It may be damaged or unavailable.");
const QString unsupported = QStringLiteral("Choose a JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) file.");

// This text is taken from the error class itself, so the tests follow a change of its wording.
QString damagedPhotoshop()
{
    return QString::fromUtf8(PSDError(PSDError::Damaged).what());
}

QString overBudget()
{
    return QString::fromUtf8(ImageImportError(ImageImportError::OverBudget).what());
}

// Made in memory, so layers can be put into a document without going through the import queue.
ImportedImage raster(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 10, 20, 30, 255);
    return ImportedImage(image, image, QStringLiteral("r"));
}

// Writes a small opaque PNG (or any format Qt writes) and returns its address.
QUrl writeImage(const QTemporaryDir &dir, const QString &name, int width, int height,
                const char *format = "PNG")
{
    // A format without alpha, so the same image can be saved as PNG or as JPEG. A failed save ends
    // the whole run, because a missing fixture would otherwise look like a failed import.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    const QString path = dir.filePath(name);
    if (!image.save(path, format))
        qFatal("could not write the fixture %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

QUrl writeBytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // The file is closed, and with that flushed to disk, when this object goes out of scope at the
    // return, so the bytes are complete before a caller can import them.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write the fixture %s", qPrintable(file.fileName()));
    return QUrl::fromLocalFile(file.fileName());
}

QUrl writeSVG(const QTemporaryDir &dir, const QString &name, int width, int height)
{
    // The markers %1 and %2 each occur twice, and one arg() call replaces all the places of its
    // marker: first the width, then the height.
    return writeBytes(dir, name,
                      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                     "height=\"%2\"><rect width=\"%1\" height=\"%2\" fill=\"red\"/></svg>")
                          .arg(width)
                          .arg(height)
                          .toUtf8());
}

// Runs one import and waits for its completion.
void importAndWait(EditorSession &session, const QList<QUrl> &urls,
                   std::optional<QPointF> dropPoint = std::nullopt)
{
    bool done = false;
    session.importImages(urls, dropPoint, [&] { done = true; });
    // The waiting macro keeps the event loop turning, which the import needs in order to advance;
    // a plain loop on the flag would not end.
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
}

void openDocument(EditorSession &session, int width, int height)
{
    // Set directly instead of through an action, so the history stays empty and the tests can
    // count entries from zero.
    session.document = CanvasDocument(width, height);
}

// The size at which the layer is placed, rounded to whole pixels; the raster behind it may have
// another size.
QSize layerSize(const ImageLayer &layer)
{
    return QSize(qRound(layer.transform.width), qRound(layer.transform.height));
}

// Restores the real decoders when a test that replaced them ends.
struct DecoderOverride
{
    // The override is a static member shared by all sessions. Keep the object alive until the last
    // import of the test is over.
    explicit DecoderOverride(EditorSession::ImportDecoder decoder)
    {
        EditorSession::importDecoderOverride = std::move(decoder);
    }
    // Runs also when a failed check returns early from the test, so a fake decoder cannot leak
    // into the tests that follow.
    ~DecoderOverride() { EditorSession::importDecoderOverride = nullptr; }
};

// A camera raw fixture: a small uniform linear-sRGB DNG, or the one described.
QUrl writeDng(const QTemporaryDir &dir, const QString &name, DngWriter::Spec spec = {})
{
    // A spec without a sample function counts as not described and gets the default fixture: 40 x
    // 30, with 30000 in the first channel and 12000 in the others. spec is a copy, so the caller's
    // own stays as it was.
    if (!spec.sample) {
        spec.width = 40;
        spec.height = 30;
        spec.linearRaw = true;
        spec.sample = [](int, int, int c) { return uint16_t(c == 0 ? 30000 : 12000); };
    }
    const QString path = dir.filePath(name);
    if (!DngWriter::save(spec, path))
        qFatal("could not write the fixture %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

// Answers every develop sheet of the session as the user would, on a later turn of the event
// loop: answer gets the request and gives the settings to import with (none: Cancel).
// Records the files the sheet was opened for, and the layer count at each opening.
struct SheetAnswers
{
    // Create this after the session and before the import starts: it learns of a sheet only
    // through the changed signal, and its handlers hold references to the session.
    SheetAnswers(EditorSession &session,
                 std::function<std::optional<RawDevelopSettings>(const RawDevelopRequest &)> answer)
    {
        QObject::connect(&session, &EditorSession::changed, &context, [this, &session, answer] {
            const std::optional<RawDevelopRequest> &request = session.rawDevelopRequest;
            // The changed signal comes for many reasons. Skip it when no sheet is open, when the
            // answer is already being developed, or when this very request has been handled;
            // otherwise one sheet would be answered several times.
            if (!request || session.isDevelopingRaw || (shown && *shown == *request))
                return;
            // Noted before the answer is scheduled, so further signals in the meantime do not
            // schedule a second one.
            shown = request;
            opened << QFileInfo(request->path).fileName();
            layersAtOpening << (session.document ? int(session.document->layers.size()) : 0);
            // Answering right here would call back into the session while it is still emitting its
            // signal. The request is copied into the timer, because the session's own may be gone
            // or replaced by the time it fires.
            QTimer::singleShot(0, &context, [&session, answer, request = *request] {
                session.finishRawDevelop(answer(request));
            });
        });
        // Once the sheet has closed the note is dropped, so a later request counts as new even if
        // it equals the last one.
        QObject::connect(&session, &EditorSession::changed, &context, [this, &session] {
            if (!session.rawDevelopRequest)
                shown.reset();
        });
    }
    // Receiver of both connections and of the timers. Destroying it with the struct disconnects
    // them, so no handler runs with a dangling this.
    QObject context;
    std::optional<RawDevelopRequest> shown;
    QStringList opened;
    QList<int> layersAtOpening;
};

} // namespace

class tst_ImportQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void remainingPixels();
    void emptyListOnlyCompletes();
    void oneEntryWithCollectedErrors();
    void failuresGoToTheRequestsReporter();
    void undoingTheOpeningKeepsRedo();
    void addressesThatAreNotLocalFiles();
    void overBudgetLeavesDocumentUnchanged();
    void firstImageMakesTheDocument();
    void dropPointCentresEachImage();
    void drawingFitsTheDocument();
    void requestsWaitTheirTurn();
    void importWaitsForProjectAccessOnly();
    void fileRequestsResumeAfterImporting();
    void rawAndPhotoshopFilesRefused();
    void anyDecoderFailureBecomesAnErrorLine();
    void rawFileDevelopedOnTheSheet();
    void rawCancelAndDismissSkipTheFile();
    void rawFilesOneSheetAtATime();
    void rawRefusals();
    void rawDevelopChargedItsPeak();

private:
    // Shared by all tests and removed with its contents when the object is destroyed. Each test
    // writes the fixtures it reads, so a name used in two tests is simply written again.
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other slots; if the directory could not be made, the rest is not
// run.
void tst_ImportQueue::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// The budget counts the pixels of layer rasters and nothing else. Without a document it is whole,
// and an empty canvas of 100 x 100 costs nothing either.
void tst_ImportQueue::remainingPixels()
{
    EditorSession session;
    const qint64 budget = DocumentLimits::documentPixelBudget();
    QCOMPARE(session.remainingPixels(), budget);

    openDocument(session, 100, 100);
    QCOMPARE(session.remainingPixels(), budget);
    // 30 x 20 takes 600 pixels, and the 7 x 3 layer further down takes 21.
    session.document->layers.push_back(ImageLayer(raster(30, 20), QPointF()));
    ImageLayer group(QStringLiteral("Group"), QSizeF(100, 100));
    group.isGroup = true;
    session.document->layers.push_back(group);
    ImageLayer masked(raster(7, 3), QPointF());
    // A mask larger than its layer: if masks were charged, 2,500 pixels would be missing from the
    // result.
    const QImage grey = TestSupport::solidGrey(50, 50, 255);
    masked.mask = LayerMask(ImportedImage(grey, grey, QStringLiteral("Layer Mask")), true, std::nullopt, true);
    session.document->layers.push_back(masked);
    // Only the rasters of layers count: the group and the mask add nothing.
    QCOMPARE(session.remainingPixels(), budget - 600 - 21);

    // One shared 1,000 x 1,000 raster, counted per layer, takes the document over any budget.
    session.document->layers.clear();
    const ImportedImage shared = raster(1000, 1000);
    // Runs once more than the whole millions in the upper limit, so the total lies above it: a
    // limit of 5,000,000 would give six layers. QImage copies share their pixels, so the many
    // layers cost little memory.
    for (qint64 i = 0; i <= DocumentLimits::upperPixelBudget / 1'000'000; ++i)
        session.document->layers.push_back(ImageLayer(shared, QPointF()));
    QVERIFY(session.remainingPixels() < 0);
    // The result is not cut off at zero; it tells how far the document is over the budget.
    QCOMPARE(session.remainingPixels(), budget - qint64(session.document->layers.size()) * 1'000'000);
}

// With nothing to import there is no work to wait for, so the completion runs inside the call. No
// entry is opened, no importing state is entered and no signal is sent.
void tst_ImportQueue::emptyListOnlyCompletes()
{
    EditorSession session;
    openDocument(session, 10, 10);
    QSignalSpy changes(&session, &EditorSession::changed);
    int completions = 0;
    session.importImages({}, QPointF(1, 1), [&] { ++completions; });
    QCOMPARE(completions, 1); // at once, inside the call
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(session.history.depth(), 0);
    QVERIFY(!session.isImporting);
    QCOMPARE(changes.count(), 0);
    session.importImages({}, std::nullopt, nullptr); // no completion: nothing at all
    QVERIFY(!session.isImporting);
}

// The middle one of three files is damaged. The files around it are imported, its message is kept,
// and the whole request is a single entry.
void tst_ImportQueue::oneEntryWithCollectedErrors()
{
    EditorSession session;
    openDocument(session, 200, 100);
    const QList<QUrl> urls{writeImage(m_dir, QStringLiteral("first.png"), 8, 6),
                           writeBytes(m_dir, QStringLiteral("bad.jpg"), QByteArray("\xff\xd8\xff not really", 14)),
                           writeImage(m_dir, QStringLiteral("third.jpg"), 5, 4, "JPEG")};
    bool entryExisted = false;
    bool done = false;
    session.importImages(urls, std::nullopt, [&] {
        // Looked at inside the completion: by then the entry must be recorded and closed, so that
        // a caller can undo or go on from there.
        entryExisted = session.history.undoEntries().size() == 1 && session.history.depth() == 0;
        done = true;
    });
    // The importing state begins inside the call, although the files are read later. That is what
    // holds project operations back from the first moment.
    QVERIFY(session.isImporting);
    QVERIFY(!session.canStartProjectOperation());
    QVERIFY(!done); // the completion never runs inside the call
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);

    QVERIFY(entryExisted);
    QVERIFY(!session.isImporting);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().front().title, QStringLiteral("Import Images"));
    QCOMPARE(session.document->layers.size(), size_t(2));
    // A layer is named after its file without the extension.
    QCOMPARE(session.document->layers[0].name, QStringLiteral("first"));
    QCOMPARE(session.document->layers[1].name, QStringLiteral("third"));
    QCOMPARE(layerSize(session.document->layers[0]), QSize(8, 6));
    // The layer imported last becomes the active one.
    QCOMPARE(session.activeLayerID, std::optional<QUuid>(session.document->layers[1].id));
    // A JPEG cut short after its first bytes: the message says so below the heading.
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("bad.jpg: ") + unreadable
                                                          + QStringLiteral("\nThe file is damaged: its image data ends early.")));
    // Lines are gathered in importErrors while the queue runs; once they are joined into the
    // message on show, the list must be empty again for the next stretch.
    QVERIFY(session.importErrors.isEmpty());

    // One undo takes the whole request back.
    session.setImportError(std::nullopt);
    session.undo();
    QVERIFY(session.document->layers.empty());
}

// A request that reports its own failures (one alert for a larger open of the caller's) takes
// its lines, in file order, before its completion; the session's alert shows the other
// requests' lines only.
void tst_ImportQueue::failuresGoToTheRequestsReporter()
{
    EditorSession session;
    const QUrl good = writeImage(m_dir, QStringLiteral("good.png"), 8, 6);
    const QUrl cut = writeBytes(m_dir, QStringLiteral("cut.jpg"), QByteArray("\xff\xd8\xff not really", 14));
    const QUrl notes = writeBytes(m_dir, QStringLiteral("notes.png"), QByteArray("plain words"));
    const QUrl other = writeBytes(m_dir, QStringLiteral("other.png"), QByteArray("more words"));
    QStringList events;
    QStringList reported;
    // The second of the two callbacks is the reporter. With it, the failed lines go to the caller
    // and stay out of the session's own message.
    session.importImages(
        {cut, good, notes}, std::nullopt, [&] { events << QStringLiteral("first done"); },
        [&](const QStringList &lines) {
            reported = lines;
            events << QStringLiteral("first failures");
        });
    bool secondDone = false;
    // Queued while the first request is still running. Requests finish in order, so waiting for
    // this one also waits for the first.
    session.importImages({other}, std::nullopt, [&] { secondDone = true; });
    QTRY_VERIFY_WITH_TIMEOUT(secondDone, 5000);

    QCOMPARE(events, QStringList({QStringLiteral("first failures"), QStringLiteral("first done")}));
    // Two lines for three files: the good one adds none, not even an empty one.
    QCOMPARE(reported.size(), 2);
    // Only the start is compared, as a line with further detail may follow the heading; the other
    // two messages are compared whole.
    QVERIFY2(reported[0].startsWith(QStringLiteral("cut.jpg: ") + unreadable), qPrintable(reported[0]));
    const QString text = unreadable + QStringLiteral("\nThe file holds text, not an image.");
    QCOMPARE(reported[1], QStringLiteral("notes.png: ") + text);
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("other.png: ") + text));
    QCOMPARE(session.document->layers.size(), size_t(1)); // the good file stays imported

    // A reporter hears of a request without failures too, with no lines, and nothing is shown.
    session.setImportError(std::nullopt);
    // A value that must disappear: if the reporter were not called for a request without failures,
    // it would still be there.
    reported = {QStringLiteral("stale")};
    bool done = false;
    session.importImages({good}, std::nullopt, [&] { done = true; }, [&](const QStringList &lines) { reported = lines; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(reported.isEmpty());
    QVERIFY(!session.importError);
}

// Opening a photo into an empty tab is one step; undoing it empties the document but keeps the
// history, Redo brings the photo and every later step back, and the tab counts as unsaved all
// the while.
void tst_ImportQueue::undoingTheOpeningKeepsRedo()
{
    EditorSession session;
    // A new tab has neither a document nor a history, which is the one state here that counts as
    // saved without a save.
    QVERIFY(!session.hasUnsavedChanges());
    importAndWait(session, {writeImage(m_dir, QStringLiteral("photo.png"), 12, 8)});
    QVERIFY(session.document);
    session.flipCanvas(true);
    // A full copy, so that the redo can be checked against the complete document and not just its
    // layer count.
    const CanvasDocument flipped = *session.document;
    QCOMPARE(session.history.undoEntries().size(), size_t(2));

    session.undo();
    session.undo();
    // Undoing the import that made the document takes the document away with it, yet both steps
    // must stay ready to be redone.
    QVERIFY(!session.document);
    QCOMPARE(session.history.redoEntries().size(), size_t(2));
    QVERIFY(session.canUseHistory());
    QVERIFY(session.hasUnsavedChanges()); // the revision is the empty tab's, the history is not
    session.undo();                       // nothing left to undo: nothing changes
    QCOMPARE(session.history.redoEntries().size(), size_t(2));

    session.redo();
    QVERIFY(session.document);
    QCOMPARE(session.document->layers.size(), size_t(1));
    session.redo();
    // Two redos lead back to an equal document: the first brings the photo, the second the flip.
    QVERIFY(*session.document == flipped);
    QVERIFY(session.hasUnsavedChanges());

    // Undone back to the state last saved, a document is unchanged again.
    session.history.setSavedRevision(session.history.revision());
    QVERIFY(!session.hasUnsavedChanges());
    // The comparison is with the saved revision, not with a count of steps: one undo leaves that
    // revision, and the redo returns to the very same one.
    session.undo();
    QVERIFY(session.hasUnsavedChanges());
    session.redo();
    QVERIFY(!session.hasUnsavedChanges());
}

void tst_ImportQueue::addressesThatAreNotLocalFiles()
{
    EditorSession session;
    openDocument(session, 10, 10);
    // Neither address is a local file, so both are refused without being fetched. Each line is
    // headed by the last part of its path, and a blank line separates the two.
    importAndWait(session, {QUrl(QStringLiteral("https://example.invalid/photo.png")),
                            QUrl(QStringLiteral("ftp://example.invalid/pictures/two.jpg"))});
    QVERIFY(session.document->layers.empty());
    QVERIFY(session.history.undoEntries().empty()); // nothing changed, so no entry
    QCOMPARE(session.importError,
             std::optional<QString>(QStringLiteral("photo.png: ") + unsupported
                                    + QStringLiteral("\n\ntwo.jpg: ") + unsupported));
}

void tst_ImportQueue::overBudgetLeavesDocumentUnchanged()
{
    EditorSession session;
    openDocument(session, 100, 100);
    const ImportedImage shared = raster(1000, 1000);
    // The layers are put straight into the document, past the check that an import would make,
    // which is the way to a document already over its budget.
    for (qint64 i = 0; i <= DocumentLimits::upperPixelBudget / 1'000'000; ++i)
        session.document->layers.push_back(ImageLayer(shared, QPointF()));
    const CanvasDocument before = *session.document;
    QVERIFY(session.remainingPixels() < 0);

    // Four pixels are refused here, because what remains is already negative. A refused file must
    // leave the document equal to what it was, not merely with the same number of layers.
    importAndWait(session, {writeImage(m_dir, QStringLiteral("tiny.png"), 2, 2)});
    QVERIFY(*session.document == before);
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("tiny.png: ") + overBudget()));
}

// Without a document, the first image gives the canvas its size, and the images after it are
// centred on that canvas.
void tst_ImportQueue::firstImageMakesTheDocument()
{
    EditorSession session;
    // Switched off beforehand, so the later check can see that making the document turns it on
    // again.
    session.viewport.fitted = false;
    importAndWait(session,
                  {writeImage(m_dir, QStringLiteral("wide.png"), 40, 20),
                   writeImage(m_dir, QStringLiteral("small.png"), 10, 10)},
                  QPointF(1, 1));
    QVERIFY(session.document);
    QCOMPARE(session.document->width, 40);
    QCOMPARE(session.document->height, 20);
    QVERIFY(session.viewport.fitted);
    QCOMPARE(session.document->layers.size(), size_t(2));
    // The drop point is ignored for every file of a request that began without a document.
    QCOMPARE(session.document->layers[0].transform.x, 0.0);
    // Centred on 40 x 20, a 10 x 10 image starts at (40 - 10) / 2 = 15 and (20 - 10) / 2 = 5. The
    // drop point would have put it at -4.
    QCOMPARE(session.document->layers[1].transform.x, 15.0);
    QCOMPARE(session.document->layers[1].transform.y, 5.0);
    // Making the document and adding both layers is one step for undo.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QVERIFY(!session.importError);
}

void tst_ImportQueue::dropPointCentresEachImage()
{
    EditorSession session;
    openDocument(session, 100, 100);
    // Odd sides on purpose: their halves, 1.5 and 2.5, make the rounding visible.
    importAndWait(session, {writeImage(m_dir, QStringLiteral("odd.png"), 3, 5)}, QPointF(10, 10));
    const LayerTransform &placed = session.document->layers.back().transform;
    // Top-left = point - half the size, rounded down: (8.5, 7.5) -> (8, 7).
    QCOMPARE(placed.x, 8.0);
    QCOMPARE(placed.y, 7.0);
}

// A drawing has no fixed pixel size, so it is scaled until it fits the canvas. Of 1000 / 100 = 10
// and 1000 / 50 = 20 the smaller factor wins, which makes 100 x 50 into 1000 x 500.
void tst_ImportQueue::drawingFitsTheDocument()
{
    EditorSession session;
    openDocument(session, 1000, 1000);
    importAndWait(session, {writeSVG(m_dir, QStringLiteral("drawing.svg"), 100, 50)});
    QVERIFY2(!session.importError, qPrintable(session.importError.value_or(QString())));
    QCOMPARE(session.document->layers.size(), size_t(1));
    // Checks the raster itself, so a small raster that is merely stretched by the layer's
    // transform would not pass.
    QCOMPARE(session.document->layers[0].image->size(), QSize(1000, 500));
}

void tst_ImportQueue::requestsWaitTheirTurn()
{
    EditorSession session;
    openDocument(session, 50, 50);
    QStringList order;
    // A value that no layer count can have, so a completion that did not run cannot look like a
    // correct result.
    int layersAtFirst = -1;
    int layersAtSecond = -1;
    session.importImages({writeImage(m_dir, QStringLiteral("a.png"), 2, 2),
                          writeImage(m_dir, QStringLiteral("b.png"), 2, 2)},
                         std::nullopt, [&] {
                             order << QStringLiteral("first");
                             layersAtFirst = int(session.document->layers.size());
                         });
    session.importImages({writeImage(m_dir, QStringLiteral("c.png"), 2, 2),
                          QUrl(QStringLiteral("https://example.invalid/d.png"))},
                         std::nullopt, [&] {
                             order << QStringLiteral("second");
                             layersAtSecond = int(session.document->layers.size());
                         });
    // The running request stays in the queue until it is finished, so both are counted.
    QCOMPARE(session.importRequests.size(), size_t(2)); // the second only waits
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
    QCOMPARE(order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    // The first completion sees its own two layers and nothing of the second request. That one
    // adds c and fails on d, so the count ends at 3.
    QCOMPARE(layersAtFirst, 2);
    QCOMPARE(layersAtSecond, 3);
    // One entry per request, each under the request's title.
    QCOMPARE(session.history.undoEntries().size(), size_t(2));
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("d.png: ") + unsupported));
}

void tst_ImportQueue::importWaitsForProjectAccessOnly()
{
    EditorSession session;
    openDocument(session, 20, 20);
    // An open adjustment edit holds file requests back, not imports.
    session.adjustmentEditingID = QUuid::createUuid();
    // This is the gate that holds the import back. The adjustment edit is left open to the end,
    // and the import still goes through.
    session.setIsProjectBusy(true);
    bool done = false;
    session.importImages({writeImage(m_dir, QStringLiteral("late.png"), 2, 2)}, std::nullopt,
                         [&] { done = true; });
    // A held request is not in the import queue yet; it waits among those that need access to the
    // project.
    QVERIFY(session.importRequests.empty());
    QCOMPARE(session.projectAccessWaiters.size(), size_t(1));

    session.setIsProjectBusy(false);
    // Opening the gate posts the request; it never runs inside the call that opened it.
    QVERIFY(session.importRequests.empty());
    QVERIFY(!session.isImporting);
    // The request starts in a later turn of the event loop, once the wait lets that loop run.
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCOMPARE(session.document->layers.size(), size_t(1));
}

// A file request made during an import waits until the import has ended, then runs without being
// asked for again.
void tst_ImportQueue::fileRequestsResumeAfterImporting()
{
    EditorSession session;
    openDocument(session, 20, 20);
    bool ran = false;
    // Empty until the end of the import has been seen, which is a different outcome from seeing it
    // with the request not yet run.
    std::optional<bool> ranWhenImportEnded;
    connect(&session, &EditorSession::changed, this, [&] {
        // Picks the first signal at which the import is over and its layer is in the document, and
        // notes whether the file request had run by then. Later signals are ignored, since they
        // would overwrite the answer.
        if (!session.isImporting && session.document && !session.document->layers.empty()
            && !ranWhenImportEnded)
            ranWhenImportEnded = ran;
    });
    bool done = false;
    session.importImages({writeImage(m_dir, QStringLiteral("gate.png"), 2, 2)}, std::nullopt,
                         [&] { done = true; });
    session.waitForFileRequest([&] { ran = true; });
    QCOMPARE(session.fileRequests.size(), size_t(1)); // the import closes the file-request gate
    QTRY_VERIFY_WITH_TIMEOUT(done && ran, 5000);
    // False proves the order: the importing state had ended and was announced before the waiting
    // request ran. An empty value would mean that the moment was not caught.
    QCOMPARE(ranWhenImportEnded, std::optional<bool>(false));
}

void tst_ImportQueue::rawAndPhotoshopFilesRefused()
{
    EditorSession session;
    openDocument(session, 20, 20);
    QStringList titles;
    // Nothing gets imported in this test, so no entry survives to be read afterwards. The titles
    // are therefore caught while an entry is open, at depth 1, and repeated signals under the same
    // title are noted once.
    connect(&session, &EditorSession::changed, this, [&] {
        if (session.history.depth() == 1 && (titles.isEmpty() || titles.back() != session.history.title()))
            titles << session.history.title();
    });
    // Photoshop files go to the Photoshop reader, whose refusal of a canvas without pixels (a
    // damaged header) is the file's line.
    const QByteArray psd = QByteArrayLiteral("8BPS\x00\x01") + QByteArray(40, '\0');
    importAndWait(session, {writeBytes(m_dir, QStringLiteral("layers.psd"), psd),
                            writeBytes(m_dir, QStringLiteral("big.psb"), psd)});
    QCOMPARE(session.importError,
             std::optional<QString>(QStringLiteral("layers.psd: ") + damagedPhotoshop()
                                    + QStringLiteral("\n\nbig.psb: ") + damagedPhotoshop()));
    importAndWait(session, {writeBytes(m_dir, QStringLiteral("shot.cr2"), QByteArray(64, 'x')),
                            writeBytes(m_dir, QStringLiteral("again.psd"), psd)});
    // The errors of a later stretch of imports replace those shown before. A camera raw file
    // whose size cannot be read is unreadable, without a develop sheet.
    QCOMPARE(session.importError,
             std::optional<QString>(QStringLiteral("shot.cr2: ") + unreadable
                                    + QStringLiteral("\n\nagain.psd: ") + damagedPhotoshop()));
    // The first request held Photoshop files only and carries their title. The second also held a
    // camera raw file and falls back to the general one.
    QCOMPARE(titles, QStringList({QStringLiteral("Import Photoshop File"), QStringLiteral("Import Images")}));
    QVERIFY(session.document->layers.empty());
}

void tst_ImportQueue::anyDecoderFailureBecomesAnErrorLine()
{
    // Failures no decoder promises (memory running out on a huge file, a stray exception) must
    // not end the program: they become the file's line like any other.
    const DecoderOverride decoder([](const QString &path, std::optional<QSizeF>, qint64, bool) -> ImportedImage {
        // The fake decides by name alone and reads no file, so the paths used below need not
        // exist.
        const QString name = QFileInfo(path).fileName();
        if (name == QLatin1String("huge.png"))
            throw std::bad_alloc();
        // A thrown int has no exception base class, so only a handler that catches everything can
        // turn it into a line.
        if (name == QLatin1String("odd.png"))
            throw 42;
        if (name == QLatin1String("logic.png"))
            throw std::logic_error("unexpected");
        return raster(4, 4);
    });
    EditorSession session;
    openDocument(session, 20, 20);
    // The good file comes second, between failures, so the queue has to carry on both after a
    // failure and before the next one.
    importAndWait(session, {QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("huge.png"))),
                            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("fine.png"))),
                            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("odd.png"))),
                            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("logic.png")))});
    QVERIFY(!session.isImporting);
    // A message on display holds project operations back although the import itself is over;
    // clearing it further down opens them again.
    QVERIFY(session.canStartProjectOperation() == false); // the error is on display
    QCOMPARE(session.document->layers.size(), size_t(1));
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.importError,
             std::optional<QString>(QStringList({QStringLiteral("huge.png: ") + unreadable,
                                                 QStringLiteral("odd.png: ") + unreadable,
                                                 QStringLiteral("logic.png: ") + unreadable})
                                        .join(QStringLiteral("\n\n"))));
    session.setImportError(std::nullopt);
    QVERIFY(session.canStartProjectOperation());
}

// Follows one raw file through its steps: the sheet opens with the settings read from the file,
// the answer starts the develop, the result becomes a layer, and the request's state is cleared.
void tst_ImportQueue::rawFileDevelopedOnTheSheet()
{
    EditorSession session;
    openDocument(session, 100, 80);
    const QUrl url = writeDng(m_dir, QStringLiteral("shot.dng"));
    std::optional<RawDevelopRequest> asked;
    bool importingWhileJobRan = false;
    // Watches for the time when the develop runs; the request must still be set then, because the
    // sheet is shown for as long as it is.
    connect(&session, &EditorSession::changed, this, [&] {
        if (session.isDevelopingRaw)
            importingWhileJobRan = session.rawDevelopRequest.has_value();
    });
    SheetAnswers answers(session, [&](const RawDevelopRequest &request) {
        asked = request;
        RawDevelopSettings settings = request.settings;
        // Two stops multiply the light by four. The fixture's red of 30000 / 65535 is about 0.46
        // and becomes 1.83, so it is cut to 255 at the end, which shows that the answer's settings
        // were used.
        settings.exposure = 2;
        return std::optional<RawDevelopSettings>(settings);
    });
    importAndWait(session, {url});

    QVERIFY(asked);
    // The path is the local file path, not the address that was handed to the import.
    QCOMPARE(asked->path, url.toLocalFile());
    QVERIFY(asked->settings.isAsShot());
    QVERIFY(std::abs(asked->settings.temperature - 6500.7f) < 2);
    QVERIFY(importingWhileJobRan); // the sheet stays up in its importing state meanwhile
    // The request, the stored answer and the developing flag must all be gone by the completion,
    // or the next raw file would start from old state.
    QVERIFY(!session.rawDevelopRequest);
    QVERIFY(!session.rawDevelopAnswer);
    QVERIFY(!session.isDevelopingRaw);
    QCOMPARE(session.importError, std::nullopt);
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &layer = session.document->layers.front();
    QCOMPARE(layer.name, QStringLiteral("shot"));
    QCOMPARE(layerSize(layer), QSize(40, 30));
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().front().title, QStringLiteral("Import Images"));
    // Developed with the answer's settings: +2 EV pushes a red of 30000 / 65535 past white.
    QCOMPARE(qRed(layer.image->image().pixel(20, 15)), 255);
}

// An answer without settings is the user's Cancel. It skips that one file, without a message, and
// the queue goes on to the next.
void tst_ImportQueue::rawCancelAndDismissSkipTheFile()
{
    EditorSession session;
    openDocument(session, 100, 80);
    SheetAnswers answers(session, [](const RawDevelopRequest &) { return std::nullopt; });
    importAndWait(session, {writeDng(m_dir, QStringLiteral("skipped.dng")),
                            writeImage(m_dir, QStringLiteral("after.png"), 6, 4)});
    QCOMPARE(answers.opened, QStringList{QStringLiteral("skipped.dng")});
    QCOMPARE(session.importError, std::nullopt); // Cancel records nothing
    // Only the PNG arrived; the cancelled file left no empty layer behind.
    QCOMPARE(session.document->layers.size(), size_t(1));
    QCOMPARE(session.document->layers.front().name, QStringLiteral("after"));
    QVERIFY(!session.rawDevelopRequest);

    // An answer the queue no longer waits for (a second click, a sheet closed twice) is ignored.
    session.finishRawDevelop(RawDevelopSettings{});
    QVERIFY(!session.isDevelopingRaw);
    QVERIFY(!session.rawDevelopRequest);
}

// With two raw files in a request, the second sheet has to wait until the first file is developed
// and placed.
void tst_ImportQueue::rawFilesOneSheetAtATime()
{
    // No document is opened here, so the first raw file has to make it; the helper counts a
    // missing document as 0 layers.
    EditorSession session;
    SheetAnswers answers(session, [](const RawDevelopRequest &request) {
        return std::optional<RawDevelopSettings>(request.settings);
    });
    importAndWait(session, {writeDng(m_dir, QStringLiteral("one.dng")), writeDng(m_dir, QStringLiteral("two.dng"))});
    QCOMPARE(answers.opened, QStringList({QStringLiteral("one.dng"), QStringLiteral("two.dng")}));
    // The second sheet opened only once the first file was in.
    QCOMPARE(answers.layersAtOpening, QList<int>({0, 1}));
    QVERIFY(session.document);
    QCOMPARE(session.document->width, 40); // the first image made the document
    QCOMPARE(session.document->layers.size(), size_t(2));
    QCOMPARE(session.document->layers[1].name, QStringLiteral("two"));
    // Waiting for two answers does not split the request: both files share one undo entry.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
}

// A raw file is checked against the pixel budget from its stated size, before a sheet is opened
// for it. Two files that differ by one row stand on either side of the limit.
void tst_ImportQueue::rawDevelopChargedItsPeak()
{
    EditorSession session;
    openDocument(session, 100, 80);
    const qint64 remaining = session.remainingPixels();
    // Rows of 30,000 pixels: a develop is charged its peak (LibRaw's buffers and the layer), and
    // never less than the layer's pixels; "fits" is the most rows whose charge the budget has
    // left, "over" one row more.
    const auto charge = [](int rows) { return RawImporter::budgetedPixels(QSize(30000, rows)); };
    for (const int rows : {1, 1000, 4000})
        QVERIFY(charge(rows) >= qint64(rows) * 30000);
    // A row costs at least its 30,000 pixels, so this first guess cannot be too low by that
    // measure. The loops then step to the exact border: the charge for fitRows is within what
    // remains, and the charge for one row more is not.
    int fitRows = int(remaining / 30000);
    while (charge(fitRows) > remaining)
        --fitRows;
    while (charge(fitRows + 1) <= remaining)
        ++fitRows;
    const int overRows = fitRows + 1;
    // The taller file must still be within the side limit; otherwise it would be refused for its
    // height and say nothing about the budget.
    QVERIFY(fitRows > 0 && overRows <= DocumentLimits::maxSide);
    QCOMPARE(charge(overRows) > remaining, true);
    QCOMPARE(charge(fitRows) <= remaining, true);
    const auto sized = [](int height) {
        DngWriter::Spec spec;
        spec.width = 30000;
        spec.height = height;
        spec.dataRows = 0; // only the stated size is read before the sheet
        spec.sample = [](int, int, int) { return uint16_t(0); };
        return spec;
    };
    // Answers with Cancel, because the test only asks which sheets open; nothing this large is
    // developed.
    SheetAnswers answers(session, [](const RawDevelopRequest &) { return std::optional<RawDevelopSettings>(); });
    importAndWait(session, {writeDng(m_dir, QStringLiteral("over.dng"), sized(overRows)),
                            writeDng(m_dir, QStringLiteral("fits.dng"), sized(fitRows))});
    // The oversized file comes first and gets its line without a sheet, and the file that just
    // fits still has its turn.
    QCOMPARE(answers.opened, QStringList({QStringLiteral("fits.dng")}));
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("over.dng: ") + overBudget()));
    QVERIFY(session.document->layers.empty());
}

// Sends six files through one request, each stopped at a different point: some before a sheet
// opens, one by Cancel, and some by the develop after an answer. The order of sheets and messages
// shows where each one ended.
void tst_ImportQueue::rawRefusals()
{
    EditorSession session;
    openDocument(session, 100, 80);
    const auto sized = [](int width, int height) {
        DngWriter::Spec spec;
        spec.width = width;
        spec.height = height;
        spec.dataRows = 0; // only the stated size is read before the sheet
        spec.sample = [](int, int, int) { return uint16_t(0); };
        return spec;
    };
    // A sensor with four colours passes the first checks, so its sheet opens; the layout is
    // refused only when it is developed.
    DngWriter::Spec four;
    four.width = 32;
    four.height = 24;
    four.fourColours = true;
    four.sample = [](int, int, int) { return uint16_t(500); };
    const QString fifo = m_dir.filePath(QStringLiteral("x.dng"));
    // A named pipe under a raw file's name. Opening a pipe for reading can block until something
    // writes to it, so the import must turn it down without waiting. mkfifo fails on a name that
    // exists, so no other fixture may use this one.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray noise(2048, '\0');
    // A fixed pattern in place of random bytes, 7, 38, 69 and so on, so each run sees the same
    // file.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 31 + 7) % 253);

    QList<RawDevelopSettings> offered;
    SheetAnswers answers(session, [&](const RawDevelopRequest &request) -> std::optional<RawDevelopSettings> {
        // Collected in the order of the sheets, so index 1 is the second sheet, that of four.dng.
        offered << request.settings;
        const QString name = QFileInfo(request.path).fileName();
        // Cancelled because it only has to reach the sheet: a width of 30,000 is let through,
        // while 30,001 is refused before it.
        if (name == QLatin1String("wide.dng"))
            return std::nullopt;
        RawDevelopSettings settings = request.settings;
        // Takes a readable file to an extreme white balance, so that the failure comes from the
        // chosen settings and not from the file.
        if (name == QLatin1String("green.dng")) {
            settings.temperature = 2000;
            settings.tint = 150;
        }
        return settings;
    });
    importAndWait(session, {writeDng(m_dir, QStringLiteral("over.dng"), sized(30001, 100)),
                            writeDng(m_dir, QStringLiteral("wide.dng"), sized(30000, 100)),
                            writeBytes(m_dir, QStringLiteral("noise.nef"), noise),
                            QUrl::fromLocalFile(fifo),
                            writeDng(m_dir, QStringLiteral("four.dng"), four),
                            writeDng(m_dir, QStringLiteral("green.dng"))});
    // Three of the six reach a sheet. The one that is too wide, the noise and the pipe are turned
    // away earlier.
    QCOMPARE(answers.opened, QStringList({QStringLiteral("wide.dng"), QStringLiteral("four.dng"),
                                          QStringLiteral("green.dng")}));
    // A four-colour sensor has no as-shot settings: the sheet starts at the defaults.
    QCOMPARE(offered.at(1), EditorSession::defaultRawSettings());
    QCOMPARE(offered.at(1).temperature, 5000.0f);
    QCOMPARE(offered.at(1).boost, 1.0f);
    // Five lines for six files, in the order of the request and not in the order in which checks
    // fail; the cancelled file adds none.
    QCOMPARE(session.importError,
             std::optional<QString>(
                 QStringList({QStringLiteral("over.dng: ") + overBudget(), QStringLiteral("noise.nef: ") + unreadable,
                              QStringLiteral("x.dng: ") + unreadable,
                              QStringLiteral("four.dng: ")
                                  + QString::fromUtf8(ImageImportError(ImageImportError::RawLayout).what()),
                              QStringLiteral("green.dng: ")
                                  + QString::fromUtf8(ImageImportError(ImageImportError::WhiteBalance).what())})
                     .join(QStringLiteral("\n\n"))));
    QVERIFY(session.document->layers.empty());
    // Also after a run that ends in a failed develop, no request, develop or import may stay open,
    // or the session would be held for good.
    QVERIFY(!session.rawDevelopRequest && !session.isDevelopingRaw && !session.isImporting);
    session.setImportError(std::nullopt);
    QVERIFY(session.canStartProjectOperation());

    // A real file whose data LibRaw cannot unpack: the sheet opens, the import fails.
    const QString raf = testDataPath(QStringLiteral("raw/FujiFilm.raf"));
    // The sample file is not part of the test's own fixtures. Skipping here drops only the part
    // below; the checks above have already run.
    if (!QFile::exists(raf))
        QSKIP("no outside test data");
    importAndWait(session, {QUrl::fromLocalFile(raf)});
    // Unlike the noise file, this one can be read far enough to open a sheet. The failure comes
    // later, while developing, and yields the same message.
    QCOMPARE(answers.opened.last(), QStringLiteral("FujiFilm.raf"));
    QCOMPARE(session.importError, std::optional<QString>(QStringLiteral("FujiFilm.raf: ") + unreadable));
    QVERIFY(session.document->layers.empty());
}

QTEST_GUILESS_MAIN(tst_ImportQueue)
#include "tst_ImportQueue.moc"
