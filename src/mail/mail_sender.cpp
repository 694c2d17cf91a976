/*
 * Builds the mail settings from the stored preferences, maps a message's destid to a recipient
 * group, reads and writes rows of EmailMsg, lists each group's addresses, and sends one stored
 * message to each recipient. Send is the path that joins them: it checks the settings, refuses to
 * run twice at once through busy_, parses the server text, reads the message and its recipients,
 * then fills and composes one mail per recipient and hands it to a single TSmtpClient connection.
 * Refused recipients are collected and the run goes on; a connection failure stops the run and
 * lists everyone not yet reached. The message's sdate is stamped only when at least one recipient
 * got it.
 */
#include "mail/mail_sender.h"

#include "core/clock.h"
#include "core/messages.h"
#include "data/fb_database.h"
#include "mail/mail_message.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

TMailSettings MailSettingsOf(const SettingsStore& store, const TPrefs& prefs,
                             const TProgramSettings& program) {
    TMailSettings s;
    s.fromName = prefs.EmailFromName;
    // Address and server are trimmed here, so Send's emptiness checks treat a value of blanks as
    // missing; the sender name is kept as typed.
    s.fromAddress = prefs.EmailFromAddress.trimmed();
    s.smtpServer = prefs.SMTPServer.trimmed();
    s.doAuth = prefs.EmailDoAuth;
    s.user = prefs.EmailUserName;
    s.password = prefs.EmailPassword;
    s.propertyName = program.Property.Name;
    // The CA file comes from the settings store, not from the preferences; an empty value leaves
    // the system's authorities in use.
    s.caFile = store.ReadString(QStringLiteral("EmailSender"), QStringLiteral("CAFile"), {});
    return s;
}

TMailGroup MailGroupOf(const QVariant& destid) {
    // A non-numeric destid falls through toInt() as 0 and so also lands on Clients, like NULL.
    if (destid.isNull()) return TMailGroup::Clients;
    switch (destid.toInt()) {
        case 1:
            return TMailGroup::Vendors;
        case 2:
            return TMailGroup::Workers;
        default:
            return TMailGroup::Clients;
    }
}

QString MailGroupName(TMailGroup group) {
    switch (group) {
        case TMailGroup::Vendors:
            return QStringLiteral("Vendors");
        case TMailGroup::Workers:
            return QStringLiteral("Workers");
        case TMailGroup::Clients:
            break;
    }
    // The Clients case breaks out of the switch so that it shares this return with any value
    // outside the enum.
    return QStringLiteral("Clients");
}

namespace {

TEmailMsg MsgOf(const TQuery& q) {
    TEmailMsg m;
    m.id = q.FieldByName("emailmsgid").AsInteger();
    m.cdate = q.FieldByName("cdate").AsDateTime();
    // A NULL sdate leaves the field as an invalid QDateTime, which is how callers tell an unsent
    // message.
    if (!q.FieldByName("sdate").IsNull()) m.sdate = q.FieldByName("sdate").AsDateTime();
    m.subject = q.FieldByName("subject").AsString();
    m.body = q.FieldByName("body").AsString();
    m.destid = q.FieldByName("destid").Value();
    // The receipt flags are stored as the strings '1' and '0'; any other stored value reads as
    // false.
    m.readReceipt = q.FieldByName("readreceipt").AsString() == u"1";
    m.deliveryReceipt = q.FieldByName("deliveryreceipt").AsString() == u"1";
    return m;
}

// The trailing space lets callers append a where or order clause directly.
const char* kMsgColumns =
    "select emailmsgid, cdate, sdate, subject, body, destid, readreceipt, deliveryreceipt "
    "from EmailMsg ";

}  // namespace

QList<TEmailMsg> TEmailMessages::List() {
    TQuery q(co_, QString::fromLatin1(kMsgColumns) + QStringLiteral("order by emailmsgid"));
    q.Open();
    QList<TEmailMsg> out;
    for (q.First(); !q.Eof(); q.Next()) out << MsgOf(q);
    return out;
}

