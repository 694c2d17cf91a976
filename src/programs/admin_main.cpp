#include <QCoreApplication>
#include <QTextStream>

#include "programs/admin.h"

static const char* kUsage =
    "Usage: tillora-admin <group> <command> [arguments]\n"
    "\n"
    "  db create DATABASE [--demo] [--admin-password P]   create a store database at the\n"
    "                                                    current schema version\n"
    "  db version DATABASE                               print the schema version\n"
    "  config show FILE                                  print the settings text of a default.cfg\n"
    "  config get FILE SECTION KEY                       print one value (empty line if absent)\n"
    "  config set FILE SECTION KEY VALUE                 change one key (protected form)\n"
    "  order totals DATABASE ORDERID [--config FILE] [--worker WORKERID]\n"
    "                                                    print the order's computed totals,\n"
    "                                                    one \"name value\" line each\n"
    "  order update DATABASE ORDERID [--config FILE] [--worker WORKERID]\n"
    "                                                    the same, and store them on the order\n"
    "                                                    (a closed order keeps its figures)\n"
    "  report DATABASE REPORTID [--from DATE] [--to DATE] [--config FILE]\n"
    "         [--format text|csv|html|pdf] [--output FILE] [--stock-location ID]\n"
    "                                                    build a report of the catalogue (DATE is\n"
    "                                                    YYYY-MM-DD [HH:MM[:SS]]; pdf needs "
    "--output)\n"
    "\n"
    "DATABASE is a file path (embedded engine, no server), host:path or host/port:path.\n"
    "On a server, the user and password come from --user U --password P, or from the\n"
    "environment variables TILLORA_DB_USER and TILLORA_DB_PASSWORD (user SYSDBA by default).\n"
    "The order commands take the taxes, currency and preferences of the settings file FILE\n"
    "(a default.cfg) and the defaults without it; WORKERID is the worker whose own tips rate\n"
    "applies when UseIndividualTips is on.\n"
    "Without --admin-password a password for the worker \"admin\" is generated and printed once.\n"
    "Exit code 0 on success; otherwise a one-line error on standard error.\n";

int main(int argc, char** argv) {
    const bool report = argc > 1 && QByteArray(argv[1]) == "report";
    const auto app =
        report ? MakeReportApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? 2 : 0;
    }
    const QString group = args.takeFirst();
    if (group == u"db") return AdminDb(args, out, err);
    if (group == u"config") return AdminConfig(args, out, err);
    if (group == u"order") return AdminOrder(args, out, err);
    if (group == u"report") return AdminReport(args, out, err);
    err << "tillora-admin: unknown command group '" << group << "' (see --help)\n";
    return 2;
}
