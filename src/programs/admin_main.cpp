/*
 * Starts tillora-admin. It takes the group from the first word and hands the remaining words to
 * that group's function, which writes its own output and returns the exit code. main prepares the
 * process first by turning off core dumps and handling stop signals. After the command it stops
 * the database engine and ends with std::_Exit, so no static destructor runs. Usage errors give
 * exit code 2, while help and version give 0.
 */
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "core/core_dumps.h"
#include "data/db_service.h"
#include "programs/admin.h"

// The help text. It goes to standard output for --help, and to standard error with exit code 2
// when no word is given at all.
static const char* kUsage =
    "Usage: tillora-admin <group> <command> [arguments]\n"
    "       tillora-admin --version | --help\n"
    "\n"
    "  db create DATABASE [--demo]                       create a store database at the\n"
    "                                                    current schema version\n"
    "  db version DATABASE                               print the schema version\n"
    "  db upgrade DATABASE                               bring an older store to this version\n"
    "  db backup DATABASE FILE [--verbose]               consistent backup, also of a store in "
    "use\n"
    "  db restore FILE DATABASE [--replace] [--verbose]  restore (never over an existing database\n"
    "                                                    unless --replace)\n"
    "  db check DATABASE [--verbose]                     validate every page and index; exit 0\n"
    "                                                    only when the database is sound\n"
    "  worker list DATABASE                              the workers, their roles and admin flag\n"
    "  worker add DATABASE LOGIN [--role NAME] [--admin] [--first F] [--last L]\n"
    "                                                    add a worker\n"
    "  worker passwd DATABASE LOGIN                      set a worker's password\n"
    "  config show FILE                                  print the settings text of a default.cfg\n"
    "  config get FILE SECTION KEY                       print one value (empty line if absent)\n"
    "  config set FILE SECTION KEY VALUE                 change one key (protected form)\n"
    "  order totals DATABASE ORDERID [--config FILE] [--worker WORKERID]\n"
    "                                                    print the order's computed totals,\n"
    "                                                    one \"name value\" line each\n"
    "  order update DATABASE ORDERID [--config FILE] [--worker WORKERID]\n"
    "                                                    the same, and store them on the order\n"
    "                                                    (a closed order keeps its figures)\n"
    "  document render DATABASE ORDERID --kind bill|notification [--config FILE]\n"
    "                  [--template FILE] [--printer NPRINTERID]\n"
    "                                                    print the rendered bill, or the slip of\n"
    "                                                    kitchen printer NPRINTERID\n"
    "  device list [--registry FILE]                     the logical device names of the registry\n"
    "  device test NAME [--registry FILE] [--wait S]     a test page, a drawer kick, a display\n"
    "                                                    text, the next scan or swipe, or a\n"
    "                                                    fiscal printer's X report\n"
    "  fiscal report x|z [--config FILE]                 the X or Z report on the fiscal printer\n"
    "                                                    of the settings file FILE (default.cfg\n"
    "                                                    in the data folder by default); prints\n"
    "                                                    what was sent and answered\n"
    "  fiscal receipt DATABASE ORDERID [--config FILE]   register the order's receipt on the\n"
    "                                                    fiscal printer (once per order); prints\n"
    "                                                    what was sent and answered\n"
    "  fiscal check DATABASE                             the orders whose fiscal receipt is in\n"
    "                                                    doubt: check them on the printer\n"
    "  fiscal resolve DATABASE ORDERID registered|not-registered\n"
    "                                                    record what the fiscal printer shows\n"
    "                                                    for such an order\n"
    "  web serve DATABASE [--listen ADDRESS] [--port N] [--config FILE]\n"
    "                                                    serve the HTML reports to browsers\n"
    "                                                    until interrupted (127.0.0.1:8000\n"
    "                                                    by default; another address only\n"
    "                                                    with the certificate and key of the\n"
    "                                                    section WebServer of FILE)\n"
    "  report DATABASE REPORTID [--from DATE] [--to DATE] [--config FILE]\n"
    "         [--format text|csv|html|pdf] [--output FILE] [--stock-location ID]\n"
    "                                                    build a report of the catalogue (DATE is\n"
    "                                                    YYYY-MM-DD [HH:MM[:SS]]; pdf needs "
    "--output)\n"
    "  zout DATABASE (--drawer ZDRAWERID | --site ZSITEID) [--config FILE]\n"
    "                                                    print the Z-out of a reconciled drawer\n"
    "                                                    or of a closed day\n"
    "  export accounting DATABASE ZSITEID FILE [--config FILE]\n"
    "                                                    write the accounting export of a closed\n"
    "                                                    day (AccExportType 2) to FILE\n"
    "  tasks list DATABASE [--open] [--due-before DATE] [--format text|csv]\n"
    "                                                    print the task tree, indented; --open\n"
    "                                                    leaves done tasks out (DATE is\n"
    "                                                    YYYY-MM-DD)\n"
    "  export items|clients DATABASE FILE                write the items or clients as\n"
    "                                                    tab-separated text with a line of titles\n"
    "  import items|clients|workers DATABASE FILE [--columns LIST] [--header]\n"
    "         [--separator comma|semicolon|tab] [--config FILE]\n"
    "                                                    add rows from delimited text, all or\n"
    "                                                    none: every bad line is listed\n"
    "  mail send DATABASE MESSAGEID [--config FILE]      send a stored message to its group;\n"
    "                                                    prints who got it and who did not\n"
    "  upload daily-sales DATABASE ZSITEID [--config FILE]\n"
    "                                                    store a closed day's sales file on the\n"
    "                                                    upload server\n"
    "  voucher import DATABASE FILE --kind purchase|receiving|return [--vendor NAME] [--close]\n"
    "                                                    a delivery note (item name, quantity,\n"
    "                                                    cost per line) as a new document; prints\n"
    "                                                    its code; any bad line adds nothing\n"
    "  voucher close DATABASE CODE --kind K              post a voucher to stock and close it\n"
    "  voucher list DATABASE [--kind K]                  the vendor documents\n"
    "  voucher show DATABASE CODE --kind K               one document with its lines\n"
    "  count sheet DATABASE [--category NAME] [--layout 1|2|3] [--format text|csv|pdf]\n"
    "              [--output FILE]                       the count sheet (pdf needs --output)\n"
    "  count apply DATABASE FILE                         a scanner's \"code,quantity\" lines as\n"
    "                                                    counts, then the stock set to them\n"
    "  sync DATABASE STORE-DATABASE [--config FILE]      import a store's reference rows and\n"
    "                                                    finished orders into DATABASE (the head\n"
    "                                                    office); the store is only read, with\n"
    "                                                    DATABASE's login; prints each step's\n"
    "                                                    rows taken, added and left alone\n"
    "\n"
    "DATABASE is a file path (embedded engine, no server), host:path or host/port:path.\n"
    "On a server, the user comes from --user U or from the environment variable\n"
    "TILLORA_DB_USER (SYSDBA by default), the password from TILLORA_DB_PASSWORD.\n"
    "The order commands take the taxes, currency and preferences of the settings file FILE\n"
    "(a default.cfg) and the defaults without it; WORKERID is the worker whose own tips rate\n"
    "applies when UseIndividualTips is on.\n"
    "A worker's password is read from the terminal (asked twice, not shown) or from the first\n"
    "line of standard input; never from the command line.\n"
    "The device commands read FILE, \"devices.conf\" in the data folder by default; without\n"
    "that file every device is virtual.\n"
    "db create takes the password of the worker \"admin\" from TILLORA_ADMIN_PASSWORD;\n"
    "without it one is generated and printed once. No password is taken from the command\n"
    "line, where every user of the machine can read it.\n"
    "Exit code 0 on success; otherwise a one-line error on standard error.\n";

