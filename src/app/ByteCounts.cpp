#include "app/ByteCounts.h"

#include <QLocale>

namespace {

QString counted(qint64 count, int base)
{
    static const char *const units[] = {"KB", "MB", "GB"};
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    if (count < base)
        return locale.toString(count) + QStringLiteral(" bytes");
    // The unit is chosen before rounding: a value just below the next unit keeps the smaller one.
    double value = double(count) / base;
    int n = 0;
    while (value >= base && n < 2) {
        value /= base;
        ++n;
    }
    QString text = locale.toString(value, 'f', n);
    if (n > 0) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text + QLatin1Char(' ') + QLatin1String(units[n]);
}

} // namespace

QString ByteCounts::memory(qint64 bytes)
{
    return counted(bytes, 1024);
}

QString ByteCounts::file(qint64 bytes)
{
    return counted(bytes, 1000);
}
