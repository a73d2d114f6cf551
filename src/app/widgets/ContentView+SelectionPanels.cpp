// The panels of the selection commands: the amount of a pending Expand, Contract or Feather.
#include "app/widgets/ContentView.h"

#include "session/EditorSession.h"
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
}
