#pragma once

// The fiscal printer settings of a workstation, and "tillora-admin fiscal ...":
//
//   fiscal report x|z [--config FILE]   the X or Z report on the configured fiscal printer;
//                                       prints what was sent and answered
//
// FILE is the workstation's settings file ("default.cfg" in the data folder by default).
//
// Settings, section "frmBillConfig": IsFiscalPrinter, FiscPrinterInterface, UseTrainingMode
// (on by default), COMPort, AdminPassword, ServerURL, AccessCode, and the keys of this driver
// layer: FiscalOperatorPassword (its own password, never a worker's login), FiscalToolPath
// (the absolute path of the command-file tool), FiscalToolTimeout (seconds, 60),
// FiscalReplyTimeout (milliseconds, 2000), FiscalServerTimeout (milliseconds the fiscal server
// may take to answer a post, 30000) and FiscalCAFile (authorities for the fiscal server;
// empty: the system's). The currency decimals come from CurrencyFormat in "PropSettings".

#include <QStringList>
#include <QTextStream>

#include "devices/fiscal_printer.h"

class SettingsStore;

// Whether the bill printer is a fiscal printer at all (IsFiscalPrinter).
bool FiscalPrinterConfigured(const SettingsStore& store);
TFiscalSettings FiscalSettingsFrom(const SettingsStore& store, const QString& dataFolder);

// The device registry of the workstation: "DeviceRegistry" of "Main", else "devices.conf" in
// the data folder.
QString DeviceRegistryPath(const SettingsStore& store, const QString& dataFolder);

int RunFiscalAdmin(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& defaultConfig, const QString& dataFolder);
