#include "core/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

bool DisableCoreDumps(QString* error) {
    bool ok = true;
    // The limit stops a dump to a file; a core handler behind a pipe may ignore it, so the
    // process is also marked as not dumpable, which no handler gets past.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        ok = false;
        if (error)
            *error = QStringLiteral("core dump limit: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        ok = false;
        if (error)
            *error = QStringLiteral("not dumpable: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return ok;
}
