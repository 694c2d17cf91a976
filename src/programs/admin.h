#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <memory>

// Subcommands of tillora-admin. Each gets the words after its group name ("db", "config", "order"),
// writes its result to out and a one-line error to err, and returns the exit code.
int AdminDb(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminConfig(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminOrder(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminDocument(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminWorker(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminDevice(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminFiscal(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminWeb(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminReport(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminZOut(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminExport(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminTasks(const QStringList& args, QTextStream& out, QTextStream& err);
// "export items|clients" of the export group, and the import group.
int AdminExportTable(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminImport(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminMail(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminUpload(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminVoucher(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminCount(const QStringList& args, QTextStream& out, QTextStream& err);
int AdminSync(const QStringList& args, QTextStream& out, QTextStream& err);
// The application object of the "report" group (it draws PDF pages and charts).
std::unique_ptr<QCoreApplication> MakeReportApplication(int& argc, char** argv);

// A run of tillora-admin ends on SIGTERM, SIGINT or SIGHUP even in the middle of a long step,
// with the exit code 128 + the signal, after the database engine has stopped. Called first in
// main, before any thread starts.
void EndRunOnStopSignals();
// A command that serves until stopped: a stop signal first ends its event loop (the command then
// returns as usual); a loop that is not back within a few seconds is cut short as above.
void EndLoopOnStopSignals();
