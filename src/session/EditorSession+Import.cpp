// The import queue: requests of files become new layers, one history entry per request, decoded
// one file at a time on the global pool and inserted on the GUI thread.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/DocumentLimits.h"
#include "document/ProjectError.h"
#include "io/ImageImportError.h"
#include "io/ImageImporter.h"
#include "io/RawImporter.h"
#include "document/LayerNaming.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/PSDError.h"
#include "io/PSDReader.h"
#include "session/ImportPreviewAhead.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QScreen>
#include <QUnhandledException>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

EditorSession::ImportDecoder EditorSession::importDecoderOverride;

namespace {

const QString importImagesTitle = QStringLiteral("Import Images");
const QString importPhotoshopTitle = QStringLiteral("Import Photoshop File");

QString shownPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
}

// Logs a refusal the way the decoders do and throws the kind's error.
[[noreturn]] void refuse(ImageImportError::Kind kind, const QUrl &url, const char *detail)
{
    qCWarning(lcIO).noquote() << "cannot import" << shownPath(url) + QLatin1Char(':') << detail;
    throw ImageImportError(kind);
}

QString messageText(const char *what)
{
    return QString::fromUtf8(what);
}

// The user message of a failure while a file was imported. Our own errors carry their message;
// anything else (std::bad_alloc on a huge file, a failure nobody foresaw) is logged and shown as
// an image that could not be read, so that one bad file never ends the program.
QString failureMessage(const std::exception_ptr &failure, const QUrl &url)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ImageImportError &error) {
        return messageText(error.what());
    } catch (const RasterError &error) {
        return messageText(error.what());
    } catch (const ProjectError &error) {
        return messageText(error.what());
    } catch (const PSDError &error) {
        return messageText(error.what());
    } catch (const QUnhandledException &error) {
        if (error.exception())
            return failureMessage(error.exception(), url);
        qCWarning(lcIO).noquote() << "cannot import" << shownPath(url) + QLatin1Char(':')
                                  << "an unknown failure";
    } catch (const std::exception &error) {
        qCWarning(lcIO).noquote() << "cannot import" << shownPath(url) + QLatin1Char(':')
                                  << error.what();
    } catch (...) {
        qCWarning(lcIO).noquote() << "cannot import" << shownPath(url) + QLatin1Char(':')
                                  << "an unknown failure";
    }
    return messageText(ImageImportError(ImageImportError::Unreadable).what());
}

QString errorLine(const QUrl &url, const QString &message)
{
    return url.fileName() + QStringLiteral(": ") + message;
}

// Adds the file's error line. Never throws: it runs inside handlers of failures, where the
// failure may have been a lack of memory.
void recordFailure(QStringList &errors, const QUrl &url, const std::exception_ptr &failure) noexcept
{
    try {
        errors.append(errorLine(url, failureMessage(failure, url)));
    } catch (...) {
        qCCritical(lcIO) << "an import failure could not be recorded";
    }
}

// The decode job, on a pool thread. It works on copies only; what it throws reaches the job's
// end, which makes it the file's error line.
ImportedImage decodeFile(const QUrl &url, bool photoshopComposite, std::optional<QSizeF> documentSize,
                         qint64 pixelBudget, const EditorSession::ImportDecoder &decoder)
{
    if (!url.isLocalFile())
        refuse(ImageImportError::Unsupported, url, "not a local file");
    const QString path = url.toLocalFile();
    if (decoder)
        return decoder(path, documentSize, pixelBudget, photoshopComposite);
    if (ImageImporter::isSVG(path))
        return ImageImporter::decodeSVG(path, documentSize, pixelBudget);
    return ImageImporter::decode(path, pixelBudget, photoshopComposite);
}

// A request's completion runs on a later turn of the event loop, never inside the call that
// ended the request, and nothing it throws reaches the event loop.
void postCompletion(EditorSession &session, std::function<void()> completion)
{
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        &session,
        [completion = std::move(completion)] {
            try {
                completion();
            } catch (...) {
                qCWarning(lcApp) << "an import completion failed";
            }
        },
        Qt::QueuedConnection);
}

// Hands the error lines of the request being closed to its own reporter, when it has one; the
// session's alert then shows none of them. Never throws: it runs while a request is abandoned.
void handOverFailures(EditorSession &session, SessionJobs::ImportRequest &request) noexcept
{
    try {
        if (!request.failures)
            return;
        QStringList &errors = session.importErrors;
        const qsizetype from = std::clamp<qsizetype>(session.requestErrorsFrom, 0, errors.size());
        const QStringList lines = errors.mid(from);
        errors.erase(errors.begin() + from, errors.end());
        std::exchange(request.failures, {})(lines);
    } catch (...) {
        qCWarning(lcApp) << "the failures of an import request could not be reported";
    }
}

