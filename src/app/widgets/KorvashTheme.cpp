/*
 * Turns file-system notifications into palette changes. Signals from the watcher restart a
 * single-shot timer, whose timeout runs apply(): it renews the watches, reads a candidate colour
 * set, and replaces `colours` and the application palette only if the set differs. read() tells a
 * missing colour file, which yields the built-in dark set, from an unusable one, which yields none
 * and so leaves everything as it is.
 */
#include "app/widgets/KorvashTheme.h"

#include "raster/Logging.h"
#include "widgets/LazyIconStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStyleFactory>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char unreadable[] = "Korvash theme unreadable, keeping the palette:";

// Needs a path with a slash, which the loop in watch() checks: "/a/b" gives "/a", and "/a" leaves
// an empty string, returned as "/".
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = path.left(slash);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// Reads a regular file of at most `limit` bytes without ever blocking on it (a FIFO or device
// put in its place is refused before any read). Logs and returns none on failure.
std::optional<QByteArray> readColourFile(const QString &path, qint64 limit)
{
    const QByteArray local = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO for reading would wait here for a writer, before the type
    // check below could refuse it.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        qCWarning(lcApp).noquote() << unreadable << reason << path;
        return std::nullopt;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    // The check is made on the open descriptor, not the path, so it describes the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        qCWarning(lcApp).noquote() << unreadable << "not a regular file" << path;
        return std::nullopt;
    }
    const qint64 size = status.st_size;
    if (size > limit) {
        qCWarning(lcApp).noquote() << unreadable << "larger than" << limit << "bytes" << path;
        return std::nullopt;
    }
    // Sized once from fstat: an empty file returns empty bytes, not none, and the loop gathers
    // short reads until `done` reaches `size`.
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    bool failed = false;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        // End of file before `size` bytes means the file shrank after fstat; the check after the
        // loop then refuses the partial content.
        if (got == 0)
            break;
        done += got;
    }
    if (failed || done != size) {
        qCWarning(lcApp).noquote() << unreadable << "read" << done << "of" << size << "bytes" << path;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

QString KorvashTheme::defaultDirectory()
{
    return QDir::homePath() + QStringLiteral("/.local/state/korvash/current");
}

KorvashTheme::KorvashTheme(const QString &directory, QObject *parent)
    : QObject(parent)
    , directory(directory)
    , watcher(new QFileSystemWatcher(this))
    , timer(new QTimer(this))
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new LazyIconStyle(fusion));
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &KorvashTheme::apply);
    // Each signal restarts the running timer, so a burst collapses into one apply(): changes at 0,
    // 40 and 90 ms lead to a single read at 190 ms.
    connect(watcher, &QFileSystemWatcher::directoryChanged, timer, qOverload<>(&QTimer::start));
    connect(watcher, &QFileSystemWatcher::fileChanged, timer, qOverload<>(&QTimer::start));
    // Must come before apply(), which returns early when the candidate equals `colours` or there
    // is none; the built-in palette would then never be set.
    QApplication::setPalette(colours.palette());
    apply();
}

std::optional<KorvashColors> KorvashTheme::read() const
{
    const QString path = directory + QStringLiteral("/theme/colors.toml");
    struct stat status {};
    // Only these two errors count as "no theme". Any other stat failure, such as a denied
    // permission, goes on to readColourFile(), where a failing open logs its reason and the
    // palette is kept.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        qCInfo(lcApp).noquote() << "no Korvash theme at" << path << "- built-in dark";
        return KorvashColors::builtInDark();
    }
    const std::optional<QByteArray> bytes = readColourFile(path, maximumFileSize);
    if (!bytes)
        return std::nullopt;
    KorvashColors parsed;
    try {
        parsed = KorvashColors::parse(QString::fromUtf8(*bytes));
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << unreadable << error.what();
        return std::nullopt;
    }
    QString name = QStringLiteral("(unnamed)");
    QFile nameFile(directory + QStringLiteral("/theme.name"));
    if (nameFile.open(QIODevice::ReadOnly))
        name = QString::fromUtf8(nameFile.read(maximumFileSize)).trimmed();
    qCInfo(lcApp).noquote() << "Korvash theme" << name << (parsed.dark ? "dark" : "light") << "from" << path;
    return parsed;
}

void KorvashTheme::apply()
{
    try {
        // Watching comes before reading, so that a write landing just after the read still raises
        // a signal.
        watch();
        const std::optional<KorvashColors> candidate = read();
        if (!candidate || *candidate == colours)
            return;
        colours = *candidate;
        QApplication::setPalette(colours.palette());
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << unreadable << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << unreadable << "unknown failure";
    }
}

void KorvashTheme::watch()
{
    const QString themePath = directory + QStringLiteral("/theme");
    const QString colourPath = themePath + QStringLiteral("/colors.toml");
    QStringList wanted{directory, themePath, colourPath};

    // A rewritten file may be a new inode: watch it afresh.
    if (watcher->files().contains(colourPath))
        watcher->removePath(colourPath);
    for (const QString &path : wanted) {
        if (!watcher->files().contains(path) && !watcher->directories().contains(path))
            watcher->addPath(path);
    }

    // While the theme directory is missing, watch its nearest existing ancestor so that the
    // theme's arrival is seen.
    if (!watcher->directories().contains(directory)) {
        // Climbs one level at a time: with only "/home/u/.local" present, the parents "korvash"
        // and "state" fail and ".local" is watched. Adding it to `wanted` protects it from the
        // clean-up below.
        QString path = directory;
        while (path.contains(QLatin1Char('/'))) {
            const QString parent = parentOf(path);
            if (watcher->directories().contains(parent) || watcher->addPath(parent)) {
                wanted.prepend(parent);
                break;
            }
            if (parent == QLatin1String("/"))
                break;
            path = parent;
        }
    }

    // Drops an ancestor once a nearer one, or the theme directory itself, is watched.
    // directories() returns a copy, so removing paths while looping does not disturb the
    // iteration.
    for (const QString &watched : watcher->directories()) {
        if (!wanted.contains(watched))
            watcher->removePath(watched);
    }
}
