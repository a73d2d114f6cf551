#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// The entry points through which outside data reaches the editor, one per parser, each taking one
// input as bytes. libFuzzer targets (fuzz/target_*.cpp, built by scripts/fuzz) and the replay
// executable of the normal build call the same functions. Every function returns normally for
// any input; a crash, a hang or an allocation beyond the pixel budget is a finding.
namespace FuzzTargets {

// A project folder built from the input: the first part is "manifest.json", each following part
// (parts are separated by the line "--next--") becomes the next asset the manifest names.
int projectLoad(const uint8_t *data, size_t size);

// The same folder loaded, saved and loaded again: both loads must give the same document.
int projectRoundTrip(const uint8_t *data, size_t size);

// The input as an image file (ImageImporter::decode).
int imageDecode(const uint8_t *data, size_t size);

// The input as a Photoshop file's flat composite (PSDReader::merged on the bytes), and the same
// file through the import's composite path (ImageImporter::decode).
int psdComposite(const uint8_t *data, size_t size);

// The input as a layered Photoshop file (PSDReader::read on the bytes: header, records, blocks,
// channel data, the group tree), then the document build (PSDDocumentBuilder::assets and
// makeImport) of what was read.
int psdLayers(const uint8_t *data, size_t size);

// The input as an SVG drawing (ImageImporter::decodeSVG), fitted to 64 x 64 and at its own size.
int svgDecode(const uint8_t *data, size_t size);

// The input as a camera raw file: the type test, its stated size and as-shot settings, and (when
// the size is within the budget) develops at a longest side of 64 pixels, as shot and at the ends
// of the settings.
int rawDevelop(const uint8_t *data, size_t size);

// The input as the text of a theme's "colors.toml" (KorvashColors::parse), and its palette.
int themeParse(const uint8_t *data, size_t size);

// The input as the layer entry of a drop (LayerRowPayload::layerIDs), and each line of it.
int layerRowPayload(const uint8_t *data, size_t size);

// Stored settings as another version of the program, or another hand, may have left them: the
// first part (parts are separated by the line "--next--") as the stored keyboard shortcuts
// (ShortcutSettings::reload), the second as "key=value" lines of tool preferences (ToolDefaults,
// each read as a flag, a number and a text), the third as the lines of the recent projects list
// (RecentProjects::refresh). The settings live in a private folder of the process.
int storedSettings(const uint8_t *data, size_t size);

// Makes the GUI application the decoders need (offscreen), once per process.
void initialize(int *argc, char ***argv);

// The names above, for the replay executable and the scripts.
QStringList names();
int run(const QString &name, const uint8_t *data, size_t size);

// Pixel budget of every target: small enough that a bomb shows, large enough for real seeds.
constexpr qint64 pixelBudget = 16'000'000;

} // namespace FuzzTargets
