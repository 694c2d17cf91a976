#include "programs/admin.h"

int AdminDb(const QStringList&, QTextStream&, QTextStream& err) {
    err << "tillora-admin: db: not built yet\n";
    return 2;
}
