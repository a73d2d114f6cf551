#pragma once

#include "io/ImageImporter.h"

#include <QFuture>
#include <QSize>
#include <QString>

#include <optional>

// The quick look at a photo named on the command line, decoded before the window is built: the
// start-up begins it as soon as the screen is known, so it runs while the window and its panels
// are made, and the import of that file shows it instead of decoding one of its own. The file's
// full decode then waits until the quick look is on screen (or a second has passed), so that
// the first paint does not share the cores with it. One at a time, for the process; started and
// taken on the GUI thread.
namespace ImportPreviewAhead {

using Result = std::optional<ImageImporter::Preview>;

// Begins the reduced decode of the file at path on the global pool, sized to cover fitIn (device
// pixels). Replaces one begun before and not taken.
void start(const QString &path, QSize fitIn);

// The decode begun for path, now handed over (a second call gets nothing); none when no decode
// was begun for that file.
std::optional<QFuture<Result>> take(const QString &path);

// Waits until the taken decode has ended and, when it gave a picture, until that picture has
// been painted or a second has passed. For a pool thread, before the full decode begins.
void waitUntilShown(QFuture<Result> decode);

// Called by the view once it has painted a picture: a waiting full decode may begin.
void painted();

} // namespace ImportPreviewAhead
