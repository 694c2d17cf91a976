/*
 * Implements mail send and upload daily-sales. Each parses its words, loads the settings file,
 * opens the database and hands the work to a sender or an uploader. The mail settings and the
 * upload settings are both derived from the same store, preference and program settings. A wrong
 * command line exits with 2 and a failure while running exits with 1, after whatever output was
 * already written.
 */
#include <QProcessEnvironment>

#include "core/clock.h"
#include "data/admin_args.h"
#include "data/fb_database.h"
#include "mail/daily_upload.h"
#include "mail/mail_sender.h"
#include "programs/admin.h"

namespace {

int Fail(QTextStream& err, const QString& group, int code, const QString& message) {
    err << "tillora-admin: " << group << ": " << message << "\n";
    err.flush();
    return code;
}

}  // namespace

// mail send DATABASE MESSAGEID [--config FILE]
int AdminMail(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString group = QStringLiteral("mail");
    QString error;
    const auto a = ParseAdminArgs(
        args, QSet<QString>{QStringLiteral("--config")} + kAdminLoginOptions, {}, &error);
    if (!a) return Fail(err, group, 2, error);
    // The first positional word is the subcommand itself, so send, DATABASE and MESSAGEID make
    // three.
    if (a->positional.size() != 3 || a->positional[0] != u"send")
        return Fail(err, group, 2, QStringLiteral("takes send DATABASE MESSAGEID"));
    const auto id = AdminPositiveId(a->positional[2]);
    if (!id) return Fail(err, group, 2, QStringLiteral("MESSAGEID is a whole number above 0"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, group, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[1], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    TSendOutcome sent;
    try {
        TFbConnection co;
        co.Open(*params);
        TSystemClock clock;
        TMailSender sender(co, clock);
        sent = sender.Send(*id, MailSettingsOf(loaded.store, loaded.prefs, loaded.program));
    } catch (const EDatabaseError& e) {
        return Fail(err, group, 1, e.Message().simplified());
    }
    // Every recipient is reported, sent or not, before the exit code is decided, so a partial send
    // still shows who got the message.
    for (const QString& who : sent.sent) out << "sent to " << who << "\n";
    for (const auto& [who, why] : sent.notSent) out << "not sent to " << who << ": " << why << "\n";
    out.flush();
    // A general error takes precedence over the per-recipient list. Otherwise any unsent recipient
    // fails the run: for example, 1 not sent and 2 sent prints "1 of 3 recipients did not get the
    // message".
    if (!sent.error.isEmpty()) return Fail(err, group, 1, sent.error);
    if (!sent.notSent.isEmpty())
        return Fail(err, group, 1,
                    QStringLiteral("%1 of %2 recipients did not get the message")
                        .arg(sent.notSent.size())
                        .arg(sent.notSent.size() + sent.sent.size()));
    return 0;
}

// upload daily-sales DATABASE ZSITEID [--config FILE]
int AdminUpload(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString group = QStringLiteral("upload");
    QString error;
    const auto a = ParseAdminArgs(
        args, QSet<QString>{QStringLiteral("--config")} + kAdminLoginOptions, {}, &error);
    if (!a) return Fail(err, group, 2, error);
    if (a->positional.size() != 3 || a->positional[0] != u"daily-sales")
        return Fail(err, group, 2, QStringLiteral("takes daily-sales DATABASE ZSITEID"));
    const auto id = AdminPositiveId(a->positional[2]);
    if (!id) return Fail(err, group, 2, QStringLiteral("ZSITEID is a whole number above 0"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, group, 1, error);
    const TUploadSettings s = UploadSettingsOf(loaded.store, loaded.prefs, loaded.program);
    // An empty upload host is caught from the settings alone, before the database is opened.
    if (s.host.isEmpty())
        return Fail(err, group, 1, QStringLiteral("no upload server is set (FTPSite)"));
    const auto params =
        AdminDatabaseParams(*a, a->positional[1], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    TUploadResult r;
    try {
        TFbConnection co;
        co.Open(*params);
        // The closed day must exist in ZSite before anything is built or sent. A missing id fails
        // here with exit 1.
        TQuery q(co, "select count(*) from ZSite where zsiteid=:id");
        q.Param("id", *id).Open();
        if (q.Field(0).AsInteger() == 0)
            return Fail(err, group, 1, QStringLiteral("there is no closed day %1").arg(*id));
        r = UploadDailySales(co, *id, s, QDateTime::currentDateTime());
    } catch (const EDatabaseError& e) {
        return Fail(err, group, 1, e.Message().simplified());
    }
    // When r.ok is false, r carries its own message. On success the host and the remote path are
    // printed.
    if (!r.ok) return Fail(err, group, 1, r.error);
    out << "uploaded to " << s.host << ": " << r.remotePath << "\n";
    out.flush();
    return 0;
}
