/*
 * Turns receipt lines and the Z report into text commands for the FPrint tool, which
 * TPrinterFPrintFP runs as a separate process. DoBeginReceipt empties the buffer and DoItem
 * appends one sale line per item. DoEndReceipt or DoZReport append their closing line and call
 * Run, which writes the command file, starts the tool and records what was sent.
 */
#include "devices/fiscal_fprint.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

QString TPrinterFPrintFP::CommandFilePath() const {
    return QDir(Settings().dataFolder).filePath(QStringLiteral("CashFile.inp"));
}

bool TPrinterFPrintFP::DoBeginReceipt() {
    buffer_.clear();
    return true;
}

bool TPrinterFPrintFP::DoItem(const TLine& line) {
    qint64 milli = 0;
    if (!ExactQuantity(line.quantity, 3, &milli))
        return Fail(QStringLiteral("The quantity %1 cannot be registered on this fiscal printer: "
                                   "it takes at most three decimals.")
                        .arg(line.quantity));
    // The thousandths are written as the whole part, a point and three digits: 1.5 gives 1500 and
    // "1.500", and -0.25 gives -250 and "-0.250". The sign is added by hand because a / 1000 on a
    // negative below one would lose it.
    const qint64 a = milli < 0 ? -milli : milli;
    const QString qty = QStringLiteral("%1%2.%3")
                            .arg(milli < 0 ? QStringLiteral("-") : QString())
                            .arg(a / 1000)
                            .arg(a % 1000, 3, 10, QChar(u'0'));
    // Tax id 0 goes out as group 1, and a refund goes out as a negative price. Fields are
    // separated by ';', which is passed to FiscalText along with the name.
    const int group = line.rec.taxId == 0 ? 1 : line.rec.taxId;
    buffer_ << QStringLiteral("S,1,______,_,__;") + FiscalText(line.name, QStringLiteral(";"), 19) +
                   u';' + MinorText(line.refund ? -line.price : line.price) + u';' + qty +
                   QStringLiteral(";1;1;") + QString::number(group) + QStringLiteral(";0;0;");
    return true;
}

bool TPrinterFPrintFP::DoEndReceipt() {
    buffer_ << QStringLiteral("T,1,______,_,__;");
    return Run();
}

bool TPrinterFPrintFP::DoZReport() {
    // A report stands on its own: lines left from a stopped receipt are not sent with it.
    buffer_.clear();
    buffer_ << QStringLiteral("Z,1,______,_,__;");
    return Run();
}

bool TPrinterFPrintFP::Run() {
    // The buffer is copied and emptied first, so every return below leaves it empty.
    const QStringList lines = buffer_;
    buffer_.clear();
    const QString tool = Settings().toolPath;
    const QFileInfo info(tool);
    if (tool.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return Fail(
            QStringLiteral("FPrint.exe not found. Please set the full path of the tool "
                           "in the bill configuration."));
    if (Settings().dataFolder.isEmpty())
        return Fail(QStringLiteral("The data folder for the fiscal command file is not set."));

    // QSaveFile replaces CashFile.inp only on commit, so the tool never reads a half-written file;
    // lines are Latin-1 and end in CR LF.
    QSaveFile file(CommandFilePath());
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toLatin1() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Fail(
            QStringLiteral("Cannot write the fiscal command file %1.").arg(CommandFilePath()));

    for (const QString& line : lines) Record(QStringLiteral("file ") + line);
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments({Settings().comPort, CommandFilePath()});
    // The tool runs from its own folder, with stdout and stderr merged.
    process.setWorkingDirectory(info.absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return Fail(QStringLiteral("Error in calling FPrint.exe"));
    // On timeout the tool is killed and given two seconds to end before the failure is reported.
    if (!process.waitForFinished(Settings().toolTimeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return Fail(QStringLiteral("FPrint.exe did not finish within %1 seconds.")
                        .arg(Settings().toolTimeoutMs / 1000.0));
    }
    // The exit code is recorded before it is judged; a crash or a non-zero code fails the run.
    Record(QStringLiteral("tool ended with code %1").arg(process.exitCode()));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Fail(QStringLiteral("FPrint.exe ended with code %1.").arg(process.exitCode()));
    return true;
}
