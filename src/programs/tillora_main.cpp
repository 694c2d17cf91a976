#include <QApplication>

#include "app/ui/startup.h"
#include "core/core_dumps.h"

int main(int argc, char** argv) {
    // The till holds the typed passwords, card data and the connection string.
    DisableCoreDumps();
    return RunTillora(argc, argv);
}
