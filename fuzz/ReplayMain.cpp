// Runs every file of the given folders (or the given files) through one fuzz target, without a
// fuzzing engine: the normal build replays the seeds and the saved reproducers this way, so a
// finding that was mended stays mended.
//
//   vellanor_fuzz_replay <target> <folder or file>...
//   vellanor_fuzz_replay --seed-projects <folder>   writes project seeds saved by the store
//   vellanor_fuzz_replay --seed-images <folder>     writes small TIFF, WebP and HEIC seeds
#include "FuzzTargets.h"
#include "project/ProjectFixtures.h"
#include "project/ProjectStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <libheif/heif.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The input form of a project folder (see FuzzTargets::projectLoad): the manifest, then each
// asset in the order the manifest names them.
QByteArray projectInput(const QString &folder, const ProjectManifest &manifest)
{
    const auto read = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    QByteArray input = read(folder + QStringLiteral("/manifest.json"));
    for (const ProjectLayerRecord &record : manifest.layers) {
        // The image goes before the mask within a layer, so the parts follow the order in which
        // the manifest names its assets. A manifest with one layer that has both gives three parts
        // and two separator lines.
        for (const std::optional<QString> &asset : {record.imageFile, record.maskFile}) {
            if (asset)
                input += "\n--next--\n" + read(folder + QStringLiteral("/images/") + *asset);
        }
    }
    return input;
}

// Saves each snapshot as a real project folder, flattens that folder into one input file with
// projectInput, then removes the folder. The result is the process exit code, 1 when a seed cannot
// be written.
int seedProjects(const QString &into)
{
    using namespace ProjectFixtures;
    ProjectManifest one = emptyManifest();
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    givePixels(record);
    giveMask(record);
    one.layers = {record};
    const std::vector<std::pair<QString, ProjectSnapshot>> seeds{
        {QStringLiteral("every-kind"), snapshotOf(everyKindManifest())},
        {QStringLiteral("one-layer-with-mask"), snapshotOf(one, 4, 3)},
        {QStringLiteral("empty"), snapshotOf(emptyManifest())},
    };
    QDir().mkpath(into);
    for (const auto &[name, snapshot] : seeds) {
        // The suffix keeps the folder apart from the seed file of the same name, as both exist
        // side by side until the folder is removed.
        const QString folder = QDir(into).filePath(name + QStringLiteral(".tavr"));
        // The save has to come first, since projectInput reads the manifest and the images back
        // from disk.
        ProjectStore::save(snapshot, folder, std::nullopt);
        QFile file(QDir(into).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(projectInput(folder, snapshot.manifest)) < 0)
            return 1;
        QDir(folder).removeRecursively();
    }
    return 0;
}

// A 7 x 5 picture with every alpha step from clear to opaque, small enough for a quick seed.
QImage seedPicture()
{
    // The byte order R, G, B, A matches the interleaved plane that heicOf fills by copying whole
    // rows.
    QImage image(7, 5, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 36, y * 60, 200 - x * 20, 255 - (x + y * 7) * 7));
    return image;
}

// The write callback of libheif: userdata is the QByteArray that heicOf passes to
// heif_context_write, and appending lets the output arrive in several pieces.
heif_error appendTo(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The picture as a lossless HEIC with alpha; empty when libheif has no HEVC encoder.
QByteArray heicOf(const QImage &picture)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    // Stays empty when no encoder is found or the encoding fails, which is how seedImages learns
    // of either.
    QByteArray out;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
        heif_image *image = nullptr;
        heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image);
        heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Copied row by row, because libheif may pad its rows: a row holds 7 * 4 = 28 bytes of
        // pixels, but the stride can be larger.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(plane + y * stride, picture.constScanLine(y), size_t(picture.width()) * 4);
        heif_image_handle *handle = nullptr;
        if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok) {
            heif_writer writer{1, appendTo};
            heif_context_write(context, &writer, &out);
            heif_image_handle_release(handle);
        }
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// Writes TIFF and WebP through Qt's image plugins and HEIC through libheif. A missing plugin or
// encoder ends in 1 rather than in a silently smaller set of seeds.
int seedImages(const QString &into)
{
    QDir().mkpath(into);
    const QImage picture = seedPicture();
    for (const auto &[name, format] : {std::pair{"rgba.tiff", "tiff"}, std::pair{"rgba.webp", "webp"}}) {
        QImageWriter writer(QDir(into).filePath(QString::fromLatin1(name)), format);
        writer.setQuality(100); // lossless WebP
        if (!writer.write(picture))
            return 1;
    }
    const QByteArray heic = heicOf(picture);
    QFile file(QDir(into).filePath(QStringLiteral("rgba.heic")));
    // The test for an empty result comes before the open, so a missing encoder leaves no empty
    // rgba.heic behind.
    if (heic.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(heic) != heic.size())
        return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Runs before the arguments are looked at, since it receives argc and argv by pointer and may
    // change them.
    FuzzTargets::initialize(&argc, &argv);
    if (argc == 3 && qstrcmp(argv[1], "--seed-projects") == 0)
        return seedProjects(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--seed-images") == 0)
        return seedImages(QString::fromLocal8Bit(argv[2]));
    // A wrong call gives 2, apart from the 1 that stands for a file that could not be read or
    // written.
    if (argc < 3 || !FuzzTargets::names().contains(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <%s> <folder or file>...\n", argv[0],
                     qPrintable(FuzzTargets::names().join(QLatin1Char('|'))));
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        QStringList files;
        const QString root = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(root).isDir()) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
            // QDirIterator promises no order; sorting makes two runs over the same folder replay
            // the files in the same sequence.
            files.sort();
        } else {
            // A path that is not a folder is taken as a file without a test here; if it does not
            // exist, the open below reports it.
            files.append(root);
        }
        for (const QString &path : files) {
            if (path.endsWith(QLatin1String(".txt")))
                continue; // the notes beside reproducers
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            // Printed before the run, so that after a crash or a hang the last line on stderr
            // names the input that caused it.
            std::fprintf(stderr, "%s: %s\n", qPrintable(target), qPrintable(path));
            FuzzTargets::run(target, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    std::fprintf(stderr, "%s: %d inputs replayed\n", qPrintable(target), replayed);
    return 0;
}
