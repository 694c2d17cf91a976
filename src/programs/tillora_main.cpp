#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/ui/startup.h"
#include "core/core_dumps.h"
#include "data/db_service.h"

namespace {
const char* const kUsage =
    "Usage: tillora [--version] [--help]\n"
    "\n"
    "The point-of-sale workstation program: the order screen, payments, the counter devices\n"
    "and the store's reports. It keeps its settings in default.cfg in its data folder\n"
    "(~/Documents/Tillora/) and connects to the store's database through the connection broker\n"
    "at login (the database certificate is typed once in the login's \"More\" area).\n"
    "\n"
    "  --version   print the program's version and end\n"
    "  --help      print this text and end\n"
    "\n"
    "Administration without windows: tillora-admin --help.\n";
}  // namespace

int main(int argc, char** argv) {
    // The till holds the typed passwords, card data and the connection string.
    DisableCoreDumps();
    // Answered before any window or display is touched, so that they work on a server too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("tillora %s\n", TILLORA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const int rc = RunTillora(argc, argv);
    // The program's connections are closed by now; the engine stops before the process's static
    // objects and its libraries are torn down, so that none of its threads still runs in them.
    ShutdownEngine();
    return rc;
}
