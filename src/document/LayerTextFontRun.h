#pragma once

#include <QString>
#include <QtGlobal>

// Code units of a text whose font differs from the base font. Positions count UTF-16 units.
struct LayerTextFontRun
{
    qint64 location = 0;
    qint64 length = 1;
    QString fontName;

    friend bool operator==(const LayerTextFontRun &, const LayerTextFontRun &) = default;
};