// Closes the brackets a failed insertion left open above the request's own, so that the
// request still ends in one entry and the history is not left mid-edit.
void closeBracketsAbove(EditorSession &session, int depth) noexcept
{
    try {
        while (session.history.depth() > depth)
            session.endEdit();
    } catch (...) {
        qCWarning(lcApp) << "an edit bracket of a failed import could not be closed";
    }
}

// Inserts a decoded file at the front request's drop point; a failed insertion closes the
// brackets it left open.
void insertImported(EditorSession &session, const ImportedImage &image)
{
    const int depth = session.history.depth();
    try {
        session.insert(image, session.importPoint);
    } catch (...) {
        closeBracketsAbove(session, depth);
        throw;
    }
}

// Runs one step of the queue from the event loop, a job's end or an access request. A failure
// outside the per-file handling (the history or the queue itself running out of memory) must
// not leave the queue stuck with the file-request gate closed: the front request is abandoned
// (its bracket closed, its completion posted) and the queue goes on with the next one.
void runImportStep(EditorSession &session, const std::function<void()> &step) noexcept
{
    std::function<void()> next = step;
    for (;;) {
        try {
            next();
            return;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            qCWarning(lcApp) << "an import request failed and is abandoned";
            if (session.importRequests.empty()) {
                // Nothing left to abandon: end importing by hand and let waiting file work go.
                session.holdsImportBracket = false;
                session.isImporting = false;
                try {
                    session.resumeFileRequests();
                } catch (...) {
                    qCWarning(lcApp) << "waiting file requests could not be resumed";
                }
                return;
            }
            try {
                SessionJobs::ImportRequest request = std::move(session.importRequests.front());
                session.importRequests.pop_front();
                const QUrl url = request.urls.value(session.importIndex);
                recordFailure(session.importErrors, url, failure);
                if (session.holdsImportBracket) {
                    session.holdsImportBracket = false;
                    session.endEdit();
                }
                handOverFailures(session, request);
                postCompletion(session, std::move(request.completion));
            } catch (...) {
                qCWarning(lcApp) << "an abandoned import request could not be closed";
            }
            next = [&session] { session.drainImports(); };
        }
    }
}

} // namespace

void EditorSession::importImages(const QList<QUrl> &urls, std::optional<QPointF> dropPoint,
                                 std::function<void()> completion,
                                 std::function<void(const QStringList &)> failures)
{
    if (urls.isEmpty()) {
        if (failures)
            failures({});
        if (completion)
            completion();
        return;
    }
    finishBrush();
    cancelCrop();
    auto request = std::make_shared<ImportRequest>(ImportRequest{urls, dropPoint, std::move(completion), std::move(failures)});
    // What the canvas shows lands first, in an entry of its own: the import's entry holds the
    // import alone. Refused (the settle says why), the request ends without a file read.
    settlePendingEdits(
        [this, request] {
            waitForProjectAccess([this, request] {
                importRequests.push_back(*request);
                if (isImporting)
                    return; // the request being worked through starts this one when it ends
                setIsImporting(true);
                runImportStep(*this, [this] { drainImports(); });
            });
        },
        Settling::command,
        [request] {
            if (request->failures)
                request->failures({});
            if (request->completion)
                request->completion();
        });
}

void EditorSession::drainImports()
{
    if (importRequests.empty()) {
        importsAbandoned = false;
        setIsImporting(false);
        if (!importErrors.isEmpty()) {
            const QStringList lines = std::exchange(importErrors, {});
            setImportError(lines.join(QStringLiteral("\n\n")));
        }
        return;
    }
    importIndex = 0;
    requestErrorsFrom = importErrors.size();
    const ImportRequest &request = importRequests.front();
    const bool allPhotoshop = std::all_of(request.urls.begin(), request.urls.end(), [](const QUrl &url) {
        return url.isLocalFile() && PSDReader::matches(url.toLocalFile());
    });
    beginEdit(allPhotoshop ? importPhotoshopTitle : importImagesTitle);
    holdsImportBracket = true;
    // A request that starts without a document centres all its images, the first of which makes
    // the document.
    importPoint = document ? request.dropPoint : std::nullopt;
    decodeNext();
}

