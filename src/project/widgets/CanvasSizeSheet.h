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
class QLineEdit;
class QPushButton;
class QToolButton;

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
    // seam: PickerField of the colour bars replaces the plain line edit.
    QLineEdit *dimension(bool isWidth);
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
    QLineEdit *widthField = nullptr;
    QLineEdit *heightField = nullptr;
    NumericScrub *widthScrub = nullptr;
    NumericScrub *heightScrub = nullptr;
    QLabel *note = nullptr;
    QButtonGroup *anchorGroup = nullptr;
    QLabel *anchorLabel = nullptr;
    QComboBox *extensionBox = nullptr;
    QWidget *extensionRow = nullptr;
    // seam: DialogColorSwatch of the colour bars replaces this button.
    QToolButton *extensionSwatch = nullptr;
    QPushButton *okButton = nullptr;
};
