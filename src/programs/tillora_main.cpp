#include <QApplication>

#include "app/ui/startup.h"
#include "data/db_service.h"

int main(int argc, char** argv) {
    const int rc = RunTillora(argc, argv);
    // The program's connections are closed by now; the engine stops before the process's static
    // objects and its libraries are torn down, so that none of its threads still runs in them.
    ShutdownEngine();
    return rc;
}
