// The colour bars under the pointer, each beside its yardstick in the same run:
// - one drag step in the colour picker (pick, setColorPickerHSB, changed, synchronize, painting
//   the field, the hue strip and the preview) beside QPainter filling the field's two 256 x 256
//   gradients once; the field's gradients are drawn again only when the hue changes;
// - the synchronize of the brush bar and the swatch pair that every stroke move causes, with
//   nothing changed, beside one point of a soft 40-pixel stroke on a 1 MP layer.
#include "document/ImageLayer.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "session/EditorSession.h"
#include "tools/BrushStroke.h"
#include "tools/widgets/BrushControls.h"
#include "tools/widgets/ColorPaletteControls.h"
#include "tools/widgets/ColorPickerSheet.h"

#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

static void PickerDrag_baseline(benchmark::State &state)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        QLinearGradient across(0, 0, 256, 0);
        across.setColorAt(0, Qt::white);
        across.setColorAt(1, Qt::red);
        painter.fillRect(QRectF(0, 0, 256, 256), across);
        QLinearGradient down(0, 0, 0, 256);
        down.setColorAt(0, QColor(0, 0, 0, 0));
        down.setColorAt(1, Qt::black);
        painter.fillRect(QRectF(0, 0, 256, 256), down);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PickerDrag_baseline)->Name("PickerDrag/baseline_qpainter_field_gradients")->Unit(benchmark::kMicrosecond);

static void PickerDrag_step(benchmark::State &state)
{
    EditorSession session;
    session.setForegroundColor(PaletteColor{0.8, 0.3, 0.1});
    session.openColorPicker(false);
    ColorPickerSheet sheet(session, [](bool) {}, nullptr);
    sheet.resize(sheet.sizeHint());
    sheet.show();
    QWidget *field = sheet.findChild<QWidget *>(QStringLiteral("saturationBrightness"));
    QWidget *strip = sheet.findChild<QWidget *>(QStringLiteral("hueStrip"));
    QWidget *preview = sheet.findChild<QWidget *>(QStringLiteral("newColor"));
    QImage fieldImage(field->size(), QImage::Format_ARGB32_Premultiplied);
    QImage stripImage(strip->size(), QImage::Format_ARGB32_Premultiplied);
    QImage previewImage(preview->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double x = (step++ % 200) / 200.0;
        sheet.pick([x](PickerHSB &hsb) {
            hsb.saturation = x;
            hsb.brightness = 1 - x / 2;
        });
        field->render(&fieldImage, {}, {}, {});
        strip->render(&stripImage, {}, {}, {});
        preview->render(&previewImage, {}, {}, {});
        benchmark::DoNotOptimize(fieldImage.constBits());
    }
}
BENCHMARK(PickerDrag_step)->Name("PickerDrag/drag_step")->Unit(benchmark::kMicrosecond);

static void BarSync_baseline(benchmark::State &state)
{
    QImage image = BrushRaster::context(1000, 1000, false);
    std::memset(image.bits(), 0x40, size_t(image.sizeInBytes()));
    const ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
    BrushSettings settings;
    settings.size = 40;
    settings.hardness = 0.5;
    std::unique_ptr<BrushStroke> stroke;
    int i = 400;
    for (auto _ : state) {
        if (i == 400) {
            state.PauseTiming();
            stroke = std::make_unique<BrushStroke>(layer, false, settings, QSizeF(1000, 1000), false);
            i = 0;
            state.ResumeTiming();
        }
        const double x = 100 + 2.0 * i++;
        stroke->append(QPointF(x, 500 + 30 * std::sin(x / 60)));
        benchmark::DoNotOptimize(stroke->changedArea);
    }
}
BENCHMARK(BarSync_baseline)->Name("BarSync/baseline_brush_append_soft_1MP")->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BarSync_unchanged(benchmark::State &state)
{
    EditorSession session;
    session.selectTool(NavigationTool::brush);
    QWidget window;
    BrushControls bar(session, &window);
    ColorPaletteControls palette(session, &window);
    window.show();
    for (auto _ : state) {
        bar.synchronize();
        palette.synchronize();
    }
}
BENCHMARK(BarSync_unchanged)->Name("BarSync/brush_bar_and_swatches_unchanged")->Unit(benchmark::kMicrosecond)->UseRealTime();
