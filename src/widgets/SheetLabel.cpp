/*
 * Makes the labels of sheets and the number texts shown in them.
 */
#include "widgets/SheetLabel.h"

#include <QLabel>

QLabel *sheetLabel(const QString &content, int pixelSize, QFont::Weight weight, QWidget *parent,
                   QPalette::ColorRole role)
{
    auto *label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // NoRole is no colour of its own, so the label keeps its default role.
    if (role != QPalette::NoRole)
        label->setForegroundRole(role);
    return label;
}

QString sheetCount(qint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

QString sheetNumber(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = plain.toString(value, 'f', 3);
    const QString point = plain.decimalPoint();
    // 1920 gives "1920.000", which loses its zeros and then the separator; 12.5 gives "12.500" and
    // keeps "12.5". Without a separator the zeros would belong to the whole number.
    if (s.contains(point)) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s;
}
