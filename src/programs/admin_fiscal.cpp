#include "devices/fiscal_admin.h"
#include "programs/admin.h"
#include "settings/data_folder.h"

int AdminFiscal(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunFiscalAdmin(args, out, err, DataFolder() + QStringLiteral("default.cfg"),
                          DataFolder());
}
