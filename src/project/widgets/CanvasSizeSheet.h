#pragma once

#include "document/PaletteColor.h"
#include "project/CanvasSizeDraft.h"
#include "project/CanvasSizeOptions.h"

#include <QWidget>

#include <functional>
#include <optional>

struct CanvasDocument;
class EditorSession;
class NumericScrub;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class DialogColorSwatch;
class PickerField;

// The "Canvas Size" sheet: the new width and height (pixels, percent, inches or centimetres,
// absolute or relative, optionally locked to the aspect ratio), the anchor that stays fixed and
// the colour of the added area. Reports OK (a request) or Cancel (none) through the completion
// once per press; it never closes itself and changes nothing in the document.
class CanvasSizeSheet : public QWidget
{
    Q_OBJECT

public:
    CanvasSizeSheet(const CanvasDocument &document, EditorSession &session,
                    std::function<void(std::optional<CanvasSizeOptions>)> completion, QWidget *parent);
    ~CanvasSizeSheet() override;

private:
    PickerField *dimension(bool isWidth);
    NumericScrub *scrub(QLabel *label, bool isWidth);
    std::optional<CanvasExtensionColor> fill() const;
    void synchronize();
    void commitField(bool isWidth);

    EditorSession &session;
    PaletteColor foreground;
    PaletteColor background;
    std::function<void(std::optional<CanvasSizeOptions>)> completion;
    CanvasSizeDraft draft;
    int anchor = 4;
    PaletteColor customColor{1, 1, 1};
    PickerField *widthField = nullptr;
    PickerField *heightField = nullptr;
    NumericScrub *widthScrub = nullptr;
    NumericScrub *heightScrub = nullptr;
    QLabel *note = nullptr;
    QButtonGroup *anchorGroup = nullptr;
    QLabel *anchorLabel = nullptr;
    QComboBox *extensionBox = nullptr;
    QWidget *extensionRow = nullptr;
    DialogColorSwatch *extensionSwatch = nullptr;
    QPushButton *okButton = nullptr;
};
