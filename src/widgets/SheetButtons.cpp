/*
 * Builds the closing part of a sheet; the widgets are children of the sheet, which deletes them,
 * so the returned pointers carry no ownership.
 */
#include "widgets/SheetButtons.h"

#include "widgets/NativeShortcut.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

SheetButtons addSheetButtons(QWidget &sheet, QBoxLayout &layout, const QString &cancelName, const QString &okName)
{
    auto *line = new QFrame(&sheet);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    layout.addWidget(line);

    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &sheet);
    cancel->setObjectName(cancelName);
    // In a QDialog a focused auto-default button would take Return over from the default one.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("OK"), &sheet);
    ok->setObjectName(okName);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(ok);
    layout.addLayout(row);
    NativeShortcut::bind(sheet, ok, cancel);
    return {cancel, ok};
}
