#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label of a sheet in the given pixel size and weight; its text takes the palette
// role given (the label's own default with NoRole).
QLabel *sheetLabel(const QString &content, int pixelSize, QFont::Weight weight, QWidget *parent,
                   QPalette::ColorRole role = QPalette::NoRole);
