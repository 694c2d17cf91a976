#include <QCoreApplication>
#include <QTextStream>

#include "programs/admin.h"

static const char* kUsage =
    "Usage: tillora-admin <group> <command> [arguments]\n"
    "\n"
    "  db create DATABASE [--demo] [--admin-password P]\n"
    "  db version DATABASE\n"
    "  config show FILE\n"
    "  config get FILE SECTION KEY\n"
    "  config set FILE SECTION KEY VALUE\n";

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
    err << "tillora-admin: unknown command group '" << group << "' (see --help)\n";
    return 2;
}
