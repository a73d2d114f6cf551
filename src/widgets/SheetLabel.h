#pragma once

#include <QFont>
#include <QPalette>
#include <QLocale>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label of a sheet in the given pixel size and weight; its text takes the palette
// role given (the label's own default with NoRole).
QLabel *sheetLabel(const QString &content, int pixelSize, QFont::Weight weight, QWidget *parent,
                   QPalette::ColorRole role = QPalette::NoRole);

// A whole number with the English (United States) group separators, as sheets quote sizes:
// "1,920".
QString sheetCount(qint64 value);

// A number as a sheet's field shows it: rounded to three decimals, trailing zeros and a trailing
// decimal separator dropped, no group separators ("1920", "27.778", "12.5").
QString sheetNumber(double value, const QLocale &locale);