// An unknown id yields nullopt rather than a default message, so callers can tell a missing row
// from an empty one.
std::optional<TEmailMsg> TEmailMessages::Read(int id) {
    TQuery q(co_, QString::fromLatin1(kMsgColumns) + QStringLiteral("where emailmsgid=:id"));
    q.Param("id", id).Open();
    if (q.IsEmpty()) return std::nullopt;
    return MsgOf(q);
}

// The key comes back through the insert's returning clause, read as the first result field after
// ExecSQL.
int TEmailMessages::New() {
    TQuery q(co_,
             "insert into EmailMsg (cdate, readreceipt, deliveryreceipt) values (:cdate, '0', "
             "'0') returning emailmsgid");
    q.Param("cdate", clock_.Now()).ExecSQL();
    return q.Field(0).AsInteger();
}

// Save writes only the editable columns; cdate and sdate are left as they are.
void TEmailMessages::Save(const TEmailMsg& m) {
    co_.Execute(
        "update EmailMsg set subject=:subject, body=:body, destid=:destid, "
        "readreceipt=:readreceipt, deliveryreceipt=:deliveryreceipt where emailmsgid=:id",
        {{"subject", m.subject.left(250)},
         {"body", m.body},
         {"destid", m.destid.isNull() ? QVariant() : QVariant(m.destid.toInt())},
         {"readreceipt", m.readReceipt ? QStringLiteral("1") : QStringLiteral("0")},
         {"deliveryreceipt", m.deliveryReceipt ? QStringLiteral("1") : QStringLiteral("0")},
         {"id", m.id}});
}

void TEmailMessages::Delete(int id) {
    co_.Execute("delete from EmailMsg where emailmsgid=:id", {{"id", id}});
}

// Each part is trimmed and then the whole, so "Ann" with an empty last name gives "Ann", not "Ann
// ".
QString TMailRecipient::Name() const {
    return (firstName.trimmed() + u' ' + lastName.trimmed()).trimmed();
}

QString TMailRecipient::Shown() const {
    const QString n = Name();
    return n.isEmpty() ? email : QStringLiteral("%1 <%2>").arg(n, email);
}

QList<TMailRecipient> MailRecipients(TFbConnection& co, TMailGroup group) {
    QString sql;
    switch (group) {
        case TMailGroup::Vendors:
            sql = QStringLiteral(
                "select email, fname, lname from Vendor where not email is null and email<>'' "
                "order by vendorid");
            break;
        case TMailGroup::Workers:
            sql = QStringLiteral(
                "select email, fname, lname from Worker where not email is null and email<>'' "
                "order by workerid");
            break;
        case TMailGroup::Clients:
            // A client who declined news gets none.
            sql = QStringLiteral(
                "select email, fname, lname from Client where not email is null and email<>'' "
                "and coalesce(sendnews, '1') <> '0' order by clientid");
            break;
    }
    QList<TMailRecipient> out;
    TCursor c(co, sql);
    c.Open();
    while (c.Next())
        out.append({c.Field(0).AsString().trimmed(), c.Field(1).AsString(), c.Field(2).AsString()});
    return out;
}

QString TSendOutcome::Summary() const {
    QString s;
    if (!error.isEmpty()) s = error + u'\n';
    // The texts are looked up by message number, with the English wording as the fallback.
    s += LookupMessage(472, QStringLiteral("Done!")) + u' ' +
         LookupMessage(631, QStringLiteral("Sent to")) + u' ' + QString::number(sent.size()) +
         u' ' + LookupMessage(633, QStringLiteral("recipients")) + u'.';
    if (!notSent.isEmpty()) {
        s += QStringLiteral("\nNot sent to %1:").arg(notSent.size());
        for (const auto& [who, why] : notSent) s += QStringLiteral("\n%1: %2").arg(who, why);
    }
    return s;
}

