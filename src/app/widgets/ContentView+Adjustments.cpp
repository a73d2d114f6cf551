// The Levels and Hue/Saturation panels: one sheet per open edit, closed when the edit ends.
#include "app/widgets/ContentView.h"

#include "filters/widgets/HueSaturationSheet.h"
#include "filters/widgets/LevelsSheet.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

namespace {

// Shows a new sheet for a newly opened edit, or closes the panel when the edit has ended.
template <typename Make>
void follow(EditorSession &session, FloatingPanel &panel, std::optional<QUuid> &shown, QPointer<QWidget> &sheet,
            std::optional<QUuid> wanted, const QString &title, std::function<void()> cancel, Make make)
{
    if (wanted == shown)
        return;
    shown = wanted;
    if (sheet) {
        QObject::disconnect(&session, nullptr, sheet, nullptr);
        sheet->deleteLater();
    }
    if (!wanted) {
        panel.close();
        return;
    }
    panel.onClose = [&sheet, cancel = std::move(cancel)] {
        // A value being typed reaches the edit before it is cancelled.
        if (sheet)
            releaseFocus(*sheet);
        cancel();
    };
    sheet = make();
    panel.show(title, sheet, nullptr);
}

} // namespace

void ContentView::synchronizeAdjustmentPanels()
{
    follow(session, levelsPanel, shownLevels, levelsSheet,
           session.levels ? std::optional(session.levels->id) : std::nullopt, QStringLiteral("Levels"),
           [this] { session.cancelLevels(); }, [this] { return new LevelsSheet(session, nullptr); });
    follow(session, hueSaturationPanel, shownHueSaturation, hueSaturationSheet,
           session.hueSaturationEdit ? std::optional(session.hueSaturationEdit->id) : std::nullopt,
           QStringLiteral("Hue/Saturation"), [this] { session.cancelHueSaturation(); },
           [this] { return new HueSaturationSheet(session, nullptr); });
}
