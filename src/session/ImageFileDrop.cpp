/*
 * Turns the contents of a drag into files that an import can open. pictureFormats ranks the
 * picture formats, and providers and importProviders both use only the first. providers makes
 * copies that can go to importProviders once the drag is over. importProviders collects the local
 * files or, without any, writes the picture bytes through keepPicture, then hands the list to the
 * workspace or the session. The completion it passes along shares one DropCompletion, which
 * carries the failure flag, the caller's callback and the temporary folder to the end of the
 * import.
 */
#include "session/ImageFileDrop.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "io/RawImporter.h"
#include "document/UuidString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <array>

const QString ImageFileDrop::unreadableDropMessage = QStringLiteral(
    "Some dropped items couldn’t be read. Drag JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) "
    "files from the file manager.");

namespace {

const std::array<QString, 7> preferredFormats{
    QStringLiteral("image/png"),
    QStringLiteral("image/jpeg"),
    QStringLiteral("image/heic"),
    QStringLiteral("image/tiff"),
    QStringLiteral("image/webp"),
    QStringLiteral("image/vnd.adobe.photoshop"),
    QStringLiteral("image/x-photoshop-large-image"),
};

bool hasLocalFile(const QMimeData &data)
{
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

// A temporary folder holding a dropped picture, removed when the last holder lets it go (the
// import's completion, or the session dropping the request unfinished).
class KeptFolder
{
public:
    explicit KeptFolder(QString path)
        : m_path(std::move(path))
    {
    }
    ~KeptFolder() { remove(); }
    KeptFolder(const KeptFolder &) = delete;
    KeptFolder &operator=(const KeptFolder &) = delete;

    void remove()
    {
        // QDir takes an empty path for the working directory, so without this test the destructor,
        // running after an explicit remove, would delete that directory.
        if (m_path.isEmpty())
            return;
        if (!QDir(m_path).removeRecursively())
            qCWarning(lcIO).noquote() << "could not remove a dropped picture:" << m_path;
        m_path.clear();
    }

private:
    QString m_path;
};

// What the wrapped completion of one drop holds.
struct DropCompletion
{
    // Null once the session is gone, so a completion that runs late skips the error text but still
    // calls done.
    QPointer<EditorSession> session;
    bool failed = false;
    std::function<void()> done;
    std::unique_ptr<KeptFolder> folder;
};

} // namespace

bool ImageFileDrop::holdsImages(const QMimeData &data)
{
    return hasLocalFile(data) || !pictureFormats(data).isEmpty();
}

// Goes through the formats in three passes, the later ones skipping what is already listed. Data
// with image/bmp, image/jpeg and image/png gives image/png, image/jpeg, image/bmp, whatever order
// the data lists them in.
QStringList ImageFileDrop::pictureFormats(const QMimeData &data)
{
    QStringList formats;
    for (const QString &format : preferredFormats) {
        if (data.hasFormat(format))
            formats.append(format);
    }
    const QStringList own = data.formats();
    for (const QString &format : own) {
        if (RawImporter::isRawType(format) && !formats.contains(format))
            formats.append(format);
    }
    for (const QString &format : own) {
        if (format.startsWith(QLatin1String("image/")) && !formats.contains(format))
            formats.append(format);
    }
    return formats;
}

std::vector<std::shared_ptr<QMimeData>> ImageFileDrop::providers(const QMimeData &data)
{
    std::vector<std::shared_ptr<QMimeData>> copies;
    // A web address beside a local file gets its own copy too, so that importProviders can report
    // it: a file and a web address give two copies, the second of which fails.
    if (hasLocalFile(data)) {
        const QList<QUrl> urls = data.urls();
        for (const QUrl &url : urls) {
            auto copy = std::make_shared<QMimeData>();
            copy->setUrls({url});
            copies.push_back(std::move(copy));
        }
        return copies;
    }
    auto copy = std::make_shared<QMimeData>();
    const QStringList formats = pictureFormats(data);
    if (!formats.isEmpty())
        copy->setData(formats.front(), data.data(formats.front()));
    // Added even when it holds nothing: the caller then has one entry, and importProviders marks
    // that one as failed.
    copies.push_back(std::move(copy));
    return copies;
}

std::optional<QUrl> ImageFileDrop::keepPicture(const QMimeData &data, const QString &format)
{
    QString suffix = QMimeDatabase().mimeTypeForName(format).preferredSuffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
    const QString folder = QDir(QDir::tempPath()).filePath(uuidString(QUuid::createUuid()));

    // The temporary folder is shared with every user of the machine and a dropped picture may
    // be private: the folder is made for its owner alone, and the file is new (never one that
    // somebody else put there).
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // mkdir fails when the parent is missing, hence mkpath first, and also when the folder exists,
    // so the folder used here is a new one.
    if (!QDir().mkpath(QDir::tempPath()) || !QDir().mkdir(folder, ownerOnly)) {
        qCWarning(lcIO).noquote() << "could not make a folder for a dropped picture:" << folder;
        return std::nullopt;
    }

    QFile file(QDir(folder).filePath(QStringLiteral("Dropped.") + suffix));
    const QByteArray bytes = data.data(format);
    // A short write counts as a failure, and flush brings out errors of the buffered bytes while
    // they can still be reported.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        return QUrl::fromLocalFile(file.fileName());
    }
    // The error text is read before close and remove, which can replace it.
    qCWarning(lcIO).noquote() << "could not keep a dropped picture:" << file.errorString();
    file.close();
    file.remove();
    QDir(folder).removeRecursively();
    return std::nullopt;
}

ImageFileDrop::WorkspaceReceive ImageFileDrop::workspaceReceive = nullptr;

void ImageFileDrop::importProviders(const QMimeData &data, EditorSession &session,
                                    std::optional<QPointF> at, ProjectWorkspace *workspace,
                                    std::optional<QUuid> tab, std::function<void()> done)
{
    // Shared because std::function needs a copyable callable, and the unique_ptr to the folder
    // makes DropCompletion itself uncopyable.
    auto state = std::make_shared<DropCompletion>();
    state->session = &session;
    state->done = std::move(done);

    QList<QUrl> files;
    const QList<QUrl> urls = data.urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
        else
            state->failed = true;
    }
    // Picture bytes count only without any local file, so a file dragged together with its picture
    // data is imported once.
    if (files.isEmpty()) {
        const QStringList formats = pictureFormats(data);
        if (formats.isEmpty()) {
            state->failed = true;
        } else if (const std::optional<QUrl> kept = keepPicture(data, formats.front())) {
            state->failed = false; // a web address beside the picture no longer counts
            state->folder = std::make_unique<KeptFolder>(QFileInfo(kept->toLocalFile()).path());
            files.append(*kept);
        } else {
            state->failed = true;
        }
    }

    std::function<void()> completion = [state] {
        // Removed here rather than left to the destructor, since copies of the completion may keep
        // the state alive longer.
        if (state->folder)
            state->folder->remove();
        if (state->failed && state->session) {
            EditorSession &session = *state->session;
            const QString text = session.importError
                ? *session.importError + QStringLiteral("\n\n") + ImageFileDrop::unreadableDropMessage
                : ImageFileDrop::unreadableDropMessage;
            session.setImportError(text);
        }
        if (state->done)
            state->done();
    };

    // With a workspace the files go to its receive, which also opens project folders.
    if (workspace && workspaceReceive)
        workspaceReceive(*workspace, files, tab, at, std::move(completion));
    else
        session.importImages(files, at, std::move(completion));
}
