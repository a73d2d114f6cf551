/*
 * Each call copies the application's current font and changes the copy, so the application font
 * stays as it is.
 */
#include "widgets/ToolHeaderStyle.h"

#include <QApplication>

QFont ToolHeaderStyle::titleFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont ToolHeaderStyle::controlFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}
