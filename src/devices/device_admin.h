#pragma once

// "tillora-admin device ...": setting up a till's devices without opening the till.
//
//   device list [--registry FILE]               the logical device names of the registry
//   device test NAME [--registry FILE] [--wait SECONDS]
//                                               a test page, a drawer kick, a display text,
//                                               the next scan or swipe (card number masked), or
//                                               a fiscal printer's X report
//
// FILE is "devices.conf" in the data folder by default.

#include <QStringList>
#include <QTextStream>

int RunDeviceAdmin(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& defaultRegistry);