namespace {

// Returns the exit code instead of exiting, so main can still shut the engine down afterwards.
int Run(int argc, char** argv) {
    // The group is looked up in the raw argv because the application object must exist before the
    // arguments can be read. report and count both draw PDF pages, so they get the report
    // application.
    const bool report =
        argc > 1 && (QByteArray(argv[1]) == "report" || QByteArray(argv[1]) == "count");
    // app lives until Run returns, so every group function runs with it in place.
    const auto app =
        report ? MakeReportApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // mid(1) drops the program name, which leaves the group word first.
    QStringList args = QCoreApplication::arguments().mid(1);
    // Only the first word is looked at, so a --version that comes after a group word is passed on
    // to that group.
    if (!args.isEmpty() && (args[0] == u"--version" || args[0] == u"-v")) {
        out << "tillora-admin " << TILLORA_VERSION << "\n";
        return 0;
    }
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h") {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? 2 : 0;
    }
    // takeFirst removes the group word, so each group function sees only the words after it, as
    // admin.h describes.
    const QString group = args.takeFirst();
    // The comparison is case-sensitive, and every group function shares the same out and err
    // streams.
    if (group == u"db") return AdminDb(args, out, err);
    if (group == u"config") return AdminConfig(args, out, err);
    if (group == u"order") return AdminOrder(args, out, err);
    if (group == u"worker") return AdminWorker(args, out, err);
    if (group == u"document") return AdminDocument(args, out, err);
    if (group == u"device") return AdminDevice(args, out, err);
    if (group == u"fiscal") return AdminFiscal(args, out, err);
    if (group == u"web") return AdminWeb(args, out, err);
    if (group == u"report") return AdminReport(args, out, err);
    if (group == u"zout") return AdminZOut(args, out, err);
    if (group == u"export") return AdminExport(args, out, err);
    if (group == u"tasks") return AdminTasks(args, out, err);
    if (group == u"import") return AdminImport(args, out, err);
    if (group == u"mail") return AdminMail(args, out, err);
    if (group == u"upload") return AdminUpload(args, out, err);
    if (group == u"voucher") return AdminVoucher(args, out, err);
    if (group == u"count") return AdminCount(args, out, err);
    if (group == u"sync") return AdminSync(args, out, err);
    // Any other group word is a usage error with exit code 2.
    err << "tillora-admin: unknown command group '" << group << "' (see --help)\n";
    return 2;
}

}  // namespace

// The order matters: core dumps are turned off and stop signals are handled before Run starts any
// work or thread.
int main(int argc, char** argv) {
    // Its commands (the report server among them) hold server passwords and connection data.
    DisableCoreDumps();
    // Installed before Run, so it is in place before any thread starts, as admin.h requires. A
    // stop signal then ends the run with 128 plus the signal number.
    EndRunOnStopSignals();
    // Run's result is kept as the exit code, and the engine shutdown that follows does not change
    // it.
    const int rc = Run(argc, argv);
    // Nothing of the engine may still run while the process's static objects and the engine's
    // libraries are torn down.
    ShutdownEngine();
    // A command's work is done and its output written: the process ends here, without tearing
    // down its static objects and libraries, where a thread the engine left ending could still
    // run into them (a backup or restore crashed at exit about once in a hundred runs).
    std::fflush(stdout);
    // Flushing both streams by hand is needed because std::_Exit neither flushes stdio buffers nor
    // runs atexit handlers, so anything still buffered would be lost.
    std::fflush(stderr);
    std::_Exit(rc);
}
