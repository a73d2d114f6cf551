// The panels of the selection commands: the amount of a pending Expand, Contract or Feather, and
// colour range mode.
#include "app/widgets/ContentView.h"

#include "session/EditorSession.h"
#include "tools/widgets/ColorRangeSheet.h"
#include "tools/widgets/PickerField.h"
#include "tools/widgets/SelectionAmountSheet.h"

void ContentView::synchronizeSelectionPanels()
{
    // A new operation replaces the sheet; no operation closes the panel.
    const std::optional<SelectionAmountOperation> operation = session.selectionAmountOperation;
    if (operation != shownSelectionAmount) {
        shownSelectionAmount = operation;
        if (selectionAmountSheet)
            selectionAmountSheet->deleteLater();
        if (!operation) {
            selectionAmountPanel.close();
        } else {
            selectionAmountPanel.onClose = [this] { session.setSelectionAmountOperation(std::nullopt); };
            auto *sheet = new SelectionAmountSheet(session, *operation, nullptr);
            selectionAmountSheet = sheet;
            selectionAmountPanel.show(rawValue(*operation) + QStringLiteral(" Selection"), sheet, nullptr);
        }
    }

    const bool colorRangeOn = session.colorRange.has_value();
    if (colorRangeOn == shownColorRange)
        return;
    shownColorRange = colorRangeOn;
    if (colorRangeSheet) {
        disconnect(&session, nullptr, colorRangeSheet, nullptr);
        colorRangeSheet->deleteLater();
    }
    if (!colorRangeOn) {
        colorRangePanel.close();
        return;
    }
    colorRangePanel.onClose = [this] {
        // A fuzziness being typed reaches the session before the mode ends.
        if (colorRangeSheet)
            releaseFocus(*colorRangeSheet);
        session.cancelColorRange();
    };
    auto *sheet = new ColorRangeSheet(session, nullptr);
    colorRangeSheet = sheet;
    colorRangePanel.show(QStringLiteral("Color Range"), sheet, nullptr);
}
