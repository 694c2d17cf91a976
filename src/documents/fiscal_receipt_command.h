#pragma once

// "tillora-admin fiscal receipt DATABASE ORDERID [--config FILE] [--user U]":
// registers the order's sale on the fiscal printer of the settings file FILE, once per order
// (an order already registered is refused), without closing it; prints what was sent to the
// device and what it answered, with the fiscal passwords and access code masked.
// Returns 0 registered, 1 failed or refused, 2 bad arguments.

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

int RunFiscalReceiptCommand(const QStringList& args, const QProcessEnvironment& env,
                            QTextStream& out, QTextStream& err, const QString& defaultConfig,
                            const QString& dataFolder);

// "tillora-admin fiscal check DATABASE [--user U] [--password P]": the orders whose fiscal
// registration is in doubt (the printer may hold part or all of the receipt), one a line.
// "tillora-admin fiscal resolve DATABASE ORDERID registered|not-registered ...": records what
// the fiscal printer shows for such an order: registered (closing it sends nothing again) or
// not registered (closing it registers it). Returns 0 done, 1 failed or not in doubt, 2 bad
// arguments.
int RunFiscalCheckCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                          QTextStream& err);
