/*
 * Records in m_released that the constructor gave up a slot, since reserving one never released
 * would leave the pool a thread short.
 */
#include "raster/PoolCourtesy.h"

#include <QThread>
#include <QThreadPool>

bool PoolCourtesy::onGlobalPool()
{
    return QThreadPool::globalInstance()->contains(QThread::currentThread());
}

PoolCourtesy::PoolCourtesy()
{
    if (onGlobalPool()) {
        QThreadPool::globalInstance()->releaseThread();
        m_released = true;
    }
}

PoolCourtesy::~PoolCourtesy()
{
    if (m_released)
        QThreadPool::globalInstance()->reserveThread();
}
