/*
 * Runs the device group against devices.conf in the data folder through RunDeviceAdmin.
 */
#include "devices/device_admin.h"
#include "programs/admin.h"
#include "settings/data_folder.h"

int AdminDevice(const QStringList& args, QTextStream& out, QTextStream& err) {
    return RunDeviceAdmin(args, out, err, DataFolder() + QStringLiteral("devices.conf"));
}
