/*
 * Routes the fiscal group by its first word. receipt goes to the receipt command, check and
 * resolve go to the check command, and anything else, no words included, goes to RunFiscalAdmin.
 */
#include <QProcessEnvironment>

#include "devices/fiscal_admin.h"
#include "documents/fiscal_receipt_command.h"
#include "programs/admin.h"
#include "settings/data_folder.h"

int AdminFiscal(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString config = DataFolder() + QStringLiteral("default.cfg");
    // The word receipt is dropped before the call, while check and resolve stay in the list that
    // their runner gets.
    if (!args.isEmpty() && args.first() == u"receipt")
        return RunFiscalReceiptCommand(args.mid(1), QProcessEnvironment::systemEnvironment(), out,
                                       err, config, DataFolder());
    if (!args.isEmpty() && (args.first() == u"check" || args.first() == u"resolve"))
        return RunFiscalCheckCommand(args, QProcessEnvironment::systemEnvironment(), out, err);
    return RunFiscalAdmin(args, out, err, config, DataFolder());
}