void EditorSession::decodeNext()
{
    // Files refused before a job starts are handled in this loop rather than by recursion, so a
    // long list of refused files cannot exhaust the stack.
    while (!importRequests.empty()) {
        ImportRequest &request = importRequests.front();
        if (importsAbandoned)
            importIndex = request.urls.size(); // the rest of the request is given up
        if (importIndex >= request.urls.size()) {
            if (holdsImportBracket) {
                holdsImportBracket = false;
                endEdit(); // one history entry for the request, none if nothing changed
            }
            qCInfo(lcApp) << "imported a request of" << request.urls.size() << "files";
            handOverFailures(*this, request);
            postCompletion(*this, std::move(request.completion));
            importRequests.pop_front();
            drainImports();
            return;
        }

        const QUrl url = request.urls.at(importIndex);
        try {
            if (url.isLocalFile()) {
                const QString path = url.toLocalFile();
                if (RawImporter::matches(path)) {
                    decodeRaw(path, remainingPixels());
                    return; // the develop sheet's answer goes on
                }
                if (!ImageImporter::isSVG(path) && PSDReader::matches(path)) {
                    readPhotoshop(url);
                    return; // the read job's end goes on
                }
            }
            decode(url, false);
            return; // the decode job's end goes on
        } catch (...) {
            recordFailure(importErrors, url, std::current_exception());
            ++importIndex;
        }
    }
}

void EditorSession::decode(const QUrl &url, bool photoshopComposite)
{
    std::optional<QSizeF> documentSize;
    if (document)
        documentSize = QSizeF(document->width, document->height);
    JobEnd end;
    end.name = "an import decode";
    // An abandoned request (the queue emptied while its job ran) takes no result.
    end.isCurrent = [this] { return !importRequests.empty(); };
    end.showFailure = [this, url](const QString &message) { importErrors.append(errorLine(url, message)); };
    end.otherFailure = [url](const std::exception_ptr &failure) { return failureMessage(failure, url); };
    // Whatever happened, this file is done and the queue moves on.
    end.settle = [this] {
        if (importPreviewShown) {
            importPreviewShown.reset();
            ++previewRevision; // a raster preview dropped: the canvas repaints
            Q_EMIT changed();
        }
        continueImports();
    };
    // The quick look is queued first, so that it has a thread before the decode takes the rest.
    std::function<void()> lookFirst;
    const auto decodeEnded = std::make_shared<std::atomic<bool>>(false);
    if (!document && !photoshopComposite)
        lookFirst = previewImport(url, decodeEnded);
    runJob(
        [url, photoshopComposite, documentSize, budget = remainingPixels(), decoder = importDecoderOverride,
         lookFirst, decodeEnded] {
            if (lookFirst)
                lookFirst();
            const auto ended = qScopeGuard([&] { decodeEnded->store(true, std::memory_order_relaxed); });
            return decodeFile(url, photoshopComposite, documentSize, budget, decoder);
        },
        [this](const ImportedImage &image) { insertImported(*this, image); },
        std::move(end));
}

RawDevelopSettings EditorSession::defaultRawSettings()
{
    RawDevelopSettings settings;
    settings.exposure = 0;
    settings.temperature = 5000;
    settings.tint = 0;
    settings.boost = 1;
    settings.shotTemperature = 5000;
    settings.shotTint = 0;
    return settings;
}

void EditorSession::decodeRaw(const QString &path, qint64 pixelBudget)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const std::optional<QSize> size = RawImporter::pixelSize(path);
    if (!size)
        refuse(ImageImportError::Unreadable, url, "its size cannot be read");
    if (size->width() > DocumentLimits::maxSide || size->height() > DocumentLimits::maxSide
        || RawImporter::budgetedPixels(*size) > pixelBudget)
        refuse(ImageImportError::OverBudget, url, "it is over the pixel budget or side limit");

    developRaw(path, [this, url, path](std::optional<RawDevelopSettings> settings) {
        if (importRequests.empty())
            return; // the request was abandoned meanwhile
        if (!settings) {
            continueImports(); // Cancel: the file is skipped without an error line
            return;
        }
        JobEnd end;
        end.name = "a camera raw develop";
        end.isCurrent = [this] { return !importRequests.empty(); };
        end.showFailure = [this, url](const QString &message) { importErrors.append(errorLine(url, message)); };
        end.otherFailure = [url](const std::exception_ptr &failure) { return failureMessage(failure, url); };
        end.settle = [this] {
            if (isDevelopingRaw)
                endRawDevelop();
            continueImports();
        };
        runJob(
            [path, settings = *settings] {
                const QImage image = RawImporter::Queue::shared().develop(path, settings, std::nullopt);
                ImportedImage imported(image, PixelAdjust::thumbnail(image), nameWithoutSuffix(path));
                qCInfo(lcIO).noquote() << "imported" << path << image.width() << "x" << image.height();
                return imported;
            },
            [this](const ImportedImage &image) { insertImported(*this, image); },
            std::move(end));
    });
}

