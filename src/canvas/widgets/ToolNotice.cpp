#include "canvas/widgets/ToolNotice.h"

#include <QCoreApplication>
#include <QStatusTipEvent>
#include <QWidget>

void showToolNotice(QWidget &from, const QString &text)
{
    QStatusTipEvent tip(text);
    QCoreApplication::sendEvent(&from, &tip);
}
