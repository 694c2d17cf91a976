/*
 * Hands the config group's words and streams unchanged to RunConfigAdmin.
 */
#include "programs/admin.h"
#include "settings/config_admin.h"

int AdminConfig(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunConfigAdmin(args, out, err);
}
