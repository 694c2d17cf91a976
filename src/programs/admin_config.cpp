#include "programs/admin.h"

int AdminConfig(const QStringList&, QTextStream&, QTextStream& err) {
    err << "tillora-admin: config: not built yet\n";
    return 2;
}