void EditorSession::developRaw(const QString &path, std::function<void(std::optional<RawDevelopSettings>)> answer)
{
    rawDevelopAnswer = std::move(answer);
    rawDevelopRequest = RawDevelopRequest{path, RawImporter::asShot(path).value_or(defaultRawSettings())};
    Q_EMIT changed();
}

void EditorSession::finishRawDevelop(std::optional<RawDevelopSettings> settings)
{
    if (settings && rawDevelopAnswer) {
        isDevelopingRaw = true;
        Q_EMIT changed(); // the sheet shows its importing state until the develop ends
    } else {
        endRawDevelop();
    }
    std::function<void(std::optional<RawDevelopSettings>)> answer = std::exchange(rawDevelopAnswer, {});
    if (!answer)
        return;
    QMetaObject::invokeMethod(
        this,
        [answer = std::move(answer), settings] {
            try {
                answer(settings);
            } catch (...) {
                qCWarning(lcApp) << "a camera raw answer failed";
            }
        },
        Qt::QueuedConnection);
}

void EditorSession::endRawDevelop()
{
    isDevelopingRaw = false;
    rawDevelopRequest.reset();
    Q_EMIT changed();
    // The decoder kept for the sheet's previews holds the unpacked file: freed off this thread.
    try {
        QThreadPool::globalInstance()->start([] { RawImporter::Queue::shared().release(); });
    } catch (...) {
        qCWarning(lcIO) << "the camera raw decoder could not be released";
    }
}

void EditorSession::abandonImports()
{
    if (!isImporting)
        return;
    importsAbandoned = true;
    if (conversionRequest)
        finishConversion(false);
    if (rawDevelopAnswer)
        finishRawDevelop(std::nullopt); // a camera raw file on its develop sheet is declined
}

void EditorSession::continueImports()
{
    if (importRequests.empty())
        return;
    ++importIndex;
    runImportStep(*this, [this] { decodeNext(); });
}

QString EditorSession::importFailureMessage(const std::exception_ptr &failure, const QUrl &url)
{
    return failureMessage(failure, url);
}

std::function<void()> EditorSession::previewImport(const QUrl &url,
                                                   std::shared_ptr<const std::atomic<bool>> decodeEnded)
{
    // Shown only while this file's decode still runs into a session without a document.
    const auto decoding = [this, url] {
        return !document && !importRequests.empty() && importIndex < importRequests.front().urls.size()
            && importRequests.front().urls.at(importIndex) == url;
    };
    const auto show = [this](const std::optional<ImageImporter::Preview> &preview) {
        if (!preview)
            return;
        importPreviewShown = ImportPreview{preview->image, preview->size};
        ++previewRevision; // a raster preview shown: the canvas repaints
        Q_EMIT changed();
    };
    JobEnd end;
    end.name = "an import preview";
    end.isCurrent = decoding;
    end.showFailure = [](const QString &) {}; // the decode reports what went wrong with the file
    if (!url.isLocalFile())
        return {};
    // Begun at start-up, before the canvas had its size: sized for the window it opens in.
    if (std::optional<QFuture<ImportPreviewAhead::Result>> ahead = ImportPreviewAhead::take(url.toLocalFile())) {
        if (ahead->isFinished())
            show(ahead->result()); // in time for the window's first paint
        else
            runJob([decode = *ahead] { return decode.result(); }, show, std::move(end));
        return [decode = *ahead] { ImportPreviewAhead::waitUntilShown(decode); };
    }
    // The canvas in device pixels; before the canvas has its size, the screen it will be shown
    // on at most.
    const double ratio = viewport.devicePixelRatio;
    QSize fitIn(int(std::ceil(viewport.viewWidth * ratio)), int(std::ceil(viewport.viewHeight * ratio)));
    if (fitIn.isEmpty()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            fitIn = screen->size() * screen->devicePixelRatio();
    }
    if (fitIn.isEmpty())
        return {};
    runJob([path = url.toLocalFile(), fitIn, budget = remainingPixels(),
            decodeEnded = std::move(decodeEnded)] {
               return ImageImporter::previewJPEG(path, fitIn, budget, decodeEnded.get());
           },
           show, std::move(end));
    return {};
}
