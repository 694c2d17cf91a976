#pragma once

// "tillora-admin device ...": setting up a till's devices without opening the till.
//
//   device list [--registry FILE]               the logical device names of the registry
//   device test NAME [--registry FILE] [--wait SECONDS]
//                                               a test page, a drawer kick, a display text, or
//                                               the next scan or swipe (card number masked)
//
// FILE is "devices.conf" in the data folder by default.

#include <QStringList>
#include <QTextStream>

int RunDeviceAdmin(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& defaultRegistry);
