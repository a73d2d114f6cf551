#pragma once

#include <QPointF>
#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorSession;
class ProjectWorkspace;
class QMimeData;

// What a drag onto the window may carry into an import: local files, or picture bytes without
// a file (an image dragged out of a browser), which are first written to a private temporary
// file. GUI thread only; nothing is thrown.
class ImageFileDrop
{
public:
    // The text shown when some of a drop could not be used.
    static const QString unreadableDropMessage;

    // True when any URL of the data is a local file (of any kind: a file that is no image fails
    // later with the decoders' errors), otherwise when the data holds a picture format.
    static bool holdsImages(const QMimeData &data);

    // Copies that outlive the drag: one per URL (each holding that URL) when any URL is a local
    // file; otherwise one holding the bytes of the first picture format, or nothing.
    static std::vector<std::shared_ptr<QMimeData>> providers(const QMimeData &data);

    // Imports the local files of the data, or its first picture, into the session (or, with a
    // workspace, hands them to it for the tab), centred on `at` in document coordinates. Returns
    // at once. When some of the data could not be used, unreadableDropMessage is added to the
    // session's import error after the import; then `done` runs. A picture written for the
    // import is deleted, with its folder, when the import ends.
    static void importProviders(const QMimeData &data, EditorSession &session,
                                std::optional<QPointF> at, ProjectWorkspace *workspace,
                                std::optional<QUuid> tab, std::function<void()> done);

    // How importProviders hands files to a workspace: set by the workspace (the core library
    // cannot call into the widget library). Empty until a workspace exists.
    using WorkspaceReceive = void (*)(ProjectWorkspace &workspace, const QList<QUrl> &urls,
                                      std::optional<QUuid> tab, std::optional<QPointF> at,
                                      std::function<void()> done);
    static WorkspaceReceive workspaceReceive;

    // The data's picture formats in order of preference: PNG, JPEG, HEIC, TIFF, WebP, the two
    // Photoshop types, then the data's camera raw types, then its other "image/" types.
    static QStringList pictureFormats(const QMimeData &data);

    // Writes the bytes of the format to "<temporary folder>/<UUID>/Dropped.<suffix>" (the MIME
    // type's preferred suffix, "png" without one), the folder readable by the owner only.
    // Returns the file's URL, or none when it could not be written (nothing is left behind).
    static std::optional<QUrl> keepPicture(const QMimeData &data, const QString &format);
};
