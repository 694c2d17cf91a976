#include <QApplication>

#include "app/ui/startup.h"

int main(int argc, char** argv) {
    return RunTillora(argc, argv);
}
