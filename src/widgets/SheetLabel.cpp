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
    if (role != QPalette::NoRole)
        label->setForegroundRole(role);
    return label;
}
