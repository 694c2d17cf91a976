#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>

// The "order" commands of tillora-admin:
//
//   order totals DATABASE ORDERID [--config FILE] [--worker WORKERID] [--user U]
//   order update DATABASE ORDERID [--config FILE] [--worker WORKERID] [--user U]
//
// "totals" computes the order's figures with the property settings and preferences of the
// settings file (their defaults without --config) and prints one "name value" line per figure
// (TotalsFigures); WORKERID is the worker whose own tips rate counts as the logged-in
// worker's. "update" prints the same and stores them on the order's row (a closed order keeps
// its row; a note on err says so). DATABASE and the server login as for "db". Returns the exit
// code: 0 done, 1 failed, 2 bad arguments.
int RunOrderCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                    QTextStream& err);

// A figure as printed: "." as decimal separator, at most ten significant digits, no exponent.
QString FormatFigure(double value);
