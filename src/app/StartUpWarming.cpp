#include "app/StartUpWarming.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

QFuture<void> warmStartUpCaches()
{
    const QFont font = QGuiApplication::font();
    return QtConcurrent::run([font] {
        try {
            // A picture of unnamed type: the reader asks every format plugin whether it knows
            // it, which loads them all, as reading an icon does.
            QByteArray bytes;
            QBuffer written(&bytes);
            written.open(QIODevice::WriteOnly);
            QImage(1, 1, QImage::Format_ARGB32).save(&written, "PNG");
            QBuffer read(&bytes);
            read.open(QIODevice::ReadOnly);
            QImageReader(&read).size();
            QFontDatabase::families();
            QFontMetricsF(font).horizontalAdvance(QStringLiteral("Untitled 1"));
        } catch (...) {
            // Only a head start: the GUI thread fills whatever is left.
        }
    });
}
