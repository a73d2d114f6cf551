/*
 * Ties a text style to its raster's identity, refusing a style that fails its own validity check.
 */
#include "document/LayerText.h"

std::optional<LayerText> LayerText::loaded(const std::optional<LayerTextStyle> &style,
                                           const std::optional<ImportedImage> &image)
{
    if (!style || !style->isValid() || !image)
        return std::nullopt;
    return LayerText{*style, image->identity()};
}
