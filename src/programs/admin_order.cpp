/*
 * Runs the order command with the process environment and returns its exit code.
 */
#include <QProcessEnvironment>

#include "orders/order_command.h"
#include "programs/admin.h"

int AdminOrder(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunOrderCommand(args, QProcessEnvironment::systemEnvironment(), out, err);
}
