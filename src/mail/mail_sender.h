#pragma once

// The stored messages of the e-mail sender (table EmailMsg) and the sending of one of them to
// every member of its group that has an address.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "mail/smtp_client.h"

class TFbConnection;
class IClock;
class SettingsStore;
struct TPrefs;
struct TProgramSettings;

// What sending takes from the settings.
struct TMailSettings {
    QString fromName;  // may hold "<propertyname>"
    QString fromAddress;
    QString smtpServer;  // "host" or "host:port"
    bool doAuth = false;
    QString user;
    QString password;
    QString propertyName;
    QString caFile;  // section "EmailSender", key "CAFile": the mail server's own authority
};
TMailSettings MailSettingsOf(const SettingsStore& store, const TPrefs& prefs,
                             const TProgramSettings& program);

// Recipient groups: 0 clients, 1 vendors, 2 workers; any other value and NULL are clients.
enum class TMailGroup { Clients = 0, Vendors = 1, Workers = 2 };
TMailGroup MailGroupOf(const QVariant& destid);
QString MailGroupName(TMailGroup group);  // "Clients", "Vendors", "Workers"

struct TEmailMsg {
    int id = 0;
    QDateTime cdate;
    QDateTime sdate;  // invalid until first sent
    QString subject;
    QString body;
    QVariant destid;  // NULL until a group is chosen
    bool readReceipt = false;
    bool deliveryReceipt = false;
};

class TEmailMessages {
public:
    TEmailMessages(TFbConnection& co, IClock& clock) : co_(co), clock_(clock) {}
    // In key order.
    QList<TEmailMsg> List();
    std::optional<TEmailMsg> Read(int id);
    // A new row: created now, no group, no receipts. Its key.
    int New();
    void Save(const TEmailMsg& msg);
    void Delete(int id);

private:
    TFbConnection& co_;
    IClock& clock_;
};

struct TMailRecipient {
    QString email, firstName, lastName;
    QString Name() const;   // first and last name
    QString Shown() const;  // "Name <address>"
};
// The members of a group with an address, in key order; clients who declined news are left out.
QList<TMailRecipient> MailRecipients(TFbConnection& co, TMailGroup group);

struct TSendOutcome {
    bool started = false;                    // the server was reached
    QStringList sent;                        // recipients shown as "Name <address>"
    QList<QPair<QString, QString>> notSent;  // recipient, reason
    QString error;  // why the run stopped or did not start (empty: it ran to the end)
    // "Done! Sent to N recipients." and who did not get it.
    QString Summary() const;
};

class TMailSender {
public:
    TMailSender(TFbConnection& co, IClock& clock) : co_(co), clock_(clock) {}
    // Sends the stored message msgId to its group over one connection. The message's send
    // time is set only when it reached someone. status gets every step's text.
    TSendOutcome Send(int msgId, const TMailSettings& settings,
                      const TSmtpClient::TStatus& status = {});
    bool Busy() const { return busy_; }
    int ConnectionsOpened() const { return connections_; }

private:
    TFbConnection& co_;
    IClock& clock_;
    bool busy_ = false;
    int connections_ = 0;
};
