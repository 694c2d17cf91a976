#pragma once

// The program log.
//
// Every subsystem logs through its own category below (qCInfo(lcOrders) << ...), so that one
// rule turns a whole subsystem up or down: QT_LOGGING_RULES="tillora.orders.debug=true". The
// tillora.* categories write info and above unless a rule says otherwise.
//
// A TLog, owned by the program's composition root, installs the Qt message handler that writes
// each message as one line to standard error and to <folder>/Logs/tillora.log:
//
//   2024-05-06T14:03:07.123+02:00 info tillora.orders [4711] Order 1234 closed
//
// The file is rotated before it would pass the size limit (tillora.log -> tillora.log.1 ...
// tillora.log.N, the oldest dropped). Each line goes to the operating system as it is
// written, so a crash loses nothing already logged. Line breaks inside a message are written
// as "\n", so that a message is always one line and cannot pass for another.
//
// Whatever the message, MaskSecrets() runs over it first: it is the last line of defence
// behind the rule that no password, key, certificate, connection string or card data is
// logged at all.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <memory>

class QFile;

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcBroker)
Q_DECLARE_LOGGING_CATEGORY(lcOrders)
Q_DECLARE_LOGGING_CATEGORY(lcPayments)
Q_DECLARE_LOGGING_CATEGORY(lcInventory)
Q_DECLARE_LOGGING_CATEGORY(lcClients)
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
Q_DECLARE_LOGGING_CATEGORY(lcDocuments)
Q_DECLARE_LOGGING_CATEGORY(lcReports)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcMail)
Q_DECLARE_LOGGING_CATEGORY(lcOrganizer)

struct TLogOptions {
    // A file is rotated before a line would take it past this size (a single longer line
    // still gets a file of its own).
    qint64 maxFileBytes = 1024 * 1024;
    // Rotated files kept beside tillora.log: tillora.log.1 (newest) ... tillora.log.N.
    int keepFiles = 5;
    bool toStandardError = true;
};

class TLog {
public:
    TLog() = default;
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Makes this log the program's message handler, appending to <folder>/Logs/tillora.log.
    // Returns false when that file cannot be opened; messages then still go to standard error
    // (masked), and error (if given) says why. Calling it on an installed log does nothing.
    bool Install(const QString& folder, const TLogOptions& options = {}, QString* error = nullptr);
    // Gives the message handler back to the one this log replaced and closes the file.
    // Logs installed one over another are uninstalled in the opposite order.
    void Uninstall();

    bool IsInstalled() const { return installed_; }
    // <folder>/Logs/tillora.log, empty before Install().
    QString FilePath() const { return path_; }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void Write(const QByteArray& line);
    void Rotate();

    bool OpenFile(QString* error);

    bool installed_ = false;
    QString path_;
    TLogOptions options_;
    QtMessageHandler previousHandler_ = nullptr;
    TLog* previousLog_ = nullptr;
    std::unique_ptr<QFile> file_;
};

// The message with every secret it seems to hold replaced by "***" (see log.cpp for what
// counts as one). Card numbers keep their last four digits ("***1111").
QString MaskSecrets(const QString& text);