// Nothing that follows runs unless the sender name, the sender address and the server are all set.
TSendOutcome TMailSender::Send(int msgId, const TMailSettings& settings,
                               const TSmtpClient::TStatus& status) {
    TSendOutcome out;
    if (settings.fromName.trimmed().isEmpty() || settings.fromAddress.isEmpty() ||
        settings.smtpServer.isEmpty()) {
        out.error = LookupMessage(
            630, QStringLiteral("Please define email parameters in menu Configuration – "
                                "Preferences – Email"));
        return out;
    }
    if (busy_) {
        out.error = QStringLiteral("The message is being sent already.");
        return out;
    }
    busy_ = true;
    // The guard's destructor clears busy_ on every return below and when an exception leaves Send,
    // so a failed run never blocks the next.
    struct TBusy {
        bool& b;
        ~TBusy() { b = false; }
    } busy{busy_};

    QString error;
    TSmtpServer server = ParseSmtpServer(settings.smtpServer, &error);
    // ParseSmtpServer signals failure with an empty host; a bad port comes with its own error
    // text, and an empty host without one gets the generic message.
    if (server.host.isEmpty()) {
        out.error = error.isEmpty() ? QStringLiteral("No mail server is set.") : error;
        return out;
    }
    server.login = settings.doAuth;
    server.user = settings.user;
    server.password = settings.password;
    server.caFile = settings.caFile;

    const std::optional<TEmailMsg> msg = TEmailMessages(co_, clock_).Read(msgId);
    if (!msg) {
        out.error = QStringLiteral("There is no message %1.").arg(msgId);
        return out;
    }
    const QList<TMailRecipient> recipients = MailRecipients(co_, MailGroupOf(msg->destid));

    TMailMessage m;
    m.fromAddress = settings.fromAddress;
    m.fromName = FillPropertyName(settings.fromName, settings.propertyName);
    // The Organization header is added only when the filled sender name differs from the property
    // name; with fromName "<propertyname>" and property "Corner Shop" the two match and the header
    // is left out.
    if (m.fromName != settings.propertyName) m.organization = settings.propertyName;
    m.subject = msg->subject;
    m.readReceipt = msg->readReceipt;
    m.deliveryReceipt = msg->deliveryReceipt;

    TSmtpClient client(status);
    // The index lives outside the try so that the catch knows which recipient the failure hit and
    // which ones were never tried.
    qsizetype next = 0;
    try {
        // The connection is opened even when the group has no recipients, so settings and login
        // are still exercised.
        client.Connect(server);
        out.started = true;
        for (; next < recipients.size(); ++next) {
            const TMailRecipient& r = recipients[next];
            m.toAddress = r.email;
            m.toName = r.Name();
            m.date = clock_.Now();
            // Placeholders are filled per recipient, so each mail carries its own name and address
            // in the body.
            m.body = FillPlaceholders(msg->body,
                                      {r.email, r.firstName, r.lastName, settings.propertyName});
            const QString refused =
                client.Send(m.fromAddress, m.toAddress, ComposeMail(m), m.deliveryReceipt);
            if (refused.isEmpty()) {
                out.sent << r.Shown();
                if (status)
                    status(LookupMessage(631, QStringLiteral("Sent to")) + u' ' + r.Shown());
            } else {
                // A refusal names only this recipient; the connection stays open and the loop
                // continues with the next.
                out.notSent.append({r.Shown(), refused});
            }
        }
        client.Disconnect();
    } catch (const ESmtpError& e) {
        out.error = e.Text();
        // The recipient being sent to when the failure struck and every later one are listed with
        // the connection error.
        for (; next < recipients.size(); ++next)
            out.notSent.append({recipients[next].Shown(), QStringLiteral("not sent: ") + e.Text()});
    }
    // The client counts a connection before it is established, so failed attempts are included in
    // this total.
    connections_ += client.ConnectionsOpened();
    if (!out.sent.isEmpty())
        co_.Execute("update EmailMsg set sdate=:sdate where emailmsgid=:id",
                    {{"sdate", clock_.Now()}, {"id", msgId}});
    // Only the first line of the summary goes to status: the error when there is one, otherwise
    // the "Done!" line.
    if (status) status(out.Summary().section(u'\n', 0, 0));
    return out;
}
