#pragma once

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

// Caps the process's address space at what it uses now plus a headroom, for as long as it lives,
// so a test can make large allocations fail. `active` tells whether the cap could be set.
class AddressLimit
{
public:
    explicit AddressLimit(qint64 headroomBytes)
    {
        getrlimit(RLIMIT_AS, &saved);
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return;
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + headroomBytes);
        active = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressLimit() { setrlimit(RLIMIT_AS, &saved); }
    AddressLimit(const AddressLimit &) = delete;
    AddressLimit &operator=(const AddressLimit &) = delete;

    bool active = false;

private:
    rlimit saved{};
};
