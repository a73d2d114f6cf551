/*
 * Counts down one read's work budget: a costed step is taken off whole or refused, so work left
 * and work spent keep adding up to the starting amount.
 */
#include "io/PSDWorkAllowance.h"

#include "io/PSDError.h"

#include <QLocale>

PSDWorkAllowance::PSDWorkAllowance(qint64 work)
    : m_left(std::max<qint64>(work, 0))
{
}

bool PSDWorkAllowance::take(qint64 work)
{
    // A negative cost would otherwise raise the allowance; a cost equal to what is left still
    // fits.
    if (work < 0 || work > m_left)
        return false;
    m_left -= work;
    m_spent += work;
    return true;
}

void PSDWorkAllowance::charge(qint64 work, const QString &what)
{
    if (!take(work))
        throw PSDError(PSDError::TooMuchWork, QString(what + QLatin1Char(' ') + limitSentence()).toStdString());
}

QString PSDWorkAllowance::limitSentence()
{
    // Quotes the default maxWork, even for an allowance constructed with another amount.
    return QStringLiteral("Vellanor reads a Photoshop file with up to %1 million steps of such work in all.")
        .arg(QLocale().toString(maxWork / 1'000'000));
}

QString PSDWorkAllowance::limitPhrase()
{
    return QStringLiteral("the work allowed for reading one file (%1 million steps)")
        .arg(QLocale().toString(maxWork / 1'000'000));
}
