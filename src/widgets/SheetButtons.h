#pragma once

#include <QString>

class QBoxLayout;
class QPushButton;
class QWidget;

struct SheetButtons
{
    QPushButton *cancel;
    QPushButton *ok;
};

// Ends a sheet's layout with a separator line ("mid" colour) and the row "Cancel" (not an
// auto-default button), a stretch, "OK" (the default button), with those object names; Return
// clicks OK and Escape Cancel.
SheetButtons addSheetButtons(QWidget &sheet, QBoxLayout &layout, const QString &cancelName, const QString &okName);
